// The host's channel, who it answers, and the window's navigations (see
// window_gtk_host.h).
#include "window_gtk_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "json.h"
#include "page_scripts.h"
#include "window_gtk_page.h"

namespace varnel_gtk {

namespace {

const char* const HANDLER = "varnelHost";

std::vector<std::unique_ptr<HostView>>& views() {
    static auto* all = new std::vector<std::unique_ptr<HostView>>;
    return *all;
}

}  // namespace

std::optional<std::string> random_token(std::string* failure) {
    unsigned char bytes[16] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            if (failure != nullptr) *failure = std::string("getrandom: ") + std::strerror(errno);
            return std::nullopt;
        }
    }
    static const char* const HEX = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) token += {HEX[b >> 4], HEX[b & 15]};
    return token;
}

HostView* host_view_of(WebKitWebView* view) {
    for (auto& host_view : views())
        if (view != nullptr && host_view->view == view) return host_view.get();
    return nullptr;
}

namespace {

std::string json_string(const std::string& text) { return varnel::serialize_json(varnel::JsonValue{text}); }

std::string string_property(JSCValue* object, const char* name) {
    if (!jsc_value_object_has_property(object, name)) return {};
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string text;
    if (jsc_value_is_string(value)) {
        char* chars = jsc_value_to_string(value);
        text = chars;
        g_free(chars);
    }
    g_object_unref(value);
    return text;
}

// Whether `message` comes from the front-end's own script in the top frame,
// while that frame shows the front-end's document.
bool from_front_end(const HostView& host_view, JSCValue* message) {
    if (!jsc_value_is_object(message) || host_view.view == nullptr) return false;
    const std::string token = string_property(message, "token");
    if (token.size() != host_view.token.size()) return false;
    unsigned char differs = 0;
    for (size_t i = 0; i < token.size(); ++i) differs |= token[i] ^ host_view.token[i];
    const char* shown = webkit_web_view_get_uri(host_view.view);
    return differs == 0 && shown != nullptr && varnel::is_front_end_page(shown, host_view.front_end);
}

// The front-end's zoom, answered with the factor now in force ("current"
// changes nothing: the view keeps its zoom across the page's reloads).
void zoom_view(HostView& host_view, const std::string& change, JSCContext* context,
               WebKitScriptMessageReply* reply) {
    double factor = webkit_web_view_get_zoom_level(host_view.view);
    if (change == "in" || change == "out" || change == "reset") {
        factor = varnel::zoom_factor_after(factor, change == "in"    ? varnel::ZoomChange::In
                                                   : change == "out" ? varnel::ZoomChange::Out
                                                                     : varnel::ZoomChange::Reset);
        webkit_web_view_set_zoom_level(host_view.view, factor);
    } else if (change != "current") {
        reply_error(reply, "unknown zoom change");
        return;
    }
    JSCValue* value = jsc_value_new_number(context, factor);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// Once the page is connected to its own target, the window's title names
// what the target runs, after the title it was made with.
void on_socket_opened(HostView& host_view, const std::string& page, const std::string& socket) {
    const char* shown = webkit_web_view_get_uri(host_view.view);
    if (shown == nullptr || page != shown || !varnel::names_target(shown, socket)) return;
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(host_view.view));
    if (root == nullptr || !GTK_IS_WINDOW(root)) return;
    auto* window = GTK_WINDOW(root);
    if (host_view.base_title.empty()) {
        const char* title = gtk_window_get_title(window);
        host_view.base_title = title != nullptr ? title : "";
    }
    char* url = host_view.host->target_url();
    gtk_window_set_title(window, varnel::title_for_target(host_view.base_title, url).c_str());
    std::free(url);
}

// The page saw its WebSocket to `socket` close. Only the page still shown,
// and only its connection to the target it was opened for, start a search.
void on_socket_closed(HostView& host_view, const std::string& page, const std::string& socket) {
    const char* shown = webkit_web_view_get_uri(host_view.view);
    if (shown != nullptr && page == shown && varnel::names_target(shown, socket)) host_view.search->find();
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto& host_view = *static_cast<HostView*>(data);
    if (!from_front_end(host_view, message)) {
        reply_error(reply, "not the front-end");
        return TRUE;
    }
    JSCContext* context = jsc_value_get_context(message);
    const std::string kind = string_property(message, "kind");
    if (kind == "load") {
        host_view.loads.ask(string_property(message, "url"), host_view.local_files, context, reply);
        return TRUE;
    }
    if (kind == "read") {
        host_view.loads.read(string_property(message, "id"), context, reply);
        return TRUE;
    }
    if (kind == "zoom") {
        zoom_view(host_view, string_property(message, "change"), context, reply);
        return TRUE;
    }
    if (kind == "copy") {
        // As bytes: the text is whole past a NUL, where a C string would end.
        JSCValue* text = jsc_value_object_get_property(message, "text");
        if (jsc_value_is_string(text)) {
            GBytes* bytes = jsc_value_to_string_as_bytes(text);
            gsize size = 0;
            const auto* chars = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            copy_text(std::string_view(chars, size));
            g_bytes_unref(bytes);
        }
        g_object_unref(text);
    } else if (kind == "connected")
        on_socket_opened(host_view, string_property(message, "page"), string_property(message, "socket"));
    else if (kind == "open")
        open_link(string_property(message, "url"));
    else if (kind == "disconnected")
        on_socket_closed(host_view, string_property(message, "page"), string_property(message, "socket"));
    else {
        reply_error(reply, "unknown request");
        return TRUE;
    }
    reply_undefined(reply, context);
    return TRUE;
}

// A reload of the page (the front-end's "Reconnect DevTools", a key press)
// would open the old target's address again, which is gone once the target
// restarted: look for the current target instead and open that.
bool on_navigation(HostView& host_view, WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const char* shown = host_view.view != nullptr ? webkit_web_view_get_uri(host_view.view) : nullptr;
    const bool reload = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD;
    switch (varnel::judge_navigation(reload, target != nullptr ? target : "", shown != nullptr ? shown : "")) {
    case varnel::Navigation::Allow:
        return false;
    case varnel::Navigation::Refuse:
        webkit_policy_decision_ignore(decision);
        return true;
    case varnel::Navigation::FindTarget:
        webkit_policy_decision_ignore(decision);
        host_view.search->find();
        return true;
    }
    return false;
}

// Whether `uri`, a document arriving in the top frame, is the front-end the
// host is opening. The engine does not say which frame asked for a
// navigation, so this is where a frame's (or the page's own) move of the top
// frame to another document is stopped, another page of the front-end's
// origin included: such a page would name another target.
bool is_opening(const HostView& host_view, const char* uri) {
    return host_view.opening && uri != nullptr && varnel::same_page(uri, host_view.front_end_url) &&
           varnel::is_front_end_page(uri, host_view.front_end);
}

// The top frame shows the front-end's document and nothing else.
bool on_response(HostView& host_view, WebKitPolicyDecision* decision) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return false;
    const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response_decision));
    if (is_opening(host_view, uri)) return false;
    webkit_policy_decision_ignore(decision);
    return true;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto& host_view = *static_cast<HostView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return on_navigation(host_view, decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return on_response(host_view, decision);
    return FALSE;
}

