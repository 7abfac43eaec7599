/*
 * Checks the two decisions behind a window's light or dark look: how the portal's number is read,
 * and which settings result when it meets the user's own. The second test is a table whose rows
 * give both inputs and the whole expected choice, with a phrase that names the row when a check
 * fails.
 */
#include "color_scheme.h"

#include <gtest/gtest.h>

#include <vector>

namespace varnel {
namespace {

TEST(ColorScheme, PortalValues) {
    EXPECT_EQ(portal_scheme(0), PortalScheme::no_preference);
    EXPECT_EQ(portal_scheme(1), PortalScheme::prefer_dark);
    EXPECT_EQ(portal_scheme(2), PortalScheme::prefer_light);
    EXPECT_EQ(portal_scheme(3), PortalScheme::no_preference);  // a value added after this program
    // The largest 32-bit value takes the default branch like any other unknown one.
    EXPECT_EQ(portal_scheme(0xFFFFFFFF), PortalScheme::no_preference);
}

TEST(ColorScheme, PortalsPreferenceOverTheUsersOwnUnlessGtkThemeIsSet) {
    using P = PortalScheme;
    // The fields from keep_own on are expectations; portal and own are the inputs.
    struct Case {
        const char* what;
        PortalScheme portal;
        ToolkitTheme own;
        bool keep_own;
        bool prefer_dark;  // what the settings hold afterwards
        const char* theme_name;
        bool dark;
    };
    // "Materia-Dark" with prefer_dark set needs both edits to turn light: the flag cleared and the
    // suffix cut, as either one left alone would still appear dark. In the GTK_THEME rows the
    // portal changes nothing, and the last row stays light although its theme_name ends in
    // "-dark". A light preference yields keep_own false even where the settings were light
    // already.
    const std::vector<Case> cases = {
        {"no portal, defaults", P::none, {"", false, "Adwaita"}, true, false, "Adwaita", false},
        {"no portal, the user prefers dark", P::none, {"", true, "Adwaita"}, true, true, "Adwaita", true},
        {"no portal, a dark theme", P::none, {"", false, "Adwaita-dark"}, true, false, "Adwaita-dark", true},
        {"no preference, the user prefers dark", P::no_preference, {"", true, "Adwaita"}, true, true, "Adwaita", true},
        {"no preference, defaults", P::no_preference, {"", false, "Adwaita"}, true, false, "Adwaita", false},
        {"dark", P::prefer_dark, {"", false, "Adwaita"}, false, true, "Adwaita", true},
        {"dark, a theme with no dark variant's name kept", P::prefer_dark, {"", false, "Yaru"}, false, true, "Yaru", true},
        {"light", P::prefer_light, {"", false, "Adwaita"}, false, false, "Adwaita", false},
        {"light over the user's prefer-dark", P::prefer_light, {"", true, "Adwaita"}, false, false, "Adwaita", false},
        {"light over a dark theme's name", P::prefer_light, {"", false, "Adwaita-dark"}, false, false, "Adwaita", false},
        {"light over a Dark theme's name", P::prefer_light, {"", true, "Materia-Dark"}, false, false, "Materia", false},
        {"light, no theme name", P::prefer_light, {"", false, ""}, false, false, "", false},
        {"GTK_THEME dark, portal light", P::prefer_light, {"Adwaita:dark", false, "Adwaita"}, true, false, "Adwaita", true},
        {"GTK_THEME light, portal dark", P::prefer_dark, {"Adwaita", false, "Adwaita"}, true, false, "Adwaita", false},
        {"GTK_THEME named dark, no portal", P::none, {"Adwaita-dark", false, "Adwaita"}, true, false, "Adwaita", true},
        {"GTK_THEME light ignores the theme name", P::none, {"Adwaita", false, "Adwaita-dark"}, true, false, "Adwaita-dark", false},
    };
    for (const Case& c : cases) {
        const ThemeChoice choice = choose_theme(c.portal, c.own);
        EXPECT_EQ(choice.keep_own, c.keep_own) << c.what;
        EXPECT_EQ(choice.theme.prefer_dark, c.prefer_dark) << c.what;
        EXPECT_EQ(choice.theme.theme_name, c.theme_name) << c.what;
        // Expected straight from the input, since no branch may alter env_theme.
        EXPECT_EQ(choice.theme.env_theme, c.own.env_theme) << c.what;
        EXPECT_EQ(choice.dark, c.dark) << c.what;
    }
}

}  // namespace
}  // namespace varnel
