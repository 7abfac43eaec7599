// Host services of the GTK back-end (see window_gtk_host.h).
//
// The page reaches them through a script message handler with replies,
// "varnelHost", and a script run at document start in the top frame:
//  - The front-end loads source maps and their sources through its host's
//    loadNetworkResource; the stand-in it uses in a plain page calls fetch(),
//    which cannot read file:// and meets CORS and mixed-content rules over
//    http. The script hands file: and http(s): loads to the host instead.
//    What the host hands back is bounded: a document that is a source map
//    (checked by parsing it), or a source that a map served earlier names
//    (for an inline map, whose base the host never sees, a file whose path
//    ends as the map names it). A map from the network names no local file.
//    Files must be regular files (no folders, devices or pipes) of at most
//    MAX_RESOURCE_BYTES; nothing is ever listed or written. So a page can
//    read neither an arbitrary file nor a folder's contents, only what the
//    debugged program's own maps point at.
//  - When the page's WebSocket closes (the target went away), or the page
//    reloads itself ("Reconnect DevTools"), the host runs discovery on the
//    same address, on a worker thread, until a target answers (no deadline),
//    then opens that target's front-end URL.
#include "window_gtk_host.h"

#include "json.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel_gtk {

namespace {

// Bigger maps exist only for bundles far beyond what the page can work with;
// the bound keeps one request from holding gigabytes in both processes.
constexpr gsize MAX_RESOURCE_BYTES = 64u << 20;
// One discovery attempt costs about a millisecond of CPU. A target that
// restarts (a watch tool) is back within seconds, so the first ten seconds
// are searched closely; after that a target is looked for once a second.
constexpr guint QUICK_RETRY_PAUSE_MS = 200;
constexpr gint64 QUICK_SEARCH_US = 10'000'000;
constexpr guint RETRY_PAUSE_MS = 1000;
constexpr guint HTTP_TIMEOUT_S = 30;        // for each read
constexpr gint64 HTTP_DEADLINE_US = 60'000'000;  // for the whole body

const char* const HANDLER = "varnelHost";

const char* const HOST_SCRIPT = R"JS((() => {
  const post = (message) => window.webkit.messageHandlers.varnelHost.postMessage(message);
  let leaving = false;
  addEventListener('pagehide', () => { leaving = true; });
  const NativeSocket = window.WebSocket;
  window.WebSocket = class WebSocket extends NativeSocket {
    constructor(...args) {
      super(...args);
      this.addEventListener('close', () => {
        if (!leaving) post({ kind: 'disconnected', page: location.href, socket: this.url }).catch(() => {});
      });
    }
  };
  // Inline maps are read by the page itself (XHR of the data: URL); the host
  // learns which sources they name before the page asks for any of them.
  let inlineMaps = Promise.resolve();
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    if (/^data:application\/json/i.test(String(url))) {
      const told = post({ kind: 'inline-map', url: String(url) }).catch(() => {});
      inlineMaps = inlineMaps.then(() => told);
    }
    return open.call(this, method, url, ...rest);
  };
  const answer = (host) => {
    if (!host || typeof host.loadNetworkResource !== 'function' || host.varnelLoads) return;
    const fallback = host.loadNetworkResource;
    host.varnelLoads = true;
    host.loadNetworkResource = function (url, headers, streamId, callback) {
      if (!/^(file|https?):/i.test(url)) return fallback.call(this, url, headers, streamId, callback);
      inlineMaps.then(() => post({ kind: 'load', url })).then((text) => {
        globalThis.InspectorFrontendAPI.streamWrite(streamId, text);
        callback({ statusCode: 200 });
      }, (error) => callback({ statusCode: 404, messageOverride: String(error?.message ?? error) }));
    };
  };
  const prior = Object.getOwnPropertyDescriptor(globalThis, 'InspectorFrontendHost');
  let value = prior?.value;
  answer(value);
  Object.defineProperty(globalThis, 'InspectorFrontendHost', {
    configurable: true,
    get() { return prior?.get ? prior.get.call(this) : value; },
    set(v) { answer(v); if (prior?.set) prior.set.call(this, v); else value = v; },
  });
})();)JS";

}  // namespace

