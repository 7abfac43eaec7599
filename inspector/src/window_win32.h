// The rules of the Windows window and web view that need no window: the
// URL the web view opens, the values handed to WebView2, the response
// headers, how a failed call is described and what a failed WebView2
// process leads to. Defined in window_rules_win32.cpp; tested without a
// display (window_win32_test.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "assets.h"

namespace varnel {

// "0x80070002 (<the system's text>)"; the text only where the system (or
// the fallback table) has one.
std::string hresult_text(long hr);

// The URL Navigate gets: a FrontendUrl whose scheme is exactly "devtools"
// has every "devtools://" replaced by "http://devtools."; anything else is
// opened unchanged.
std::string navigation_url(std::string_view frontend_url);

std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// The browser arguments the environment is created with.
std::string browser_arguments();

// One "name: value\n" line per header, the name in small letters; a header
// whose value holds anything but tab and 0x20-0x7E is left out.
std::string response_headers(const std::vector<HttpHeader>& headers);

// "OK", "Not Found", "Bad Request"; "OK" for a code without a phrase.
std::string_view reason_phrase(int status);

// What the web view does when WebView2 reports a failed process
// (ProcessFailed, by COREWEBVIEW2_PROCESS_FAILED_KIND):
//  - the main frame's renderer exited: the page is reloaded, and the
//    front-end connects to its target again (RendererExits says when to
//    stop);
//  - the browser process exited: the web view is gone for good, and the
//    viewer ends with the report "the inspector window failed" / "WebView2
//    error: the browser process exited" and status 1;
//  - anything else: nothing. A renderer that stops responding is left
//    alone, as Chromium's own DevTools window leaves it: WebView2 says so
//    every few seconds while the page is merely busy (a large heap
//    snapshot, a long profile), and a reload would throw the session away.
//    A frame's renderer, the GPU or a utility process WebView2 restarts by
//    itself.
enum class ProcessFailedAction { Reload, EndWithFailure, Nothing };
ProcessFailedAction process_failed_action(int kind);

// The renderer exits the window has reloaded after, so that a renderer that
// exits again and again (one that crashes while the front-end loads) is not
// reloaded forever: the LIMIT-th exit within WINDOW ends the run with the
// window's failure report instead.
class RendererExits {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t LIMIT = 3;
    static constexpr std::chrono::seconds WINDOW{60};

    // Counts an exit at `now` (never earlier than the last one counted);
    // true when it and the LIMIT - 1 before it all fell within WINDOW.
    bool too_many(Clock::time_point now);

private:
    std::vector<Clock::time_point> recent_;  // within WINDOW of the last exit, oldest first
};

}  // namespace varnel
