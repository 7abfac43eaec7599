// Loads for the front-end (see window_gtk_loads.h).
#include "window_gtk_loads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace varnel_gtk {

// A load holds at most MAX_RESOURCE_BYTES of text and, while a map is
// parsed, its tree; a few at once keep the worst case of many large maps
// asked together to a few hundred MiB.
constexpr int MAX_RUNNING_LOADS = 4;
constexpr guint HTTP_TIMEOUT_S = 30;  // for each read
// For the whole load: connecting, every redirect, the headers and the body.
constexpr guint LOAD_DEADLINE_S = 60;
constexpr int MAX_REDIRECTS = 5;
constexpr guint ANSWER_KEPT_S = 30;  // for the page to read the next part
// Each part becomes a JavaScript string here and again in the page; small
// parts keep those copies small, whatever the text.
constexpr std::size_t PART_BYTES = 4u << 20;

using varnel::MAX_RESOURCE_BYTES;
using varnel::ResourceKind;

struct LoadRequest {
    HostView* host_view = nullptr;
    WebKitScriptMessageReply* reply = nullptr;  // a reference of ours
    JSCContext* context = nullptr;              // a reference of ours
    unsigned document = 0;                      // the HostView::document that asked
    // Cancelled at the deadline or when the document that asked goes; the
    // worker's every wait (connect, headers, body) is cut short by it.
    GCancellable* cancellable = g_cancellable_new();
    guint deadline = 0;  // the source that cancels at the deadline
    std::atomic<bool> timed_out = false;
    // The work, done on a worker thread from these inputs...
    std::string url;
    varnel::LoadPlan plan;
    bool local_files = false;
    // ...into these results.
    std::string error;
    std::string text;
    std::string final_key;  // the key of the URL the text came from
    std::optional<varnel::MapNames> names;  // set when the text is a source map

    ~LoadRequest() {
        if (deadline != 0) g_source_remove(deadline);
        g_object_unref(cancellable);
        if (reply != nullptr) webkit_script_message_reply_unref(reply);
        if (context != nullptr) g_object_unref(context);
    }
};

void LoadRequestDeleter::operator()(LoadRequest* load) const { delete load; }

namespace {

std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

bool read_file(LoadRequest& load) {
    const std::string& path = load.plan.key;
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        load.error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok)
        load.error = "cannot read " + path + ": " + std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        load.error = path + " is not a regular file", ok = false;
    else if (static_cast<std::size_t>(st.st_size) > MAX_RESOURCE_BYTES)
        load.error = path + " is larger than " + megabytes(MAX_RESOURCE_BYTES), ok = false;
    if (ok) load.text.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    while (ok && !g_cancellable_is_cancelled(load.cancellable)) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            load.error = "cannot read " + path + ": " + std::strerror(errno);
            ok = false;
        } else if (load.text.size() + static_cast<std::size_t>(n) > MAX_RESOURCE_BYTES) {
            load.error = path + " grew beyond " + megabytes(MAX_RESOURCE_BYTES);
            ok = false;
        } else {
            load.text.append(chunk, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return ok && !g_cancellable_is_cancelled(load.cancellable);
}

bool read_body(GInputStream* body, LoadRequest& load) {
    char chunk[65536];
    GError* error = nullptr;
    gssize n = 0;
    while ((n = g_input_stream_read(body, chunk, sizeof chunk, load.cancellable, &error)) > 0) {
        if (load.text.size() + static_cast<std::size_t>(n) > MAX_RESOURCE_BYTES) {
            load.error = "larger than " + megabytes(MAX_RESOURCE_BYTES);
            return false;
        }
        load.text.append(chunk, static_cast<std::size_t>(n));
    }
    if (n < 0) {
        load.error = error != nullptr ? error->message : "read failed";
        g_clear_error(&error);
        return false;
    }
    return true;
}

// One GET; a redirect's destination comes back in `next`.
bool fetch_once(SoupSession* session, const std::string& url, LoadRequest& load, std::string& next) {
    SoupMessage* message = soup_message_new("GET", url.c_str());
    if (message == nullptr) {
        load.error = "invalid URL";
        return false;
    }
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    GError* error = nullptr;
    GInputStream* body = soup_session_send(session, message, load.cancellable, &error);
    const guint status = soup_message_get_status(message);
    bool ok = false;
    if (body == nullptr) {
        load.error = error != nullptr ? error->message : "request failed";
    } else if (SOUP_STATUS_IS_REDIRECTION(status)) {
        const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
        auto target = location != nullptr ? varnel::redirect_target(url, location) : std::nullopt;
        if (target)
            next = *target, ok = true;
        else
            load.error = "HTTP " + std::to_string(status) + " redirects to a URL that is not http(s)";
    } else if (status < 200 || status > 299) {
        load.error = "HTTP " + std::to_string(status);
    } else {
        ok = read_body(body, load);
    }
    g_clear_error(&error);
    if (body != nullptr) g_object_unref(body);
    g_object_unref(message);
    return ok;
}

bool fetch_http(LoadRequest& load) {
    // A session of its own on this thread: no cookies, no credentials.
    SoupSession* session =
        soup_session_new_with_options("timeout", HTTP_TIMEOUT_S, "idle-timeout", HTTP_TIMEOUT_S, nullptr);
    std::string url = load.url;
    bool ok = false;
    for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
        std::string next;
        if (!fetch_once(session, url, load, next)) break;
        if (next.empty()) {
            load.final_key = varnel::resource_key(url).key;
            ok = true;
            break;
        }
        url = std::move(next);
        if (hop == MAX_REDIRECTS) load.error = "more than " + std::to_string(MAX_REDIRECTS) + " redirects";
    }
    g_object_unref(session);
    return ok;
}

