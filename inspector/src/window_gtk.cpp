// GTK 4 + WebKitGTK 6.0 back-end of the inspector window, built as a module
// that the executable loads with dlopen (see window_backend.h).
//
// Implemented
//  - The loop: GTK's main context on the main thread, iterated blocking, so
//    the process sleeps between events; no timer of ours. The executable's
//    handler sees a start event, every close request and an end event.
//  - The window: "varnel — script inspector", 800 x 600, resizable,
//    decorated, presented at once; theme, scale and decorations are GTK's
//    and the user's. A close request (close button, WM_DELETE_WINDOW) does
//    not destroy the window; the handler decides.
//  - GTK's own inspector shortcuts (Ctrl+Shift+I, Ctrl+Shift+D) swallowed.
//  - The desktop's light or dark choice (the settings portal), at start and
//    as it changes, for the frame and the page (window_gtk_theme.cpp).
//  - The web view fills the window. The private scheme is a real WebKit
//    scheme, secure and CORS-enabled; requests go to the executable's
//    handler without their bodies (never read), and the answers' bodies are
//    handed on without a copy.
//  - Developer extras off, JavaScript on, default context menu, no pinch
//    zoom, no swipe navigation, media may play without a gesture.
//  - The UI language handed to the engine; new windows open nothing;
//    window.close() leaves the empty window; downloads go to the Downloads
//    folder (~/Downloads, else home, when none is configured) under a name
//    that replaces nothing, reserved when chosen;
//    window.ipc.postMessage in every frame, its messages discarded;
//    rejected CSS rules in insertRule replaced by an inert rule.
//  - Page fixes (window_gtk_page.cpp, page_scripts/): ShadowRoot.getSelection,
//    the Sources editor sized to its pane, no Safari vendor. The libraries'
//    messages below critical kept off standard error in the viewer and its
//    web processes (window_gtk_log_routing.cpp).
//  - The engine's settings (its heaps, its tiers, its preloaded library) in
//    the environment its processes inherit; a browser opened for a link
//    gets the user's environment instead (window_gtk_environment.cpp).
//  - The web view composites without the GPU (hardware acceleration policy
//    "never"); GTK picks its own renderer for the window.
//  - Host services (window_gtk_host.cpp), for the front-end's own document
//    only: source maps and their sources from disk and http(s), the target
//    found again after it restarts, the clipboard and links; download
//    destinations; the window never navigated away from the front-end; the
//    engine's processes ended with the window.
//
// Not implemented (no counterpart here)
//  - Per-monitor DPI awareness, taskbar button, OLE drop
//    target, window class and icon: GTK and the desktop handle these.
//  - The library's hidden message window, wait thread and raw input.
//  - A status bar and form autofill settings: WebKitGTK has neither.
//  - Browser command-line arguments: the engine takes none; autoplay is a
//    setting instead.
//  - WM_QUIT: GTK has no thread-wide quit message.
//  - Focus and size hooks: GTK sizes the child and passes focus itself.
//  - Most failures of the engine to start: WebKit launches its processes
//    after the web view exists, so they show as WebKit's own error page,
//    not as a "failed to create webview" report.
#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "window_backend.h"
#include "window_gtk_caret.h"
#include "window_gtk_downloads.h"
#include "window_gtk_engine_preload.h"
#include "window_gtk_environment.h"
#include "window_gtk_host.h"
#include "window_gtk_log_routing.h"
#include "window_gtk_page.h"
#include "window_gtk_theme.h"

struct VarnelLoop {
    const VarnelHost* host = nullptr;
    std::string display_error;  // empty when a display is open
    VarnelEventFn on_event = nullptr;
    void* context = nullptr;
    bool pending_close = false;  // a close request that came before the loop ran
    bool done = false;           // the executable's handler asked to end
};

struct VarnelWindow {
    VarnelLoop* loop;
    GtkWindow* window;
};

struct VarnelWebView {
    WebKitWebView* view;
};

