// Loads for the front-end on WebKitGTK (see window_gtk_loads.h).
#include "window_gtk_loads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace varnel_gtk {

namespace {

constexpr guint HTTP_TIMEOUT_S = 30;  // for each read
// Counts redirects, not requests: fetch_http may send six GETs, and only a redirect answered to
// the sixth fails the load.
constexpr int MAX_REDIRECTS = 5;

using varnel::MAX_RESOURCE_BYTES;
using varnel::ResourceKind;

// Steady time, so that setting the system clock cannot move a deadline the queue has worked out.
varnel::LoadTime now() { return std::chrono::steady_clock::now(); }

// One load on a worker thread: its inputs, and what it read.
struct Work {
    // The worker's own copy, so that it never reads the queue's state from its thread.
    varnel::LoadJob job;
    // Cancelled at the deadline or when the document that asked goes; the
    // worker's every wait (connect, headers, body) is cut short by it.
    GCancellable* cancellable = g_cancellable_new();
    // Written by the worker alone until the task returns, then moved out by on_done. That handover
    // is why no lock is needed.
    varnel::LoadResult result;
    Loads* owner = nullptr;  // that started it

    Work() = default;
    // A copy would give up the one cancellable reference twice.
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    ~Work() { g_object_unref(cancellable); }
    bool cancelled() const { return g_cancellable_is_cancelled(cancellable); }
};

// Rounds down to whole MiB: 3145728 bytes give "3 MiB", and so does anything short of 4194304.
std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

bool read_file(Work& work) {
    const std::string& path = work.job.plan.key;
    std::string& error = work.result.error;
    std::string& text = work.result.text;
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // The checks are made on the open descriptor, not the path, so they hold for the very file
    // that is read even if the path is replaced meanwhile.
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok)
        error = "cannot read " + path + ": " + std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        error = path + " is not a regular file", ok = false;
    else if (static_cast<std::size_t>(st.st_size) > MAX_RESOURCE_BYTES)
        error = path + " is larger than " + megabytes(MAX_RESOURCE_BYTES), ok = false;
    // Only a hint: the file may grow or shrink after fstat, so the loop reads to the end of file
    // and checks the limit again for each chunk.
    if (ok) text.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    // A plain read() does not heed the cancellable, so it is looked at between chunks, at most 64
    // KiB apart.
    while (ok && !work.cancelled()) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            ok = false;
        } else if (text.size() + static_cast<std::size_t>(n) > MAX_RESOURCE_BYTES) {
            error = path + " grew beyond " + megabytes(MAX_RESOURCE_BYTES);
            ok = false;
        } else {
            text.append(chunk, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    // A cancelled read leaves part of the text with no error set; it must not pass for the whole
    // file.
    return ok && !work.cancelled();
}

bool read_body(GInputStream* body, Work& work) {
    char chunk[65536];
    GError* error = nullptr;
    gssize n = 0;
    std::string& text = work.result.text;
    // Cancelling makes the read return -1 with an error set, so the loop needs no check of its
    // own. Zero is the end of the body.
    while ((n = g_input_stream_read(body, chunk, sizeof chunk, work.cancellable, &error)) > 0) {
        // Tested before appending, so the text never exceeds the limit, whatever length the server
        // announced.
        if (text.size() + static_cast<std::size_t>(n) > MAX_RESOURCE_BYTES) {
            work.result.error = "larger than " + megabytes(MAX_RESOURCE_BYTES);
            return false;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    if (n < 0) {
        work.result.error = error != nullptr ? error->message : "read failed";
        g_clear_error(&error);
        return false;
    }
    return true;
}

// One GET; a redirect's destination comes back in `next`.
bool fetch_once(SoupSession* session, const std::string& url, Work& work, std::string& next) {
    SoupMessage* message = soup_message_new("GET", url.c_str());
    std::string& failure = work.result.error;
    if (message == nullptr) {
        failure = "invalid URL";
        return false;
    }
    // Left to itself libsoup would follow redirects, bypassing both redirect_target and the hop
    // count in fetch_http.
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    GError* error = nullptr;
    GInputStream* body = soup_session_send(session, message, work.cancellable, &error);
    const guint status = soup_message_get_status(message);
    bool ok = false;
    // Tested before the status, which says nothing useful when no response came, as after a
    // refused connection or a cancellation.
    if (body == nullptr) {
        failure = error != nullptr ? error->message : "request failed";
    } else if (SOUP_STATUS_IS_REDIRECTION(status)) {
        // The string belongs to the message's headers, so it is used up before the message is
        // released below.
        const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
        auto target = location != nullptr ? varnel::redirect_target(url, location) : std::nullopt;
        if (target)
            next = *target, ok = true;
        else
            failure = "HTTP " + std::to_string(status) + " redirects to a URL that is not http(s)";
    } else if (status < 200 || status > 299) {
        failure = "HTTP " + std::to_string(status);
    } else {
        ok = read_body(body, work);
    }
    g_clear_error(&error);
    if (body != nullptr) g_object_unref(body);
    g_object_unref(message);
    return ok;
}

bool fetch_http(Work& work) {
    // A session of its own on this thread: no cookies, no credentials.
    SoupSession* session =
        soup_session_new_with_options("timeout", HTTP_TIMEOUT_S, "idle-timeout", HTTP_TIMEOUT_S, nullptr);
    std::string url = work.job.url;
    bool ok = false;
    for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
        std::string next;
        if (!fetch_once(session, url, work, next)) break;
        // Success without a destination means the body has been read. With two redirects, hops 0
        // and 1 fill `next` and hop 2 ends here.
        if (next.empty()) {
            // The key of the URL that finally answered, which after a redirect differs from the
            // one planned; run_load compares the two.
            work.result.final_key = varnel::resource_key(url).key;
            ok = true;
            break;
        }
        url = std::move(next);
        work.result.text.clear();
        if (hop == MAX_REDIRECTS) work.result.error = "more than " + std::to_string(MAX_REDIRECTS) + " redirects";
    }
    g_object_unref(session);
    return ok;
}

// Invalid UTF-8 (a file in another encoding) becomes U+FFFD, as the page
// would show it.
void make_valid_utf8(std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return;
    char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    // Copying up to the terminator loses nothing: validation with a length also rejects NUL bytes,
    // so those have been replaced too.
    text = valid;
    g_free(valid);
}

// Runs on a worker thread and touches nothing but the Work; the Loads and its queue belong to the
// main loop.
void run_load(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto& work = *static_cast<Work*>(data);
    const varnel::LoadPlan& plan = work.job.plan;
    varnel::LoadResult& result = work.result;
    // Holds for files and data: URLs; only fetch_http puts another key in its place.
    result.final_key = plan.key;
    if (plan.kind == ResourceKind::Data) {
        // The URL was sized and found well-formed when it was asked for.
        result.text = varnel::decode_data_url(work.job.url).value_or("");
        result.read = true;
    } else {
        result.read = plan.kind == ResourceKind::File ? read_file(work) : fetch_http(work);
    }
    // A named source, read where it was named, need not be a map.
    const bool named_here = plan.named && result.final_key == plan.key;
    if (result.read && !named_here)
        result.names = varnel::source_map_names(result.text, work.job.url, work.job.local_files);
    if (result.read) make_valid_utf8(result.text);
    // Hands the Work to on_done, which may free it at once, so nothing here may use it afterwards.
    // The outcome travels in result.read; on_done does not look at this boolean.
    g_task_return_boolean(task, result.read);
}

// One request of the page, answered once.
class PageReply final : public varnel::LoadReply {
public:
    // Takes references of its own, because the answer may come long after the message handler has
    // returned.
    PageReply(JSCContext* context, WebKitScriptMessageReply* reply)
        : context_(JSC_CONTEXT(g_object_ref(context))), reply_(webkit_script_message_reply_ref(reply)) {}
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;
    ~PageReply() override {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    void fail(const std::string& message) override {
        webkit_script_message_reply_return_error_message(reply_, message.c_str());
    }
    void text(std::string_view text) override {
        // Wraps the text without copying it and carries its length, since a string_view need not
        // end in NUL. The text must stay alive until the value is made.
        GBytes* bytes = g_bytes_new_static(text.data(), text.size());
        answer(jsc_value_new_string_from_bytes(context_, bytes));
        g_bytes_unref(bytes);
    }
    // Null rather than an empty string, so the page can tell the end from a part.
    void end() override { answer(jsc_value_new_null(context_)); }

private:
    // Takes over the caller's reference to `value`.
    void answer(JSCValue* value) {
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }
    JSCContext* context_;
    WebKitScriptMessageReply* reply_;
};

}  // namespace

Loads::Loads(TokenSource tokens) : tokens_(std::move(tokens)), queue_(*this) {}

void Loads::ask(const std::string& url, bool local_files, JSCContext* context, WebKitScriptMessageReply* reply) {
    queue_.ask(url, queue_.plan(url, local_files), local_files, std::make_unique<PageReply>(context, reply), now());
    rearm();
}

void Loads::read(const std::string& id, JSCContext* context, WebKitScriptMessageReply* reply) {
    queue_.read(id, std::make_unique<PageReply>(context, reply), now());
    rearm();
}

void Loads::leave_document() {
    queue_.leave_document();
    rearm();
}

bool Loads::start(const varnel::LoadJob& job) {
    auto* work = new Work;
    work->job = job;
    work->owner = this;
    // A second reference, independent of the Work's, so that stop can cancel without reaching into
    // the Work.
    running_.emplace(job.id, G_CANCELLABLE(g_object_ref(work->cancellable)));
    // No cancellable for the task itself: on_done always runs, and frees
    // the work.
    GTask* task = g_task_new(nullptr, nullptr, on_done, work);
    // No destroy function: the Work is also the callback's data, and on_done frees it once.
    g_task_set_task_data(task, work, nullptr);
    g_task_run_in_thread(task, run_load);
    g_object_unref(task);
    return true;
}

// Does not wait for the worker. With the entry gone, the result that arrives later is dropped by
// finished; an unknown id does nothing.
void Loads::stop(varnel::LoadId id) {
    const auto found = running_.find(id);
    if (found == running_.end()) return;
    g_cancellable_cancel(found->second);
    g_object_unref(found->second);
    running_.erase(found);
}

std::optional<std::string> Loads::answer_id(std::string& failure) { return tokens_(&failure); }

void Loads::on_done(GObject*, GAsyncResult*, gpointer data) {
    // Owned from here on, so the Work is freed even when its load was stopped.
    std::unique_ptr<Work> work(static_cast<Work*>(data));
    work->owner->finished(work->job.id, std::move(work->result));
}

void Loads::finished(varnel::LoadId id, varnel::LoadResult result) {
    const auto found = running_.find(id);
    if (found == running_.end()) return;  // stopped: its page has had its answer
    g_object_unref(found->second);
    // Erased before the queue is told, so running_ no longer lists this load if the queue calls
    // back into start or stop.
    running_.erase(found);
    queue_.finished(id, std::move(result), now());
    rearm();
}

// Called after everything that may change the queue's next wake; replaces the old timeout, so at
// most one is pending.
void Loads::rearm() {
    if (wake_ != 0) g_source_remove(std::exchange(wake_, 0));
    const auto wake = queue_.next_wake();
    if (!wake) return;
    // Rounded up: with 0.4 ms left, 0 would wake before the time and spin, while 1 wakes just
    // after it. A time already past is negative and becomes 0 below.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now()).count();
    wake_ = g_timeout_add(static_cast<guint>(std::max<long long>(left, 0)), on_wake, this);
}

gboolean Loads::on_wake(gpointer data) {
    auto& loads = *static_cast<Loads*>(data);
    // This source ends on return, so its id is forgotten first; otherwise rearm would remove the
    // source now running.
    loads.wake_ = 0;
    loads.queue_.tick(now());
    loads.rearm();
    return G_SOURCE_REMOVE;
}

}  // namespace varnel_gtk
