// Services the GTK back-end gives the page beyond showing it, as a DevTools
// window's host does: source maps and the sources they name, read from disk
// or fetched over http(s); finding the target again when the connection
// drops; download destinations that never collide; and ending the engine
// with the window.
#pragma once

#include <webkit/webkit.h>

#include "window_backend.h"

namespace varnel_gtk {

struct HostView;

// Before the web view is made: the page-side script and the message handler
// the page reaches these services through. NULL when the handler could not
// be registered. `host` outlives the view.
HostView* prepare_host_content(const VarnelHost* host, WebKitUserContentManager* content);

// Once the web view exists: reloads find the target again.
void attach_host(HostView* host_view, WebKitWebView* view);

// Downloads of `session` go to the user's Downloads folder under a name that
// is reserved the moment it is chosen.
void watch_downloads(const VarnelHost* host, WebKitNetworkSession* session);

// When the loop has ended: ends the engine's web processes now rather than
// when they notice the window is gone, and removes the folders the engine
// made for this run.
void shut_down_host();

}  // namespace varnel_gtk
