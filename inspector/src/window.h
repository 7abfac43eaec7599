// The inspector window: event loop, the one top-level window and its web
// view. Names no toolkit type, so that a back-end for another platform can
// sit beside the GTK one. The back-end lives in a module loaded on first use
// (create_ui_loop), so that runs that never open a window pay nothing for
// the GUI libraries.
//
// Calling order, all on the main thread: create_ui_loop, create_inspector_window,
// attach_inspector_web_view, run_ui_loop (never returns).
#pragma once

#include <string>

#include "chained_error.h"

namespace varnel {

struct UiLoop;            // opaque, owned by the back-end
struct InspectorWindow;   // opaque
struct InspectorWebView;  // opaque

enum class UiEventKind { Other, CloseRequested };

struct UiEvent {
    UiEventKind kind = UiEventKind::Other;
};

struct LoopControl {
    enum class Mode { Poll, Wait, Exit };
    Mode mode = Mode::Poll;
    int exit_status = 0;
};

using UiEventHandler = void (*)(const UiEvent& event, LoopControl& control);

// Never fails here: a back-end that could not be loaded, or a display that
// could not be opened, is reported by create_inspector_window.
UiLoop* create_ui_loop();

// "failed to create inspector window" with the cause.
Result<InspectorWindow*> create_inspector_window(UiLoop& loop);

// "failed to create webview (is the WebKitGTK runtime installed?)" with one
// cause beginning "WebKitGTK error: ".
Result<InspectorWebView*> attach_inspector_web_view(InspectorWindow& window,
                                                    const std::string& frontend_url);

// Releases after a failure: the window first, then the loop.
void release_inspector_window(InspectorWindow* window);
void release_ui_loop(UiLoop* loop);

// Runs the loop on the calling thread and ends the process with the status
// the handler asked for.
[[noreturn]] void run_ui_loop(UiLoop* loop, UiEventHandler handler);

// The viewer's handler: wait on every event, exit 0 on a close request.
void on_ui_event(const UiEvent& event, LoopControl& control);

}  // namespace varnel
