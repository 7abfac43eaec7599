/*
 * Checks lookup in the front-end table, the mapping from file name to content type, and the
 * answers handle_devtools_request gives. A small hand-made table pins down the search rules; the
 * same rules are then tried on the compiled-in table, which is also compared with the folder on
 * disk. Requests go through serve(), which records what the responder received, and a served body
 * is compared by address with the table's entry. Tests that rely on particular files skip
 * themselves when another front-end is built in, while the others walk whatever frontend_assets()
 * holds.
 */
#include "assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// VARNEL_TEST_FRONTEND_DIR: the folder the table was built from.
// VARNEL_TEST_FRONTEND_BUILT: 1 when that is the front-end this build makes
// from its npm sources, whose known files the lookup and request cases name.

namespace varnel {
namespace {

namespace fs = std::filesystem;

// GTEST_SKIP returns from the enclosing function, so this has to stand directly in a test body,
// ahead of anything that depends on known files. Inside a helper it would leave only the helper.
#define SKIP_UNLESS_BUILT()                                                               \
    do {                                                                                 \
        if (!VARNEL_TEST_FRONTEND_BUILT) GTEST_SKIP() << "built with another front-end"; \
    } while (0)

// Views the characters without copying, so the text must outlive the span; the string literals
// passed here do. The view leaves out the terminating zero: "abm" gives three bytes.
std::span<const std::byte> bytes_of(std::string_view s) { return std::as_bytes(std::span(s)); }

// Takes the length from the span, because asset bytes carry no terminator and may contain zeros.
std::string text_of(std::span<const std::byte> b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Position by pointer subtraction, which is defined only for an entry that lies in the
// frontend_assets() array. It works because find returns a pointer into that array, not to a copy.
std::ptrdiff_t index_of(const FrontendAsset* entry) {
    return entry - frontend_assets().entries().data();
}

// --- AssetTable::find on a small table ---------------------------------------

// Sorted as unsigned bytes: "é" (0xC3 0xA9) comes after every ASCII name. A
// search that compared signed chars would lose it.
constexpr std::string_view kUpper = "\xC3\xA9t\xC3\xA9.js";
// Must stay in byte order, since find does a binary search and never sorts. The close names test
// that order: '/' (0x2F) sorts before '_' (0x5F), so "a/b.js" precedes "a_b.js", and a path sorts
// before its own extension "a/b.js.map".
const FrontendAsset kSmallEntries[] = {
    {"A.js", bytes_of("A")},
    {"a/b.js", bytes_of("ab")},
    {"a/b.js.map", bytes_of("abm")},
    {"a_b.js", bytes_of("a_b")},
    {"z.js", bytes_of("z")},
    {kUpper, bytes_of("e")},
};
// Holds only a span over kSmallEntries, so the array has to live as long as the table.
const AssetTable kSmallTable{kSmallEntries};

TEST(AssetTableFind, FindsEveryEntryOfAByteSortedTable) {
    for (const FrontendAsset& e : kSmallEntries) {
        // Compares addresses, so an equal entry at another place would not pass.
        EXPECT_EQ(kSmallTable.find(e.path), &e) << e.path;
    }
}

TEST(AssetTableFind, MissesOnASmallTable) {
    // Each key makes the binary search stop somewhere different, and the final equality test must
    // then reject it. "0" stops at the first entry, "a\b.js.ma" becomes "a/b.js.ma" and stops at
    // "a/b.js.map", "\xC3" stops at the last entry, of which it is a prefix, and "\xFF" runs off
    // the end.
    for (std::string_view key : {"", "0", "a", "a/", "a/b", "a/b.j", "a/b.jsx", "a\\b.js.ma", "zz",
                                 "\xC3", "\xFF"}) {
        EXPECT_EQ(kSmallTable.find(key), nullptr) << key;
    }
    // The backslash becomes '/', which gives "a/b.js", the entry at index 1.
    EXPECT_EQ(kSmallTable.find("a\\b.js"), &kSmallEntries[1]);
    // With no entries the search returns end at once, and find must test for that before it looks
    // at a path.
    EXPECT_EQ(AssetTable(std::span<const FrontendAsset>{}).find("a"), nullptr);
}

// --- AssetTable::find on the compiled-in front-end --------------------------

struct LookupCase {
    std::string_view key;
    std::optional<std::string_view> found;  // the entry's path; nullopt for a miss
};

TEST(FrontendAssets, Lookups) {
    SKIP_UNLESS_BUILT();
    const LookupCase cases[] = {
        {"js_app.html", "js_app.html"},
        {"Images/3d-center.svg", "Images/3d-center.svg"},  // first entry
        {"ui/legacy/legacy.js", "ui/legacy/legacy.js"},  // last
        {"Images/touchCursor.png", "Images/touchCursor.png"},
        {"Images/touchCursor_2x.png", "Images/touchCursor_2x.png"},
        {"entrypoints/js_app/js_app.js", "entrypoints/js_app/js_app.js"},
        {"entrypoints\\js_app\\js_app.js", "entrypoints/js_app/js_app.js"},
        {"entrypoints/js_app\\js_app.js", "entrypoints/js_app/js_app.js"},
        {"core/i18n/locales/en-US.json", "core/i18n/locales/en-US.json"},
        {"/js_app.html", std::nullopt},   // leading slash is not removed
        {"\\js_app.html", std::nullopt},  // ... nor one made from a backslash
        {"JS_APP.HTML", std::nullopt},
        {"Js_app.html", std::nullopt},
        {"js_app.htm", std::nullopt},     // a prefix of a path
        {"js_app", std::nullopt},
        {"entrypoints", std::nullopt},
        {"entrypoints/", std::nullopt},
        {"js_app.html/", std::nullopt},
        {"", std::nullopt},
        {"js%5Fapp.html", std::nullopt},  // no percent-decoding
        {"entrypoints%2Fjs_app%2Fjs_app.js", std::nullopt},
        {"./js_app.html", std::nullopt},  // no "." or ".." resolution
        {"entrypoints/../js_app.html", std::nullopt},
        {"js_app.html ", std::nullopt},
        {"!", std::nullopt},              // sorts before the first entry
        {"Images/3d-center.sv", std::nullopt},
        {"Images", std::nullopt},
        {"ui/legacy/legacy.js0", std::nullopt},  // sorts after the last entry
        {"~", std::nullopt},
        {"\xFF", std::nullopt},
    };
    const AssetTable& table = frontend_assets();
    for (const LookupCase& c : cases) {
        const FrontendAsset* e = table.find(c.key);
        if (c.found) {
            // Fatal, because the next line dereferences the entry.
            ASSERT_NE(e, nullptr) << c.key;
            EXPECT_EQ(e->path, *c.found) << c.key;
        } else {
            // The streamed message is evaluated only when the check fails, which is when e is not
            // null, so reading e->path there is valid.
            EXPECT_EQ(e, nullptr) << c.key << " found " << e->path;
        }
    }
}

TEST(FrontendAssets, KnownEntriesOfTheBuiltFrontEnd) {
    SKIP_UNLESS_BUILT();
    const AssetTable& table = frontend_assets();
    EXPECT_EQ(index_of(table.find("Images/3d-center.svg")), 0);
    EXPECT_EQ(index_of(table.find("ui/legacy/legacy.js")),
              static_cast<int>(table.entries().size()) - 1);
    // Neighbours in the table: the names differ first at '.' (0x2E) against '_' (0x5F), and no
    // other path falls between them.
    EXPECT_EQ(index_of(table.find("Images/touchCursor.png")) + 1, index_of(table.find("Images/touchCursor_2x.png")));
    // Byte order: everything under "Images/", then "LICENSE", before "application_tokens.css".
    EXPECT_LT(index_of(table.find("Images/whatsnew.svg")), index_of(table.find("LICENSE")));
    // Upper case sorts before lower case as bytes: 'L' is 0x4C and 'a' is 0x61. An order that
    // ignored case would put "application_tokens.css" first.
    EXPECT_LT(index_of(table.find("LICENSE")), index_of(table.find("application_tokens.css")));

    const FrontendAsset* app = table.find("js_app.html");
    ASSERT_NE(app, nullptr);
    EXPECT_NE(text_of(app->bytes).find("./entrypoints/js_app/js_app.js"), std::string::npos);
}

// --- The table against the folder it was built from --------------------------

TEST(FrontendAssets, StrictlySortedWithWellFormedPaths) {
    const auto entries = frontend_assets().entries();
    // Without this an empty table would pass, as both loops below would have nothing to check.
    ASSERT_FALSE(entries.empty());
    for (std::size_t i = 1; i < entries.size(); ++i) {
        // Strictly less, so a duplicate path fails as well as a misplaced one. The binary search
        // in find depends on this order.
        EXPECT_LT(entries[i - 1].path, entries[i].path) << "at index " << i;
    }
    for (const FrontendAsset& e : entries) {
        EXPECT_FALSE(e.path.empty());
        // The handler strips leading slashes from the request path, so an entry that began with
        // one could not be served.
        EXPECT_NE(e.path.front(), '/') << e.path;
        // find turns each backslash of the key into '/', so a path that kept one could never
        // match.
        EXPECT_EQ(e.path.find('\\'), std::string_view::npos) << e.path;
        EXPECT_EQ(e.path.find("//"), std::string_view::npos) << e.path;
        EXPECT_NE(e.path.back(), '/') << e.path;
        // The added slashes let one search catch a "." segment at the start, in the middle or at
        // the end: "./a" becomes "/./a/". The next line does the same for "..".
        EXPECT_EQ(("/" + std::string(e.path) + "/").find("/./"), std::string::npos) << e.path;
        EXPECT_EQ(("/" + std::string(e.path) + "/").find("/../"), std::string::npos) << e.path;
    }
}

TEST(FrontendAssets, ByteIdenticalToTheFolder) {
    const fs::path root = VARNEL_TEST_FRONTEND_DIR;
    std::vector<std::string> on_disk;
    for (const auto& de : fs::recursive_directory_iterator(root)) {
        // generic_string writes '/' between the parts on any platform, as the table does.
        if (de.is_regular_file()) on_disk.push_back(de.path().lexically_relative(root).generic_string());
    }
    // Directory iteration has no defined order. std::string sorts by unsigned bytes, like the
    // table, so the comparison below checks the order along with missing and extra files.
    std::sort(on_disk.begin(), on_disk.end());

    const auto entries = frontend_assets().entries();
    std::vector<std::string> in_table;
    for (const FrontendAsset& e : entries) in_table.emplace_back(e.path);
    ASSERT_EQ(in_table, on_disk);

    for (const FrontendAsset& e : entries) {
        // Binary mode keeps line endings from being translated, which would change both size and
        // content.
        std::ifstream in(root / std::string(e.path), std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(in), {}};
        // The iterators read from the stream buffer and leave the stream's state alone, so what
        // shows up here is a file that could not be opened.
        ASSERT_TRUE(in.good() || in.eof()) << e.path;
        // Fatal, because memcmp below reads content.size() bytes from both sides.
        ASSERT_EQ(content.size(), e.bytes.size()) << e.path;
        EXPECT_EQ(std::memcmp(content.data(), e.bytes.data(), content.size()), 0) << e.path;
    }
}

// --- content_type_for ---------------------------------------------------------

TEST(ContentTypeFor, ExtensionTableAndEdgeCases) {
    // The first twelve rows use each known extension once; the rest test how the extension is cut
    // out. "dir.js/file" shows that a slash does not end it, and "x.js?ws=1" that a query is not
    // removed here: uri_path has to do that first.
    const struct {
        std::string_view name;
        std::string_view type;
    } cases[] = {
        {"a/b.js", "text/javascript; charset=utf-8"},
        {"x.mjs", "text/javascript; charset=utf-8"},
        {"x.css", "text/css; charset=utf-8"},
        {"js_app.html", "text/html; charset=utf-8"},
        {"core/i18n/locales/en-US.json", "application/json; charset=utf-8"},
        {"d/README.md", "text/markdown; charset=utf-8"},
        {"THIRD_PARTY_NOTICES.txt", "text/plain; charset=utf-8"},
        {"Images/3d-center.svg", "image/svg+xml"},
        {"x.png", "image/png"},
        {"x.avif", "image/avif"},
        {"x.wasm", "application/wasm"},
        {"x.woff2", "font/woff2"},
        {"x.woff", "application/octet-stream"},
        {"favicon.ico", "application/octet-stream"},
        {"js", "text/javascript; charset=utf-8"},  // no dot: the whole name is the extension
        {"html", "text/html; charset=utf-8"},
        {"x.", "application/octet-stream"},        // empty extension
        {"", "application/octet-stream"},
        {".js", "text/javascript; charset=utf-8"},
        {"x.JS", "application/octet-stream"},      // case matters
        {"x.Html", "application/octet-stream"},
        {"a.tar.js", "text/javascript; charset=utf-8"},  // after the last dot
        {"a.js.map", "application/octet-stream"},
        {"dir.js/file", "application/octet-stream"},     // "js/file" is the extension
        {"x.js ", "application/octet-stream"},
        {"x.js?ws=1", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.name), c.type) << c.name;
}

// --- handle_devtools_request --------------------------------------------------

struct Served {
    // Counts responder calls, so that a missing or repeated answer shows; response alone would
    // hold just the last one.
    int calls = 0;
    // The body is a borrowed span, still valid after the request is gone because it points to
    // static storage.
    DevtoolsResponse response;
};

// The responder writes to a local by reference, so this relies on the handler answering before it
// returns. Note that the uri comes first here, while DevtoolsRequest starts with the method.
Served serve(std::string uri, std::string method = "GET", std::vector<HttpHeader> headers = {},
             std::vector<std::byte> body = {}) {
    Served s;
    handle_devtools_request("webview-1", {std::move(method), std::move(uri), std::move(headers), std::move(body)},
                            [&s](DevtoolsResponse r) {
                                ++s.calls;
                                s.response = std::move(r);
                            });
    return s;
}

void expect_single_content_type(const DevtoolsResponse& r, std::string_view type, const std::string& what) {
    // Fatal, as headers[0] is read next, but it ends only this helper and the calling test goes
    // on.
    ASSERT_EQ(r.headers.size(), 1u) << what;
    EXPECT_EQ(r.headers[0].name, "content-type") << what;
    EXPECT_EQ(r.headers[0].value, type) << what;
}

TEST(HandleDevtoolsRequest, Requests) {
    SKIP_UNLESS_BUILT();
    const struct {
        std::string uri;
        std::optional<std::string_view> file;  // served entry; nullopt for 404
        // Left empty in the 404 rows, where the type is always the plain-text one.
        std::string_view type = {};
    } cases[] = {
        {"devtools://localhost/", "js_app.html", "text/html; charset=utf-8"},
        {"devtools://localhost", "js_app.html", "text/html; charset=utf-8"},  // empty path
        {"devtools://localhost?ws=127.0.0.1:9229/x", "js_app.html", "text/html; charset=utf-8"},
        {"devtools://localhost/?ws=a/b", "js_app.html", "text/html; charset=utf-8"},
        {"devtools://localhost#/js_app.htm", "js_app.html", "text/html; charset=utf-8"},
        {"devtools://localhost//js_app.html", "js_app.html", "text/html; charset=utf-8"},
        {"devtools://localhost///js_app.html", "js_app.html", "text/html; charset=utf-8"},
        {"devtools://localhost/js_app.html?ws=127.0.0.1:9229/0f2c-4e&experiments=true&v8only=true",
         "js_app.html", "text/html; charset=utf-8"},
        {"devtools://localhost/js_app.html#ws=127.0.0.1:9229/x", "js_app.html", "text/html; charset=utf-8"},
        {"devtools://localhost/entrypoints/js_app/js_app.js", "entrypoints/js_app/js_app.js",
         "text/javascript; charset=utf-8"},
        {"devtools://localhost/core/i18n/locales/en-US.json", "core/i18n/locales/en-US.json",
         "application/json; charset=utf-8"},
        {"devtools://localhost/Images/3d-center.svg", "Images/3d-center.svg", "image/svg+xml"},
        {"devtools://localhost/Images/touchCursor_2x.png", "Images/touchCursor_2x.png", "image/png"},
        {"devtools://localhost/models/issues_manager/descriptions/CoepCorpNotSameOrigin.md",
         "models/issues_manager/descriptions/CoepCorpNotSameOrigin.md", "text/markdown; charset=utf-8"},
        {"devtools://localhost/Images/chromeLeft.avif", "Images/chromeLeft.avif", "image/avif"},
        {"devtools://localhost/entrypoints\\js_app\\js_app.js", "entrypoints/js_app/js_app.js",
         "text/javascript; charset=utf-8"},
        {"devtools://devtools.example/node_app.html", "node_app.html", "text/html; charset=utf-8"},
        {"devtools://localhost:8080/devtools_compatibility.js", "devtools_compatibility.js",
         "text/javascript; charset=utf-8"},
        {"devtools://localhost/favicon.ico", std::nullopt},
        {"devtools://localhost/JS_APP.HTML", std::nullopt},
        {"devtools://localhost/\\js_app.html", std::nullopt},  // a leading '/' once normalised
        {"devtools://localhost/js%5Fapp.html", std::nullopt},
        {"devtools://localhost/entrypoints/js_app/", std::nullopt},
        {"devtools://localhost/js_app.html/", std::nullopt},
        {"devtools://localhost/./js_app.html", std::nullopt},
        {"devtools://localhost/js_app.htm", std::nullopt},
    };
    const AssetTable& table = frontend_assets();
    for (const auto& c : cases) {
        const Served s = serve(c.uri);
        EXPECT_EQ(s.calls, 1) << c.uri;
        if (c.file) {
            EXPECT_EQ(s.response.status, 200) << c.uri;
            expect_single_content_type(s.response, c.type, c.uri);
            const FrontendAsset* e = table.find(*c.file);
            ASSERT_NE(e, nullptr) << *c.file;
            // Borrowed from the table, not copied.
            EXPECT_EQ(s.response.body.data(), e->bytes.data()) << c.uri;
            EXPECT_EQ(s.response.body.size(), e->bytes.size()) << c.uri;
        } else {
            EXPECT_EQ(s.response.status, 404) << c.uri;
            expect_single_content_type(s.response, "text/plain; charset=utf-8", c.uri);
            // Also shows that the body leaves out the array's terminating zero: text_of would keep
            // it, and the strings would differ.
            EXPECT_EQ(text_of(s.response.body), "Not Found") << c.uri;
        }
    }
}

TEST(HandleDevtoolsRequest, MethodHeadersAndBodyChangeNothing) {
    // The range header would ask for two bytes, yet the answer stays 200 with the whole entry.
    const std::vector<HttpHeader> headers = {{"content-type", "application/json"}, {"range", "bytes=0-1"}};
    const std::vector<std::byte> body(1000, std::byte{'x'});
    // Runs with any front-end, so the folder must contain js_app.html and no nothing.js. headers
    // and body are passed by value, which leaves them intact for each round.
    for (std::string method : {"POST", "HEAD", "DELETE", ""}) {
        Served found = serve("devtools://localhost/js_app.html", method, headers, body);
        EXPECT_EQ(found.calls, 1);
        EXPECT_EQ(found.response.status, 200) << method;
        EXPECT_EQ(found.response.body.data(), frontend_assets().find("js_app.html")->bytes.data());
        Served missing = serve("devtools://localhost/nothing.js", method, headers, body);
        EXPECT_EQ(missing.response.status, 404) << method;
    }
}

TEST(HandleDevtoolsRequest, RespondsOnceBeforeReturning) {
    int calls = 0;
    bool returned = false;
    handle_devtools_request("", {"GET", "devtools://localhost/no/such/file", {}, {}},
                            [&](DevtoolsResponse r) {
                                ++calls;
                                // returned turns true only after the handler is back, so a late
                                // call would be noticed here.
                                EXPECT_FALSE(returned);
                                EXPECT_EQ(r.status, 404);
                            });
    returned = true;
    EXPECT_EQ(calls, 1);
}

TEST(HandleDevtoolsRequest, EveryEntryIsServedWithItsOwnBytes) {
    for (const FrontendAsset& e : frontend_assets().entries()) {
        // The path goes into the URI as it is, without percent-encoding, because the handler does
        // not decode.
        const Served s = serve("devtools://localhost/" + std::string(e.path));
        ASSERT_EQ(s.calls, 1);
        EXPECT_EQ(s.response.status, 200) << e.path;
        // Equal addresses prove that the entry itself was found, even where two files have the
        // same content.
        EXPECT_EQ(s.response.body.data(), e.bytes.data()) << e.path;
        EXPECT_EQ(s.response.body.size(), e.bytes.size()) << e.path;
        // The expected type comes from content_type_for too, so this checks that the handler
        // passes on the right name; the mapping has its own test.
        expect_single_content_type(s.response, content_type_for(e.path), std::string(e.path));
        // The built front-end's licence files are the only ones whose name
        // has no extension, and so no type of its own.
        const bool untyped = e.path.ends_with("LICENSE");
        // For the built front-end, a file whose extension has no row in content_type_for fails
        // here, so a new kind of file needs a new row.
        if (VARNEL_TEST_FRONTEND_BUILT && !untyped) {
            EXPECT_NE(s.response.headers[0].value, "application/octet-stream") << e.path;
        }
    }
}

}  // namespace
}  // namespace varnel
