// Library messages off standard error (see window_gtk_log_routing.h). Built twice:
// into the GTK module, for the viewer's own process, and on its own as the
// web process extension that WebKit loads into each of its web processes
// (VARNEL_WEB_PROCESS_EXTENSION). The extension is built without sanitizers:
// the web process is WebKit's binary, and a sanitized module cannot be
// loaded into it.
#include <glib.h>

#include <cstdlib>
#include <cstring>

#include "window_gtk_log_routing.h"

#ifndef VARNEL_WEB_PROCESS_EXTENSION
#include <string>

#include "window_gtk_engine_preload.h"
#endif

namespace varnel_gtk {
namespace {

// Errors and criticals keep GLib's handling (standard error; errors abort).
// The rest goes to the system journal when there is one, else nowhere.
GLogWriterOutput write_message(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0)
        return g_log_writer_default(level, fields, n_fields, nullptr);
    const char* domain = nullptr;
    for (gsize i = 0; i < n_fields; ++i)
        if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
    if (!g_log_writer_default_would_drop(level, domain)) g_log_writer_journald(level, fields, n_fields, nullptr);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_library_messages() {
    static bool routed = false;  // GLib aborts when a writer is set twice
    if (routed) return;
    routed = true;
    const char* debug = std::getenv("G_MESSAGES_DEBUG");
    if (debug != nullptr && *debug != '\0') return;  // asked for: GLib's own handling
    g_log_set_writer_func(write_message, nullptr, nullptr);
}

#ifndef VARNEL_WEB_PROCESS_EXTENSION
void route_engine_messages(WebKitWebContext* context) {
    const std::string folder = module_folder();
    if (!folder.empty()) webkit_web_context_set_web_process_extensions_directory(context, (folder + "/engine").c_str());
}
#endif

}  // namespace varnel_gtk

#ifdef VARNEL_WEB_PROCESS_EXTENSION
// WebKit's entry point for web process extensions; the extension object
// itself is not needed.
extern "C" __attribute__((visibility("default"))) void webkit_web_process_extension_initialize(void*) {
    varnel_gtk::route_library_messages();
}
#endif
