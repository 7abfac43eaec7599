// Finding the target again (see window_gtk_reconnect.h).
#include "window_gtk_reconnect.h"

#include <gio/gio.h>

#include <cstdlib>

namespace varnel_gtk {

namespace {

// One discovery attempt costs about a millisecond of CPU. A target that
// restarts (a watch tool) is back within seconds, so the first ten seconds
// are searched closely; after that a target is looked for once a second.
constexpr guint QUICK_RETRY_PAUSE_MS = 200;
// Microseconds, to match g_get_monotonic_time, while the two pauses are milliseconds for
// g_timeout_add.
constexpr gint64 QUICK_SEARCH_US = 10'000'000;
constexpr guint RETRY_PAUSE_MS = 1000;

}  // namespace

// One attempt on a worker thread. The search it came from may be gone by the
// time it ends (`search` is then null), so it carries its own results.
struct TargetSearch::Attempt {
    TargetSearch* search;
    const VarnelHost* host;
    char* url = nullptr;
    int local_files = 0;
};

TargetSearch::~TargetSearch() {
    stop();
}

void TargetSearch::find() {
    if (!searching_) began_ = g_get_monotonic_time();
    searching_ = true;
    if (retry_ != 0) {
        g_source_remove(retry_);
        retry_ = 0;
    }
    attempt();
}

void TargetSearch::stop() {
    searching_ = false;
    if (retry_ != 0) {
        g_source_remove(retry_);
        retry_ = 0;
    }
    if (in_flight_ != nullptr) in_flight_->search = nullptr;
    in_flight_ = nullptr;
}

void TargetSearch::attempt() {
    if (in_flight_ != nullptr) return;
    in_flight_ = new Attempt{this, host_};
    GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer data) {
        auto* done = static_cast<Attempt*>(data);
        g_task_propagate_boolean(G_TASK(result), nullptr);
        if (done->search != nullptr) {
            done->search->in_flight_ = nullptr;
            done->search->on_answer(done->url, done->local_files != 0);
        } else {
            std::free(done->url);
        }
        delete done;
    }, in_flight_);
    g_task_set_task_data(task, in_flight_, nullptr);
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
        auto* work = static_cast<Attempt*>(data);
        work->url = work->host->rediscover(&work->local_files);
        g_task_return_boolean(running, TRUE);
    });
    g_object_unref(task);
}

void TargetSearch::on_answer(char* url, bool local_files) {
    if (!searching_) {
        std::free(url);
        return;
    }
    if (url == nullptr) {
        const bool early = g_get_monotonic_time() - began_ < QUICK_SEARCH_US;
        retry_ = g_timeout_add(early ? QUICK_RETRY_PAUSE_MS : RETRY_PAUSE_MS, [](gpointer data) {
            auto* search = static_cast<TargetSearch*>(data);
            search->retry_ = 0;
            search->attempt();
            return G_SOURCE_REMOVE;
        }, this);
        return;
    }
    searching_ = false;
    const std::string found(url);
    std::free(url);
    found_(found, local_files);
}

}  // namespace varnel_gtk