// A new document in the top frame: the old one's loads end with it, and
// what it may read is what the host opened it for. Should anything else get
// there despite the checks above (a page restored from the engine's history
// commits without a response), the front-end is opened again rather than
// left gone, once: a front-end that cannot be shown (its server is gone, its
// port is one the engine refuses) leaves the engine's own page instead of a
// loop of attempts.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& host_view = *static_cast<HostView*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    host_view.loads.leave_document();
    if (is_opening(host_view, webkit_web_view_get_uri(view))) {
        host_view.opening = false;
        host_view.local_files = host_view.opening_local_files;
        host_view.reopened = false;
        return;
    }
    host_view.local_files = false;
    if (host_view.front_end.empty() || std::exchange(host_view.reopened, true)) return;
    open_front_end(host_view, host_view.front_end_url, host_view.opening_local_files);
}

void on_view_gone(gpointer data, GObject*) {
    auto& host_view = *static_cast<HostView*>(data);
    host_view.loads.leave_document();
    host_view.search->stop();
}

// The engine's launcher makes "<runtime dir>/.flatpak/webkit-<pid>-<n>" for
// each sandboxed process it starts and never removes it. Only this
// process's own folders are touched, and only their plain entries.
void remove_run_folders() {
    char* base = g_build_filename(g_get_user_runtime_dir(), ".flatpak", nullptr);
    const std::string prefix = "webkit-" + std::to_string(getpid()) + "-";
    if (DIR* dir = opendir(base)) {
        while (dirent* entry = readdir(dir)) {
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
            const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            if (DIR* run = fdopendir(fd)) {
                while (dirent* item = readdir(run))
                    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
                        unlinkat(fd, item->d_name, 0);
                closedir(run);
            } else {
                close(fd);
            }
            unlinkat(dirfd(dir), entry->d_name, AT_REMOVEDIR);
        }
        // The .flatpak folder itself stays: another instance may be about
        // to make its own folder in it.
        closedir(dir);
    }
    g_free(base);
}

}  // namespace