struct HostView {
    const VarnelHost* host = nullptr;
    WebKitWebView* view = nullptr;  // weak: cleared when the view goes
    // Finding the target again.
    bool searching = false;
    bool in_flight = false;
    guint retry = 0;
    gint64 search_began = 0;  // monotonic
    // Sources named by maps served so far: file paths and http(s) URLs.
    std::set<std::string> named_sources;
    // Relative sources of inline maps, whose base (the script's URL) the host
    // never sees: "/src/app.ts" admits any file whose path ends so.
    std::set<std::string> named_endings;
};

namespace {

std::vector<std::unique_ptr<HostView>>& views() {
    static auto* all = new std::vector<std::unique_ptr<HostView>>;
    return *all;
}

// --- Loads -------------------------------------------------------------------

// The key a resource is known by: the file's path for file: URLs (GLib
// decodes and normalises it), the parsed URL for http(s). Empty when the URL
// is neither, or names a file on another host.
std::string resource_key(const char* url) {
    GUri* uri = g_uri_parse(url, G_URI_FLAGS_ENCODED, nullptr);
    if (uri == nullptr) return {};
    std::string key;
    const char* scheme = g_uri_get_scheme(uri);
    if (g_ascii_strcasecmp(scheme, "file") == 0) {
        const char* host = g_uri_get_host(uri);
        if (host == nullptr || *host == '\0' || g_ascii_strcasecmp(host, "localhost") == 0) {
            GFile* file = g_file_new_for_uri(url);
            if (char* path = g_file_get_path(file)) {
                key = path;
                g_free(path);
            }
            g_object_unref(file);
        }
    } else if (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) {
        GUri* bare = g_uri_build(G_URI_FLAGS_ENCODED, scheme, nullptr, g_uri_get_host(uri), g_uri_get_port(uri),
                                 g_uri_get_path(uri), g_uri_get_query(uri), nullptr);
        char* text = g_uri_to_string(bare);
        key = text;
        g_free(text);
        g_uri_unref(bare);
    }
    g_uri_unref(uri);
    return key;
}

struct LoadJob {
    std::string url;
    std::string key;
    bool named = false;       // a source a served map names: no need to be a map
    bool inline_map = false;  // a data: URL the page decodes itself; only its names matter
    // Results.
    std::string error;
    std::string text;
    std::vector<std::string> sources;  // keys of the sources, when the text is a map
    std::vector<std::string> endings;  // relative sources of an inline map
};

bool is_file_key(const std::string& key) { return !key.empty() && key.front() == '/'; }

bool read_file(const std::string& path, LoadJob& job) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        job.error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok)
        job.error = std::string("cannot read ") + path + ": " + std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        job.error = path + " is not a regular file", ok = false;
    else if (static_cast<gsize>(st.st_size) > MAX_RESOURCE_BYTES)
        job.error = path + " is larger than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB", ok = false;
    if (ok) {
        char chunk[65536];
        ssize_t n = 0;
        while ((n = read(fd, chunk, sizeof chunk)) != 0) {
            if (n < 0) {
                if (errno == EINTR) continue;
                job.error = std::string("cannot read ") + path + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            if (job.text.size() + static_cast<size_t>(n) > MAX_RESOURCE_BYTES) {
                job.error = path + " grew beyond " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB";
                ok = false;
                break;
            }
            job.text.append(chunk, static_cast<size_t>(n));
        }
    }
    close(fd);
    return ok;
}

bool fetch_http(LoadJob& job) {
    // A session of its own on this thread: no cookies, no credentials.
    SoupSession* session = soup_session_new_with_options("timeout", HTTP_TIMEOUT_S, "idle-timeout",
                                                         HTTP_TIMEOUT_S, nullptr);
    SoupMessage* message = soup_message_new("GET", job.url.c_str());
    bool ok = false;
    if (message == nullptr) {
        job.error = "invalid URL";
    } else {
        GError* error = nullptr;
        GInputStream* body = soup_session_send(session, message, nullptr, &error);
        const guint status = soup_message_get_status(message);
        if (body == nullptr) {
            job.error = error != nullptr ? error->message : "request failed";
        } else if (status < 200 || status > 299) {
            job.error = "HTTP " + std::to_string(status);
        } else {
            ok = true;
            char chunk[65536];
            gssize n = 0;
            const gint64 deadline = g_get_monotonic_time() + HTTP_DEADLINE_US;
            while ((n = g_input_stream_read(body, chunk, sizeof chunk, nullptr, &error)) > 0) {
                if (g_get_monotonic_time() > deadline) {
                    job.error = "no complete answer within " + std::to_string(HTTP_DEADLINE_US / 1'000'000) + " s";
                    ok = false;
                    break;
                }
                if (job.text.size() + static_cast<size_t>(n) > MAX_RESOURCE_BYTES) {
                    job.error = "larger than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB";
                    ok = false;
                    break;
                }
                job.text.append(chunk, static_cast<size_t>(n));
            }
            if (n < 0) {
                job.error = error != nullptr ? error->message : "read failed";
                ok = false;
            }
        }
        if (error != nullptr) g_error_free(error);
        if (body != nullptr) g_object_unref(body);
        g_object_unref(message);
    }
    g_object_unref(session);
    return ok;
}