// The URL was sized and found well-formed when it was asked for.
bool decode_data(LoadRequest& load) {
    load.text = varnel::decode_data_url(load.url).value_or("");
    return true;
}

void run_load(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto& load = *static_cast<LoadRequest*>(data);
    load.final_key = load.plan.key;
    const bool read = load.plan.kind == ResourceKind::Data   ? decode_data(load)
                      : load.plan.kind == ResourceKind::File ? read_file(load)
                                                             : fetch_http(load);
    // A named source, read where it was named, need not be a map.
    const bool named_here = load.plan.named && load.final_key == load.plan.key;
    if (read && !named_here) load.names = varnel::source_map_names(load.text, load.url, load.local_files);
    g_task_return_boolean(task, read);
}

void start_next(HostView& host_view);

void release_slot(HostView& host_view) {
    --host_view.loads_running;
    start_next(host_view);
}

struct ExpiringAnswer {
    HostView* host_view;
    std::string id;
};

// Checked again while the page keeps reading.
gboolean drop_unread_answer(gpointer data) {
    std::unique_ptr<ExpiringAnswer> expiring(static_cast<ExpiringAnswer*>(data));
    HostView& host_view = *expiring->host_view;
    const auto answer = host_view.answers.find(expiring->id);
    if (answer == host_view.answers.end()) return G_SOURCE_REMOVE;
    const gint64 left_us = answer->second.kept_until - g_get_monotonic_time();
    if (left_us > 0) {
        g_timeout_add(static_cast<guint>(left_us / 1000) + 1, drop_unread_answer, expiring.release());
        return G_SOURCE_REMOVE;
    }
    host_view.answers.erase(answer);
    release_slot(host_view);
    return G_SOURCE_REMOVE;
}

// Why a load that read nothing failed, when the worker did not say.
void explain_failure(LoadRequest& load) {
    if (load.timed_out)
        load.error = "no complete answer within " + std::to_string(LOAD_DEADLINE_S) + " s";
    else if (load.error.empty())
        load.error = "the page that asked for it has gone";
}

void on_load_done(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<LoadRequest> load(static_cast<LoadRequest*>(data));
    HostView& host_view = *load->host_view;
    std::erase(host_view.loads, load.get());
    const bool read = g_task_propagate_boolean(G_TASK(result), nullptr);
    if (!read) explain_failure(*load);
    if (load->document != host_view.document) {
        // Asked by a document that has gone: nothing it learnt is kept.
        reply_error(load->reply, "the page that asked for it has gone");
        release_slot(host_view);
        return;
    }
    if (read && !varnel::admits_loaded_text(load->plan, load->final_key, load->names.has_value(), host_view.named)) {
        load->error = load->url + " is neither a source map nor a source that a loaded source map names";
    }
    const auto id = load->error.empty() ? random_token(&load->error) : std::nullopt;
    if (!id) {
        reply_error(load->reply, load->error.c_str());
        release_slot(host_view);
        return;
    }
    if (load->names) host_view.named.learn(std::move(*load->names));
    // The slot stays taken until the page has read the text.
    if (!g_utf8_validate(load->text.data(), static_cast<gssize>(load->text.size()), nullptr)) {
        char* valid = g_utf8_make_valid(load->text.data(), static_cast<gssize>(load->text.size()));
        load->text = valid;
        g_free(valid);
    }
    const gint64 kept_until = g_get_monotonic_time() + ANSWER_KEPT_S * G_USEC_PER_SEC;
    host_view.answers.emplace(*id, LoadAnswer{std::move(load->text), 0, kept_until});
    g_timeout_add_seconds(ANSWER_KEPT_S, drop_unread_answer, new ExpiringAnswer{&host_view, *id});
    JSCValue* value = jsc_value_new_string(load->context, id->c_str());
    webkit_script_message_reply_return_value(load->reply, value);
    g_object_unref(value);
}