namespace {

char* error_text(const std::string& text) { return strdup(text.c_str()); }

void deliver(VarnelLoop* loop, int kind) {
    if (loop->on_event(loop->context, kind) != 0) loop->done = true;
}

std::string display_failure() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool has_x11 = x11 != nullptr && *x11 != '\0';
    const bool has_wayland = wayland != nullptr && *wayland != '\0';
    if (!has_x11 && !has_wayland) return "cannot open display: DISPLAY is not set";
    std::string text = "cannot open display:";
    if (has_x11) text += std::string(" DISPLAY=") + x11;
    if (has_wayland) text += std::string(has_x11 ? "," : "") + " WAYLAND_DISPLAY=" + wayland;
    return text;
}

// --- Loop and window ---------------------------------------------------------

// Whether the machine has a GPU device GL could run on: a DRM render node or
// NVIDIA's device. Without one, Mesa's GL is its software rasteriser.
bool has_gpu_device() {
    if (g_file_test("/dev/nvidia0", G_FILE_TEST_EXISTS)) return true;
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (dir == nullptr) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir))
        if (g_str_has_prefix(name, "renderD")) found = true;
    g_dir_close(dir);
    return found;
}

// GTK draws with GL wherever GL exists, also on a software rasteriser. There,
// measured under Xvfb, the window's GL renderer cost this process about
// 100 MiB more than cairo and more CPU for a blinking caret, for the same
// pixels (the web view composites without the GPU either way). GTK reads
// the display's "gsk-renderer" before GSK_RENDERER, so a renderer the user
// chose is left alone.
void prefer_cairo_without_gpu(GdkDisplay* display) {
    if (display == nullptr || g_getenv("GSK_RENDERER") != nullptr || has_gpu_device()) return;
    static char cairo[] = "cairo";
    g_object_set_data(G_OBJECT(display), "gsk-renderer", cairo);
}

