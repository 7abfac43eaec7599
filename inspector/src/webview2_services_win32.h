// The host services of the Windows web view, as the GTK back-end gives them
// (window_gtk_host.h): source maps and the sources they name, read from disk
// or fetched over http(s) (webview2_loads_win32.h); finding the target
// again when the connection drops; the clipboard, links, zoom and the
// window's title (webview2_services_win32.cpp).
//
// Who is answered: the page reaches the services through WebView2's
// WebMessageReceived, raised for the top-level document only (no frame
// handler is registered). A message is answered only while that document
// shows the front-end's origin (the event's source URI) and only when it
// carries the token that only the viewer's own document script holds. The
// top-level document never leaves the front-end's origin: other
// navigations are cancelled as they start.
//
// Threads: everything here runs on the UI thread, but for the work handed
// to the thread pool (discovery, reading a load). Its results come back
// through the host's inbox, which the workers share: each posts a closure
// there and wakes the host window with a message that carries nothing.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chained_error.h"
#include "host_rules.h"
#include "host_services.h"
#include "webview2_workers_win32.h"
#include "webview2_com_win32.h"
#include "webview2_win32.h"

namespace varnel {

class WebViewLoads;  // the front-end's loads (webview2_loads_win32.h)

// One web view's host. Made before the web view navigates; shared by the
// handlers registered on the web view, so that it lives as long as the web
// view keeps them.
class WindowHost : public std::enable_shared_from_this<WindowHost> {
public:
    using Clock = std::chrono::steady_clock;
    // The host window's timers.
    static constexpr UINT_PTR RETRY_TIMER = 1;
    static constexpr UINT_PTR LOADS_TIMER = 2;  // runs only while loads run or wait to be read

    // `host` is the web view's host window, `top` the inspector window;
    // the web view and controller are not owned and outlive every call.
    // The front-end is opened at `front_end_url` (a navigation URL), and
    // its origin is the one answered.
    WindowHost(HWND host, HWND top, webview2::ICoreWebView2* web_view, webview2::ICoreWebView2Controller* controller,
               std::string token, std::string front_end_url);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // The script that gives the front-end its side of the channel.
    std::wstring document_script() const;
    // The handlers for messages and top-level navigations.
    Status register_handlers();
    // Opens the front-end, first at the URL it was made with, then at a
    // target found again (a navigation URL of the same front-end).
    // Its document may have local files read once it is shown, when
    // `local_files` says so.
    HRESULT open_front_end() { return open_front_end(front_end_url_, opening_local_files_); }
    HRESULT open_front_end(const std::string& url, bool local_files);
    // Reloads the page, as the host's own navigation.
    HRESULT reload();

    // The host window's messages and timers; true when handled.
    bool on_window_message(UINT message, WPARAM wparam);

    void reply_value(const std::string& id, const std::string& json_value);
    void reply_error(const std::string& id, const std::string& message);

private:
    struct Message;
    void on_message(webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
    void on_navigation_starting(webview2::ICoreWebView2NavigationStartingEventArgs* args);
    void dispatch(const Message& message);
    void zoom(const std::string& id, const std::string& change);
    void on_socket_opened(const std::string& page, const std::string& socket);
    std::string shown() const;

    // Finding the target again.
    void find_target();
    void attempt_discovery();
    void on_discovery_done(std::optional<FoundTarget> found);

    HWND host_;
    HWND top_;
    webview2::ICoreWebView2* web_view_;
    webview2::ICoreWebView2Controller* controller_;
    std::shared_ptr<UiInbox> inbox_;
    std::string token_;
    std::string front_end_url_;
    std::string front_end_;  // page_identity() of the URL opened as the front-end
    std::string base_title_;
    bool own_navigation_ = false;
    // The document shown may have local files read (the inspector and its
    // target are on this machine); the value for the URL last opened takes
    // over when its document arrives.
    bool local_files_ = false;
    bool opening_local_files_ = false;

    bool searching_ = false;
    bool search_in_flight_ = false;
    Clock::time_point search_began_;

    std::shared_ptr<WebViewLoads> loads_;  // those of the document shown
};


}  // namespace varnel
