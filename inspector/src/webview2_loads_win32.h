// Source maps and the sources they name, read for the front-end in the
// Windows web view. The queue (load_queue.h) decides what runs, waits,
// times out and is handed over; here a file is read, a data: URL decoded or
// http(s) fetched through WinHTTP (the system's proxy, no cookies, no
// credentials, redirects checked by host_rules) on the thread pool, and the
// result comes back through the host's inbox. Who may ask is the host's to
// check before it calls in (webview2_services_win32.h).
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "load_queue.h"

namespace varnel {

class UiInbox;
struct LoadWork;  // a load on a worker (webview2_loads_win32.cpp)

// How the page is answered, by the id of its request.
struct PageReplies {
    std::function<void(const std::string& request, const std::string& json_value)> value;
    std::function<void(const std::string& request, const std::string& message)> error;
};

// One web view's loads, on its UI thread.
class WebViewLoads final : public std::enable_shared_from_this<WebViewLoads>, private LoadIo {
public:
    // `window` gets the WM_TIMER `timer` when the queue has something to
    // do; its owner hands that to on_timer. Workers post their results to
    // `inbox`.
    WebViewLoads(HWND window, UINT_PTR timer, std::shared_ptr<UiInbox> inbox, PageReplies replies);
    ~WebViewLoads() override;
    WebViewLoads(const WebViewLoads&) = delete;
    WebViewLoads& operator=(const WebViewLoads&) = delete;

    // `local_files`: whether files of this machine may be read, as it
    // stands when the load is asked for.
    void ask(const std::string& request, const std::string& url, bool local_files);
    void read(const std::string& request, const std::string& answer_id);
    // The document that asked has gone: its loads end, unanswered.
    void leave_document();
    void on_timer();

private:
    bool start(const LoadJob& job) override;
    void stop(LoadId id) override;
    std::optional<std::string> answer_id(std::string& failure) override;
    void finished(LoadId id, LoadResult result);
    void rearm();  // the queue's next wake, as the window's timer

    HWND window_;
    UINT_PTR timer_;
    std::shared_ptr<UiInbox> inbox_;
    PageReplies replies_;
    LoadQueue queue_;
    std::map<LoadId, std::shared_ptr<LoadWork>> running_;
};

}  // namespace varnel