// Without a GPU this process draws every frame itself: the web view's
// picture is copied into a new buffer the size of the window, a few MiB,
// for each frame. glibc gave each such buffer fresh pages (a mapping of its
// own, or the heap grown again after it was trimmed when the last one was
// freed), so every frame paid a page fault for each 4 KiB it drew: measured
// under Xvfb while the page was busy, about half of the 22 ms this process
// spent on a frame. Buffers up to 32 MiB (a 4K window's) now come from the
// heap, and up to 64 MiB of freed heap is kept for the next frame.
void keep_frame_buffers() {
    if (has_gpu_device()) return;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

// On a machine with 16 GB of memory or more, JavaScriptCore lets a heap grow
// to about four times what its last full collection left before it collects
// again (twice on a smaller machine). The front-end makes much garbage that
// outlives the young collections while a heap snapshot arrives and is
// processed, so the engine's process grew to that many times its real need: a
// 56 MB node heap peaked at 4 GB, and a 300 MB one ran a 24 GB machine out of
// memory until the kernel killed the process. JSC_heapGrowthMaxIncrease=1
// gives the larger machines the smaller ones' factor of two. A factor of 1.5
// took a tenth to a sixth off a heap snapshot's peak, but the page's own
// pauses grew with it: a breakpoint hit in a 10 MB bundle took 236 ms rather
// than 176, where Chromium takes 114-119. The factor falls as a heap grows
// against the machine's memory, by e^(-steepness * heap / memory); a steepness
// of 8 rather than 2 keeps it near two for the front-end's usual heaps and
// brings it to about 1.25, the smaller machines' own figure for large heaps,
// for the snapshot worker's heaps of several GB: the 300 MB heap's snapshot
// peaked at 12.6 GiB rather than 14.2-14.5, in the same time.
//
// Young objects are collected once as much has been allocated as the heap
// may grow by: for the snapshot worker's 340 MB that was 320 MB of them
// between two collections, all resident, while it names the objects (it
// makes about 4 GB a second of short-lived strings and maps).
// JSC_gcMaxHeapSize, despite its name, is the number of bytes allocated
// after which any heap collects, in place of that share; 32 MB is what the
// engine allows a fresh heap before its first collection, so small heaps
// keep their pace. A 56 MB node heap's snapshot peaked at 1799 MiB rather
// than 2389-2416, a 300 MB one's at 6976 MiB rather than 9.9 GiB, in the
// same time. 16 MB took a little more off, but made the page's own work
// slower: a console flood by a third, opening a 10 MB file by a sixth. A
// page whose own heap reaches GBs pays most, as each young collection
// pauses it longer: a million console lines took 47-50 s rather than 26.
//
// The web process reads all three from the environment it inherits, so
// this runs before anything starts a thread or a process; a value the user
// set is kept, and a browser the viewer opens gets the user's environment.
void limit_engine_heap_growth() {
    varnel_gtk::set_engine_default("JSC_heapGrowthMaxIncrease", "1");
    varnel_gtk::set_engine_default("JSC_heapGrowthSteepnessFactor", "8");
    varnel_gtk::set_engine_default("JSC_gcMaxHeapSize", "33554432");
}

// WebKit 2.50's baseline tier files the values a for-of loop over an array
// takes under the wrong profile (WebKit bug 322899, mended upstream), so a
// loop first reached after its function left the interpreter has no record
// of its values. Each optimized compile of that function then gives up at
// that loop, and back in the baseline tier the record stays empty: the
// function runs there for good. The heap snapshot worker naming plain
// objects by their properties is such a function, and took half again as
// long as it needs. Optimized code that gives up now resumes in the
// interpreter, which records the loop's values, so the next compile has
// them: "Calculating object names" for a 56 MB node heap went from 1.55 s to
// 1.04 s. Like the heap settings, the web process reads this from its
// environment; a value the user set is kept.
void resume_engine_in_interpreter() { varnel_gtk::set_engine_default("JSC_forceOSRExitToLLInt", "true"); }

// Chromium's current front-end makes a DisposableStack in every model it
// builds, and WebKit 2.50 has explicit resource management behind a flag:
// without it that front-end's page stays blank. The compiled-in front-end
// makes none, so it runs as before. A value the user set is kept.
void enable_explicit_resource_management() {
    varnel_gtk::set_engine_default("JSC_useExplicitResourceManagement", "true");
}

VarnelLoop* create_loop(const VarnelHost* host) {
    limit_engine_heap_growth();
    resume_engine_in_interpreter();
    enable_explicit_resource_management();
    varnel_gtk::preload_into_engine();
    auto* loop = new VarnelLoop;
    loop->host = host;
    // The engine keeps its profile in data and cache folders named after
    // the program, whatever the executable is called.
    g_set_prgname("varnel_inspector");
    varnel_gtk::route_library_messages();
    if (!gtk_init_check())
        loop->display_error = display_failure();
    else
        prefer_cairo_without_gpu(gdk_display_get_default());
    keep_frame_buffers();
    return loop;
}

gboolean on_close_request(GtkWindow*, gpointer data) {
    auto* loop = static_cast<VarnelLoop*>(data);
    if (loop->on_event != nullptr)
        deliver(loop, VARNEL_UI_EVENT_CLOSE_REQUESTED);
    else
        loop->pending_close = true;
    return TRUE;  // the window stays; only the handler ends anything
}

gboolean swallow_inspector_keys(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                gpointer) {
    const GdkModifierType mods = static_cast<GdkModifierType>(state & gtk_accelerator_get_default_mod_mask());
    if (mods != (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) return FALSE;
    const guint key = gdk_keyval_to_lower(keyval);
    return key == GDK_KEY_i || key == GDK_KEY_d;
}

char* create_window(VarnelLoop* loop, const char* title, VarnelWindow** out) {
    if (!loop->display_error.empty()) return error_text(loop->display_error);
    varnel_gtk::follow_desktop_color_scheme();
    GtkWidget* widget = gtk_window_new();
    if (widget == nullptr) return error_text("GTK could not create a window");
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, title);
    gtk_window_set_default_size(window, 800, 600);
    g_signal_connect(window, "close-request", G_CALLBACK(on_close_request), loop);

    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(swallow_inspector_keys), nullptr);
    gtk_widget_add_controller(widget, keys);

    gtk_window_present(window);
    *out = new VarnelWindow{loop, window};
    return nullptr;
}

