// The inspector's raw answer, as the receive loop sees it: arbitrary bytes
// arriving in arbitrary pieces.
//  - ResponseEnd gives the same answer for a prefix whatever pieces it came
//    in; once complete it stays complete; it is complete only when a head
//    with a Content-Length has ended and that many body bytes are in.
//  - parse_inspector_response: invalid UTF-8 anywhere, a missing CRLFCRLF,
//    or a status line without "200" are the three failures with their exact
//    texts; a success returns exactly the bytes after the first CRLFCRLF.
//  - What the receive loop stops at (ResponseEnd on each piece, or the end
//    of the data) parses to the same result whatever the pieces.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery.h"
#include "fuzz_check.h"

namespace {

using namespace varnel;

// UTF-8 as the standard defines it, decoded code point by code point
// (shortest form only, no surrogates, nothing above U+10FFFF).
bool utf8_by_decoding(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        size_t length;
        char32_t cp;
        if (lead < 0x80) { length = 1; cp = lead; }
        else if ((lead & 0xE0) == 0xC0) { length = 2; cp = lead & 0x1F; }
        else if ((lead & 0xF0) == 0xE0) { length = 3; cp = lead & 0x0F; }
        else if ((lead & 0xF8) == 0xF0) { length = 4; cp = lead & 0x07; }
        else return false;
        if (s.size() - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        static constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < SMALLEST[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// The value of the first Content-Length header line of `head` (the status
// line is not a header) whose value, blanks trimmed, is a decimal number
// that fits in size_t.
std::optional<size_t> declared_length(std::string_view head) {
    size_t at = head.find("\r\n");
    while (at != std::string_view::npos) {
        at += 2;
        const size_t end = head.find("\r\n", at);
        const std::string line(head.substr(at, end == std::string_view::npos ? head.npos : end - at));
        at = end;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (name != "content-length") continue;
        const size_t first = line.find_first_not_of(" \t", colon + 1);
        const size_t last = line.find_last_not_of(" \t");
        if (first == std::string::npos || last < first) continue;
        std::string digits = line.substr(first, last + 1 - first);
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        const std::string limit = std::to_string(SIZE_MAX);
        if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) continue;
        return std::stoull(digits);
    }
    return std::nullopt;
}

// Whether a receive loop that has `received` so far may stop.
bool complete_by_length(std::string_view received) {
    const size_t separator = received.find("\r\n\r\n");
    if (separator == std::string_view::npos) return false;
    auto length = declared_length(received.substr(0, separator));
    return length && received.size() - (separator + 4) >= *length;
}

void check_parse(const std::string& raw) {
    auto result = parse_inspector_response(raw);
    if (!utf8_by_decoding(raw)) {
        FUZZ_CHECK(!result.ok() && result.error().message() == "stream did not contain valid UTF-8",
                   result ? "accepted" : result.error().message());
        return;
    }
    const size_t separator = raw.find("\r\n\r\n");
    if (separator == std::string::npos) {
        FUZZ_CHECK(!result.ok() && result.error().message() == "malformed HTTP response from inspector",
                   result ? "accepted" : result.error().message());
        return;
    }
    std::string status_line = raw.substr(0, std::min(raw.find('\n'), separator));
    if (raw.find('\n') < separator && !status_line.empty() && status_line.back() == '\r')
        status_line.pop_back();
    if (status_line.find("200") == std::string::npos) {
        FUZZ_CHECK(!result.ok() && result.error().message() == "inspector returned non-200: " + status_line,
                   result ? "accepted" : result.error().message());
        FUZZ_CHECK(result.error().causes().empty(), result.error().report());
        return;
    }
    FUZZ_CHECK(result.ok(), result.error().message());
    FUZZ_CHECK(result.value() == raw.substr(separator + 4), result.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    // The last byte is the number of pieces, the bytes before it their sizes
    // (FuzzedDataProvider reads numbers from the end); the rest is the response.
    std::vector<size_t> pieces;
    const size_t count = provider.ConsumeIntegralInRange<size_t>(0, 16);
    for (size_t i = 0; i < count; ++i) pieces.push_back(provider.ConsumeIntegralInRange<size_t>(0, 64));
    const std::string raw = provider.ConsumeRemainingBytesAsString();

    check_parse(raw);

    // The receive loop: pieces as chosen, then the rest in one.
    ResponseEnd end;
    std::string received;
    size_t at = 0;
    std::optional<size_t> stopped_at;
    auto feed = [&](size_t n) {
        received.append(raw, at, n);
        at += n;
        const bool answer = end.complete(received);
        FUZZ_CHECK(answer == complete_by_length(received),
                   "wrong answer after " + std::to_string(at) + " bytes: " + (answer ? "complete" : "incomplete"));
        FUZZ_CHECK(!stopped_at || answer, "complete, then incomplete at " + std::to_string(at));
        if (answer && !stopped_at) stopped_at = at;
    };
    for (size_t n : pieces) feed(std::min(n, raw.size() - at));
    feed(raw.size() - at);

    // The loop parses what it had when it stopped.
    if (stopped_at && *stopped_at < raw.size()) check_parse(raw.substr(0, *stopped_at));
    return 0;
}
