// Desktops publish the user's light or dark choice through the settings
// portal on the session bus. GTK 4.8 does not read it, and WebKitGTK 2.50
// answers the page's prefers-color-scheme from the toolkit's settings only
// (gtk-application-prefer-dark-theme, then GTK_THEME or gtk-theme-name),
// following changes to the two settings as they happen. So the viewer reads
// the portal and writes what it means into those settings, which re-themes
// the window's frame as well.
//  - Nothing waits on the bus. Without a bus address there is no portal
//    (GIO would otherwise try to launch a bus with dbus-launch, on this
//    thread); connecting runs on GIO's worker thread, the calls are
//    asynchronous and bounded, and answers come through the main loop.
//  - ReadOne came with version 2 of the Settings interface; older portals
//    (Debian 12's) have only Read, which wraps the value in one more variant.
//  - SettingChanged is subscribed before the first read, so no change is
//    lost; a change that comes before the read's answer is newer than it.
//  - What the viewer wrote is undone with gtk_settings_reset_property,
//    which gives back the user's own values (settings.ini, XSettings).
#include "window_gtk_theme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "color_scheme.h"

namespace varnel_gtk {

namespace {

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";
constexpr const char* PREFER_DARK = "gtk-application-prefer-dark-theme";
constexpr const char* THEME_NAME = "gtk-theme-name";

// How long a read may stay unanswered. Nothing waits for it; a portal that
// the bus starts on this first call answers within about a second.
constexpr int READ_BOUND_MS = 5000;

struct Follower {
    varnel::ToolkitTheme own;  // the user's settings, as last seen unwritten
    bool wrote_prefer_dark = false;
    bool wrote_theme_name = false;
    bool changed = false;  // a SettingChanged has come
};

Follower& follower() {
    static Follower state;  // the process's: the bus and its callbacks outlive any window
    return state;
}

// The user's bus: its address in the environment, or the socket in the
// runtime folder where GIO also looks for it.
bool session_bus_exists() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    gchar* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    const bool exists = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    return exists;
}

varnel::ToolkitTheme toolkit_theme(GtkSettings* settings) {
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, PREFER_DARK, &prefer_dark, THEME_NAME, &name, nullptr);
    const char* env = g_getenv("GTK_THEME");
    varnel::ToolkitTheme theme{env != nullptr ? env : "", prefer_dark != FALSE, name != nullptr ? name : ""};
    g_free(name);
    return theme;
}

void apply(varnel::PortalScheme portal) {
    GtkSettings* settings = gtk_settings_get_default();  // none once the display has closed
    if (settings == nullptr) return;
    Follower& state = follower();
    // Unwritten, the settings are the user's own, which may have changed.
    if (!state.wrote_prefer_dark && !state.wrote_theme_name) state.own = toolkit_theme(settings);
    const varnel::ThemeChoice choice = varnel::choose_theme(portal, state.own);
    const varnel::ToolkitTheme now = toolkit_theme(settings);

    // One notification for both, so the toolkit and the engine re-theme once.
    g_object_freeze_notify(G_OBJECT(settings));
    if (choice.keep_own) {
        if (state.wrote_prefer_dark) gtk_settings_reset_property(settings, PREFER_DARK);
        if (state.wrote_theme_name) gtk_settings_reset_property(settings, THEME_NAME);
        state.wrote_prefer_dark = state.wrote_theme_name = false;
    } else {
        if (now.prefer_dark != choice.theme.prefer_dark) {
            g_object_set(settings, PREFER_DARK, choice.theme.prefer_dark ? TRUE : FALSE, nullptr);
            state.wrote_prefer_dark = true;
        }
        if (now.theme_name != choice.theme.theme_name) {
            g_object_set(settings, THEME_NAME, choice.theme.theme_name.c_str(), nullptr);
            state.wrote_theme_name = true;
        }
    }
    g_object_thaw_notify(G_OBJECT(settings));
}

// The setting's value, under however many variants the portal wrapped it in.
varnel::PortalScheme scheme_of(GVariant* value) {
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    const varnel::PortalScheme scheme = g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)
                                            ? varnel::portal_scheme(g_variant_get_uint32(inner))
                                            : varnel::PortalScheme::no_preference;
    g_variant_unref(inner);
    return scheme;
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&s@v)", &space, &key, &value);
    if (std::strcmp(space, APPEARANCE) == 0 && std::strcmp(key, COLOR_SCHEME) == 0) {
        follower().changed = true;
        apply(scheme_of(value));
    }
    g_variant_unref(value);
}

void read_color_scheme(GDBusConnection* bus, const char* method);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* bus = G_DBUS_CONNECTION(source);
    const char* method = static_cast<const char*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(bus, result, &error);
    if (reply == nullptr) {
        // No portal, no such setting, or no answer in time: the user's own stand.
        if (std::strcmp(method, "ReadOne") == 0 && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
            read_color_scheme(bus, "Read");
        g_error_free(error);
        return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(@v)", &value);
    if (!follower().changed) apply(scheme_of(value));
    g_variant_unref(value);
    g_variant_unref(reply);
}

void read_color_scheme(GDBusConnection* bus, const char* method) {
    g_dbus_connection_call(bus, PORTAL, PORTAL_PATH, SETTINGS, method, g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, READ_BOUND_MS, nullptr, on_read,
                           const_cast<char*>(method));
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (bus == nullptr) return;  // no bus: no portal
    // The bus stays open for the rest of the process, as GIO's shared one does anyway.
    g_dbus_connection_signal_subscribe(bus, PORTAL, SETTINGS, "SettingChanged", PORTAL_PATH, APPEARANCE,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
    read_color_scheme(bus, "ReadOne");
}

}  // namespace

void follow_desktop_color_scheme() {
    static bool started = false;
    if (started) return;
    started = true;
    if (session_bus_exists()) g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

}  // namespace varnel_gtk