std::string string_property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string text;
    if (value != nullptr && jsc_value_is_string(value)) {
        char* s = jsc_value_to_string(value);
        text = s;
        g_free(s);
    }
    if (value != nullptr) g_object_unref(value);
    return text;
}

// The program's strict JSON reader, compiled into the module as well.
using varnel::JsonArray;
using varnel::JsonValue;

const std::string* string_of(const JsonValue* value) {
    return value != nullptr ? std::get_if<std::string>(&value->data) : nullptr;
}

// The keys of the sources one map (not an index map) names, resolved as the
// front-end resolves them: against the map's URL, behind its sourceRoot. A
// map from the network never opens local files.
void collect_sources(const JsonValue& map, LoadJob& job) {
    const bool remote = !job.inline_map && !is_file_key(job.key);
    const std::string* root_value = string_of(map.member("sourceRoot"));
    std::string root = root_value != nullptr ? *root_value : "";
    if (!root.empty() && root.back() != '/') root += '/';
    const JsonValue* sources = map.member("sources");
    const auto* items = sources != nullptr ? std::get_if<JsonArray>(&sources->data) : nullptr;
    if (items == nullptr) return;
    for (const JsonValue& item : *items) {
        const std::string* item_name = string_of(&item);
        if (item_name == nullptr || item_name->empty()) continue;
        const std::string& name = *item_name;
        const bool absolute = g_uri_peek_scheme(name.c_str()) != nullptr;
        const std::string href = absolute ? name : root + name;
        std::string key;
        if (job.inline_map && !absolute) {
            // Relative to the script, wherever it is: keep the ending, or the
            // path itself when it is absolute.
            char* path = g_canonicalize_filename(href.c_str(), "/");
            (href.front() == '/' ? job.sources : job.endings).push_back(path);
            g_free(path);
        } else if (char* resolved =
                       g_uri_resolve_relative(job.url.c_str(), href.c_str(), G_URI_FLAGS_ENCODED, nullptr)) {
            key = resource_key(resolved);
            g_free(resolved);
        }
        if (!key.empty() && !(remote && is_file_key(key))) job.sources.push_back(key);
    }
}

// True when `text` is a source map (version 3 with mappings, or an index
// map with sections); its sources' keys go to `job.sources`.
bool parse_source_map(LoadJob& job) {
    const auto parsed = varnel::parse_json(job.text);
    if (!parsed || !parsed.value().is_object()) return false;
    const JsonValue& map = parsed.value();
    const JsonValue* version = map.member("version");
    const double* number = version != nullptr ? std::get_if<double>(&version->data) : nullptr;
    if (number == nullptr || *number != 3) return false;
    if (string_of(map.member("mappings")) != nullptr) {
        collect_sources(map, job);
        return true;
    }
    const JsonValue* sections = map.member("sections");
    const auto* list = sections != nullptr ? std::get_if<JsonArray>(&sections->data) : nullptr;
    if (list == nullptr) return false;
    for (const JsonValue& section : *list)
        if (const JsonValue* inner = section.member("map"); inner != nullptr && inner->is_object())
            collect_sources(*inner, job);
    return true;
}