gboolean on_deadline(gpointer data) {
    auto& load = *static_cast<LoadRequest*>(data);
    load.deadline = 0;
    load.timed_out = true;
    g_cancellable_cancel(load.cancellable);
    return G_SOURCE_REMOVE;
}

void start_next(HostView& host_view) {
    while (host_view.loads_running < MAX_RUNNING_LOADS && !host_view.loads_waiting.empty()) {
        LoadRequest* load = host_view.loads_waiting.front().release();
        host_view.loads_waiting.pop_front();
        host_view.waiting_bytes -= varnel::waiting_load_cost(load->url);
        ++host_view.loads_running;
        host_view.loads.push_back(load);
        load->deadline = g_timeout_add_seconds(LOAD_DEADLINE_S, on_deadline, load);
        GTask* task = g_task_new(nullptr, nullptr, on_load_done, load);
        g_task_set_task_data(task, load, nullptr);
        g_task_run_in_thread(task, run_load);
        g_object_unref(task);
    }
}

}  // namespace

void read_answer(HostView& host_view, const std::string& id, JSCContext* context, WebKitScriptMessageReply* reply) {
    const auto answer = host_view.answers.find(id);
    if (answer == host_view.answers.end()) {
        reply_error(reply, "no such answer");
        return;
    }
    LoadAnswer& kept = answer->second;
    if (kept.offset == kept.text.size()) {
        host_view.answers.erase(answer);
        release_slot(host_view);
        JSCValue* none = jsc_value_new_null(context);
        webkit_script_message_reply_return_value(reply, none);
        g_object_unref(none);
        return;
    }
    const std::string_view part = varnel::text_part(kept.text, kept.offset, PART_BYTES);
    kept.offset += part.size();
    kept.kept_until = g_get_monotonic_time() + ANSWER_KEPT_S * G_USEC_PER_SEC;
    GBytes* bytes = g_bytes_new_static(part.data(), part.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

void start_load(HostView& host_view, const char* url, JSCContext* context, WebKitScriptMessageReply* reply) {
    varnel::LoadPlan plan = varnel::plan_load(url, host_view.named, host_view.local_files);
    if (plan.kind == ResourceKind::None) {
        reply_error(reply, plan.refusal.c_str());
        return;
    }
    if (!varnel::admits_waiting_load(host_view.waiting_bytes, url)) {
        reply_error(reply, "too many loads are waiting; this one was not kept");
        return;
    }
    WaitingLoad load(new LoadRequest);
    load->host_view = &host_view;
    load->document = host_view.document;
    load->reply = webkit_script_message_reply_ref(reply);
    load->context = JSC_CONTEXT(g_object_ref(context));
    load->url = url;
    load->plan = std::move(plan);
    load->local_files = host_view.local_files;
    host_view.waiting_bytes += varnel::waiting_load_cost(load->url);
    host_view.loads_waiting.push_back(std::move(load));
    start_next(host_view);
}

void cancel_loads(HostView& host_view) {
    ++host_view.document;
    for (LoadRequest* load : host_view.loads) g_cancellable_cancel(load->cancellable);
    for (WaitingLoad& load : host_view.loads_waiting) reply_error(load->reply, "the page that asked for it has gone");
    host_view.loads_waiting.clear();
    host_view.waiting_bytes = 0;
    // Each unread answer holds a slot; its timer finds it gone.
    host_view.loads_running -= static_cast<int>(host_view.answers.size());
    host_view.answers.clear();
}

}  // namespace varnel_gtk
