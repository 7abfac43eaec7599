// The front-end's page on WebKitGTK: document-start scripts, the clipboard
// and links (see window_gtk_page.h).
//
// The front-end was built for a Chromium engine and for a host (Chromium's
// DevTools window) that offers it services through InspectorFrontendHost.
// In a plain WebKit page some of its paths break:
//  - ShadowRoot has no getSelection(), which the front-end calls when an
//    object or a tree item is expanded; WebKit's document.getSelection()
//    gives nodes inside a shadow tree as their host, so the stand-in asks
//    Selection.getComposedRanges() for the nodes in the shadow root.
//  - The Sources editor is `height: 100%` of its host, a flex item slotted
//    through the panel's split widgets; WebKit does not take that host's
//    height as definite, so the editor grows to its whole document and
//    draws every line: a 1 MB script took half a minute to show, a 10 MB
//    one never did. The host becomes a one-cell grid, whose cell has a
//    definite height, and the editor draws a pane's worth of lines.
//  - navigator.vendor says "Apple Computer, Inc.", which sends the editor
//    (CodeMirror) down its Safari path: it reads the selection through
//    execCommand on every change. The page is told no vendor (with the
//    shadow root's selection above, the editor reads it directly); the user
//    agent is left as it is, so that code choosing a path by it takes
//    WebKit's.
//  - Copying writes through navigator.clipboard, which WebKit refuses once a
//    protocol round trip has passed since the click; links open with
//    window.open, which opens nothing here. The host's copyText and
//    openInNewTab become requests to the viewer (page_scripts/host_bridge.js),
//    which puts the text on the system clipboard and hands http(s) links to
//    the desktop's browser (any other scheme is ignored).
//  - WebKit has no requestIdleCallback, which Sources awaits before it marks
//    a paused line; and React Native's build alerts that only Blink engines
//    are supported, a modal dialog that would hold the page before it
//    connects (Chromium's current front-end has none). A stand-in answers
//    the first; that one alert is dropped.
//  - The window opens a new document for a target found again, and the
//    front-end's "Preserve log" only spans an inspected page's navigations;
//    page_scripts/preserved_log.js carries the log over (Windows too).
//  - The front-end's js_app registers no child target manager, so a node
//    that inspects its workers is never asked for them, and under
//    --inspect-brk a worker waits for a debugger for good;
//    page_scripts/node_workers.js gives each node target one (Windows too).
//  - Node names no document for the requests it reports, and the front-end
//    throws on that while it records each one, so the Network panel stayed
//    empty; page_scripts/node_network.js gives them the empty document URL
//    (Windows too).
//  - An http(s) source map of a node program never loaded: the front-end
//    tries the target (node 20 cannot) and then refuses, for want of a
//    page's security policy to ask; page_scripts/node_resource_loads.js
//    loads it through the host then, for a target with no page (Windows
//    too).
//  - A long string the Console shows after "Show more" held the page for
//    minutes: WebKit's time to measure one text node grows with the square
//    of its length. page_scripts/long_text.js cuts such text into short nodes
//    before it is laid out, keeping its look and its text.
//  - A program that logs a flood of lines: the Console refiltered every
//    line for each new link (page_scripts/console_link_refilter.js) and
//    measured every line again for each refresh
//    (page_scripts/console_refresh_pacing.js), and the first switch to
//    another panel waited for the lines already sent
//    (page_scripts/panel_modules.js).
//  - WebKit keeps an idle worker's heap as its last task left it, so the
//    worker that pretty-printed a large script held hundreds of MiB for
//    good; page_scripts/formatter_idle_workers.js ends a formatting worker
//    of Sources that had a large task once it has been idle for a while.
//  - Sources drew every file's toolbar (the pretty-print toggle, the
//    cursor's position) from the same template, so the first file's stayed
//    when another was opened; page_scripts/sources_toolbar.js gives each its
//    own (the front-end's own fault, so Windows has it too).
//  - A heap snapshot arriving made the page a new Blob of all it had so far
//    for every chunk, which cost WebKit more with each chunk: a 1.2 GB
//    snapshot arrived at half Chromium's pace. page_scripts/temp_file_batches.js
//    lets the chunks into the Blob 64 M characters at a time, and once such
//    a file is removed it has the engine collect the garbage Blob, which an
//    idle page never did (its data stayed in the network process).
//  - Past about 526,000 lines the Console's list is taller than the
//    10,000,000 px it scrolls to for its bottom, and it showed a blank area;
//    page_scripts/console_bottom.js sends that scroll to the real end (the
//    front-end's own fault, so Windows has it too).
//  - "Calculating object names" took the heap snapshot worker almost three
//    times Chromium's time, in two of JavaScriptCore's built-ins, and the
//    second worker's dominators kept a Set per node at 285 bytes each, most
//    of the window's peak; page_scripts/heap_worker_builtins.js sends each
//    worker faster forms of the built-ins for the cases it uses, and lighter
//    buckets for that one function.
//  - The Console's prompt sign stood below the line it prompts for: WebKit
//    places an absolutely positioned box against the last piece of an
//    inline split around blocks, Chromium against the first;
//    page_scripts/webkit_layout.js makes that inline a block. WebKit takes
//    no height of a table's row group, so the Network list's header stood
//    21 px tall where its style asks 24; the same script gives the header's
//    row that height.
// The first three and the sixth are page_scripts/engine_fixes.js.
#include "window_gtk_page.h"

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "page_scripts.h"
#include "utf8.h"
#include "window_gtk_environment.h"


