// Loads for the front-end on Windows (see webview2_loads_win32.h).
#include "webview2_loads_win32.h"

#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#include "json.h"
#include "os_win32.h"
#include "utf8.h"
#include "webview2_com_win32.h"
#include "webview2_workers_win32.h"

namespace varnel {

using webview2::wide;

constexpr DWORD HTTP_TIMEOUT_MS = 30'000;  // for each step: resolve, connect, send, each read
constexpr int MAX_REDIRECTS = 5;

struct LoadWork {
    // The work, done on a worker from this...
    LoadJob job;
    std::atomic<bool> stop = false;  // the deadline passed, or the page went
    // ...into this.
    LoadResult result;

    // The request being made, closed by whichever side is done with it
    // first: the worker when it has its answer, the UI thread when the
    // load is stopped, which makes a call blocked on it return. A worker
    // that calls again with the closed handle is refused by WinHTTP, and
    // its result is ignored.
    void hold(HINTERNET handle) {
        std::lock_guard lock(mutex_);
        request_ = handle;
        if (stop) close_locked();
    }
    void close_request() {
        std::lock_guard lock(mutex_);
        close_locked();
    }

private:
    void close_locked() {
        if (request_ != nullptr) ::WinHttpCloseHandle(std::exchange(request_, nullptr));
    }
    std::mutex mutex_;
    HINTERNET request_ = nullptr;
};

namespace {

std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::string system_text(DWORD code) { return system_message(code).value_or("error " + std::to_string(code)); }

bool read_file(LoadWork& work) {
    // UTF-8; found to be a plain file on a drive when the load was asked for.
    const std::string path = windows_file_path(work.job.plan.key).value_or("");
    const HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        work.result.error = "cannot open " + path + ": " + system_text(::GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
              (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    const unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (!ok)
        work.result.error = path + " is not a regular file";
    else if (size > MAX_RESOURCE_BYTES)
        work.result.error = path + " is larger than " + megabytes(MAX_RESOURCE_BYTES), ok = false;
    if (ok) work.result.text.reserve(static_cast<std::size_t>(size));
    char chunk[65536];
    while (ok && !work.stop) {
        DWORD got = 0;
        if (!::ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            work.result.error = "cannot read " + path + ": " + system_text(::GetLastError());
            ok = false;
        } else if (got == 0) {
            break;
        } else if (work.result.text.size() + got > MAX_RESOURCE_BYTES) {
            work.result.error = path + " grew beyond " + megabytes(MAX_RESOURCE_BYTES);
            ok = false;
        } else {
            work.result.text.append(chunk, got);
        }
    }
    ::CloseHandle(file);
    return ok && !work.stop;
}

// WinHTTP's own errors, which the system's message table does not hold.
std::string winhttp_error(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT: return "the server did not answer in time";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "the server's name could not be resolved";
        case ERROR_WINHTTP_CANNOT_CONNECT: return "could not connect to the server";
        case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection to the server was reset";
        case ERROR_WINHTTP_SECURE_FAILURE: return "the server's certificate was not accepted";
        case ERROR_WINHTTP_INVALID_URL: return "invalid URL";
        default: return "WinHTTP error " + std::to_string(code);
    }
}

struct Internet {
    HINTERNET handle = nullptr;
    ~Internet() {
        if (handle != nullptr) ::WinHttpCloseHandle(handle);
    }
};

// The request of one hop, closed as the hop ends unless the UI thread
// has closed it already.
struct HeldRequest {
    LoadWork& work;
    HeldRequest(LoadWork& work, HINTERNET handle) : work(work) { work.hold(handle); }
    HeldRequest(const HeldRequest&) = delete;
    HeldRequest& operator=(const HeldRequest&) = delete;
    ~HeldRequest() { work.close_request(); }
};

// One GET; a redirect's destination comes back in `next`.
bool fetch_once(HINTERNET session, const std::string& url, LoadWork& work, std::string& next) {
    const std::wstring wide_url = wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) {
        work.result.error = winhttp_error(::GetLastError());
        return false;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    Internet connection{::WinHttpConnect(session, host.c_str(), parts.nPort, 0)};
    const HINTERNET opened =
        connection.handle == nullptr
            ? nullptr
            : ::WinHttpOpenRequest(connection.handle, L"GET", path.empty() ? L"/" : path.c_str(), nullptr,
                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    if (opened == nullptr) {
        work.result.error = winhttp_error(::GetLastError());
        return false;
    }
    const HeldRequest held(work, opened);
    const HINTERNET request = opened;
    // Redirects are followed here, each one checked; no cookies, no
    // credentials of the user's.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
    DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    if (!::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features) ||
        !::WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon) ||
        !::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(request, nullptr)) {
        work.result.error = winhttp_error(::GetLastError());
        return false;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    if (status >= 300 && status <= 399) {
        wchar_t location[2048] = {};
        size = sizeof location - sizeof(wchar_t);
        const bool has = ::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                                               location, &size, WINHTTP_NO_HEADER_INDEX);
        const auto target = has ? redirect_target(url, utf16_to_utf8_lossy(location)) : std::nullopt;
        if (!target) {
            work.result.error = "HTTP " + std::to_string(status) + " redirects to a URL that is not http(s)";
            return false;
        }
        next = *target;
        return true;
    }
    if (status < 200 || status > 299) {
        work.result.error = "HTTP " + std::to_string(status);
        return false;
    }
    char chunk[65536];
    for (DWORD got = 0; !work.stop; ) {
        if (!::WinHttpReadData(request, chunk, sizeof chunk, &got)) {
            work.result.error = winhttp_error(::GetLastError());
            return false;
        }
        if (got == 0) return true;
        if (work.result.text.size() + got > MAX_RESOURCE_BYTES) {
            work.result.error = "larger than " + megabytes(MAX_RESOURCE_BYTES);
            return false;
        }
        work.result.text.append(chunk, got);
    }
    return false;
}

bool fetch_http(LoadWork& work) {
    // A session of its own: no cookies, no credentials, the system's proxy.
    Internet session{::WinHttpOpen(L"varnel_inspector", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0)};
    if (session.handle == nullptr ||
        !::WinHttpSetTimeouts(session.handle, HTTP_TIMEOUT_MS, HTTP_TIMEOUT_MS, HTTP_TIMEOUT_MS, HTTP_TIMEOUT_MS)) {
        work.result.error = winhttp_error(::GetLastError());
        return false;
    }
    std::string url = work.job.plan.key;  // the URL without fragment or userinfo
    for (int hop = 0; hop <= MAX_REDIRECTS && !work.stop; ++hop) {
        std::string next;
        if (!fetch_once(session.handle, url, work, next)) return false;
        if (next.empty()) {
            work.result.final_key = resource_key(url).key;
            return true;
        }
        url = std::move(next);
        work.result.text.clear();
    }
    if (work.result.error.empty()) work.result.error = "more than " + std::to_string(MAX_REDIRECTS) + " redirects";
    return false;
}

// Invalid UTF-8 (a file in another encoding) becomes U+FFFD, as the page
// would show it.
void make_valid_utf8(std::string& text) {
    if (is_valid_utf8(text)) return;
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide_text(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide_text.data(), units);
    text = utf16_to_utf8_lossy(wide_text);
}

void run_load(LoadWork& work) {
    const LoadPlan& plan = work.job.plan;
    work.result.final_key = plan.key;
    if (plan.kind == ResourceKind::Data) {
        work.result.text = decode_data_url(work.job.url).value_or("");  // sized and checked when asked for
        work.result.read = true;
    } else {
        work.result.read = plan.kind == ResourceKind::File ? read_file(work) : fetch_http(work);
    }
    // A named source, read where it was named, need not be a map.
    const bool named_here = plan.named && work.result.final_key == plan.key;
    LoadResult& result = work.result;
    if (result.read && !named_here) result.names = source_map_names(result.text, work.job.url, work.job.local_files);
    if (result.read) make_valid_utf8(result.text);
}

LoadTime now() { return std::chrono::steady_clock::now(); }

// One request of the page, answered once by the id it came with.
class PageReply final : public LoadReply {
public:
    PageReply(const PageReplies& replies, std::string request) : replies_(replies), request_(std::move(request)) {}
    void fail(const std::string& message) override { replies_.error(request_, message); }
    void text(std::string_view text) override {
        replies_.value(request_, serialize_json(JsonValue{std::string(text)}));
    }
    void end() override { replies_.value(request_, "null"); }
    // A reply now would reach the next document, which never asked.
    void gone() override {}

private:
    const PageReplies& replies_;
    std::string request_;
};

}  // namespace

WebViewLoads::WebViewLoads(HWND window, UINT_PTR timer, std::shared_ptr<UiInbox> inbox, PageReplies replies)
    : window_(window), timer_(timer), inbox_(std::move(inbox)), replies_(std::move(replies)), queue_(*this) {}

WebViewLoads::~WebViewLoads() {
    if (::IsWindow(window_)) ::KillTimer(window_, timer_);
    for (const auto& [id, work] : running_) {
        work->stop = true;
        work->close_request();
    }
}

void WebViewLoads::ask(const std::string& request, const std::string& url, bool local_files) {
    LoadPlan plan = queue_.plan(url, local_files);
    if (plan.kind == ResourceKind::File && !windows_file_path(plan.key))
        return replies_.error(request, plan.key + " is not a file on a drive of this machine");
    queue_.ask(url, std::move(plan), local_files, std::make_unique<PageReply>(replies_, request), now());
    rearm();
}

void WebViewLoads::read(const std::string& request, const std::string& answer_id) {
    queue_.read(answer_id, std::make_unique<PageReply>(replies_, request), now());
    rearm();
}

void WebViewLoads::leave_document() {
    queue_.leave_document();
    rearm();
}

void WebViewLoads::on_timer() {
    queue_.tick(now());
    rearm();
}

bool WebViewLoads::start(const LoadJob& job) {
    auto work = std::make_shared<LoadWork>();
    work->job = job;
    auto inbox = inbox_;
    std::weak_ptr<WebViewLoads> weak = weak_from_this();
    const LoadId id = job.id;
    const bool started = run_in_worker([work, inbox, weak, id] {
        run_load(*work);
        inbox->post([work, weak, id] {
            if (auto self = weak.lock()) self->finished(id, std::move(work->result));
        });
    });
    if (started) running_.emplace(id, std::move(work));
    return started;
}

// The deadline passed or the page went: closing the request makes a call
// blocked on it return, and closes its connection.
void WebViewLoads::stop(LoadId id) {
    const auto found = running_.find(id);
    if (found == running_.end()) return;
    found->second->stop = true;
    found->second->close_request();
    running_.erase(found);
}

std::optional<std::string> WebViewLoads::answer_id(std::string& failure) {
    auto id = random_hex_token();
    if (!id) failure = "no random bytes for the answer's id";
    return id;
}

void WebViewLoads::finished(LoadId id, LoadResult result) {
    if (running_.erase(id) == 0) return;  // stopped: its page has had its answer
    queue_.finished(id, std::move(result), now());
    rearm();
}

void WebViewLoads::rearm() {
    const auto wake = queue_.next_wake();
    if (!wake) {
        ::KillTimer(window_, timer_);
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now()).count();
    ::SetTimer(window_, timer_, static_cast<UINT>(std::max<long long>(left, USER_TIMER_MINIMUM)), nullptr);
}

}  // namespace varnel

