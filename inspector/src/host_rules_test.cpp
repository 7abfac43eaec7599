/*
 * Pins the host's rules with tables: each test lists inputs beside the expected verdict, runs them
 * through one rule or a few related ones, and streams the input into most failure messages so that
 * a failing row can be found. Nothing is opened, fetched or shown; URLs and map texts are plain
 * strings. The rules build on one another, so some tests chain them: a map's text goes through
 * source_map_names into NamedSources, which plan_load and admits_loaded_text then consult. The
 * tests share no state, and a table's order matters only where a row is used again by its index.
 */
#include "host_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel {
namespace {

TEST(HostRules, ResolvesReferencesAsBrowsersDo) {
    // Base and expectations from RFC 3986, 5.4, and the forms maps use.
    const std::string base = "http://a/b/c/d;p?q";
    // The base's last segment "d;p" gives way to the reference, so "g" lands in /b/c/. An empty
    // reference and "#s" keep the base's query, while "?y" replaces it and keeps the path.
    // "../../../../g" merges to /b/c/../../../../g: two steps remove c and b, and the two left
    // over are dropped at the root, which gives /g.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"g", "http://a/b/c/g"},          {"./g", "http://a/b/c/g"},       {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},             {"//g", "http://g"},             {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},      {"#s", "http://a/b/c/d;p?q#s"},  {"", "http://a/b/c/d;p?q"},
        {"..", "http://a/b/"},            {"../g", "http://a/b/g"},        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},           {"g/../h", "http://a/b/c/h"},    {"g;x=1/../y", "http://a/b/c/y"},
        {"file:///x/../y.ts", "file:///y.ts"},
    };
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ(resolve_url(base, reference).value_or("<none>"), expected) << reference;
    // The map's own file name is dropped first, leaving /app/dist/, and ".." then removes dist.
    EXPECT_EQ(resolve_url("file:///app/dist/lib.js.map", "../src/a.ts").value_or(""), "file:///app/src/a.ts");
    // Hosts that no URL holds: a ':' outside brackets, a bracket left open
    // (whose ':' would be read as the port's once the URL is joined again),
    // text after the bracket that closes.
    for (const char* bad : {"no scheme", "http://a:b:c/x", "http://[::1/x", "h://[a:/x", "h://[a:b:/x",
                            "http://[::1]x/", "http://[::1]]/", "http://a]b/", "http://a[b/"})
        EXPECT_FALSE(resolve_url(bad, "y")) << bad;
    // The colons inside the brackets belong to the host and the one after them starts the port, so
    // both come through splitting and joining unchanged.
    EXPECT_EQ(resolve_url("http://[::1]:9229/a/b", "c").value_or(""), "http://[::1]:9229/a/c");
}

TEST(HostRules, OriginsAndTheFrontEndPage) {
    const std::vector<std::pair<std::string, std::string>> origins = {
        {"devtools://localhost/js_app.html?ws=127.0.0.1:9229/x", "devtools://localhost"},
        {"HTTP://LocalHost:80/page.html", "http://localhost"},
        {"http://127.0.0.1:8000/a?b#c", "http://127.0.0.1:8000"},
        {"https://u:p@example.com:443/", "https://example.com"},
        {"http://[::1]:9/x", "http://[::1]:9"},
        {"http://[::1:9/x", ""},  // a bracket left open
        {"data:text/html,<p>", ""},
        {"about:blank", ""},
        {"not a url", ""},
    };
    for (const auto& [url, origin] : origins) EXPECT_EQ(url_origin(url), origin) << url;

    const std::string front_end = "http://127.0.0.1:8000";
    EXPECT_TRUE(is_front_end_page("http://127.0.0.1:8000/page.html?ws=x", front_end));
    for (const char* other : {"http://localhost:8000/page.html", "http://127.0.0.1:8001/", "https://127.0.0.1:8000/",
                              "http://127.0.0.1:8000.evil.example/", "data:text/html,x", "about:blank", ""})
        EXPECT_FALSE(is_front_end_page(other, front_end)) << other;
    // An empty front_end matches no page, not even one that has no origin of its own. Without this
    // a window whose front-end is not yet known would take about:blank for it.
    EXPECT_FALSE(is_front_end_page("about:blank", ""));
    // Text that is no URL is refused even against the identity made from that same text.
    EXPECT_FALSE(is_front_end_page("not a url", page_identity("not a url")));

    // A page with no origin is known by its URL.
    const std::string file_page = page_identity("file:///opt/devtools/page.html?ws=a#top");
    // The query has to go, because the ws= parameter differs from target to target while the page
    // stays the same. The path has to stay: file: pages have no origin, so it is what tells this
    // page from another file.
    EXPECT_EQ(file_page, "file:///opt/devtools/page.html");
    EXPECT_TRUE(is_front_end_page("file:///opt/devtools/page.html?ws=b", file_page));
    EXPECT_FALSE(is_front_end_page("file:///etc/passwd", file_page));
    // With an origin at hand the path is dropped as well, so other pages of the same origin share
    // this identity.
    EXPECT_EQ(page_identity("devtools://localhost/js_app.html?ws=x"), "devtools://localhost");
}

