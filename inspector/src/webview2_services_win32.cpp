// The host's channel, who it answers, the window's navigations, finding the
// target again, and the small services: clipboard, links, zoom and title
// (see webview2_services_win32.h).
#include "webview2_services_win32.h"

#include <shellapi.h>

#include <cstring>
#include <string_view>
#include <utility>

#include "host_services.h"
#include "json.h"
#include "os_win32.h"
#include "page_scripts.h"
#include "webview2_loads_win32.h"
#include "window_win32.h"

namespace varnel {

using namespace webview2;

namespace {

// One discovery attempt costs about a millisecond of CPU. A target that
// restarts (a watch tool) is back within seconds, so the first ten seconds
// are searched closely; after that a target is looked for once a second.
constexpr UINT QUICK_RETRY_PAUSE_MS = 200;
constexpr std::chrono::seconds QUICK_SEARCH{10};
constexpr UINT RETRY_PAUSE_MS = 1000;

using WebMessageReceived =
    Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting =
    Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using ContentLoading = Handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, IUnknown*>;

std::string json_text(std::string text) { return serialize_json(JsonValue{std::move(text)}); }

std::string string_member(const JsonValue& object, std::string_view name) {
    const JsonValue* value = object.member(name);
    return value != nullptr && value->is_string() ? std::get<std::string>(value->data) : std::string();
}

bool same_token(const std::string& given, const std::string& expected) {
    if (given.size() != expected.size()) return false;
    unsigned char differs = 0;
    for (size_t i = 0; i < given.size(); ++i) differs |= given[i] ^ expected[i];
    return differs == 0;
}

// Puts `text` on the clipboard as CF_UNICODETEXT. The text is converted
// whole, so no surrogate pair is ever split; another program holding the
// clipboard for a moment is waited for briefly. CF_UNICODETEXT ends at its
// first NUL for every program that reads it, so the text is cut there
// rather than keep a tail no reader sees (Chromium's copies read the same).
void copy_text(HWND owner, std::string_view text) {
    text = text.substr(0, text.find('\0'));
    const std::wstring wide_text = utf8_to_utf16(text).value_or(std::wstring());
    if (wide_text.empty() && !text.empty()) return;
    bool opened = false;
    for (int attempt = 0; attempt < 5 && !(opened = ::OpenClipboard(owner) != FALSE); ++attempt) ::Sleep(10);
    if (!opened) return;
    const SIZE_T bytes = (wide_text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* target = ::GlobalLock(memory)) {
            std::memcpy(target, wide_text.c_str(), bytes);
            ::GlobalUnlock(memory);
            ::EmptyClipboard();
            if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) ::GlobalFree(memory);
        } else {
            ::GlobalFree(memory);
        }
    }
    ::CloseClipboard();
}

// http(s) links go to the desktop's browser; anything else is ignored. The
// shell may take its time to start a browser: not on the UI thread.
void open_link(const std::string& url) {
    const auto link = browser_link(url);
    if (!link) return;
    run_in_worker([link = wide(*link)] {
        const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        ::ShellExecuteW(nullptr, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        if (SUCCEEDED(com)) ::CoUninitialize();
    });
}

}  // namespace

// --- The host ----------------------------------------------------------------------------------

struct WindowHost::Message {
    std::string request;  // what the reply names
    std::string kind, id, url, text, change, page, socket;
};

WindowHost::WindowHost(HWND host, HWND top, ICoreWebView2* web_view, ICoreWebView2Controller* controller,
                       std::string token, std::string front_end_url)
    : host_(host),
      top_(top),
      web_view_(web_view),
      controller_(controller),
      inbox_(std::make_shared<UiInbox>(host)),
      token_(std::move(token)),
      front_end_url_(std::move(front_end_url)),
      front_end_(page_identity(front_end_url_)),
      loads_(std::make_shared<WebViewLoads>(
          host, LOADS_TIMER, inbox_,
          PageReplies{[this](const std::string& id, const std::string& value) { reply_value(id, value); },
                      [this](const std::string& id, const std::string& message) { reply_error(id, message); }})) {
    const HostServices* services = host_services();
    opening_local_files_ = services != nullptr && services->local_files;
}