bool decode_data_url(LoadJob& job) {
    GBytes* bytes = soup_uri_decode_data_uri(job.url.c_str(), nullptr);
    if (bytes == nullptr) {
        job.error = "not a data: URL";
        return false;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (size <= MAX_RESOURCE_BYTES) job.text.assign(data, size);
    g_bytes_unref(bytes);
    if (size > MAX_RESOURCE_BYTES) job.error = "larger than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB";
    return job.error.empty();
}

void run_load(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto& job = *static_cast<LoadJob*>(data);
    const bool read = job.inline_map ? decode_data_url(job) : is_file_key(job.key) ? read_file(job.key, job)
                                                                                   : fetch_http(job);
    if (read && !job.named && !parse_source_map(job)) {
        job.error = job.url + " is neither a source map nor a source that a loaded source map names";
        job.text.clear();
    }
    g_task_return_boolean(task, job.error.empty());
}

struct LoadReply {
    HostView* host_view;
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::unique_ptr<LoadJob> job;
};

void on_load_done(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<LoadReply> done(static_cast<LoadReply*>(data));
    LoadJob& job = *done->job;
    if (g_task_propagate_boolean(G_TASK(result), nullptr)) {
        for (auto& key : job.sources) done->host_view->named_sources.insert(std::move(key));
        for (auto& ending : job.endings) done->host_view->named_endings.insert(std::move(ending));
        if (job.inline_map) job.text.clear();  // the page has it already
        if (!g_utf8_validate(job.text.data(), static_cast<gssize>(job.text.size()), nullptr)) {
            char* valid = g_utf8_make_valid(job.text.data(), static_cast<gssize>(job.text.size()));
            job.text = valid;
            g_free(valid);
        }
        GBytes* bytes = g_bytes_new(job.text.data(), job.text.size());
        JSCValue* value = jsc_value_new_string_from_bytes(done->context, bytes);
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(done->reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(done->reply, job.error.c_str());
    }
    webkit_script_message_reply_unref(done->reply);
    g_object_unref(done->context);
}

bool named(const HostView& host_view, const std::string& key) {
    if (host_view.named_sources.contains(key)) return true;
    if (!is_file_key(key)) return false;
    for (const auto& ending : host_view.named_endings)
        if (key.ends_with(ending)) return true;
    return false;
}

void start_load(HostView* host_view, const char* url, bool inline_map, JSCContext* context,
                WebKitScriptMessageReply* reply) {
    auto job = std::make_unique<LoadJob>();
    job->url = url;
    job->inline_map = inline_map;
    if (!inline_map) {
        job->key = resource_key(url);
        if (job->key.empty()) {
            webkit_script_message_reply_return_error_message(reply, "only local files and http(s) URLs are loaded");
            return;
        }
        job->named = named(*host_view, job->key);
    }
    LoadJob* raw = job.get();
    auto* pending = new LoadReply{host_view, webkit_script_message_reply_ref(reply),
                                  JSC_CONTEXT(g_object_ref(context)), std::move(job)};
    GTask* task = g_task_new(nullptr, nullptr, on_load_done, pending);
    g_task_set_task_data(task, raw, nullptr);
    g_task_run_in_thread(task, run_load);
    g_object_unref(task);
}

// --- Finding the target again --------------------------------------------------

void attempt_discovery(HostView* host_view);

gboolean on_retry(gpointer data) {
    auto* host_view = static_cast<HostView*>(data);
    host_view->retry = 0;
    attempt_discovery(host_view);
    return G_SOURCE_REMOVE;
}

void run_discovery(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* host = static_cast<const VarnelHost*>(data);
    g_task_return_pointer(task, host->rediscover(), std::free);
}

void on_discovery_done(GObject*, GAsyncResult* result, gpointer data) {
    auto* host_view = static_cast<HostView*>(data);
    host_view->in_flight = false;
    char* url = static_cast<char*>(g_task_propagate_pointer(G_TASK(result), nullptr));
    if (!host_view->searching || host_view->view == nullptr) {
        std::free(url);
        return;
    }
    if (url == nullptr) {
        const bool early = g_get_monotonic_time() - host_view->search_began < QUICK_SEARCH_US;
        const guint pause = early ? QUICK_RETRY_PAUSE_MS : RETRY_PAUSE_MS;
        host_view->retry = g_timeout_add(pause, on_retry, host_view);
        return;
    }
    host_view->searching = false;
    webkit_web_view_load_uri(host_view->view, url);
    std::free(url);
}

void attempt_discovery(HostView* host_view) {
    if (host_view->in_flight) return;
    host_view->in_flight = true;
    GTask* task = g_task_new(nullptr, nullptr, on_discovery_done, host_view);
    g_task_set_task_data(task, const_cast<VarnelHost*>(host_view->host), nullptr);
    g_task_run_in_thread(task, run_discovery);
    g_object_unref(task);
}

// Starts looking, or looks again at once when already looking.
void find_target(HostView* host_view) {
    if (!host_view->searching) host_view->search_began = g_get_monotonic_time();
    host_view->searching = true;
    if (host_view->retry != 0) {
        g_source_remove(host_view->retry);
        host_view->retry = 0;
    }
    attempt_discovery(host_view);
}

// Whether the page at `page` was opened for the target `socket` connects to:
// its URL carries the target's address (the front-end's ws= parameter, or
// the {ws} of the user's template), scheme aside.
bool names_target(const char* page, const std::string& socket) {
    std::string target = socket;
    for (const char* scheme : {"ws://", "wss://"})
        if (target.starts_with(scheme)) target.erase(0, std::strlen(scheme));
    if (target.empty()) return false;
    char* decoded = g_uri_unescape_string(page, nullptr);
    const bool found = std::strstr(decoded != nullptr ? decoded : page, target.c_str()) != nullptr;
    g_free(decoded);
    return found;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto* host_view = static_cast<HostView*>(data);
    if (!jsc_value_is_object(message)) {
        webkit_script_message_reply_return_error_message(reply, "unknown request");
        return TRUE;
    }
    const std::string kind = string_property(message, "kind");
    if (kind == "load" || kind == "inline-map") {
        const std::string url = string_property(message, "url");
        start_load(host_view, url.c_str(), kind == "inline-map", jsc_value_get_context(message), reply);
        return TRUE;
    }
    if (kind == "disconnected") {
        // A page that is no longer the one shown does not speak for it, and
        // only the connection to the target the page was opened for counts.
        const char* shown = host_view->view != nullptr ? webkit_web_view_get_uri(host_view->view) : nullptr;
        if (shown != nullptr && string_property(message, "page") == shown &&
            names_target(shown, string_property(message, "socket")))
            find_target(host_view);
        JSCValue* none = jsc_value_new_undefined(jsc_value_get_context(message));
        webkit_script_message_reply_return_value(reply, none);
        g_object_unref(none);
        return TRUE;
    }
    webkit_script_message_reply_return_error_message(reply, "unknown request");
    return TRUE;
}

// A reload of the page (the front-end's "Reconnect DevTools", a key press)
// would open the old target's address again, which is gone once the target
// restarted: look for the current target instead and open that.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_RELOAD) return FALSE;
    webkit_policy_decision_ignore(decision);
    find_target(static_cast<HostView*>(data));
    return TRUE;
}

// --- Downloads -----------------------------------------------------------------

void on_download_failed(WebKitDownload* download, GError*, gpointer) {
    // The name was reserved with an empty file; give it back.
    const char* path = webkit_download_get_destination(download);
    if (path == nullptr) return;
    struct stat st {};
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(path);
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
    auto* host = static_cast<const VarnelHost*>(data);
    char* path = host->download_path(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir(),
                                     suggested != nullptr ? suggested : "");
    // The file at `path` is the reservation this download writes over.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, path);
    std::free(path);
    return TRUE;
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

// --- Shutting down ---------------------------------------------------------------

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

HostView* prepare_host_content(const VarnelHost* host, WebKitUserContentManager* content) {
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, HANDLER, nullptr))
        return nullptr;
    auto& host_view = views().emplace_back(std::make_unique<HostView>());
    host_view->host = host;
    g_signal_connect(content, "script-message-with-reply-received::varnelHost", G_CALLBACK(on_message),
                     host_view.get());
    WebKitUserScript* script = webkit_user_script_new(HOST_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    return host_view.get();
}

void attach_host(HostView* host_view, WebKitWebView* view) {
    host_view->view = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&host_view->view));
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), host_view);
}

void watch_downloads(const VarnelHost* host, WebKitNetworkSession* session) {
    g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), const_cast<VarnelHost*>(host));
}

void shut_down_host() {
    for (auto& host_view : views())
        if (host_view->view != nullptr) webkit_web_view_terminate_web_process(host_view->view);
    remove_run_folders();
}

}  // namespace varnel_gtk