TEST(HostRules, JudgesNavigationsByTheirDestination) {
    const std::string shown = "devtools://localhost/js_app.html?ws=127.0.0.1:9229/a";
    // The table holds pointers into `shown`, which is const and outlives it. A reload looks for
    // the target only when its destination is the shown page; to another address it is taken for a
    // frame's. The about: check comes before the reload flag, as the row {true, "about:blank"}
    // shows, and ignores case and fragment, but about:srcdoc passes.
    const struct {
        bool reload;
        const char* target;
        Navigation verdict;
    } cases[] = {
        {true, shown.c_str(), Navigation::FindTarget},
        {true, "http://localhost:8000/frame.html", Navigation::Allow},  // a frame reloads itself
        {false, shown.c_str(), Navigation::Allow},
        {false, "http://localhost:8000/frame.html", Navigation::Allow},
        {false, "about:blank", Navigation::Refuse},
        {false, "ABOUT:blank#x", Navigation::Refuse},
        {false, "about:srcdoc", Navigation::Allow},
        {true, "about:blank", Navigation::Refuse},
        {false, "data:text/html,<p>", Navigation::Allow},  // checked by its response
    };
    for (const auto& c : cases) EXPECT_EQ(judge_navigation(c.reload, c.target, shown), c.verdict) << c.target;
    // Two empty URLs are equal, yet this must not count as the top frame's reload: nothing is
    // shown whose target could be looked for.
    EXPECT_EQ(judge_navigation(true, "", ""), Navigation::Allow);
}