namespace varnel_gtk {

namespace {

// The copied text, offered as its UTF-8 bytes. GTK's own text offer
// (gdk_clipboard_set_text) ends at the first NUL, and on X11 it closes its
// converter stream on the main thread, which then waits for itself once a
// transfer goes incremental (above 256 KiB): the window froze for good.
// This one only ever writes asynchronously, so the main loop keeps running
// however slowly the other program reads.
//
// For UTF-8 text X11 also lists STRING, TEXT and COMPOUND_TEXT, and hands
// their requests over through a converter stream; GTK 4.8's converter reads
// its input as Latin-1 (so é became Ã©) and ends it with a NUL. Those get the
// text in Latin-1, which all three carry as it is, written past the
// converter, or nothing at all where Latin-1 cannot hold the text.
struct ClipText {
    GdkContentProvider parent;
    GBytes* utf8;
};

struct ClipTextClass {
    GdkContentProviderClass parent;
};

G_DEFINE_TYPE(ClipText, clip_text, GDK_TYPE_CONTENT_PROVIDER)

const char* const UTF8_TEXT = "text/plain;charset=utf-8";

// One write in flight: what it writes, and the stream to close once written
// (the stream under a converter, which the converter must not add to).
struct ClipWrite {
    GBytes* bytes;
    GOutputStream* close_after;
};

void free_clip_write(gpointer data) {
    auto* write = static_cast<ClipWrite*>(data);
    g_bytes_unref(write->bytes);
    if (write->close_after != nullptr) g_object_unref(write->close_after);
    delete write;
}

void on_clip_closed(GObject* stream, GAsyncResult* result, gpointer data) {
    GTask* task = G_TASK(data);
    GError* error = nullptr;
    if (g_output_stream_close_finish(G_OUTPUT_STREAM(stream), result, &error))
        g_task_return_boolean(task, TRUE);
    else
        g_task_return_error(task, error);
    g_object_unref(task);
}

void on_clip_written(GObject* stream, GAsyncResult* result, gpointer data) {
    GTask* task = G_TASK(data);
    GError* error = nullptr;
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, &error)) {
        g_task_return_error(task, error);
        g_object_unref(task);
        return;
    }
    auto* write = static_cast<ClipWrite*>(g_task_get_task_data(task));
    if (write->close_after == nullptr) {
        g_task_return_boolean(task, TRUE);
        g_object_unref(task);
        return;
    }
    g_output_stream_close_async(write->close_after, g_task_get_priority(task), g_task_get_cancellable(task),
                                on_clip_closed, task);
}

// The text in Latin-1, or empty where Latin-1 cannot hold it.
GBytes* latin1_bytes(GBytes* utf8) {
    gsize size = 0;
    const auto* chars = static_cast<const char*>(g_bytes_get_data(utf8, &size));
    const std::string latin1 = varnel::latin1_text(std::string_view(chars, size)).value_or(std::string());
    return g_bytes_new(latin1.data(), latin1.size());
}

GdkContentFormats* clip_text_ref_formats(GdkContentProvider*) {
    const char* mime_types[] = {UTF8_TEXT};
    return gdk_content_formats_new(mime_types, 1);
}

