/*
 * Maps the portal's number to a preference, merges that with the toolkit's own settings and works
 * out whether the result is dark. choose_theme() edits a copy of the settings and then runs
 * appears_dark() on that copy, so the dark flag describes the settings as they will be, not as
 * they were.
 */
#include "color_scheme.h"

#include <array>
#include <string_view>

namespace varnel {

namespace {

constexpr std::array<std::string_view, 2> dark_name_suffixes = {"-dark", "-Dark"};

bool ends_with_any(std::string_view text, std::string_view extra = {}) {
    for (std::string_view suffix : dark_name_suffixes)
        if (text.ends_with(suffix)) return true;
    // Every string ends with the empty string, so without the check for an empty extra each name
    // would count as dark.
    return !extra.empty() && text.ends_with(extra);
}

// A theme named for its dark variant ("Adwaita-dark") is dark whatever
// gtk-application-prefer-dark-theme says; the toolkit loads the same theme
// under the plain name, light unless the variant is asked for.
std::string light_name(const std::string& name) {
    for (std::string_view suffix : dark_name_suffixes)
        if (std::string_view(name).ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
    return name;
}

}  // namespace

PortalScheme portal_scheme(uint32_t value) {
    switch (value) {
    case 1: return PortalScheme::prefer_dark;
    case 2: return PortalScheme::prefer_light;
    default: return PortalScheme::no_preference;
    }
}

bool appears_dark(const ToolkitTheme& theme) {
    if (theme.prefer_dark) return true;
    // The ":dark" variant is a form of GTK_THEME only. Once that is set, theme_name is not looked
    // at.
    if (!theme.env_theme.empty()) return ends_with_any(theme.env_theme, ":dark");
    return ends_with_any(theme.theme_name);
}

ThemeChoice choose_theme(PortalScheme portal, const ToolkitTheme& own) {
    ThemeChoice choice;
    choice.theme = own;
    if (own.env_theme.empty() && portal == PortalScheme::prefer_dark) {
        choice.keep_own = false;
        choice.theme.prefer_dark = true;
    } else if (own.env_theme.empty() && portal == PortalScheme::prefer_light) {
        choice.keep_own = false;
        choice.theme.prefer_dark = false;
        // Clearing prefer_dark is not enough: "Adwaita-dark" would still appear dark by its name,
        // so it becomes "Adwaita".
        choice.theme.theme_name = light_name(own.theme_name);
    }
    choice.dark = appears_dark(choice.theme);
    return choice;
}

}  // namespace varnel