TEST(HostRules, SamePage) {
    const std::string page = "devtools://localhost/js_app.html?ws=127.0.0.1:9229/a&experiments=true";
    const struct {
        std::string_view a, b;
        bool same;
    } cases[] = {
        {page, page, true},
        {page, "DEVTOOLS://LocalHost/js_app.html?ws=127.0.0.1:9229/a&experiments=true", true},
        {page, "devtools://localhost/js_app.html?ws=127.0.0.1:9229/a&experiments=true#x", true},
        {"http://h:80/p?x=a b", "http://h/p?x=a%20b", true},
        {"http://h", "http://h/", true},
        {page, "devtools://localhost/js_app.html?ws=127.0.0.1:9229/b&experiments=true", false},
        {page, "devtools://localhost/js_app.html?ws=127.0.0.1:9229/a", false},
        {"http://h/p", "http://h/p?", false},
        {"http://h/p", "https://h/p", false},
        {"http://h:8080/p", "http://h/p", false},
        {"http://u@h/p", "http://h/p", false},
        {"not a url", "http://h/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_page(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(HostRules, JudgesTopFrameNavigations) {
    const std::string front_end = "http://devtools.localhost";
    const std::string shown = "http://devtools.localhost/js_app.html?ws=127.0.0.1:9229/a";
    const struct {
        bool own;
        std::string target;
        Navigation verdict;
    } cases[] = {
        {false, shown, Navigation::FindTarget},  // "Reconnect DevTools", F5
        {true, shown, Navigation::Allow},        // the host's own reload
        {true, "http://devtools.localhost/js_app.html?ws=127.0.0.1:9229/b", Navigation::Allow},
        {true, "https://example.com/", Navigation::Refuse},  // never away, whoever asks
        // a frame (or the page) moving the top frame to another target's page
        {false, "http://devtools.localhost/js_app.html?ws=127.0.0.1:9229/b", Navigation::Refuse},
        {false, "https://example.com/", Navigation::Refuse},
        {false, "about:blank", Navigation::Refuse},
        {false, "http://devtools.localhost.evil.example/js_app.html", Navigation::Refuse},
        {false, "data:text/html,<p>", Navigation::Refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(judge_top_navigation(c.own, c.target, shown, front_end), c.verdict) << c.target;
    // With no front-end known, no destination is its document, so even a request for the shown URL
    // is refused instead of starting a search for the target.
    EXPECT_EQ(judge_top_navigation(false, shown, shown, ""), Navigation::Refuse);
}

TEST(HostRules, ResourceKeys) {
    // File paths are decoded before dot segments are removed: "/app/%2e%2e/etc/passwd" becomes
    // "/app/../etc/passwd" and then "/etc/passwd". In the other order the key would still hold
    // "..", and would not be the path that is really opened. A decoded NUL byte leaves no key, as
    // it would end the path early in a C string.
    const struct {
        const char* url;
        ResourceKind kind;
        const char* key;
    } cases[] = {
        {"file:///app/src/a.ts", ResourceKind::File, "/app/src/a.ts"},
        {"file://localhost/app/x/../a.ts", ResourceKind::File, "/app/a.ts"},
        {"file:///app/caf%C3%A9.ts", ResourceKind::File, "/app/caf\xC3\xA9.ts"},
        {"file:///app/%2e%2e/etc/passwd", ResourceKind::File, "/etc/passwd"},
        {"file://example.com/etc/passwd", ResourceKind::None, ""},
        {"file:///a%00b", ResourceKind::None, ""},
        {"HTTP://Example.COM:80/a/./b.map#frag", ResourceKind::Web, "http://example.com/a/b.map"},
        {"https://user:pw@example.com:8443/m.map?v=1", ResourceKind::Web, "https://example.com:8443/m.map?v=1"},
        {"http://example.com", ResourceKind::Web, "http://example.com/"},
        {"data:application/json;base64,e30=", ResourceKind::Data, ""},
        {"ftp://127.0.0.1/x.map", ResourceKind::None, ""},
        {"javascript:alert(1)", ResourceKind::None, ""},
        {"/relative/path", ResourceKind::None, ""},
    };
    for (const auto& c : cases) {
        const ResourceKey key = resource_key(c.url);
        EXPECT_EQ(key.kind, c.kind) << c.url;
        EXPECT_EQ(key.key, c.key) << c.url;
    }
}

// A map's names, then what the host admits after reading it.
TEST(HostRules, WhatAMapNames) {
    // Six sources of different forms, one of them empty. The empty one names nothing, so at most
    // five names come out below.
    const std::string map = R"({"version":3,"sourceRoot":"","sources":["src/a.ts","../lib/src/b.ts","",
        "file:///abs/c.ts","http://cdn.example/d.ts","/root/e.ts"],"mappings":"AAAA"})";
    // Relative sources resolve against the map's folder /app/lib/, so "../lib/src/b.ts" climbs to
    // /app/ and comes back as /app/lib/src/b.ts.
    const auto local = source_map_names(map, "file:///app/lib/lib.js.map", true);
    // ASSERT ends the test here when there are no names; the next line dereferences the optional,
    // which must not be empty. The same holds for the maps below.
    ASSERT_TRUE(local);
    EXPECT_EQ(local->keys, (std::vector<std::string>{"/app/lib/src/a.ts", "/app/lib/src/b.ts", "/abs/c.ts",
                                                      "http://cdn.example/d.ts", "/root/e.ts"}));

    // From the network, or for an inspector elsewhere: no local file.
    const auto web = source_map_names(map, "http://127.0.0.1:1/lib/lib.js.map", true);
    ASSERT_TRUE(web);
    // "/root/e.ts" now resolves to a path on the map's own host instead of a local file, and the
    // file: source is left out, so four keys remain.
    EXPECT_EQ(web->keys, (std::vector<std::string>{"http://127.0.0.1:1/lib/src/a.ts", "http://127.0.0.1:1/lib/src/b.ts",
                                                    "http://cdn.example/d.ts", "http://127.0.0.1:1/root/e.ts"}));
    // The map's URL is a file: URL, so its relative sources and "/root/e.ts" become local files
    // too and drop out with the one written as file:. The http source is all that is left.
    const auto remote = source_map_names(map, "file:///app/lib/lib.js.map", false);
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->keys, (std::vector<std::string>{"http://cdn.example/d.ts"}));

    // Inline: relative names are endings, since the script's URL is unknown.
    const auto inline_map = source_map_names(map, "data:application/json;base64,e30=", true);
    ASSERT_TRUE(inline_map);
    // With no base to climb from, the ".." of "../lib/src/b.ts" is dropped and the rest is kept.
    EXPECT_EQ(inline_map->endings, (std::vector<std::string>{"/src/a.ts", "/lib/src/b.ts"}));
    // Sources that are absolute need no base, so they are full keys here as well; "/root/e.ts" is
    // taken for a local path.
    EXPECT_EQ(inline_map->keys,
              (std::vector<std::string>{"/abs/c.ts", "http://cdn.example/d.ts", "/root/e.ts"}));

    NamedSources named;
    named.learn(*inline_map);
    // "/anywhere/src/a.ts" matches no key but ends in "/src/a.ts". The last URL is admitted
    // because its fragment is not part of the key.
    for (const char* url : {"file:///anywhere/src/a.ts", "file:///abs/c.ts", "http://cdn.example/d.ts#x"})
        EXPECT_TRUE(named.admits(resource_key(url))) << url;
    // An ending starts with a slash so that it matches whole segments: "/anywhere/xsrc/a.ts" ends
    // in "src/a.ts" but not in "/src/a.ts". Endings stand for local files, so the http URL is
    // refused although its text ends the same way.
    for (const char* url : {"file:///anywhere/xsrc/a.ts", "file:///abs/d.ts", "http://cdn.example/src/a.ts",
                            "data:application/json,{}"})
        EXPECT_FALSE(named.admits(resource_key(url))) << url;
}

