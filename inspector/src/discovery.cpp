/*
 * Asks an inspector for its list of targets over plain HTTP and reads the web socket target and
 * the page's URL out of the JSON. fetch_targets() repeats inspector_get() until it succeeds or the
 * deadline has passed; each try connects, sends one GET, gathers the reply in receive_response()
 * and strips its head in parse_inspector_response(). ResponseEnd watches the growing buffer, so
 * that reading can stop at Content-Length without waiting for the peer to close. The select
 * functions work on the body alone.
 */
#include "discovery.h"

#include <thread>
#include <vector>

#include "address.h"
#include "json.h"
#include "net.h"
#include "utf8.h"

namespace varnel {

namespace {

constexpr std::string_view HEAD_END = "\r\n\r\n";

// Folds only A to Z, byte by byte, so the result doesn't depend on the locale.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Accepts digits only: an empty string, a sign or a blank inside gives nullopt.
std::optional<size_t> parse_decimal(std::string_view s) {
    if (s.empty()) return std::nullopt;
    size_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        size_t digit = static_cast<size_t>(c - '0');
        // Tests for overflow before multiplying. With a 64-bit size_t, 1844674407370955161 may
        // still take a 5, which gives SIZE_MAX, but a 6 is refused.
        if (value > (SIZE_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The first Content-Length header of `head` whose value is a decimal number.
std::optional<size_t> content_length_of(std::string_view head) {
    size_t line_start = head.find("\r\n");
    while (line_start != std::string_view::npos) {
        line_start += 2;
        size_t line_end = head.find("\r\n", line_start);
        std::string_view line = head.substr(line_start, line_end == std::string_view::npos
                                                            ? std::string_view::npos
                                                            : line_end - line_start);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos && equals_ignoring_ascii_case(line.substr(0, colon), "content-length")) {
            // A value that isn't a number doesn't end the search; a later Content-Length line may
            // still supply one.
            if (auto length = parse_decimal(trim_blanks(line.substr(colon + 1)))) return length;
        }
        line_start = line_end;
    }
    return std::nullopt;
}

// Gives each failure below the same top message, whether parsing, resolving or connecting went
// wrong, with the specific reason kept as its cause.
ChainedError connect_failure(ChainedError error, const std::string& address) {
    return std::move(error).context("connect to inspector at " + address);
}

Result<TcpConnection> connect_to_inspector(const std::string& address) {
    auto parsed = parse_address(address);
    if (!parsed) return connect_failure(std::move(parsed).error(), address);
    const InspectorAddress& inspector = parsed.value();
    std::vector<SocketEndpoint> endpoints;
    // A literal address needs no name lookup and becomes the only endpoint.
    if (inspector.literal) {
        endpoints.push_back(*inspector.literal);
    } else {
        auto resolved = resolve_host(inspector.host, inspector.port);
        if (!resolved) return connect_failure(std::move(resolved).error(), address);
        endpoints = std::move(resolved).value();
    }
    auto connection = connect_first(endpoints);
    if (!connection) return connect_failure(std::move(connection).error(), address);
    return connection;
}

}  // namespace

// Each call must pass the whole response so far, not just the new bytes, because scanned_ and
// head_end_ are offsets from its start.
bool ResponseEnd::complete(std::string_view received) {
    if (!head_end_) {
        // Resume the search just before what was already scanned, in case
        // the separator straddles two receives.
        size_t from = scanned_ >= HEAD_END.size() ? scanned_ - (HEAD_END.size() - 1) : 0;
        // After 10 scanned bytes the search resumes at 7: three old bytes and one new one can
        // complete the separator. Below four scanned bytes it starts at 0, which keeps the
        // subtraction from wrapping.
        size_t found = received.find(HEAD_END, from);
        scanned_ = received.size();
        if (found == std::string_view::npos) return false;
        head_end_ = found;
        content_length_ = content_length_of(received.substr(0, found));
    }
    // Without a usable length the end can't be told from the bytes, so the caller reads until the
    // peer closes.
    if (!content_length_) return false;
    return received.size() - (*head_end_ + HEAD_END.size()) >= *content_length_;
}

// HTTP/1.0 rules out a chunked reply, which nothing here decodes, and "Connection: close" asks the
// peer to mark the end by closing.
std::string inspector_request(std::string_view address, std::string_view path) {
    std::string request = "GET ";
    request += path;
    request += " HTTP/1.0\r\nHost: ";
    request += address;
    request += "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
    return request;
}

Result<std::string> parse_inspector_response(std::string raw) {
    if (!is_valid_utf8(raw)) return ChainedError("stream did not contain valid UTF-8");
    size_t separator = raw.find(HEAD_END);
    if (separator == std::string::npos) return ChainedError("malformed HTTP response from inspector");
    std::string_view head(raw.data(), separator);
    std::string_view status_line = head.substr(0, head.find('\n'));
    if (status_line.size() < head.size() && !status_line.empty() && status_line.back() == '\r')
        status_line.remove_suffix(1);
    if (status_line.find("200") == std::string_view::npos)
        return ChainedError("inspector returned non-200: " + std::string(status_line));
    // head and status_line are views into raw, so the erase has to come after their last use.
    raw.erase(0, separator + HEAD_END.size());
    return raw;
}

Result<std::string> inspector_get(const std::string& address, std::string_view path) {
    auto connected = connect_to_inspector(address);
    if (!connected) return std::move(connected).error();
    TcpConnection& connection = connected.value();
    // Set before the request goes out, so that it already holds for the first receive.
    if (auto set = connection.set_receive_timeout(READ_TIMEOUT); !set) return std::move(set).error();
    if (auto sent = connection.send_all(inspector_request(address, path)); !sent) return std::move(sent).error();

    auto raw = receive_response(
        [&connection](char* buffer, size_t size) { return connection.receive_some(buffer, size); });
    if (!raw) return std::move(raw).error();
    return parse_inspector_response(std::move(raw).value());
}

Result<std::string> receive_response(const ReceiveFn& receive) {
    std::string raw;
    ResponseEnd end;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        auto got = receive(chunk.data(), chunk.size());
        if (!got) return std::move(got).error();
        // Zero bytes means the peer has closed; what has arrived is the response.
        if (got.value() == 0) return raw;
        raw.append(chunk.data(), got.value());
        if (end.complete(raw)) {
            raw.resize(end.length());
            return raw;
        }
    }
}

Result<std::string> fetch_targets(const std::string& address) {
    const auto deadline = std::chrono::steady_clock::now() + DISCOVERY_DEADLINE;
    for (;;) {
        auto body = inspector_get(address, TARGETS_PATH);
        // The clock is read only after a try, so there is at least one, and the last failure is
        // what the caller gets. Every kind of failure is retried, a malformed address included. A
        // try under way is not cut short by the deadline.
        if (body || std::chrono::steady_clock::now() >= deadline) return body;
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
}

Result<std::string> select_ws_target(std::string_view body) {
    auto url = first_element_string_member(body, "webSocketDebuggerUrl");
    // Two failures are kept apart: a body that can't be parsed, with the parser's error as cause,
    // and a parsed one without the member, where the body itself is quoted.
    if (!url) return std::move(url).error().context("inspector /json was not valid JSON");
    if (!url.value()) return ChainedError("no webSocketDebuggerUrl in inspector /json: " + std::string(body));
    std::string_view target = *url.value();
    if (target.starts_with("ws://"))
        target.remove_prefix(5);
    else if (target.starts_with("wss://"))
        target.remove_prefix(6);
    return std::string(target);
}

// Unlike select_ws_target() this reports no error: bad JSON and a missing member both give an
// empty string.
std::string select_target_url(std::string_view body) {
    auto url = first_element_string_member(body, "url");
    return url && url.value() ? *url.value() : std::string();
}

}  // namespace varnel
