// The inspector's raw answer, as the receive loop sees it: arbitrary bytes
// arriving in arbitrary pieces.
//  - ResponseEnd gives the same answer for a prefix whatever pieces it came
//    in; once complete it stays complete; it is complete only when a head
//    with a Content-Length has ended and that many body bytes are in.
//  - parse_inspector_response: invalid UTF-8 anywhere, a missing CRLFCRLF,
//    or a status line without "200" are the three failures with their exact
//    texts; a success returns exactly the bytes after the first CRLFCRLF.
//  - The receive loop returns what the input declares (up to the end of a
//    declared body that has arrived, else everything), with the same
//    outcome whatever the pieces.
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

// What the receive loop must return for `raw`, from the input alone: up to
// the end of the declared body when the head declares a length that has
// arrived in full, otherwise everything up to the close.
// Whether a loop that has `received` so far may stop.
bool complete_by_length(std::string_view received) {
    const size_t separator = received.find("\r\n\r\n");
    if (separator == std::string_view::npos) return false;
    auto length = declared_length(received.substr(0, separator));
    return length && received.size() - (separator + 4) >= *length;
}

std::string expected_response(const std::string& raw) {
    const size_t separator = raw.find("\r\n\r\n");
    if (separator == std::string::npos) return raw;
    auto length = declared_length(std::string_view(raw).substr(0, separator));
    if (!length || raw.size() - (separator + 4) < *length) return raw;
    return raw.substr(0, separator + 4 + *length);
}

std::string outcome(const Result<std::string>& result) {
    return result ? "ok:" + result.value() : "error:" + result.error().report();
}

// The loop over `raw` cut into `pieces` (then the rest in one), as one
// receive per piece and 0 at the close.
Result<std::string> receive_in_pieces(const std::string& raw, const std::vector<size_t>& pieces) {
    size_t at = 0, next = 0;
    return receive_response([&](char* buffer, size_t size) -> Result<size_t> {
        while (next < pieces.size() && std::min(pieces[next], raw.size() - at) == 0) ++next;
        size_t n = next < pieces.size() ? std::min(pieces[next++], raw.size() - at) : raw.size() - at;
        n = std::min(n, size);
        raw.copy(buffer, n, at);
        at += n;
        return n;
    });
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

    // The receive loop returns the response the input declares, and the
    // same outcome whatever the pieces.
    auto whole = receive_in_pieces(raw, {});
    FUZZ_CHECK(whole.ok() && whole.value() == expected_response(raw), outcome(whole));
    auto pieced = receive_in_pieces(raw, pieces);
    FUZZ_CHECK(outcome(pieced) == outcome(whole), outcome(pieced));

    // ResponseEnd answers every prefix as the input's own rule does, and
    // once complete it stays complete.
    ResponseEnd end;
    bool was_complete = false;
    for (size_t have = 0; have <= raw.size(); have += 1 + have / 8) {
        const std::string_view prefix = std::string_view(raw).substr(0, have);
        const bool answer = end.complete(prefix);
        FUZZ_CHECK(answer == complete_by_length(prefix), "wrong answer after " + std::to_string(have) + " bytes");
        FUZZ_CHECK(!was_complete || answer, "complete, then incomplete at " + std::to_string(have));
        was_complete = answer;
    }
    check_parse(expected_response(raw));
    return 0;
}
