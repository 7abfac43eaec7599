// What the window's host services need to know of this run, set once
// before the loop runs: how to find the target again when the connection
// drops, whether local files may be read for source maps (only for an
// inspector on this machine), and what the target runs, for the title.
// Both back-ends read them: the GTK one through its module's host table,
// the Win32 one directly (webview2_services_win32.h).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace varnel {

// One attempt at discovery on the program's address, giving the front-end
// URL for the target that answered, or nothing. Called on a worker thread
// while the window is open, and may block for seconds.
using TargetRediscovery = std::function<std::optional<std::string>()>;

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
    bool local_files = false;
    std::shared_ptr<TargetName> target_name;  // may be null
};

void set_host_services(HostServices services);
// Null until set.
const HostServices* host_services();

}  // namespace varnel
