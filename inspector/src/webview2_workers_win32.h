// Work off the Windows UI thread, for the host's services and its loads
// alike: the system's thread pool runs it, and its results come back to the
// UI thread through an inbox that wakes the host window with a message that
// carries nothing. And the random ids both hand to the page.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// Results of work done off the UI thread, run on it in the order posted.
class UiInbox {
public:
    explicit UiInbox(HWND window) : window_(window) {}
    // Any thread. `work` runs on the UI thread unless the window is gone.
    void post(std::function<void()> work);
    // UI thread, when the window gets WAKE_MESSAGE.
    void run_posted();
    static constexpr UINT WAKE_MESSAGE = WM_APP + 17;

private:
    HWND window_;
    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
};

// Runs `work` on the system's thread pool; false when it was not taken.
bool run_in_worker(std::function<void()> work);

// 128 random bits as hex, or nothing when the system has none to give.
std::optional<std::string> random_hex_token();

}  // namespace varnel