void clip_text_write_async(GdkContentProvider* provider, const char* mime_type, GOutputStream* stream,
                           int priority, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
    GTask* task = g_task_new(provider, cancellable, callback, data);
    g_task_set_priority(task, priority);
    if (g_strcmp0(mime_type, UTF8_TEXT) != 0) {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "not offered: %s", mime_type);
        g_object_unref(task);
        return;
    }
    GBytes* utf8 = reinterpret_cast<ClipText*>(provider)->utf8;
    auto* write = new ClipWrite{nullptr, nullptr};
    if (G_IS_CONVERTER_OUTPUT_STREAM(stream)) {
        write->bytes = latin1_bytes(utf8);
        stream = g_filter_output_stream_get_base_stream(G_FILTER_OUTPUT_STREAM(stream));
        write->close_after = G_OUTPUT_STREAM(g_object_ref(stream));
    } else {
        write->bytes = g_bytes_ref(utf8);
    }
    g_task_set_task_data(task, write, free_clip_write);
    gsize size = 0;
    const void* bytes = g_bytes_get_data(write->bytes, &size);
    g_output_stream_write_all_async(stream, bytes, size, priority, cancellable, on_clip_written, task);
}

gboolean clip_text_write_finish(GdkContentProvider*, GAsyncResult* result, GError** error) {
    return g_task_propagate_boolean(G_TASK(result), error);
}

void clip_text_finalize(GObject* object) {
    g_bytes_unref(reinterpret_cast<ClipText*>(object)->utf8);
    G_OBJECT_CLASS(clip_text_parent_class)->finalize(object);
}

void clip_text_class_init(ClipTextClass* type) {
    G_OBJECT_CLASS(type)->finalize = clip_text_finalize;
    auto* provider = GDK_CONTENT_PROVIDER_CLASS(type);
    provider->ref_formats = clip_text_ref_formats;
    provider->write_mime_type_async = clip_text_write_async;
    provider->write_mime_type_finish = clip_text_write_finish;
}

void clip_text_init(ClipText*) {}

}  // namespace

void copy_text(std::string_view text) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    auto* provider = static_cast<ClipText*>(g_object_new(clip_text_get_type(), nullptr));
    provider->utf8 = g_bytes_new(text.data(), text.size());
    gdk_clipboard_set_content(gdk_display_get_clipboard(display), GDK_CONTENT_PROVIDER(provider));
    g_object_unref(provider);
}

namespace {

// Launch failures (no browser configured) are the desktop's to report.
void on_launched(GObject*, GAsyncResult* result, gpointer) {
    g_app_info_launch_default_for_uri_finish(result, nullptr);
}

}  // namespace

// Only http and https leave the viewer, as a well-formed absolute URL. The
// browser is launched as the desktop's launcher would (GTK's own launcher
// takes no launch context), with the user's environment rather than the
// engine's settings: a browser on the same engine would otherwise run its
// whole session with them, and pass them to everything it starts.
void open_link(const std::string& text) {
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (uri == nullptr) return;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const bool web = (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                     host != nullptr && *host != '\0';
    char* normal = web ? g_uri_to_string(uri) : nullptr;
    g_uri_unref(uri);
    GdkDisplay* display = gdk_display_get_default();
    if (normal == nullptr || display == nullptr) {
        g_free(normal);
        return;
    }
    GAppLaunchContext* context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
    give_user_environment(context);
    g_app_info_launch_default_for_uri_async(normal, context, nullptr, on_launched, nullptr);
    g_object_unref(context);
    g_free(normal);
}

void add_document_start_script(WebKitUserContentManager* content, const std::string& source,
                               WebKitUserContentInjectedFrames frames) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), frames,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

void add_page_scripts(WebKitUserContentManager* content) {
    for (const char* name : {"ipc.js", "insert_rule.js", "engine_fixes.js", "long_text.js",
                             "console_link_refilter.js", "console_refresh_pacing.js",
                             "node_workers.js", "node_network.js", "node_resource_loads.js", "preserved_log.js", "panel_modules.js", "formatter_idle_workers.js",
                             "temp_file_batches.js", "console_bottom.js", "heap_worker_builtins.js",
                             "webkit_layout.js", "sources_toolbar.js", "async_labels.js"})
        add_document_start_script(content, varnel::page_script(name), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
}

}  // namespace varnel_gtk