TEST(HostRules, OnlySourceMapsAreMaps) {
    // The index map must stay the second row, since it is read again as cases[1] below.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"version":3,"sources":[],"mappings":""})", true},
        {R"({"version":3,"sections":[{"offset":{"line":0,"column":0},"map":{"version":3,"sources":["s.ts"],"mappings":""}}]})",
         true},
        {R"({"version":3,"sources":["x.ts"]})", false},
        {R"({"version":2,"sources":[],"mappings":""})", false},
        {R"([{"version":3}])", false},
        {"not json\n", false},
        {"", false},
    };
    for (const auto& [text, is_map] : cases)
        EXPECT_EQ(source_map_names(text, "file:///m.map", true).has_value(), is_map) << text;
    // The map inside a section has no URL of its own, so "s.ts" resolves against the URL of the
    // outer map and becomes /d/s.ts.
    const auto sections = source_map_names(cases[1].first, "file:///d/m.map", true);
    EXPECT_EQ(sections->keys, (std::vector<std::string>{"/d/s.ts"}));
}

TEST(HostRules, PlansLoads) {
    NamedSources named;
    // Learning this map puts the one key "/app/a.ts" into `named`. The optional is dereferenced
    // unchecked, so the text must stay a valid map.
    named.learn(*source_map_names(R"({"version":3,"sources":["a.ts"],"mappings":""})", "file:///app/m.map", true));
    // An unnamed file is still planned, because it may turn out to be a map, which is known only
    // once it is read; `named` records the difference. When local files are off, a.ts is refused
    // and not marked as named, though a map names it.
    const struct {
        const char* url;
        bool local;
        ResourceKind kind;
        bool named;
    } cases[] = {
        {"file:///app/a.ts", true, ResourceKind::File, true},
        {"file:///app/b.ts", true, ResourceKind::File, false},
        {"file:///app/a.ts", false, ResourceKind::None, false},
        {"http://h/m.map", false, ResourceKind::Web, false},
        {"data:application/json,{}", false, ResourceKind::Data, false},
        {"ftp://h/m.map", true, ResourceKind::None, false},
        {"file://otherhost/app/a.ts", true, ResourceKind::None, false},
    };
    for (const auto& c : cases) {
        const LoadPlan plan = plan_load(c.url, named, c.local);
        EXPECT_EQ(plan.kind, c.kind) << c.url;
        EXPECT_EQ(plan.named, c.named) << c.url;
        // A plan carries a refusal text exactly when its kind is None, so a caller may test
        // either.
        EXPECT_EQ(plan.refusal.empty(), c.kind != ResourceKind::None) << c.url;
    }
    EXPECT_EQ(plan_load("file:///app/a.ts", named, false).refusal,
              "local files are not read for an inspector on another machine");
    // A data: URL is sized when it is asked for, not when its turn comes.
    const std::string largest = "data:," + std::string(MAX_RESOURCE_BYTES, 'x');
    // Unescaped text decodes byte for byte, so this payload is exactly 64 MiB, the largest size
    // accepted. One byte more is refused on the next line.
    EXPECT_EQ(plan_load(largest, named, true).kind, ResourceKind::Data);
    EXPECT_EQ(plan_load(largest + "x", named, true).refusal, "larger than 64 MiB");
    EXPECT_EQ(plan_load("data:application/json;base64,e!30", named, true).refusal, "not a well-formed data: URL");
}

