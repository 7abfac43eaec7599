// The inspector window: event loop, the one top-level window and its web
// view, with one back-end per platform (window_loader_posix.cpp loads the
// GTK module; window_win32.cpp is the Win32 and WebView2 one). Names no
// toolkit type. A back-end may be loaded on first use (create_ui_loop), so
// that runs that never open a window pay nothing for the GUI libraries; a
// failure to load it is reported by create_inspector_window.
//
// Calling order, all on the main thread: create_ui_loop, create_inspector_window,
// attach_inspector_web_view, run_ui_loop (never returns). After a failure the
// window is released before the loop.
//
// The small rules the back-end applies (language tag, URL rewrite, download
// names, the final exit) are plain functions at the end, so that they are
// tested without a display.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chained_error.h"

namespace varnel {

struct UiLoop;            // opaque, owned by the back-end
struct InspectorWindow;   // opaque
struct InspectorWebView;  // opaque

enum class UiEventKind { Other, CloseRequested };

struct UiEvent {
    UiEventKind kind = UiEventKind::Other;
};

// What the handler asks of the loop. The loop sleeps between events on
// every platform, so there is nothing to ask but the end and its status.
struct LoopControl {
    bool exit = false;
    int exit_status = 0;
};

using UiEventHandler = void (*)(const UiEvent& event, LoopControl& control);

inline constexpr std::string_view INSPECTOR_WINDOW_TITLE = "varnel \xE2\x80\x94 script inspector";

// Loads the back-end and prepares the loop. Never fails here: a back-end
// that could not be loaded, or a display that could not be opened, is
// reported by create_inspector_window.
UiLoop* create_ui_loop();

// The titled 800 x 600 window, presented. Fails with "failed to create
// inspector window" and the cause (loader message, missing display).
Result<InspectorWindow*> create_inspector_window(UiLoop& loop);

// Fills the window with the web view and starts loading `frontend_url`.
// Fails with "failed to create webview (is the <engine> runtime
// installed?)", naming the platform's web engine, and the engine's cause.
Result<InspectorWebView*> attach_inspector_web_view(InspectorWindow& window,
                                                    const std::string& frontend_url);

// Releases after a failure: the window first, then the loop.
void release_inspector_window(InspectorWindow* window);
void release_ui_loop(UiLoop* loop);

// Runs the loop on the calling thread and ends the process with the status
// the handler asked for, standard output flushed.
[[noreturn]] void run_ui_loop(UiLoop* loop, UiEventHandler handler);

// The viewer's handler: exit 0 on a close request, nothing on other events.
void on_ui_event(const UiEvent& event, LoopControl& control);

// --- Rules shared by every back-end ---------------------------------------

// Hands one event to `handler`. Once the control says exit, it stays exit
// with the same status, whatever later calls write.
void dispatch_ui_event(UiEventHandler handler, const UiEvent& event, LoopControl& control);

// The user's UI language as a BCP 47 tag, from LANGUAGE (its first entry),
// LC_ALL, LC_MESSAGES and LANG, the first one that is set and not empty:
// "de_DE.UTF-8" gives "de-DE". "C", "POSIX" or nothing at all give "en-US".
using EnvLookup = std::function<const char*(const char* name)>;
std::string preferred_language_tag(const EnvLookup& getenv_fn);

// The URL the web view opens for a FrontendUrl: "http://devtools.<rest>"
// becomes "devtools://<rest>", since the engine serves the private scheme
// as a scheme of its own; anything else is opened unchanged.
std::string web_view_url(std::string_view frontend_url);

// The folder downloads go to: the user's configured Downloads folder when
// there is one (`configured`, may be null) and it is a folder, else
// "<home>/Downloads" when that is a folder, else home itself.
std::string download_directory(const char* configured, std::string_view home,
                               const std::function<bool(const std::string& path)>& is_folder);

// Where a download named `suggested` goes in `directory` without replacing
// an existing file: "report.txt", then "report (1).txt", "report (2).txt"...
// Only the last path component of `suggested` is used; a name that is empty,
// "." or ".." becomes "download". `taken` says whether a path is in use; a
// caller that reserves names creates the file in it and answers false when
// that succeeded, so that two downloads never get the same path.
std::string unique_download_path(std::string_view directory, std::string_view suggested,
                                 const std::function<bool(const std::string& path)>& taken);

}  // namespace varnel