void reply_error(WebKitScriptMessageReply* reply, const char* message) {
    webkit_script_message_reply_return_error_message(reply, message);
}

void reply_undefined(WebKitScriptMessageReply* reply, JSCContext* context) {
    JSCValue* none = jsc_value_new_undefined(context);
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
}

HostView* prepare_host_content(const VarnelHost* host, WebKitUserContentManager* content, const char* url,
                               std::string& failure) {
    // The front-end's script holds it; no other frame can.
    std::string why;
    const auto token = random_token(&why);
    if (!token) {
        failure = "WebKitGTK error: no random bytes for the host's token (" + why + ")";
        return nullptr;
    }
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, HANDLER, nullptr)) {
        failure = "WebKitGTK error: the script message handler \"varnelHost\" could not be registered";
        return nullptr;
    }
    auto& host_view = views().emplace_back(std::make_unique<HostView>());
    host_view->host = host;
    host_view->token = *token;
    host_view->front_end = varnel::page_identity(url);
    host_view->opening_local_files = host->local_files != 0;
    HostView* found_for = host_view.get();
    host_view->search = std::make_unique<TargetSearch>(host, [found_for](const std::string& found, bool local_files) {
        if (found_for->view != nullptr) open_front_end(*found_for, found, local_files);
    });
    g_signal_connect(content, "script-message-with-reply-received::varnelHost", G_CALLBACK(on_message),
                     host_view.get());
    // The script checks the origin itself too, so that a foreign page shown
    // for a moment never holds the token.
    const std::string source = varnel::page_script("host_bridge.js") + "({ token: " + json_string(host_view->token) +
                               ", origin: " + json_string(host_view->front_end) + " });";
    add_document_start_script(content, source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
    return host_view.get();
}

void attach_host(HostView* host_view, WebKitWebView* view, const char* url) {
    host_view->view = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&host_view->view));
    g_object_weak_ref(G_OBJECT(view), on_view_gone, host_view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), host_view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), host_view);
    open_front_end(*host_view, url, host_view->opening_local_files);
}

void open_front_end(HostView& host_view, const std::string& url, bool local_files) {
    host_view.front_end = varnel::page_identity(url);
    host_view.front_end_url = url;
    host_view.opening_local_files = local_files;
    host_view.opening = true;
    if (host_view.view != nullptr) webkit_web_view_load_uri(host_view.view, url.c_str());
}

void shut_down_host() {
    for (auto& host_view : views())
        if (host_view->view != nullptr) webkit_web_view_terminate_web_process(host_view->view);
    remove_run_folders();
}

}  // namespace varnel_gtk