TEST(HostRules, LoadedTextIsAMapOrANamedSource) {
    NamedSources named;
    // The keys are given directly, with no endings, so this test does not depend on how maps are
    // parsed.
    named.learn({{"/srv/app/src/main.ts", "https://cdn.example/lib.js"}, {}});
    const LoadPlan asked_named = plan_load("file:///srv/app/src/main.ts", named, true);
    const LoadPlan asked_unnamed = plan_load("https://example.com/x.js", named, true);
    EXPECT_TRUE(admits_loaded_text(asked_unnamed, "https://example.com/x.js", true, named));  // a map
    EXPECT_TRUE(admits_loaded_text(asked_named, "/srv/app/src/main.ts", false, named));
    // The same load as the first, except that its text is no map; nothing names the URL, so the
    // text is withheld.
    EXPECT_FALSE(admits_loaded_text(asked_unnamed, "https://example.com/x.js", false, named));
    // Redirected: the text counts only where it came from.
    EXPECT_TRUE(admits_loaded_text(asked_unnamed, "https://cdn.example/lib.js", false, named));
    // The plan was named, but the text came from elsewhere. Being named covers the address asked
    // for, not wherever it redirects to.
    EXPECT_FALSE(admits_loaded_text(plan_load("https://cdn.example/lib.js", named, true), "https://evil.example/",
                                    false, named));
}

TEST(HostRules, WindowsPathsOfFiles) {
    // A name is cut at its first dot and stripped of trailing spaces before it is compared with
    // the devices: "PRN.tar.gz" is tested as PRN and "con .txt" as con. The comparison is of the
    // whole stem, so "console", "com10" and "con_" pass. A key that ends in a slash loses it, as
    // "/C:/src/" shows.
    const struct {
        const char* key;
        std::optional<std::string> path;
    } cases[] = {
        {"/C:/src/app.js.map", "C:\\src\\app.js.map"},
        {"/d:/a b/\xC3\xA9t\xC3\xA9.ts", "d:\\a b\\\xC3\xA9t\xC3\xA9.ts"},
        {"/C:/src/", "C:\\src"},  // a folder, which the open refuses
        {"/srv/app.js.map", std::nullopt},                  // no drive
        {"//server/share/app.js.map", std::nullopt},        // UNC
        {"/C:/a//b.js", std::nullopt},
        {"/C:a.js", std::nullopt},                          // drive-relative
        {"/C:/", std::nullopt},
        {"/1:/a.js", std::nullopt},
        {"/C:/a\\..\\..\\windows\\win.ini", std::nullopt},  // backslashes are not separators here
        {"/C:/app.js:secret", std::nullopt},                 // a stream
        {"/C:/dir/CON", std::nullopt},
        {"/C:/dir/nul.txt", std::nullopt},
        {"/C:/dir/com1.map", std::nullopt},
        {"/C:/dir/con.", std::nullopt},
        // Windows drops the spaces and dots that end a device's name, before
        // its extension too, and reads COM and LPT with a superscript digit.
        {"/C:/dir/con .txt", std::nullopt},
        {"/C:/dir/nul  .map", std::nullopt},
        {"/C:/dir/aux.", std::nullopt},
        {"/C:/dir/con. .x", std::nullopt},
        {"/C:/dir/PRN.tar.gz", std::nullopt},
        {"/C:/dir/COM\xC2\xB9.map", std::nullopt},  // COM¹
        {"/C:/dir/lpt\xC2\xB2", std::nullopt},      // LPT²
        {"/C:/dir/Com\xC2\xB3 .js", std::nullopt},  // COM³
        {"/C:/dir/com0.js", std::nullopt},
        {"/C:/dir/LPT9", std::nullopt},
        {"/C:/dir/CONIN$.txt", std::nullopt},
        {"/C:/dir/conout$ .log", std::nullopt},
        {"/C:/nul .d/app.js", std::nullopt},  // a folder's name too
        {"/C:/dir/console.js", "C:\\dir\\console.js"},
        {"/C:/dir/com10.js", "C:\\dir\\com10.js"},
        {"/C:/dir/com\xE2\x81\xB4.js", "C:\\dir\\com\xE2\x81\xB4.js"},  // COM⁴ is no device
        {"/C:/dir/lpt\xC2\xB9\xC2\xB9.js", "C:\\dir\\lpt\xC2\xB9\xC2\xB9.js"},
        {"/C:/dir/con_.txt", "C:\\dir\\con_.txt"},
        {"/C:/dir/conin.js", "C:\\dir\\conin.js"},
        {"/C:/a\x01b.js", std::nullopt},
        {"/C:/what?.js", std::nullopt},
        {"/C:/a.js ", std::nullopt},
        {"/C:/caf\xE9.js", std::nullopt},        // Latin-1, not UTF-8
        {"/C:/\xED\xA0\x80.js", std::nullopt},  // a lone surrogate's bytes
    };
    for (const auto& c : cases) EXPECT_EQ(windows_file_path(c.key), c.path) << c.key;
}

