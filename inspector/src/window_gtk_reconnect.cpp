// Finding the target again (see window_gtk_reconnect.h).
#include "window_gtk_reconnect.h"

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

void attempt_discovery(HostView& host_view);

gboolean on_retry(gpointer data) {
    auto& host_view = *static_cast<HostView*>(data);
    // Returning G_SOURCE_REMOVE destroys this source, so its id is cleared first; otherwise
    // find_target would pass a dead id to g_source_remove.
    host_view.search.retry = 0;
    attempt_discovery(host_view);
    return G_SOURCE_REMOVE;
}

// Runs on a GTask worker thread, so it touches only the host table, not the HostView. The string
// is malloc'd, hence std::free as its destructor if nobody collects it.
void run_discovery(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* host = static_cast<const VarnelHost*>(data);
    g_task_return_pointer(task, host->rediscover(), std::free);
}

void on_discovery_done(GObject*, GAsyncResult* result, gpointer data) {
    auto& host_view = *static_cast<HostView*>(data);
    TargetSearch& search = host_view.search;
    search.in_flight = false;
    char* url = static_cast<char*>(g_task_propagate_pointer(G_TASK(result), nullptr));
    // The search may have ended or the view gone while the worker ran; the URL is still owned here
    // and must be freed.
    if (!search.searching || host_view.view == nullptr) {
        std::free(url);
        return;
    }
    if (url == nullptr) {
        // A miss 4 s into the search retries after 200 ms, one at 12 s after 1000 ms.
        const bool early = g_get_monotonic_time() - search.began < QUICK_SEARCH_US;
        search.retry = g_timeout_add(early ? QUICK_RETRY_PAUSE_MS : RETRY_PAUSE_MS, on_retry, &host_view);
        return;
    }
    search.searching = false;
    open_front_end(host_view, url);
    std::free(url);
}

void attempt_discovery(HostView& host_view) {
    // One attempt at a time: a caller arriving meanwhile relies on on_discovery_done to open the
    // result or schedule the next try.
    if (host_view.search.in_flight) return;
    host_view.search.in_flight = true;
    GTask* task = g_task_new(nullptr, nullptr, on_discovery_done, &host_view);
    g_task_set_task_data(task, const_cast<VarnelHost*>(host_view.host), nullptr);
    g_task_run_in_thread(task, run_discovery);
    g_object_unref(task);
}

}  // namespace

void find_target(HostView& host_view) {
    TargetSearch& search = host_view.search;
    // Set only when a search begins, so repeated calls during one do not prolong its quick phase.
    if (!search.searching) search.began = g_get_monotonic_time();
    search.searching = true;
    if (search.retry != 0) {
        g_source_remove(search.retry);
        search.retry = 0;
    }
    attempt_discovery(host_view);
}

void on_socket_closed(HostView& host_view, const std::string& page, const std::string& socket) {
    const char* shown = host_view.view != nullptr ? webkit_web_view_get_uri(host_view.view) : nullptr;
    if (shown != nullptr && page == shown && varnel::names_target(shown, socket)) find_target(host_view);
}

}  // namespace varnel_gtk
