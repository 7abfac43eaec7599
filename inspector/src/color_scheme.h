// Whether the window is dark. Desktops keep the user's light or dark choice
// in the settings portal (org.freedesktop.appearance color-scheme); the
// toolkit keeps its own (GTK_THEME, gtk-application-prefer-dark-theme, a
// theme named "...-dark"). The window's frame and the page's
// prefers-color-scheme both read the toolkit's settings, so following the
// desktop means writing its choice there. This unit decides what to write;
// it neither asks the portal nor touches the toolkit.
#pragma once

#include <cstdint>
#include <string>

namespace varnel {

// The portal's answer. `none`: no session bus, no portal, no such setting,
// or no answer yet.
enum class PortalScheme { none, no_preference, prefer_dark, prefer_light };

// The portal's color-scheme value: 1 prefer dark, 2 prefer light; 0 and
// values the portal may add later say nothing.
PortalScheme portal_scheme(uint32_t value);

// The toolkit's theme settings.
struct ToolkitTheme {
    std::string env_theme;     // GTK_THEME ("Adwaita:dark"); empty when unset
    bool prefer_dark = false;  // gtk-application-prefer-dark-theme
    std::string theme_name;    // gtk-theme-name
};

// Whether the toolkit draws dark with `theme`, as the window's engine
// decides its prefers-color-scheme from the same settings.
bool appears_dark(const ToolkitTheme& theme);

struct ThemeChoice {
    bool keep_own = true;  // the toolkit's own settings stand untouched
    ToolkitTheme theme;    // what the settings are to hold
    bool dark = false;
};

// What the toolkit's settings should hold, given the portal's answer and
// the user's own settings. GTK_THEME is the user's choice for this one
// program and wins (the toolkit itself then ignores the other settings);
// otherwise a preference of the portal wins; without one, the user's own
// settings stand.
ThemeChoice choose_theme(PortalScheme portal, const ToolkitTheme& own);

}  // namespace varnel
