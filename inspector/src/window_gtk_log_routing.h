// The libraries' messages (GLib, GTK, WebKit) below critical leave standard
// error, which carries only the viewer's error report: they go to the
// system journal where there is one. G_MESSAGES_DEBUG set by the user keeps
// GLib's own handling.
#pragma once

#include <webkit/webkit.h>

namespace varnel_gtk {

// In the viewer's own process. Call once, before GTK is initialised.
void route_library_messages();

// In the engine's web processes: each loads the small extension module in
// engine/ beside this module (window_gtk_log_routing.cpp, built on its own).
// Call once per context, before the first web view.
void route_engine_messages(WebKitWebContext* context);

}  // namespace varnel_gtk