WindowHost::~WindowHost() {
    if (::IsWindow(host_)) {
        if (::GetWindowLongPtrW(host_, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
            ::SetWindowLongPtrW(host_, GWLP_USERDATA, 0);
        ::KillTimer(host_, RETRY_TIMER);
    }
}

std::wstring WindowHost::document_script() const {
    return wide(page_script("host_bridge.js") + "({ token: " + json_text(token_) + ", origin: " + json_text(front_end_) +
                " });");
}

Status WindowHost::register_handlers() {
    // Each handler holds the host weakly: the runtime keeps handlers as
    // long as it likes.
    const std::weak_ptr<WindowHost> weak = weak_from_this();
    const auto message = make_handler<WebMessageReceived>(
        [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            if (auto self = weak.lock(); self && args != nullptr) self->on_message(args);
            return S_OK;
        });
    const auto starting = make_handler<NavigationStarting>(
        [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            if (auto self = weak.lock(); self && args != nullptr) self->on_navigation_starting(args);
            return S_OK;
        });
    // A new document: the old one's loads end with it. Only the host's own
    // navigations get a new document here, so it reads what the host opened
    // it for.
    const auto loading = make_handler<ContentLoading>([weak](ICoreWebView2*, IUnknown*) {
        if (auto self = weak.lock()) {
            self->loads_->leave_document();
            self->local_files_ = self->opening_local_files_;
        }
        return S_OK;
    });
    const auto registered = [](const char* call, HRESULT hr) -> Status {
        if (FAILED(hr)) return ChainedError("WebView2 error: " + std::string(call) + " failed with " + hresult_text(hr));
        return ok_status();
    };
    EventRegistrationToken token{};
    if (auto s = registered("add_WebMessageReceived", web_view_->add_WebMessageReceived(message.Get(), &token)); !s)
        return s;
    if (auto s = registered("add_NavigationStarting", web_view_->add_NavigationStarting(starting.Get(), &token)); !s)
        return s;
    return registered("add_ContentLoading", web_view_->add_ContentLoading(loading.Get(), &token));
}

HRESULT WindowHost::open_front_end(const std::string& url, bool local_files) {
    front_end_ = page_identity(url);
    front_end_url_ = url;
    opening_local_files_ = local_files;
    own_navigation_ = true;
    const HRESULT hr = web_view_->Navigate(wide(url).c_str());
    if (FAILED(hr)) own_navigation_ = false;
    return hr;
}

HRESULT WindowHost::reload() {
    own_navigation_ = true;
    const HRESULT hr = web_view_->Reload();
    if (FAILED(hr)) own_navigation_ = false;
    return hr;
}

std::string WindowHost::shown() const {
    CoTaskString source;
    if (FAILED(web_view_->get_Source(source.put())) || source.get() == nullptr) return {};
    return source.utf8();
}

bool WindowHost::on_window_message(UINT message, WPARAM wparam) {
    if (message == UiInbox::WAKE_MESSAGE) {
        inbox_->run_posted();
        return true;
    }
    if (message != WM_TIMER) return false;
    if (wparam == RETRY_TIMER) {
        ::KillTimer(host_, RETRY_TIMER);
        attempt_discovery();
        return true;
    }
    if (wparam == LOADS_TIMER) {
        loads_->on_timer();
        return true;
    }
    return false;
}

// --- Messages ------------------------------------------------------------------------------------

void WindowHost::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoTaskString source;
    CoTaskString json;
    if (FAILED(args->get_Source(source.put())) || source.get() == nullptr ||
        FAILED(args->get_WebMessageAsJson(json.put())) || json.get() == nullptr)
        return;
    // Only the front-end's own document, with the token only its script holds.
    if (front_end_.empty() || !is_front_end_page(source.utf8(), front_end_)) return;
    const auto parsed = parse_json(json.utf8());
    if (!parsed || !parsed.value().is_object()) return;
    const JsonValue& value = parsed.value();
    if (!same_token(string_member(value, "token"), token_)) return;
    Message message;
    message.request = string_member(value, "request");
    message.kind = string_member(value, "kind");
    message.id = string_member(value, "id");
    message.url = string_member(value, "url");
    message.text = string_member(value, "text");
    message.change = string_member(value, "change");
    message.page = string_member(value, "page");
    message.socket = string_member(value, "socket");
    if (message.request.empty()) return;
    dispatch(message);
}

void WindowHost::dispatch(const Message& message) {
    const std::string& kind = message.kind;
    if (kind == "load") return loads_->ask(message.request, message.url, local_files_);
    if (kind == "read") return loads_->read(message.request, message.id);
    if (kind == "zoom") return zoom(message.request, message.change);
    if (kind == "copy")
        copy_text(top_, message.text);
    else if (kind == "open")
        open_link(message.url);
    else if (kind == "connected")
        on_socket_opened(message.page, message.socket);
    else if (kind == "disconnected") {
        if (message.page == shown() && names_target(message.page, message.socket)) find_target();
    } else
        return reply_error(message.request, "unknown request");
    reply_value(message.request, "null");
}

void WindowHost::reply_value(const std::string& id, const std::string& json_value) {
    const std::string reply = "{\"varnelReply\":{\"request\":" + json_text(id) + ",\"value\":" + json_value + "}}";
    web_view_->PostWebMessageAsJson(wide(reply).c_str());
}

void WindowHost::reply_error(const std::string& id, const std::string& message) {
    const std::string reply =
        "{\"varnelReply\":{\"request\":" + json_text(id) + ",\"error\":" + json_text(message) + "}}";
    web_view_->PostWebMessageAsJson(wide(reply).c_str());
}

// The front-end's zoom, answered with the factor now in force ("current"
// changes nothing: the view keeps its zoom across the page's reloads).
void WindowHost::zoom(const std::string& id, const std::string& change) {
    double factor = 1.0;
    controller_->get_ZoomFactor(&factor);
    if (change == "in" || change == "out" || change == "reset") {
        factor = zoom_factor_after(factor, change == "in"    ? ZoomChange::In
                                           : change == "out" ? ZoomChange::Out
                                                             : ZoomChange::Reset);
        controller_->put_ZoomFactor(factor);
    } else if (change != "current") {
        return reply_error(id, "unknown zoom change");
    }
    reply_value(id, serialize_json(JsonValue{factor}));
}

// Once the page is connected to its own target, the window's title names
// what the target runs, after the title it was made with.
void WindowHost::on_socket_opened(const std::string& page, const std::string& socket) {
    if (page != shown() || !names_target(page, socket)) return;
    if (base_title_.empty()) {
        wchar_t title[256] = {};
        ::GetWindowTextW(top_, title, 256);
        base_title_ = utf16_to_utf8_lossy(title);
    }
    const HostServices* services = host_services();
    const std::string url = services != nullptr && services->target_name ? services->target_name->get() : "";
    ::SetWindowTextW(top_, wide(title_for_target(base_title_, url)).c_str());
}

// --- Navigations -----------------------------------------------------------------------------------

// The top-level document shows the front-end the host opened and nothing
// else, another page of its origin included (it would name another target).
// A reload of the page ("Reconnect DevTools", a key press) would open the
// old target's address again, which is gone once the target restarted: the
// current target is looked for instead and opened.
void WindowHost::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskString uri;
    if (FAILED(args->get_Uri(uri.put())) || uri.get() == nullptr) {
        args->put_Cancel(TRUE);
        return;
    }
    switch (judge_top_navigation(std::exchange(own_navigation_, false), uri.utf8(), shown(), front_end_)) {
        case Navigation::Allow:
            return;
        case Navigation::Refuse:
            args->put_Cancel(TRUE);
            return;
        case Navigation::FindTarget:
            args->put_Cancel(TRUE);
            find_target();
            return;
    }
}

