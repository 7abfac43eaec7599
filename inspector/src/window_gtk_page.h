// What the DevTools front-end's page gets from the GTK back-end beyond a
// plain web page: the document-start scripts that keep the front-end on its
// paths for a Chromium engine, the host services that Chromium's DevTools
// window gives it (the clipboard, opening links), and the routing of the
// libraries' messages away from standard error.
// Part of the GTK module (window_gtk.cpp calls these); GTK types are fine
// here, as nothing outside the module includes this header.
#pragma once

#include <webkit/webkit.h>

namespace varnel_gtk_page {

// Library messages (GLib, GTK, WebKit) below critical leave standard error,
// which carries only the viewer's error report: they go to the system
// journal where there is one. G_MESSAGES_DEBUG set by the user keeps
// GLib's own handling. Call once, before GTK is initialised.
void route_library_messages();

// The engine's web processes do the same: each loads the small extension
// module in engine/ beside this module (window_gtk_page_messages.cpp, built
// on its own). Call once per context, before the first web view.
void route_engine_messages(WebKitWebContext* context);

// Adds the document-start scripts.
void add_page_scripts(WebKitUserContentManager* content);

// A message the page posted to the "ipc" handler. The services' messages
// are objects ({copyText: text}, {openInNewTab: url}); anything else is
// discarded.
void handle_ipc_message(JSCValue* message);

}  // namespace varnel_gtk_page
