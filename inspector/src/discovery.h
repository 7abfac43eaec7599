// Finding the inspector's first target: one HTTP/1.0 GET of /json over a
// plain TCP connection, retried every 150 ms for 5 s, then the first
// target's webSocketDebuggerUrl without its ws:// or wss:// prefix.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chained_error.h"

namespace varnel {

inline constexpr std::string_view TARGETS_PATH = "/json";
inline constexpr std::chrono::milliseconds READ_TIMEOUT{3000};
inline constexpr std::chrono::milliseconds DISCOVERY_DEADLINE{5000};
inline constexpr std::chrono::milliseconds RETRY_PAUSE{150};

// Repeats inspector_get until it succeeds or the deadline has passed;
// returns the body, or the last attempt's error.
Result<std::string> fetch_targets(const std::string& address);

// One attempt: connect, send the request, read the response, check it.
Result<std::string> inspector_get(const std::string& address, std::string_view path);

// The request bytes for `path` on `address`.
std::string inspector_request(std::string_view address, std::string_view path);

// Where the response ends, beyond the close of the connection: the inspector
// may keep the connection open after a response that carries Content-Length.
// Feed it what has been received so far; it remembers where the head ended.
class ResponseEnd {
public:
    // True once the head holds a Content-Length and that many body bytes are in.
    bool complete(std::string_view received);
    // Where the response ends in what was received, once complete: bytes
    // past the declared length are not part of it.
    size_t length() const { return *head_end_ + 4 + *content_length_; }

private:
    std::optional<size_t> head_end_;        // offset of the first "\r\n\r\n"
    std::optional<size_t> content_length_;  // from the head, when it has one
    size_t scanned_ = 0;                    // bytes searched for the separator
};

// Reads one response through `receive` (bytes into a buffer, 0 at the end
// of the connection) until the connection ends or the response is complete
// by its Content-Length; the result is the same whatever the pieces.
using ReceiveFn = std::function<Result<size_t>(char* buffer, size_t size)>;
Result<std::string> receive_response(const ReceiveFn& receive);

// Checks a whole raw response (UTF-8, head and body, status line) and
// returns its body.
Result<std::string> parse_inspector_response(std::string raw);

// The first target's WebSocket address, without "ws://" or "wss://".
Result<std::string> select_ws_target(std::string_view body);

// What the first target is running, as its "url" names it (node: the main
// script's file: URL); empty when the body names none.
std::string select_target_url(std::string_view body);

}  // namespace varnel
