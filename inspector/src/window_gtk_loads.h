// Source maps and the sources they name, read for the front-end on
// WebKitGTK. The queue (load_queue.h) decides what runs, waits, times out
// and is handed over; here files are read, data: URLs decoded and http(s)
// fetched with libsoup (no cookies, redirects checked by host_rules) on
// GLib's worker threads, and the page is answered through the replies it
// sent. Who may ask is the host's to check before it calls in
// (window_gtk_host.h).
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "load_queue.h"

namespace varnel_gtk {

// 128 random bits as hex, or nothing, with `failure` saying why.
using TokenSource = std::function<std::optional<std::string>(std::string* failure)>;

// One web view's loads. Lives as long as the process: a worker's result
// comes back to it whenever the worker ends.
class Loads final : private varnel::LoadIo {
public:
    explicit Loads(TokenSource tokens);
    Loads(const Loads&) = delete;
    Loads& operator=(const Loads&) = delete;

    // Loads `url` and answers `reply` with the id of its text, or with an
    // error saying why not. `local_files`: whether files of this machine
    // may be read, as it stands when the load is asked for.
    void ask(const std::string& url, bool local_files, JSCContext* context, WebKitScriptMessageReply* reply);
    // Answers `reply` with the next part of answer `id`, or null once it
    // has all been read.
    void read(const std::string& id, JSCContext* context, WebKitScriptMessageReply* reply);
    // Ends every load of the document shown until now: running ones are
    // cancelled and their slots given back, waiting ones refused, unread
    // answers dropped. For a new document, and when the view goes.
    void leave_document();

private:
    bool start(const varnel::LoadJob& job) override;
    void stop(varnel::LoadId id) override;
    std::optional<std::string> answer_id(std::string& failure) override;
    void finished(varnel::LoadId id, varnel::LoadResult result);
    void rearm();  // the queue's next wake, as one timeout
    static void on_done(GObject*, GAsyncResult* result, gpointer data);
    static gboolean on_wake(gpointer data);

    TokenSource tokens_;
    varnel::LoadQueue queue_;
    std::map<varnel::LoadId, GCancellable*> running_;  // a reference of ours each
    guint wake_ = 0;
};

}  // namespace varnel_gtk
