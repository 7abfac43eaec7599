// The carets' blinking in the window (caret_pacing.h): the page script that
// has the editors' own caret blink to the desktop's rule, and the engine's
// caret, which blinks only in plain text fields (elsewhere it is unseen).
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace varnel_gtk {

// Adds the editors' caret script, with the desktop's settings, to every frame.
void add_caret_script(WebKitUserContentManager* content);

// Lets the engine's caret blink only while a plain text field of `view` has
// the focus, as seen after each key press or click in `window`.
void pace_engine_caret(GtkWindow* window, WebKitWebView* view);

}  // namespace varnel_gtk
