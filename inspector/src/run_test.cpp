/*
 * Table-driven tests of the pure steps in run.cpp: argument parsing, template filling, target
 * encoding, the loopback decision and the printed lines. They need no network or window. Only the
 * last test touches process state, through environment variables, and it clears them when it
 * finishes.
 */
#include "run.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace varnel {
namespace {

TEST(RunTest, ChoosesAddressAndFlag) {
    struct Case {
        std::vector<std::string_view> args;
        bool print_url;
        std::optional<std::string> address;
    };
    // Flags match exactly: "--PRINT-URL", "--print-url=1" and a trailing space all leave print_url
    // false. The empty-argument row shows that an address is "present" once stored, even with no
    // characters, so "b:2" does not replace it.
    const Case cases[] = {
        {{}, false, std::nullopt},
        {{"--print-url"}, true, std::nullopt},
        {{"127.0.0.1:9229", "--print-url"}, true, "127.0.0.1:9229"},
        {{"--print-url", "127.0.0.1:9229"}, true, "127.0.0.1:9229"},
        {{"--verbose", "127.0.0.1:9229"}, false, "127.0.0.1:9229"},
        {{"--", "--print-url=1", "--PRINT-URL", "a:1"}, false, "a:1"},
        {{"-x"}, false, "-x"},
        {{"-"}, false, "-"},
        {{"", "b:2"}, false, ""},
        {{"127.0.0.1:9229", "10.0.0.1:9229", "--print-url"}, true, "127.0.0.1:9229"},
        {{"--PRINT-URL", "--print-url "}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        CommandLine parsed = parse_command_line(c.args);
        EXPECT_EQ(parsed.print_url, c.print_url);
        EXPECT_EQ(parsed.address, c.address);
    }
}

TEST(RunTest, FrontendTemplate) {
    struct Case {
        std::string_view url_template, target, url;
    };
    // Near misses such as "{WS}" and "{ws }" stay literal. In "{w{ws}s}" only the inner
    // placeholder is replaced, giving "{wts}". The "{ws}" target row would loop or expand further
    // if inserted text were searched again.
    const Case cases[] = {
        {"http://x/?ws={ws}", "127.0.0.1:9229/0f2c", "http://x/?ws=127.0.0.1:9229/0f2c"},
        {"{ws}|{ws}", "t", "t|t"},
        {"{WS} {ws } {w{ws}s}", "t", "{WS} {ws } {wts}"},
        {"no placeholder", "t", "no placeholder"},
        {"a{ws}b", "{ws}", "a{ws}b"},
        {"{ws}{ws}", "", ""},
        {"", "t", ""},
        {"{{ws}}", "x", "{x}"},
        {"{ws", "x", "{ws"},
    };
    for (const Case& c : cases) EXPECT_EQ(apply_frontend_template(c.url_template, c.target), c.url);
}

TEST(RunTest, DefaultUrlAndLines) {
    // Spells out the whole URL, so a change to DEVTOOLS_SCHEME or to the fixed query parameters
    // fails here.
    EXPECT_EQ(default_frontend_url("127.0.0.1:9229/0f2c"),
              "http://devtools.localhost/js_app.html?ws=127.0.0.1:9229/0f2c&experiments=true&v8only=true");
    EXPECT_EQ(default_frontend_url(""), "http://devtools.localhost/js_app.html?ws=&experiments=true&v8only=true");
    // An empty URL still leaves its label line, with the space after the equals sign.
    EXPECT_EQ(result_lines("t", ""),
              "varnel_inspector: ws target  = t\n"
              "varnel_inspector: devtools   = \n"
              "varnel_inspector: (frontend is embedded; override with VARNEL_INSPECTOR_FRONTEND)\n");
}

// What the page reads back from the URL (its query's ws=, decoded as a
// query is) is the target itself, and no other parameter or fragment.
TEST(RunTest, TargetGoesIntoTheUrlWhole) {
    // The "100%41" row guards the percent sign itself: left alone, the page would decode it to
    // "100A", so it must become "100%2541". The last row keeps the two UTF-8 bytes of an accented
    // letter unescaped.
    const struct {
        std::string_view target, in_url;
    } cases[] = {
        {"127.0.0.1:9229/0f2c-11", "127.0.0.1:9229/0f2c-11"},  // ordinary targets stay as they are
        {"[::1]:9229/x", "[::1]:9229/x"},
        {"localhost:9229/ws/a.b~c_d", "localhost:9229/ws/a.b~c_d"},
        {"h:1/{ws}", "h:1/{ws}"},
        {"h:1/a&ws=evil:1/x", "h:1/a%26ws=evil:1/x"},
        {"h:1/a#frag", "h:1/a%23frag"},
        {"h:1/a b\t\n", "h:1/a%20b%09%0A"},
        {"h:1/a+b", "h:1/a%2Bb"},
        {"h:1/100%41", "h:1/100%2541"},
        {"h:1/a?q=1", "h:1/a%3Fq=1"},
        {"h:1/\x7F\x01", "h:1/%7F%01"},
        {"h:1/caf\xC3\xA9", "h:1/caf\xC3\xA9"},
    };
    // Streams the target so that a failure names the row it came from.
    for (const auto& c : cases) EXPECT_EQ(target_in_url(c.target), c.in_url) << c.target;
}

TEST(RunTest, LoopbackTargets) {
    const struct {
        std::string_view target;
        bool loopback;
    } cases[] = {
        {"127.0.0.1:9229/0f2c", true},
        {"[::1]:9229/0f2c", true},
        {"localhost:9229/0f2c", true},
        {"127.0.0.1:9229", true},
        {"192.0.2.77:9229/0f2c", false},
        {"example.com:9229/0f2c", false},
        {"app.localhost:9229/0f2c", false},
        {"127.0.0.1:9229@192.0.2.77:9229/x", false},  // a URL's userinfo: the host is the second
        {"user@127.0.0.1:9229/x", false},             // not plainly an address
        {"127.0.0.1:9229\\@192.0.2.77/x", false},
        {"127.0.0.1/x", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_loopback_target(c.target), c.loopback) << c.target;
}

#ifndef _WIN32  // names match without case on Windows: os_win32_test.cpp
// The steps run in order on one shared environment, each building on the variables left by the one
// before.
TEST(RunTest, ComposeReadsTheEnvironment) {
    ::unsetenv("VARNEL_INSPECTOR_FRONTEND");
    EXPECT_EQ(compose_frontend_url("t"), default_frontend_url("t"));
    ::setenv("VARNEL_INSPECTOR_FRONTEND", "", 1);
    // Set but empty is distinct from unset: the empty template is used and the result is empty.
    EXPECT_EQ(compose_frontend_url("t"), "");
    ::setenv("VARNEL_INSPECTOR_FRONTEND", "x={ws}", 1);
    EXPECT_EQ(compose_frontend_url("t"), "x=t");
    // The target is encoded for a custom template too, while the template's own text is left
    // alone.
    EXPECT_EQ(compose_frontend_url("h:1/a&b#c"), "x=h:1/a%26b%23c");
    ::setenv("VARNEL_INSPECTOR_FRONTEND", "bad\xFF{ws}", 1);  // not UTF-8: as if unset
    EXPECT_EQ(compose_frontend_url("t"), default_frontend_url("t"));
    ::setenv("varnel_inspector_frontend", "lower", 1);  // names are case-sensitive here
    // The upper-case variable still holds the invalid bytes here, so the default is expected;
    // matching without case would return "lower" instead.
    EXPECT_EQ(compose_frontend_url("t"), default_frontend_url("t"));
    ::unsetenv("VARNEL_INSPECTOR_FRONTEND");
    ::unsetenv("varnel_inspector_frontend");
}
#endif

}  // namespace
}  // namespace varnel
