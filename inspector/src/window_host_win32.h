// What the Win32 window and loop (window_win32.cpp) offer the WebView2 web
// view (webview2_host_win32.cpp), inside the Windows back-end: the window's
// handle, and a way for the web view to end the loop when it fails for good
// after it was created.
#pragma once

#include <windows.h>

#include "chained_error.h"

namespace varnel {

struct InspectorWindow {
    HWND hwnd = nullptr;
};

// Ends the loop with status 1; once it has ended, `error`'s report is
// written to standard error. Main thread only. Has no effect once the loop
// was asked to end (a close request, an earlier failure). Before the loop
// runs, the failure is kept for it: the loop then ends as soon as it starts,
// unless the run ends earlier with a report of its own (a failed creation),
// in which case this one is never written.
void end_ui_loop_with_failure(ChainedError error);

}  // namespace varnel
