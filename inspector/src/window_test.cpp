/*
 * Checks the window rules that need no display: how events change the loop's control, which
 * language tag the locale variables give, how a web view address is turned back, and where a
 * download is stored. The event tests pass one LoopControl through several calls, so their steps
 * depend on order. The other tests run tables of cases through one function each. Where a rule
 * asks about the environment or the file system, the test passes a lambda that answers from the
 * case's own map or set, so the results don't depend on the machine.
 */
#include "window.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace varnel {
namespace {

TEST(OnUiEvent, ExitsZeroOnCloseAndOnNothingElse) {
    LoopControl control;
    // Starts from a status other than 0, so the 0 expected at the end must have been written by
    // the close request.
    control.exit_status = 3;
    on_ui_event(UiEvent{UiEventKind::Other}, control);
    EXPECT_FALSE(control.exit);

    on_ui_event(UiEvent{UiEventKind::CloseRequested}, control);
    EXPECT_TRUE(control.exit);
    EXPECT_EQ(control.exit_status, 0);
}

TEST(DispatchUiEvent, ExitStaysRequestedWhateverLaterEventsWrite) {
    LoopControl control;
    dispatch_ui_event(on_ui_event, UiEvent{UiEventKind::Other}, control);
    EXPECT_FALSE(control.exit);
    dispatch_ui_event(on_ui_event, UiEvent{UiEventKind::CloseRequested}, control);
    // Stops the test here on failure, because the steps below only mean something once an exit has
    // been requested.
    ASSERT_TRUE(control.exit);

    // A later handler may take the exit back or write another status;
    // neither survives.
    dispatch_ui_event(
        [](const UiEvent&, LoopControl& c) {
            // Tries to cancel the exit. Both fields must read as before once dispatch_ui_event
            // returns, so the protection lies in the dispatch and not in the handler.
            c.exit = false;
            c.exit_status = 5;
        },
        UiEvent{}, control);
    EXPECT_TRUE(control.exit);
    EXPECT_EQ(control.exit_status, 0);
    dispatch_ui_event(
        [](const UiEvent&, LoopControl& c) {
            // This handler agrees to exit but brings its own status. The first request's 0 must
            // still win over 7.
            c.exit = true;
            c.exit_status = 7;
        },
        UiEvent{}, control);
    EXPECT_TRUE(control.exit);
    EXPECT_EQ(control.exit_status, 0);
}

TEST(PreferredLanguageTag, FollowsTheLocaleVariablesInOrder) {
    struct Case {
        // A variable missing from the map is unset; one mapped to "" is set but empty. The table
        // covers both, and they must lead to the same fallback.
        std::map<std::string, std::string> env;
        const char* tag;
    };
    // The rows fix the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. Encoding and modifier are cut
    // and "_" becomes "-": "sr_RS.UTF-8@latin" gives "sr-RS". Only the first entry of the LANGUAGE
    // list counts, so ":de" falls through to LANG instead of giving "de". LC_ALL set to "C" ends
    // the search with "en-US", even though LANG names German.
    const Case cases[] = {
        {{}, "en-US"},
        {{{"LANG", "de_DE.UTF-8"}}, "de-DE"},
        {{{"LANG", "C"}}, "en-US"},
        {{{"LANG", "C.UTF-8"}}, "en-US"},
        {{{"LANG", "POSIX"}}, "en-US"},
        {{{"LANG", ""}}, "en-US"},
        {{{"LANG", "fr"}}, "fr"},
        {{{"LANG", "sr_RS.UTF-8@latin"}}, "sr-RS"},
        {{{"LANG", "ca_ES@valencia"}}, "ca-ES"},
        {{{"LC_MESSAGES", "pt_BR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "pt-BR"},
        {{{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", "pt_BR.UTF-8"}}, "ja-JP"},
        {{{"LANGUAGE", "nl_NL:en"}, {"LC_ALL", "ja_JP.UTF-8"}}, "nl-NL"},
        {{{"LANGUAGE", ""}, {"LANG", "it_IT.UTF-8"}}, "it-IT"},
        {{{"LANGUAGE", ":de"}, {"LANG", "it_IT.UTF-8"}}, "it-IT"},
        {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "en-US"},
    };
    for (const auto& c : cases) {
        const std::string tag = preferred_language_tag([&](const char* name) -> const char* {
            const auto it = c.env.find(name);
            // Null stands for an unset variable, as with getenv. The returned pointer refers to
            // the string inside the case, which outlives the call.
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        std::string env;
        for (const auto& [k, v] : c.env) env += k + "=" + v + " ";
        EXPECT_EQ(tag, c.tag) << env;
    }
}

TEST(WebViewUrl, RewritesOnlyThePrivateHttpForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://devtools.localhost/js_app.html?ws=127.0.0.1:9229/0f2c&experiments=true&v8only=true",
         "devtools://localhost/js_app.html?ws=127.0.0.1:9229/0f2c&experiments=true&v8only=true"},
        {"http://devtools.example/x", "devtools://example/x"},
        {"devtools://localhost/js_app.html?ws=a", "devtools://localhost/js_app.html?ws=a"},
        {"DevTools://localhost/js_app.html", "DevTools://localhost/js_app.html"},
        {"https://devtools.localhost/js_app.html", "https://devtools.localhost/js_app.html"},
        {"http://devtoolsx.localhost/", "http://devtoolsx.localhost/"},
        {"HTTP://devtools.localhost/", "HTTP://devtools.localhost/"},
        {"http://127.0.0.1:8080/page.html?ws=a", "http://127.0.0.1:8080/page.html?ws=a"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(web_view_url(in), out) << in;
}

TEST(DownloadDirectory, ConfiguredFolderElseDownloadsInHomeElseHome) {
    struct Case {
        const char* configured;
        const char* home;
        // The folders that exist in this case; the lambda below answers from this set.
        std::set<std::string> folders;
        const char* expected;
    };
    // An empty configured folder counts as none, and a slash at the end of home is not doubled.
    // Home is the last resort and is returned even when the set of existing folders is empty.
    const Case cases[] = {
        {"/data/dl", "/home/u", {"/data/dl", "/home/u/Downloads"}, "/data/dl"},
        // No user-dirs file: the Downloads folder in home, when there is one.
        {nullptr, "/home/u", {"/home/u/Downloads", "/home/u"}, "/home/u/Downloads"},
        {nullptr, "/home/u/", {"/home/u/Downloads"}, "/home/u/Downloads"},
        {"", "/home/u", {"/home/u/Downloads"}, "/home/u/Downloads"},
        // A configured folder that is missing is passed over.
        {"/data/gone", "/home/u", {"/home/u/Downloads"}, "/home/u/Downloads"},
        {"/data/gone", "/home/u", {"/home/u"}, "/home/u"},
        {nullptr, "/home/u", {}, "/home/u"},
        // The user pointed Downloads at home itself.
        {"/home/u", "/home/u", {"/home/u", "/home/u/Downloads"}, "/home/u"},
    };
    for (const auto& c : cases) {
        const std::string dir = download_directory(c.configured, c.home,
                                                   [&](const std::string& p) { return c.folders.contains(p); });
        EXPECT_EQ(dir, c.expected) << (c.configured ? c.configured : "(none)") << " in " << c.home;
    }
}

TEST(UniqueDownloadPath, NumbersNamesThatAreTaken) {
    struct Case {
        const char* dir;
        const char* suggested;
        // Full paths, not bare names: the lookup is made with the folder already joined on.
        std::set<std::string> taken;
        const char* path;
    };
    // The number goes before the last dot only, so "archive.tar.gz" becomes "archive.tar (1).gz".
    // A leading dot starts no extension, hence ".profile (1)". Counting goes up from 1 until a
    // path is free. Where no usable name remains after the last slash, "download" is used, and it
    // is numbered in the same way.
    const Case cases[] = {
        {"/home/u/Downloads", "report.txt", {}, "/home/u/Downloads/report.txt"},
        {"/home/u/Downloads/", "report.txt", {}, "/home/u/Downloads/report.txt"},
        {"/d", "report.txt", {"/d/report.txt"}, "/d/report (1).txt"},
        {"/d", "report.txt", {"/d/report.txt", "/d/report (1).txt"}, "/d/report (2).txt"},
        {"/d", "archive.tar.gz", {"/d/archive.tar.gz"}, "/d/archive.tar (1).gz"},
        {"/d", "README", {"/d/README"}, "/d/README (1)"},
        {"/d", ".profile", {"/d/.profile"}, "/d/.profile (1)"},
        // A suggested name never leaves the folder.
        {"/d", "../../etc/passwd", {}, "/d/passwd"},
        {"/d", "sub/", {}, "/d/download"},
        {"/d", "..", {}, "/d/download"},
        {"/d", "", {"/d/download"}, "/d/download (1)"},
    };
    for (const auto& c : cases) {
        const std::string path = unique_download_path(
            c.dir, c.suggested, [&](const std::string& p) { return c.taken.contains(p); });
        EXPECT_EQ(path, c.path) << c.suggested;
    }
}

}  // namespace
}  // namespace varnel