void release_window(VarnelWindow* window) {
    if (window == nullptr) return;
    gtk_window_destroy(window->window);
    delete window;
}

void release_loop(VarnelLoop* loop) { delete loop; }

void run_loop(VarnelLoop* loop, VarnelEventFn on_event, void* context) {
    loop->on_event = on_event;
    loop->context = context;
    deliver(loop, VARNEL_UI_EVENT_OTHER);  // start
    if (loop->pending_close) deliver(loop, VARNEL_UI_EVENT_CLOSE_REQUESTED);
    while (!loop->done) g_main_context_iteration(nullptr, TRUE);
    varnel_gtk::shut_down_host();
    deliver(loop, VARNEL_UI_EVENT_OTHER);  // end
}

// --- Private scheme ----------------------------------------------------------

struct PendingResponse {
    WebKitURISchemeRequest* request;
    bool answered = false;
};

bool header_value_is_clean(const char* value) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p != 0; ++p)
        if (*p != '\t' && (*p < 0x20 || *p > 0x7E)) return false;
    return true;
}

void respond(void* context, const VarnelSchemeResponse* response) {
    auto* pending = static_cast<PendingResponse*>(context);
    if (pending->answered) return;
    pending->answered = true;

    // The body is the program's static data: the stream borrows it.
    GInputStream* stream = g_memory_input_stream_new_from_data(response->body, response->body_size, nullptr);
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response->body_size));
    const char* phrase = soup_status_get_phrase(static_cast<guint>(response->status));
    if (phrase == nullptr || std::strcmp(phrase, "Unknown Error") == 0) phrase = "OK";
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response->status), phrase);

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (size_t i = 0; i < response->header_count; ++i) {
        const VarnelHeader& h = response->headers[i];
        if (!header_value_is_clean(h.value)) continue;
        soup_message_headers_append(headers, h.name, h.value);
        if (g_ascii_strcasecmp(h.name, "content-type") == 0)
            webkit_uri_scheme_response_set_content_type(answer, h.value);
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers

    webkit_uri_scheme_request_finish_with_response(pending->request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
}

void on_devtools_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* loop = static_cast<VarnelLoop*>(data);

    std::vector<VarnelHeader> headers;
    if (SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, soup_headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) headers.push_back({name, value});
    }

    // The body is left with WebKit: the handler serves files and never
    // reads it, and asking WebKit for a body that holds a Blob or a file
    // (a fetch() with FormData) crashes the engine.
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const VarnelSchemeRequest value{method != nullptr ? method : "GET",
                                    webkit_uri_scheme_request_get_uri(request),
                                    headers.data(),
                                    headers.size(),
                                    nullptr,
                                    0};
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const std::string id = view != nullptr ? std::to_string(webkit_web_view_get_page_id(view)) : "0";

    PendingResponse pending{request};
    loop->host->serve_scheme(id.c_str(), &value, respond, &pending);
    if (!pending.answered) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "no response");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
}

// --- Downloads, new windows, close ---------------------------------------------

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_page_close(WebKitWebView* view, gpointer) {
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
    if (root != nullptr && GTK_IS_WINDOW(root)) gtk_window_set_child(GTK_WINDOW(root), nullptr);
}

// window.ipc exists in every page; nothing listens to what it says.
void on_ipc_message(WebKitUserContentManager*, JSCValue*, gpointer) {}

