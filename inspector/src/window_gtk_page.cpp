// The front-end's page on WebKitGTK: document-start scripts, host services
// and the engine's message routing (see window_gtk_page.h).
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
//    agent is left as it is (the front-end's page loads WebKit's polyfills
//    by it).
//  - Copying writes through navigator.clipboard, which WebKit refuses once a
//    protocol round trip has passed since the click; links open with
//    window.open, which opens nothing here. The host's copyText and
//    openInNewTab are replaced by messages to the viewer, which puts the text
//    on the system clipboard and hands http(s) links to the desktop's
//    browser (any other scheme is ignored).
//  - The JavaScript front-end lists no running scripts in Sources; a
//    "Scripts" navigator (the one Chromium's Node window has) is registered
//    before the front-end builds its views.
#include "window_gtk_page.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace varnel_gtk_page {
namespace {

// Every frame: the editor's host as a grid, a shadow root's selection, and
// no vendor.
const char* const ENGINE_SCRIPT = R"JS((() => {
  const sheet = new CSSStyleSheet();
  sheet.replaceSync('devtools-text-editor { display: grid; grid-template: minmax(0, 1fr) / minmax(0, 1fr); }');
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  Object.defineProperty(Navigator.prototype, 'vendor', { configurable: true, enumerable: true, get: () => '' });
  if (typeof ShadowRoot !== 'function' || 'getSelection' in ShadowRoot.prototype) return;
  class ShadowSelection {
    #root; #selection;
    constructor(root, selection) { this.#root = root; this.#selection = selection; }
    #range() {
      const s = this.#selection;
      if (!s.rangeCount) return null;
      try { return s.getComposedRanges({ shadowRoots: [this.#root] })[0] ?? null; } catch { return s.getRangeAt(0); }
    }
    #end(focus) {
      const r = this.#range();
      if (!r) return [null, 0];
      const atEnd = (this.#selection.direction === 'backward') !== focus;
      return atEnd ? [r.endContainer, r.endOffset] : [r.startContainer, r.startOffset];
    }
    get anchorNode() { return this.#end(false)[0]; }
    get anchorOffset() { return this.#end(false)[1]; }
    get focusNode() { return this.#end(true)[0]; }
    get focusOffset() { return this.#end(true)[1]; }
    get isCollapsed() { const r = this.#range(); return !r || r.collapsed; }
    get rangeCount() { return this.#selection.rangeCount; }
    get type() { return this.#selection.type; }
    get direction() { return this.#selection.direction; }
    getRangeAt(index) {
      const r = index === 0 ? this.#range() : null;
      if (!r) return this.#selection.getRangeAt(index);
      const range = new Range();
      range.setStart(r.startContainer, r.startOffset);
      range.setEnd(r.endContainer, r.endOffset);
      return range;
    }
    toString() { return this.#selection.toString(); }
    static {
      for (const name of ['addRange', 'removeRange', 'removeAllRanges', 'empty', 'collapse', 'setPosition',
        'collapseToStart', 'collapseToEnd', 'extend', 'setBaseAndExtent', 'selectAllChildren',
        'deleteFromDocument', 'containsNode', 'modify']) {
        Object.defineProperty(this.prototype, name, {
          configurable: true, writable: true,
          value(...args) { return this.#selection[name](...args); },
        });
      }
    }
  }
  Object.defineProperty(ShadowRoot.prototype, 'getSelection', {
    configurable: true, writable: true,
    value() {
      const selection = this.ownerDocument.getSelection();
      return selection && new ShadowSelection(this, selection);
    },
  });
})();)JS";

// The top frame: the host the front-end finds as InspectorFrontendHost
// (the stub it makes itself when no embedder gave one) gets the viewer's
// services; its preferences wait for the Scripts navigator.
const char* const HOST_SCRIPT = R"JS((() => {
  const post = (message) => window.webkit.messageHandlers.ipc.postMessage(message);
  const moduleUrl = (path) => new URL(path, location.href).href;
  const addScriptsNavigator = async () => {
    try {
      const UI = await import(moduleUrl('ui/legacy/legacy.js'));
      const views = UI.ViewManager;
      if (views.getRegisteredViewExtensions().some((v) => v.viewId() === 'navigator-network')) return;
      views.registerViewExtension({
        location: 'navigator-view', id: 'navigator-network', title: () => 'Scripts',
        commandPrompt: () => 'Show Scripts', order: 2, persistence: 'permanent',
        loadView: async () =>
          (await import(moduleUrl('panels/sources/sources.js'))).SourcesNavigator.NetworkNavigatorView.instance(),
      });
    } catch {
      // Not the front-end's layout: it keeps its own navigators.
    }
  };
  const adopt = (value) => {
    if (!value || typeof value !== 'object' || value.varnelPage) return;
    value.varnelPage = true;
    value.copyText = (text) => { if (text !== null && text !== undefined) post({ copyText: String(text) }); };
    value.openInNewTab = (url) => post({ openInNewTab: String(url) });
    const getPreferences = value.getPreferences;
    if (typeof getPreferences === 'function') {
      value.getPreferences = function (callback) {
        addScriptsNavigator().finally(() => getPreferences.call(this, callback));
      };
    }
  };
  // Another document-start script may watch the same name: pass it on.
  const prior = Object.getOwnPropertyDescriptor(globalThis, 'InspectorFrontendHost');
  let host = prior?.value;
  adopt(host);
  Object.defineProperty(globalThis, 'InspectorFrontendHost', {
    configurable: true,
    get() { return prior?.get ? prior.get.call(this) : host; },
    set(v) { adopt(v); if (prior?.set) prior.set.call(this, v); else host = v; },
  });
})();)JS";

// --- Host services -----------------------------------------------------------

std::string string_property(JSCValue* message, const char* name) {
    std::string text;
    if (!jsc_value_object_has_property(message, name)) return text;
    JSCValue* value = jsc_value_object_get_property(message, name);
    if (jsc_value_is_string(value)) {
        char* chars = jsc_value_to_string(value);
        text = chars;
        g_free(chars);
    }
    g_object_unref(value);
    return text;
}

void copy_text(const std::string& text) {
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr) gdk_clipboard_set_text(gdk_display_get_clipboard(display), text.c_str());
}

// Launch failures (no browser configured) are the desktop's to report.
#if GTK_CHECK_VERSION(4, 10, 0)
void on_launched(GObject* launcher, GAsyncResult* result, gpointer) {
    gtk_uri_launcher_launch_finish(GTK_URI_LAUNCHER(launcher), result, nullptr);
}
#else
void on_launched(GObject* window, GAsyncResult* result, gpointer) {
    gtk_show_uri_full_finish(reinterpret_cast<GtkWindow*>(window), result, nullptr);
}
#endif

// Only http and https leave the viewer, as a well-formed absolute URL.
void open_link(const std::string& text) {
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (uri == nullptr) return;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const bool web = (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                     host != nullptr && *host != '\0';
    char* normal = web ? g_uri_to_string(uri) : nullptr;
    g_uri_unref(uri);
    if (normal == nullptr) return;
#if GTK_CHECK_VERSION(4, 10, 0)
    GtkUriLauncher* launcher = gtk_uri_launcher_new(normal);
    gtk_uri_launcher_launch(launcher, nullptr, nullptr, on_launched, nullptr);
    g_object_unref(launcher);
#else
    // The viewer's window, so that the desktop can raise the browser over it.
    GListModel* windows = gtk_window_get_toplevels();
    GtkWindow* parent =
        g_list_model_get_n_items(windows) > 0 ? GTK_WINDOW(g_list_model_get_object(windows, 0)) : nullptr;
    gtk_show_uri_full(parent, normal, GDK_CURRENT_TIME, nullptr, on_launched, nullptr);
    if (parent != nullptr) g_object_unref(parent);
#endif
    g_free(normal);
}

}  // namespace

void handle_ipc_message(JSCValue* message) {
    if (!jsc_value_is_object(message)) return;
    if (jsc_value_object_has_property(message, "copyText"))
        copy_text(string_property(message, "copyText"));
    else if (jsc_value_object_has_property(message, "openInNewTab"))
        open_link(string_property(message, "openInNewTab"));
}

void route_engine_messages(WebKitWebContext* context) {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&route_engine_messages), &self) == 0 || self.dli_fname == nullptr) return;
    char* folder = g_path_get_dirname(self.dli_fname);
    char* engine = g_build_filename(folder, "engine", nullptr);
    webkit_web_context_set_web_process_extensions_directory(context, engine);
    g_free(engine);
    g_free(folder);
}

void add_page_scripts(WebKitUserContentManager* content) {
    const struct {
        const char* source;
        WebKitUserContentInjectedFrames frames;
    } scripts[] = {{ENGINE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES},
                   {HOST_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME}};
    for (const auto& s : scripts) {
        WebKitUserScript* script = webkit_user_script_new(s.source, s.frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                          nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
}

}  // namespace varnel_gtk_page
