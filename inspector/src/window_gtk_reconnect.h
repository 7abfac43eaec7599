// Finding the target again: when the page's connection to its own target
// closes (the target went away), or the page reloads itself ("Reconnect
// DevTools"), discovery runs on the same address on a worker thread until a
// target answers (no deadline), and that target's front-end URL is opened.
#pragma once

#include "window_gtk_host.h"

namespace varnel_gtk {

// Starts looking, or looks again at once when already looking.
void find_target(HostView& host_view);

// The page at `page` saw its WebSocket to `socket` close. Only the page
// still shown, and only its connection to the target it was opened for,
// start a search.
void on_socket_closed(HostView& host_view, const std::string& page, const std::string& socket);

}  // namespace varnel_gtk
