// Address parsing on arbitrary text, without any network access.
//  - parse_ipv4 and parse_ipv6 accept exactly what inet_pton accepts, with
//    the same bytes, and inet_ntop's text for those bytes parses back to them.
//  - parse_address makes a literal exactly of "a.b.c.d:port" and
//    "[v6]:port" / "[v6%scope]:port" (port and scope plain digits in range),
//    and otherwise splits at the last ':' with a port of optional '+' and
//    digits up to 65535, or fails with one of its two texts.
#include <arpa/inet.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "address.h"
#include "fuzz_check.h"

namespace {

using namespace varnel;

// Digits only (at least one), value at most `max`.
std::optional<std::uint64_t> plain_number(std::string_view text, std::uint64_t max) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > max) return std::nullopt;
    }
    return value;
}

// inet_pton's answer; text with a NUL byte is never an address.
template <int Family, size_t N>
std::optional<std::array<std::uint8_t, N>> pton(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::array<std::uint8_t, N> bytes{};
    if (inet_pton(Family, std::string(text).c_str(), bytes.data()) != 1) return std::nullopt;
    return bytes;
}

template <int Family, size_t N>
std::string ntop(const std::array<std::uint8_t, N>& bytes) {
    char text[INET6_ADDRSTRLEN];
    FUZZ_CHECK(inet_ntop(Family, bytes.data(), text, sizeof text) != nullptr, "inet_ntop");
    return text;
}

void check_literal_forms(std::string_view text) {
    const auto v4 = parse_ipv4(text);
    FUZZ_CHECK(v4 == (pton<AF_INET, 4>(text)), "parse_ipv4 and inet_pton disagree on " + std::string(text));
    if (v4) FUZZ_CHECK(parse_ipv4(ntop<AF_INET>(*v4)) == v4, ntop<AF_INET>(*v4));

    const auto v6 = parse_ipv6(text);
    FUZZ_CHECK(v6 == (pton<AF_INET6, 16>(text)), "parse_ipv6 and inet_pton disagree on " + std::string(text));
    if (v6) {
        const std::string canonical = ntop<AF_INET6>(*v6);
        FUZZ_CHECK(parse_ipv6(canonical) == v6, canonical);
        auto parsed = parse_address("[" + canonical + "]:443");
        FUZZ_CHECK(parsed && parsed.value().literal && parsed.value().literal->address == *v6 &&
                       parsed.value().literal->port == 443,
                   canonical);
    }
}

// What parse_address must make of `text` when it is a literal.
std::optional<SocketEndpoint> expected_literal(std::string_view text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto port = plain_number(text.substr(colon + 1), 0xFFFF);
    if (!port) return std::nullopt;
    SocketEndpoint e;
    e.port = static_cast<std::uint16_t>(*port);
    std::string_view host = text.substr(0, colon);
    if (auto v4 = pton<AF_INET, 4>(host)) {
        std::memcpy(e.address.data(), v4->data(), 4);
        return e;
    }
    if (host.size() < 2 || host.front() != '[' || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
    e.family = SocketEndpoint::Family::IPv6;
    if (const size_t percent = host.find('%'); percent != std::string_view::npos) {
        const auto scope = plain_number(host.substr(percent + 1), 0xFFFFFFFFu);
        if (!scope) return std::nullopt;
        e.scope_id = static_cast<std::uint32_t>(*scope);
        host = host.substr(0, percent);
    }
    auto v6 = pton<AF_INET6, 16>(host);
    if (!v6) return std::nullopt;
    e.address = *v6;
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_literal_forms(text);

    auto parsed = parse_address(text);
    if (const auto literal = expected_literal(text)) {
        FUZZ_CHECK(parsed && parsed.value().literal == literal, std::string(text) + ": not the literal it is");
        const SocketEndpoint& e = *literal;
        // The literal's own text form reads back the same.
        std::string again;
        if (e.family == SocketEndpoint::Family::IPv4) {
            std::array<std::uint8_t, 4> v4{};
            std::memcpy(v4.data(), e.address.data(), 4);
            again = ntop<AF_INET>(v4) + ":" + std::to_string(e.port);
        } else {
            again = "[" + ntop<AF_INET6>(e.address) + "%" + std::to_string(e.scope_id) + "]:" + std::to_string(e.port);
        }
        auto reparsed = parse_address(again);
        FUZZ_CHECK(reparsed && reparsed.value().literal == literal, again);
        return 0;
    }
    FUZZ_CHECK(!parsed || !parsed.value().literal, std::string(text) + ": taken as a literal");
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        FUZZ_CHECK(!parsed && parsed.error().message() == "invalid socket address", std::string(text));
        return 0;
    }
    std::string_view port_text = text.substr(colon + 1);
    if (port_text.starts_with('+')) port_text.remove_prefix(1);
    const auto port = plain_number(port_text, 0xFFFF);
    if (!port) {
        FUZZ_CHECK(!parsed && parsed.error().message() == "invalid port value", std::string(text));
        return 0;
    }
    FUZZ_CHECK(parsed && parsed.value().host == text.substr(0, colon) && parsed.value().port == *port, std::string(text));
    return 0;
}
