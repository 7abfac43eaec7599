// The caret's blinking in the window, to the desktop's rule (caret_pacing.h):
// the page script that governs the editors' own caret, and the engine's
// caret (text inputs) kept lit once the window has been left alone.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace varnel_gtk {

// Adds the editors' caret script, with the desktop's settings, to every frame.
void add_caret_script(WebKitUserContentManager* content);

// Lets the engine's caret blink only for the desktop's timeout after the last
// key press or click in `window`.
void pace_engine_caret(GtkWindow* window, WebKitWebView* view);

}  // namespace varnel_gtk
