// What the window's host services need to know of this run, set once
// before the loop runs: how to find the target again when the connection
// drops, whether local files may be read for source maps (only for an
// inspector and a target on this machine, judged again for each target
// found), and what the target runs, for the title.
// Both back-ends read them: the GTK one through its module's host table,
// the Win32 one directly (webview2_services_win32.h).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace varnel {

// A target found again: the front-end URL to open for it, and whether the
// page connected to it may have local files read (the inspector and the
// target's WebSocket both on this machine).
struct FoundTarget {
    std::string front_end_url;
    bool local_files = false;
};

// One attempt at discovery on the program's address, giving the target that
// answered, or nothing. Called on a worker thread while the window is open,
// and may block for seconds.
using TargetRediscovery = std::function<std::optional<FoundTarget>()>;

// What the inspected target runs (its /json "url"), as last discovered: at
// start, then by each rediscovery that found a target. Read from any thread.
class TargetName {
public:
    void set(std::string url) {
        std::lock_guard lock(mutex_);
        url_ = std::move(url);
    }
    std::string get() const {
        std::lock_guard lock(mutex_);
        return url_;
    }

private:
    mutable std::mutex mutex_;
    std::string url_;
};

struct HostServices {
    TargetRediscovery rediscover;  // may be empty
    bool local_files = false;  // for the target the window opens first
    std::shared_ptr<TargetName> target_name;  // may be null
};

void set_host_services(HostServices services);
// Null until set.
const HostServices* host_services();

}  // namespace varnel
