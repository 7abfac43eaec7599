// The rules of the Windows window and web view that need no window
// (window_win32.h).
#include <cstdio>

#include "os_win32.h"
#include "window_win32.h"

namespace varnel {

std::string hresult_text(long hr) {
    // "0x", eight digits and the terminator take 11 of the 16 bytes.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    std::string text = code;
    // HRESULT_FROM_WIN32 values carry the Windows error code in their low word.
    const unsigned long value = static_cast<unsigned long>(hr);
    // 0x80070002 is looked up as 2, while 0x8BADF00D has another high word and is looked up whole.
    const unsigned long lookup = (value & 0xFFFF0000ul) == 0x80070000ul ? (value & 0xFFFFul) : value;
    if (auto message = system_message(lookup)) text += " (" + *message + ")";
    return text;
}

std::string navigation_url(std::string_view frontend_url) {
    const std::string scheme(DEVTOOLS_SCHEME);
    const auto separator = frontend_url.find("://");
    if (separator == std::string_view::npos || frontend_url.substr(0, separator) != scheme)
        return std::string(frontend_url);
    return replace_all(frontend_url, scheme + "://", "http://" + scheme + ".");
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    size_t at = 0;
    // The search resumes behind each match, so text put in from `to` is never searched again.
    // `from` must not be empty: `at` would then stand still and the loop would not end.
    for (size_t found; (found = text.find(from, at)) != std::string_view::npos; at = found + from.size()) {
        out += text.substr(at, found - at);
        out += to;
    }
    out += text.substr(at);
    return out;
}

std::string browser_arguments() {
    return "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
}

std::string response_headers(const std::vector<HttpHeader>& headers) {
    std::string out;
    for (const auto& header : headers) {
        bool printable = true;
        for (unsigned char c : header.value)
            if (c != '\t' && (c < 0x20 || c > 0x7E)) printable = false;
        // A line break inside a value would start a new header line in the output. An empty value
        // passes the check and gives "name: ".
        if (!printable) continue;
        for (char c : header.name) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        out += ": ";
        out += header.value;
        out += '\n';
    }
    return out;
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        default: return "OK";
    }
}

ProcessFailedAction process_failed_action(int kind) {
    switch (kind) {
        case 0: return ProcessFailedAction::EndWithFailure;  // BROWSER_PROCESS_EXITED
        case 1: return ProcessFailedAction::Reload;          // RENDER_PROCESS_EXITED
        default: return ProcessFailedAction::Nothing;        // RENDER_PROCESS_UNRESPONSIVE (2) among them
    }
}

bool RendererExits::too_many(Clock::time_point now) {
    // An exit exactly WINDOW old no longer counts: with exits at 0, 30 and 60 s, the first is
    // dropped at 60 s and two remain.
    std::erase_if(recent_, [now](Clock::time_point exit) { return now - exit >= WINDOW; });
    recent_.push_back(now);
    // The list never grows beyond LIMIT entries, since reaching LIMIT drops the oldest below. Each
    // call records an exit, so call this once per exit.
    if (recent_.size() < LIMIT) return false;
    recent_.erase(recent_.begin());  // only the last LIMIT - 1 matter for the next one
    return true;
}

}  // namespace varnel
