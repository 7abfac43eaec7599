// The window follows the desktop's light or dark choice, as the settings
// portal gives it (color_scheme.h decides what that means for the toolkit's
// settings, which the frame and the page's prefers-color-scheme read).
#pragma once

namespace varnel_gtk {

// Asks the portal for the desktop's color scheme, and keeps following it,
// without waiting for anything: the answer comes through the main loop.
// Without a session bus or a portal, the toolkit's own settings stand.
// Once per process, after the display is open.
void follow_desktop_color_scheme();

}  // namespace varnel_gtk
