// Reading the inspector's address text ("127.0.0.1:9229", "[::1]:9229",
// "localhost:9229") into either a literal socket address or a host name and
// port for the resolver. No network access happens here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chained_error.h"

namespace varnel {

struct SocketEndpoint {
    enum class Family { IPv4, IPv6 };
    Family family = Family::IPv4;
    std::array<std::uint8_t, 16> address{};  // IPv4 uses the first four bytes
    std::uint32_t scope_id = 0;              // IPv6 only
    std::uint16_t port = 0;

    friend bool operator==(const SocketEndpoint&, const SocketEndpoint&) = default;
};

struct InspectorAddress {
    std::optional<SocketEndpoint> literal;  // set: connect to exactly this
    std::string host;                       // otherwise: resolve this host...
    std::uint16_t port = 0;                 // ...and use this port
};

// Literal forms: a.b.c.d:port (four decimal octets, no leading zeros) and
// [ipv6]:port or [ipv6%N]:port. Anything else is split at its last ':'.
// Errors: "invalid socket address" (no ':'), "invalid port value".
Result<InspectorAddress> parse_address(std::string_view text);

// The parts of the literal forms, exposed for tests.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text);
std::optional<std::array<std::uint8_t, 16>> parse_ipv6(std::string_view text);

// Whether the inspector at `address` ("127.0.0.1:9229", "[::1]:9229",
// "localhost:9229") is on this machine: a loopback literal or the name
// localhost itself. Other names, those under .localhost included, count as
// another machine, whatever they resolve to.
bool is_loopback_inspector(std::string_view address);

}  // namespace varnel