// --- Finding the target again ------------------------------------------------------------------------

void WindowHost::find_target() {
    if (!searching_) search_began_ = Clock::now();
    searching_ = true;
    ::KillTimer(host_, RETRY_TIMER);
    attempt_discovery();
}

void WindowHost::attempt_discovery() {
    const HostServices* services = host_services();
    if (search_in_flight_ || services == nullptr || !services->rediscover) return;
    search_in_flight_ = true;
    auto inbox = inbox_;
    std::weak_ptr<WindowHost> weak = weak_from_this();
    const bool started = run_in_worker([inbox, weak, rediscover = services->rediscover] {
        std::optional<FoundTarget> found = rediscover();
        inbox->post([weak, found = std::move(found)]() mutable {
            if (auto self = weak.lock()) self->on_discovery_done(std::move(found));
        });
    });
    if (!started) {
        search_in_flight_ = false;
        ::SetTimer(host_, RETRY_TIMER, RETRY_PAUSE_MS, nullptr);
    }
}

void WindowHost::on_discovery_done(std::optional<FoundTarget> found) {
    search_in_flight_ = false;
    if (!searching_) return;
    if (!found) {
        const bool early = Clock::now() - search_began_ < QUICK_SEARCH;
        ::SetTimer(host_, RETRY_TIMER, early ? QUICK_RETRY_PAUSE_MS : RETRY_PAUSE_MS, nullptr);
        return;
    }
    searching_ = false;
    open_front_end(navigation_url(found->front_end_url), found->local_files);
}

}  // namespace varnel