TEST(HostRules, LinksForTheBrowser) {
    // A '%' is kept as it is, so "a%20b" is not escaped twice into "a%2520b". Encoding works byte
    // by byte: é is the two bytes C3 A9 and becomes %C3%A9. The scheme is matched in any case but
    // handed on as written.
    const struct {
        const char* url;
        std::optional<std::string> link;
    } cases[] = {
        {"https://nodejs.org/api/fs.html#fs_fs_readfile", "https://nodejs.org/api/fs.html#fs_fs_readfile"},
        {"HTTP://Example.com/a%20b?q=1&r=2", "HTTP://Example.com/a%20b?q=1&r=2"},
        {"http://h/\" --new-window \"file:///etc", "http://h/%22%20--new-window%20%22file:///etc"},
        {"http://h/\xC3\xA9<x>{y}|`^\\", "http://h/%C3%A9%3Cx%3E%7By%7D%7C%60%5E%5C"},
        {"http://h/a\nb\tc\x7F", "http://h/a%0Ab%09c%7F"},
        {"file:///C:/Windows/system32/calc.exe", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"ms-settings:", std::nullopt},
        {"http:///path", std::nullopt},
        {"https:", std::nullopt},
        {"/relative", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(browser_link(c.url), c.link) << c.url;
}

TEST(HostRules, WaitingLoadsAreBounded) {
    // This URL is 25 bytes long and costs 1049 with the fixed 1024, so 20,000 of them hold about
    // 21 million bytes of the 67,108,864 allowed.
    const std::string small = "file:///app/dist/a.js.map";
    const std::string inline_map = "data:application/json;base64," + std::string(14u << 20, 'e');
    EXPECT_TRUE(admits_waiting_load(0, small));
    EXPECT_TRUE(admits_waiting_load(0, inline_map));
    // Thousands of plain URLs wait; only four such inline maps do.
    EXPECT_TRUE(admits_waiting_load(20'000 * waiting_load_cost(small), small));
    // One inline map costs 14,681,117 bytes. Three waiting and one more make 58,724,468, which
    // fits; a fifth would make 73,405,585, so the next line refuses it.
    EXPECT_TRUE(admits_waiting_load(3 * waiting_load_cost(inline_map), inline_map));
    EXPECT_FALSE(admits_waiting_load(4 * waiting_load_cost(inline_map), inline_map));
    EXPECT_FALSE(admits_waiting_load(MAX_WAITING_LOAD_BYTES, small));
    // The largest inline map allowed is a longer URL than the bound.
    const std::string largest_inline = "data:application/json;base64," + std::string(MAX_RESOURCE_BYTES / 3 * 4, 'e');
    // The URL is about 85 MiB, admitted because nothing else waits. Without that exception a map
    // within the size limit could never be queued. A single small load ahead of it is enough to
    // refuse it, as the next line shows.
    EXPECT_TRUE(admits_waiting_load(0, largest_inline));
    EXPECT_FALSE(admits_waiting_load(waiting_load_cost(small), largest_inline));
}

TEST(HostRules, RedirectsLeadOnlyToTheWeb) {
    const std::string from = "http://127.0.0.1:8000/maps/a.map";
    // A relative location resolves against the URL that redirected, not against the one first
    // asked for, so b.map replaces a.map in /maps/.
    EXPECT_EQ(redirect_target(from, "b.map").value_or(""), "http://127.0.0.1:8000/maps/b.map");
    EXPECT_EQ(redirect_target(from, "https://cdn.example/x.map").value_or(""), "https://cdn.example/x.map");
    for (const char* location : {"file:///etc/passwd", "data:application/json,{}", "ftp://h/x", "javascript:1",
                                 "devtools://localhost/js_app.html"})
        EXPECT_FALSE(redirect_target(from, location)) << location;
}

TEST(HostRules, DataUrlsAreSizedBeforeTheyAreDecoded) {
    // In base64 each character carries 6 bits: the 10 characters of "eyJhIjoxfQ" give 60 bits,
    // hence 7 whole bytes, with or without the "==" and with line breaks skipped. A lone "e" holds
    // 6 bits, less than a byte, so it is malformed. In percent-encoded text an escape counts as
    // one byte and a bare '%' as itself, so "100%" is 4.
    const struct {
        const char* url;
        std::optional<std::size_t> size;
        const char* decoded;
    } cases[] = {
        {"data:application/json;base64,eyJhIjoxfQ==", 7, "{\"a\":1}"},
        {"data:application/json;charset=utf-8;base64,eyJhIjoxfQ", 7, "{\"a\":1}"},
        {"DATA:application/json;BASE64,eyJh\nIjoxfQ==", 7, "{\"a\":1}"},
        {"data:application/json,%7B%22a%22:1%7D", 7, "{\"a\":1}"},
        {"data:,100%", 4, "100%"},
        {"data:application/json;base64,e", std::nullopt, ""},
        {"data:application/json;base64,e!30", std::nullopt, ""},
        {"data:no comma", std::nullopt, ""},
        {"http://x/", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(data_url_size(c.url), c.size) << c.url;
        // A refused URL and an empty payload both read as "" here; the size checked above is what
        // tells them apart.
        EXPECT_EQ(decode_data_url(c.url).value_or(""), c.decoded) << c.url;
    }
}

TEST(HostRules, TextPartsEndOnCharacters) {
    // The literal is split before the c because c is a hex digit and would be read as part of the
    // \xA9 escape. The bytes are a at 0, b at 1, é at 2-3, c at 4 and the emoji at 5-8, nine in
    // all; the offsets below rely on this.
    const std::string text = "ab\xC3\xA9" "c\xF0\x9F\x98\x80";  // a b é c 😀
    const struct {
        std::size_t offset, most;
        const char* part;
    } cases[] = {
        {0, 2, "ab"},
        {0, 3, "ab"},                   // é would be cut
        {2, 2, "\xC3\xA9"},
        {4, 3, "c"},                    // 😀 would be cut
        {5, 2, "\xF0\x9F\x98\x80"},  // longer than a part: whole
        {0, 100, "ab\xC3\xA9" "c\xF0\x9F\x98\x80"},
        {9, 4, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text_part(text, c.offset, c.most), c.part) << c.offset << "/" << c.most;
    // Read part after part, the text comes back whole.
    std::string joined;
    // The step is the size of the part returned, so the loop ends only because a part is never
    // empty while text remains. With at most 2 bytes the parts are "ab", "é", "c" and the emoji,
    // whole with its 4 bytes.
    for (std::size_t at = 0; at < text.size();) {
        const auto part = text_part(text, at, 2);
        joined += part;
        at += part.size();
    }
    EXPECT_EQ(joined, text);
}

TEST(HostRules, OnlyThePagesOwnTargetCounts) {
    const std::string page = "devtools://localhost/js_app.html?ws=127.0.0.1:9229/abc-def&experiments=true";
    EXPECT_TRUE(names_target(page, "ws://127.0.0.1:9229/abc-def"));
    EXPECT_TRUE(names_target("http://h/p?ws=127.0.0.1%3A9229%2Fabc-def", "ws://127.0.0.1:9229/abc-def"));
    EXPECT_FALSE(names_target(page, "ws://127.0.0.1:9230/other"));
    EXPECT_FALSE(names_target(page, "wss://example.com/feed"));
    // With the scheme set aside nothing is left, and an empty address would be found in every
    // page's URL, so it must name no target.
    EXPECT_FALSE(names_target(page, "ws://"));
}

TEST(HostRules, ZoomsInChromiumsSteps) {
    double factor = 1.0;
    std::vector<double> seen;
    // The assignment inside push_back carries the factor from one change to the next, so each
    // Reset starts from a zoomed value.
    for (ZoomChange change : {ZoomChange::In, ZoomChange::Reset, ZoomChange::Out, ZoomChange::Reset})
        seen.push_back(factor = zoom_factor_after(factor, change));
    EXPECT_EQ(seen, (std::vector<double>{1.1, 1.0, 0.9, 1.0}));
    // A factor within rounding of a step counts as that step: 1.0999 stands for 1.1 and goes on to
    // 1.25, where a strict comparison would move it merely to 1.1 and the key would seem dead. A
    // factor truly between steps, such as 1.05, goes to the neighbour on the side asked for.
    const struct {
        double from;
        ZoomChange change;
        double to;
    } cases[] = {
        {0.9, ZoomChange::In, 1.0},         {1.0999, ZoomChange::In, 1.25},  // rounded by the engine
        {1.05, ZoomChange::In, 1.1},        {1.05, ZoomChange::Out, 1.0},    // between two steps
        {5.0, ZoomChange::In, 5.0},         {0.25, ZoomChange::Out, 0.25},   // at the ends
        {0.5, ZoomChange::Out, 1.0 / 3},    {3.0, ZoomChange::Reset, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(zoom_factor_after(c.from, c.change), c.to) << c.from << " " << static_cast<int>(c.change);
}

TEST(HostRules, TitlesNameTheTarget) {
    const std::string base = "varnel \xE2\x80\x94 script inspector";
    // 411 bytes long, so the title keeps the first 300 and the ellipsis comes on top of them.
    const std::string long_url = "file:///" + std::string(400, 'a') + ".js";
    // A control character becomes one space however many bytes it takes: U+0085 and U+009B, two
    // bytes each, leave two spaces. The last row holds the direct neighbours of the replaced
    // ranges, U+200D, U+202F, U+00A0 and U+2065, to catch a range that is one too wide.
    const struct {
        std::string url;
        std::string title;
    } cases[] = {
        {"file:///srv/app/server.js", base + " \xE2\x80\x94 file:///srv/app/server.js"},
        {"", base},
        {"  \t ", base},
        {"file:///a\nb\x1b[2J.js", base + " \xE2\x80\x94 file:///a b [2J.js"},
        {"file:///caf\xC3\xA9.js", base + " \xE2\x80\x94 file:///caf\xC3\xA9.js"},
        {"file:///\xC3.js", base},  // not UTF-8
        {long_url, base + " \xE2\x80\x94 " + long_url.substr(0, 300) + "\xE2\x80\xA6"},
        {"file:///a\xC2\x85\xC2\x9B" "2Jb.js", base + " \xE2\x80\x94 file:///a  2Jb.js"},  // C1 controls
        {"\xE2\x80\x8F\xE2\x81\xA6", base},  // nothing but bidi controls
        // Characters beside the bidi controls stay.
        {"file:///\xE2\x80\x8D\xE2\x80\xAF\xC2\xA0\xE2\x81\xA5.js",
         base + " \xE2\x80\x94 file:///\xE2\x80\x8D\xE2\x80\xAF\xC2\xA0\xE2\x81\xA5.js"},
    };
    for (const auto& c : cases) EXPECT_EQ(title_for_target(base, c.url), c.title) << c.url;

    // The bidi controls could show the URL other than it is ("file:///a" U+202E
    // "sj.exe" reads as "file:///aexe.js"): each becomes a space.
    for (const char* bidi : {"\xD8\x9C", "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA", "\xE2\x80\xAB",
                             "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA7",
                             "\xE2\x81\xA8", "\xE2\x81\xA9"})
        EXPECT_EQ(title_for_target(base, std::string("file:///a") + bidi + "sj.exe"),
                  base + " \xE2\x80\x94 file:///a sj.exe")
            << bidi;
    // What is cut is cut from the URL as it came, whatever it becomes.
    std::string bidi_url = "file:///";
    for (int i = 0; i < 200; ++i) bidi_url += "\xE2\x80\x8E";
    bidi_url += "x.js";
    EXPECT_EQ(title_for_target(base, bidi_url),
              base + " \xE2\x80\x94 file:///" + std::string(97, ' ') + "\xE2\x80\xA6");
}

}  // namespace
}  // namespace varnel
