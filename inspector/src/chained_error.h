// ChainedError: the one failure value of the viewer. A top message and an
// ordered chain of causes (nearest first). Errors travel up as values inside
// Result<T>; only main turns them into the report on standard error.
// Nothing here throws, prints or exits.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace varnel {

class ChainedError {
public:
    explicit ChainedError(std::string message) : message_(std::move(message)) {}

    // The C library's text for errno `code` plus " (os error N)".
    static ChainedError from_errno(int code);

    // Puts `message` on top; the former top message becomes the first cause.
    ChainedError context(std::string message) &&;

    const std::string& message() const { return message_; }
    const std::vector<std::string>& causes() const { return causes_; }

    // The whole report as written to standard error, final line feed included.
    std::string report() const;

private:
    std::string message_;
    std::vector<std::string> causes_;
};

// Text for an OS error code, as the report shows it: "<text> (os error N)".
// Defined with the other operating-system calls (os_posix.cpp).
std::string os_error_text(int code);

// Either a value or a ChainedError. Small stand-in for std::expected.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(ChainedError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const T& value() const& { return std::get<0>(state_); }
    ChainedError& error() & { return std::get<1>(state_); }
    ChainedError&& error() && { return std::get<1>(std::move(state_)); }
    const ChainedError& error() const& { return std::get<1>(state_); }

private:
    std::variant<T, ChainedError> state_;
};

// Result for operations that yield nothing but may fail.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace varnel
