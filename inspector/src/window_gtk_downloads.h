// Downloads (heap snapshots, profiles, saved files) go without a dialog to
// the user's Downloads folder, under a name that is reserved the moment it
// is chosen, so that nothing is replaced or lost.
#pragma once

#include <webkit/webkit.h>

#include "window_backend.h"

namespace varnel_gtk {

void watch_downloads(const VarnelHost* host, WebKitNetworkSession* session);

}  // namespace varnel_gtk
