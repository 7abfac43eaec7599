// What the window's host services need to know of this run, set once
// before the loop runs: how to find the target again when the connection
// drops, and whether local files may be read for source maps (only for an
// inspector on this machine). The GTK back-end offers these services; the
// Win32 one offers none yet and never reads them.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace varnel {

// One attempt at discovery on the program's address, giving the front-end
// URL for the target that answered, or nothing. Called on a worker thread
// while the window is open, and may block for seconds.
using TargetRediscovery = std::function<std::optional<std::string>()>;

struct HostServices {
    TargetRediscovery rediscover;  // may be empty
    bool local_files = false;
};

void set_host_services(HostServices services);
// Null until set.
const HostServices* host_services();

}  // namespace varnel
