// The Windows web view's rules that need no window.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "window_win32.h"

namespace varnel {
namespace {

// The second row shows that an address inside the query is rewritten too, once the leading scheme
// matches. In the "https" row the same text stays, because the scheme in front decides. An address
// already in the http form comes back unchanged.
TEST(NavigationUrlWin32, OnlyTheDevtoolsSchemeIsCarriedOnHttp) {
    struct Case {
        const char* frontend_url;
        const char* navigated;
    } cases[] = {
        {"devtools://localhost/js_app.html?ws=a:1/b", "http://devtools.localhost/js_app.html?ws=a:1/b"},
        {"devtools://x/?u=devtools://y", "http://devtools.x/?u=http://devtools.y"},
        {"DevTools://localhost/js_app.html", "DevTools://localhost/js_app.html"},
        {"http://devtools.localhost/js_app.html?ws=a", "http://devtools.localhost/js_app.html?ws=a"},
        {"https://example.com/?devtools://", "https://example.com/?devtools://"},
        {"devtools", "devtools"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(navigation_url(c.frontend_url), c.navigated) << c.frontend_url;
}

TEST(ResponseHeadersWin32, NamesInSmallLettersUnprintableValuesLeftOut) {
    EXPECT_EQ(response_headers({{"Content-Type", "text/html; charset=utf-8"}}),
              "content-type: text/html; charset=utf-8\n");
    // B is dropped for its line break and C for the two bytes of its accented letter, both above
    // 0x7E. D shows that an empty value still gives a line.
    EXPECT_EQ(response_headers({{"A", "tab\there"}, {"B", "line\nbreak"}, {"C", "caf\xC3\xA9"}, {"D", ""}}),
              "a: tab\there\nd: \n");
    EXPECT_EQ(response_headers({}), "");
}

TEST(ReasonPhraseWin32, StandardPhraseOrOk) {
    EXPECT_EQ(reason_phrase(200), "OK");
    EXPECT_EQ(reason_phrase(404), "Not Found");
    EXPECT_EQ(reason_phrase(400), "Bad Request");
    // A code outside the table falls back to "OK".
    EXPECT_EQ(reason_phrase(299), "OK");
}

TEST(HresultTextWin32, HexCodeThenTheSystemsText) {
    // The literal is too large for a 32-bit signed long; the cast gives the negative value that a
    // failed call returns.
    const std::string missing = hresult_text(static_cast<long>(0x80070002));
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // check. The message itself is not compared, since its wording is up to the system.
    EXPECT_EQ(missing.rfind("0x80070002 (", 0), 0u) << missing;
    EXPECT_EQ(missing.back(), ')');
    // The high word is not 0x8007, so the whole value is looked up. No text is expected for it,
    // and the result is the code without brackets.
    EXPECT_EQ(hresult_text(static_cast<long>(0x8BADF00D)), "0x8BADF00D");
}

TEST(BrowserArgumentsWin32, FeaturesOffAndAutoplay) {
    // The two literals join into one string, with the separating space at the end of the first. A
    // change to the arguments must be made here as well.
    EXPECT_EQ(browser_arguments(),
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required");
}

// The last two rows are no known kinds; they hold the default to doing nothing, so a kind added
// later cannot trigger a reload or end the run.
TEST(ProcessFailedActionWin32, RendererExitReloadedBrowserEndsTheRunOthersLeftAlone) {
    struct Case {
        int kind;
        ProcessFailedAction action;
    } cases[] = {
        {0, ProcessFailedAction::EndWithFailure},  // BROWSER_PROCESS_EXITED
        {1, ProcessFailedAction::Reload},          // RENDER_PROCESS_EXITED
        {2, ProcessFailedAction::Nothing},         // RENDER_PROCESS_UNRESPONSIVE: a busy page, left alone
        {3, ProcessFailedAction::Nothing},         // FRAME_RENDER_PROCESS_EXITED
        {4, ProcessFailedAction::Nothing},         // UTILITY_PROCESS_EXITED
        {6, ProcessFailedAction::Nothing},         // GPU_PROCESS_EXITED
        {9, ProcessFailedAction::Nothing},         // UNKNOWN_PROCESS_EXITED
        {-1, ProcessFailedAction::Nothing},
        {42, ProcessFailedAction::Nothing},
    };
    for (const auto& c : cases) EXPECT_EQ(process_failed_action(c.kind), c.action) << c.kind;
}

// Each case: the times of successive renderer exits (ms from the first
// window's start) and, for each, whether it is one too many.
TEST(RendererExitsWin32, TheThirdExitWithinSixtySecondsIsOneTooMany) {
    // At 59999 ms the exit at 0 is still inside the window, so three count. At 60000 ms it is
    // exactly a minute old and drops out, leaving two. In the row with an old exit, the one at 0
    // is gone by 61000 ms, so only the exit at 63000 ms is the third.
    struct Case {
        const char* name;
        std::vector<long long> at_ms;
        // Needs one entry per time in at_ms, since vectors of different length compare unequal.
        std::vector<bool> too_many;
    } cases[] = {
        {"one exit", {0}, {false}},
        {"two at once", {0, 0}, {false, false}},
        {"three at once", {0, 0, 0}, {false, false, true}},
        {"three within a second", {0, 400, 800}, {false, false, true}},
        {"the third just inside the minute", {0, 30000, 59999}, {false, false, true}},
        {"the first a minute old by the third", {0, 30000, 60000}, {false, false, false}},
        {"one every 40 s", {0, 40000, 80000, 120000, 160000}, {false, false, false, false, false}},
        {"an old exit, then three close together", {0, 61000, 62000, 63000}, {false, false, false, true}},
        {"a pair, a pause, a pair", {0, 1000, 70000, 71000}, {false, false, false, false}},
        {"one every few minutes, for hours",
         {0, 300000, 600000, 900000, 1200000, 3600000},
         {false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        // A new counter for each case, because it remembers earlier exits and would carry them
        // into the next row.
        RendererExits exits;
        std::vector<bool> got;
        // The times are built from the table instead of read from a clock, so no case has to wait.
        // They must not decrease within a row, as too_many requires.
        for (long long ms : c.at_ms)
            got.push_back(exits.too_many(RendererExits::Clock::time_point(std::chrono::milliseconds(ms))));
        EXPECT_EQ(got, c.too_many) << c.name;
    }
}

}  // namespace
}  // namespace varnel