// The web context, with a memory limit for its web process: WebKit's default
// is the machine's memory up to 3 GB, so its web process never gives back
// what the front-end let go of. Past half the limit (the strict threshold)
// the process releases what it can, checked every 30 s: a garbage
// collection, compiled code and caches dropped, free memory returned to the
// system. A fresh front-end holds about 100 MB, so 400 MB lets a window
// after heavy use (a long console, a profile, a large script) shrink to what
// it needs; measured, the repeated release cost no visible CPU while idle,
// and the console took a second flood of 20,000 lines as fast after it.
WebKitWebContext* engine_context() {
    constexpr unsigned web_process_memory_limit_mb = 400;
    static WebKitWebContext* context = nullptr;
    if (context != nullptr) return context;
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, web_process_memory_limit_mb);
    context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    return context;
}

// The engine-wide parts: scheme, security, language, downloads. Once per process.
void prepare_engine(VarnelLoop* loop, WebKitWebContext* context, WebKitNetworkSession* session,
                    const char* language) {
    static bool done = false;
    if (done) return;
    done = true;

    const char* scheme = "devtools";
    webkit_web_context_register_uri_scheme(context, scheme, on_devtools_request, loop, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

    const char* languages[] = {language, nullptr};
    webkit_web_context_set_preferred_languages(context, languages);
    varnel_gtk::route_engine_messages(context);
    varnel_gtk::show_preload_to_sandbox(context);

    varnel_gtk::watch_downloads(loop->host, session);
}

void remove_pinch_zoom(GtkWidget* widget) {
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    std::vector<GtkEventController*> zooms;
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_ZOOM(controller)) zooms.push_back(controller);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    for (GtkEventController* zoom : zooms) gtk_widget_remove_controller(widget, zoom);
}

char* attach_web_view(VarnelWindow* window, const char* url, const char* language, VarnelWebView** out) {
    WebKitWebContext* context = engine_context();
    WebKitNetworkSession* session = webkit_network_session_get_default();
    if (context == nullptr || session == nullptr)
        return error_text("WebKitGTK error: the web context could not be created");
    prepare_engine(window->loop, context, session, language);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    // The front-end is plain 2D. Compositing its layers on the GPU made
    // start-up slower, the process tree about 90 MiB larger and the idle
    // tree (a blinking caret) twice as busy, measured without a GPU.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    varnel_gtk::add_page_scripts(content);
    varnel_gtk::add_caret_script(content);
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_ipc_message), nullptr);
    if (!webkit_user_content_manager_register_script_message_handler(content, "ipc", nullptr)) {
        g_object_unref(content);
        g_object_unref(settings);
        return error_text("WebKitGTK error: the script message handler \"ipc\" could not be registered");
    }

    std::string host_failure;
    varnel_gtk::HostView* host_view =
        varnel_gtk::prepare_host_content(window->loop->host, content, url, host_failure);
    if (host_view == nullptr) {
        g_object_unref(content);
        g_object_unref(settings);
        return error_text(host_failure);
    }

    GObject* object = static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                         "network-session", session, "settings", settings,
                                                         "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    if (object == nullptr || !WEBKIT_IS_WEB_VIEW(object)) {
        if (object != nullptr) g_object_unref(g_object_ref_sink(object));
        return error_text("WebKitGTK error: the web view could not be created");
    }
    WebKitWebView* view = WEBKIT_WEB_VIEW(object);

    remove_pinch_zoom(GTK_WIDGET(view));
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(on_page_close), nullptr);

    gtk_window_set_child(window->window, GTK_WIDGET(view));
    gtk_widget_grab_focus(GTK_WIDGET(view));
    varnel_gtk::pace_engine_caret(window->window, view);
    varnel_gtk::attach_host(host_view, view, url);
    *out = new VarnelWebView{view};
    return nullptr;
}

const VarnelBackend BACKEND = {VARNEL_BACKEND_ABI, create_loop,  create_window, attach_web_view,
                               release_window,     release_loop, run_loop};

}  // namespace

extern "C" __attribute__((visibility("default"))) const VarnelBackend* varnel_window_backend(void) {
    return &BACKEND;
}
