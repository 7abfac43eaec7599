// Loads for the front-end on Windows (see webview2_services_win32.h): what
// may be read is host_rules' to say; here a load waits for its turn, is read
// on a worker (a file, a data: URL, or http(s) through WinHTTP), and its
// text is handed to the page a part at a time.
#include <windows.h>

#include <winhttp.h>

#include <atomic>
#include <string>
#include <utility>

#include "json.h"
#include "os_win32.h"
#include "utf8.h"
#include "webview2_services_win32.h"

namespace varnel {

using webview2::wide;

// A load holds at most MAX_RESOURCE_BYTES of text and, while a map is
// parsed, its tree; a few at once keep the worst case of many large maps
// asked together to a few hundred MiB.
constexpr int MAX_RUNNING_LOADS = 4;
constexpr DWORD HTTP_TIMEOUT_MS = 30'000;  // for each step: resolve, connect, send, each read
// For the whole load: the page has its answer by then.
constexpr UINT LOAD_DEADLINE_MS = 60'000;
constexpr int MAX_REDIRECTS = 5;
constexpr std::chrono::seconds ANSWER_KEPT{30};  // for the page to read the next part
constexpr UINT SWEEP_PAUSE_MS = 5000;             // unread answers are looked for this often
// Each part becomes a JavaScript string, in JSON, in the page; small parts
// keep those copies small, whatever the text.
constexpr std::size_t PART_BYTES = 4u << 20;

struct LoadWork {
    // The work, done on a worker from these inputs...
    PendingLoad load;
    bool local_files = false;
    std::atomic<bool> stop = false;  // the deadline passed, or the page went
    // ...into these results.
    bool read = false;
    std::string error;
    std::string text;
    std::string final_key;  // the key of the URL the text came from
    std::optional<MapNames> names;
    // UI thread only: the page has had its answer (at the deadline).
    bool answered = false;
};

namespace {

std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::string system_text(DWORD code) { return system_message(code).value_or("error " + std::to_string(code)); }

bool read_file(LoadWork& work) {
    const std::string& path = work.load.file_path;  // UTF-8, checked when the load was asked for
    const HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        work.error = "cannot open " + path + ": " + system_text(::GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
              (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    const unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (!ok)
        work.error = path + " is not a regular file";
    else if (size > MAX_RESOURCE_BYTES)
        work.error = path + " is larger than " + megabytes(MAX_RESOURCE_BYTES), ok = false;
    if (ok) work.text.reserve(static_cast<std::size_t>(size));
    char chunk[65536];
    while (ok && !work.stop) {
        DWORD got = 0;
        if (!::ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            work.error = "cannot read " + path + ": " + system_text(::GetLastError());
            ok = false;
        } else if (got == 0) {
            break;
        } else if (work.text.size() + got > MAX_RESOURCE_BYTES) {
            work.error = path + " grew beyond " + megabytes(MAX_RESOURCE_BYTES);
            ok = false;
        } else {
            work.text.append(chunk, got);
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

// One GET; a redirect's destination comes back in `next`.
bool fetch_once(HINTERNET session, const std::string& url, LoadWork& work, std::string& next) {
    const std::wstring wide_url = wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) {
        work.error = winhttp_error(::GetLastError());
        return false;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    Internet connection{::WinHttpConnect(session, host.c_str(), parts.nPort, 0)};
    Internet request{connection.handle == nullptr
                         ? nullptr
                         : ::WinHttpOpenRequest(connection.handle, L"GET", path.empty() ? L"/" : path.c_str(), nullptr,
                                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)};
    // Redirects are followed here, each one checked; no cookies, no
    // credentials of the user's.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
    DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    if (request.handle == nullptr ||
        !::WinHttpSetOption(request.handle, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features) ||
        !::WinHttpSetOption(request.handle, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon) ||
        !::WinHttpSendRequest(request.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(request.handle, nullptr)) {
        work.error = winhttp_error(::GetLastError());
        return false;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    ::WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    if (status >= 300 && status <= 399) {
        wchar_t location[2048] = {};
        size = sizeof location - sizeof(wchar_t);
        const bool has = ::WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                                               location, &size, WINHTTP_NO_HEADER_INDEX);
        const auto target = has ? redirect_target(url, utf16_to_utf8_lossy(location)) : std::nullopt;
        if (!target) {
            work.error = "HTTP " + std::to_string(status) + " redirects to a URL that is not http(s)";
            return false;
        }
        next = *target;
        return true;
    }
    if (status < 200 || status > 299) {
        work.error = "HTTP " + std::to_string(status);
        return false;
    }
    char chunk[65536];
    for (DWORD got = 0; !work.stop; ) {
        if (!::WinHttpReadData(request.handle, chunk, sizeof chunk, &got)) {
            work.error = winhttp_error(::GetLastError());
            return false;
        }
        if (got == 0) return true;
        if (work.text.size() + got > MAX_RESOURCE_BYTES) {
            work.error = "larger than " + megabytes(MAX_RESOURCE_BYTES);
            return false;
        }
        work.text.append(chunk, got);
    }
    return false;
}

bool fetch_http(LoadWork& work) {
    // A session of its own: no cookies, no credentials, the system's proxy.
    Internet session{::WinHttpOpen(L"varnel_inspector", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0)};
    if (session.handle == nullptr ||
        !::WinHttpSetTimeouts(session.handle, HTTP_TIMEOUT_MS, HTTP_TIMEOUT_MS, HTTP_TIMEOUT_MS, HTTP_TIMEOUT_MS)) {
        work.error = winhttp_error(::GetLastError());
        return false;
    }
    std::string url = work.load.plan.key;  // the URL without fragment or userinfo
    for (int hop = 0; hop <= MAX_REDIRECTS && !work.stop; ++hop) {
        std::string next;
        if (!fetch_once(session.handle, url, work, next)) return false;
        if (next.empty()) {
            work.final_key = resource_key(url).key;
            return true;
        }
        url = std::move(next);
        work.text.clear();
    }
    if (work.error.empty()) work.error = "more than " + std::to_string(MAX_REDIRECTS) + " redirects";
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
    const LoadPlan& plan = work.load.plan;
    work.final_key = plan.key;
    if (plan.kind == ResourceKind::Data) {
        work.text = decode_data_url(work.load.url).value_or("");  // sized and checked when asked for
        work.read = true;
    } else {
        work.read = plan.kind == ResourceKind::File ? read_file(work) : fetch_http(work);
    }
    // A named source, read where it was named, need not be a map.
    const bool named_here = plan.named && work.final_key == plan.key;
    if (work.read && !named_here) work.names = source_map_names(work.text, work.load.url, work.local_files);
    if (work.read) make_valid_utf8(work.text);
}

}  // namespace

void WindowHost::start_load(const std::string& reply_id, const std::string& url) {
    LoadPlan plan = plan_load(url, named_, local_files_);
    if (plan.kind == ResourceKind::None) return reply_error(reply_id, plan.refusal);
    std::string file_path;
    if (plan.kind == ResourceKind::File) {
        auto path = windows_file_path(plan.key);
        if (!path) return reply_error(reply_id, plan.key + " is not a file on a drive of this machine");
        file_path = std::move(*path);
    }
    if (!admits_waiting_load(waiting_bytes_, url))
        return reply_error(reply_id, "too many loads are waiting; this one was not kept");
    waiting_bytes_ += waiting_load_cost(url);
    loads_waiting_.push_back(PendingLoad{reply_id, document_, url, std::move(plan), std::move(file_path)});
    start_next_loads();
}

void WindowHost::start_next_loads() {
    while (loads_running_ < MAX_RUNNING_LOADS && !loads_waiting_.empty()) {
        auto work = std::make_shared<LoadWork>();
        work->load = std::move(loads_waiting_.front());
        loads_waiting_.pop_front();
        waiting_bytes_ -= waiting_load_cost(work->load.url);
        work->local_files = local_files_;
        ++loads_running_;
        const UINT_PTR timer = ++last_load_timer_;
        running_[timer] = work;
        ::SetTimer(host_, timer, LOAD_DEADLINE_MS, nullptr);
        auto inbox = inbox_;
        std::weak_ptr<WindowHost> weak = weak_from_this();
        const bool started = run_in_worker([work, inbox, weak, timer] {
            run_load(*work);
            inbox->post([weak, timer] {
                if (auto self = weak.lock()) self->on_load_read(timer);
            });
        });
        if (!started) {
            work->error = "no worker thread to read it";
            on_load_read(timer);
        }
    }
}

void WindowHost::release_load_slot() {
    --loads_running_;
    start_next_loads();
}

bool WindowHost::on_load_deadline(UINT_PTR timer) {
    const auto found = running_.find(timer);
    if (found == running_.end()) return false;  // not one of ours
    ::KillTimer(host_, timer);
    LoadWork& work = *found->second;
    // The worker stops at its next step; its slot is given back then.
    work.stop = true;
    if (!std::exchange(work.answered, true))
        reply_error(work.load.reply_id, "no complete answer within " + std::to_string(LOAD_DEADLINE_MS / 1000) + " s");
    return true;
}

void WindowHost::on_load_read(UINT_PTR timer) {
    ::KillTimer(host_, timer);
    const auto found = running_.find(timer);
    if (found == running_.end()) return;
    const std::shared_ptr<LoadWork> work = found->second;
    running_.erase(found);
    if (work->answered) return release_load_slot();
    const std::string& reply_id = work->load.reply_id;
    if (work->load.document != document_) {
        // Asked by a document that has gone: nothing it learnt is kept.
        release_load_slot();
        return;
    }
    if (work->read && !admits_loaded_text(work->load.plan, work->final_key, work->names.has_value(), named_))
        work->error = work->load.url + " is neither a source map nor a source that a loaded source map names";
    const auto id = work->error.empty() ? random_hex_token() : std::nullopt;
    if (!id) {
        reply_error(reply_id, work->error.empty() ? "no random bytes for the answer's id" : work->error);
        release_load_slot();
        return;
    }
    if (work->names) named_.learn(std::move(*work->names));
    // The slot stays taken until the page has read the text.
    answers_.emplace(*id, LoadAnswer{std::move(work->text), 0, Clock::now() + ANSWER_KEPT});
    ::SetTimer(host_, SWEEP_TIMER, SWEEP_PAUSE_MS, nullptr);
    reply_value(reply_id, serialize_json(JsonValue{*id}));
}

void WindowHost::read_answer(const std::string& reply_id, const std::string& answer_id) {
    const auto answer = answers_.find(answer_id);
    if (answer == answers_.end()) return reply_error(reply_id, "no such answer");
    LoadAnswer& kept = answer->second;
    if (kept.offset == kept.text.size()) {
        answers_.erase(answer);
        release_load_slot();
        return reply_value(reply_id, "null");
    }
    const std::string_view part = text_part(kept.text, kept.offset, PART_BYTES);
    kept.offset += part.size();
    kept.kept_until = Clock::now() + ANSWER_KEPT;
    reply_value(reply_id, serialize_json(JsonValue{std::string(part)}));
}

void WindowHost::drop_unread_answers() {
    const auto now = Clock::now();
    for (auto answer = answers_.begin(); answer != answers_.end();) {
        if (answer->second.kept_until > now) {
            ++answer;
            continue;
        }
        answer = answers_.erase(answer);
        release_load_slot();
    }
    if (answers_.empty()) ::KillTimer(host_, SWEEP_TIMER);
}

void WindowHost::cancel_loads() {
    ++document_;
    // The page that asked has gone: nothing is answered to it.
    for (auto& [timer, work] : running_) {
        work->stop = true;
        work->answered = true;
    }
    loads_waiting_.clear();
    waiting_bytes_ = 0;
    loads_running_ -= static_cast<int>(answers_.size());
    answers_.clear();
}

}  // namespace varnel
