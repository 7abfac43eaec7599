// Finding the target again: when the page's connection to its own target
// closes (the target went away), or the page reloads itself ("Reconnect
// DevTools"), discovery runs on the same address on a worker thread until a
// target answers (no deadline), and the one who asked is told what to open.
#pragma once

#include <glib.h>

#include <functional>
#include <string>

#include "window_backend.h"

namespace varnel_gtk {

class TargetSearch {
public:
    // `found` gets the front-end URL of the target that answered and whether
    // its page may have local files read; it is called on the main thread.
    using Found = std::function<void(const std::string& url, bool local_files)>;

    // `host` outlives the search.
    TargetSearch(const VarnelHost* host, Found found) : host_(host), found_(std::move(found)) {}
    TargetSearch(const TargetSearch&) = delete;
    TargetSearch& operator=(const TargetSearch&) = delete;
    ~TargetSearch();

    // Starts looking, or looks again at once when already looking.
    void find();
    // Stops looking; an answer already on its way is dropped.
    void stop();

private:
    struct Attempt;
    void attempt();
    void on_answer(char* url, bool local_files);

    const VarnelHost* host_;
    Found found_;
    bool searching_ = false;
    Attempt* in_flight_ = nullptr;  // the worker's, once it is done
    guint retry_ = 0;
    gint64 began_ = 0;  // monotonic
};

}  // namespace varnel_gtk
