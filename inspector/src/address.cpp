#include "address.h"

#include <algorithm>

namespace varnel {
namespace {

// A cursor over the text; every reader either consumes what it matched or
// leaves the position where it was.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool done() const { return pos_ == text_.size(); }

    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Up to `max_digits` digits (0: unlimited) in `radix`, value at most `max`.
    std::optional<std::uint64_t> number(int radix, size_t max_digits, bool allow_zero_prefix,
                                        std::uint64_t max) {
        size_t start = pos_;
        std::uint64_t value = 0;
        size_t digits = 0;
        while (pos_ < text_.size() && (max_digits == 0 || digits < max_digits)) {
            int d = digit_value(text_[pos_], radix);
            if (d < 0) break;
            // The limit is tested after each digit, so value is at most max before the next
            // multiplication. With max no larger than 0xFFFFFFFF here, 64 bits cannot overflow
            // even when the digit count is unlimited.
            value = value * radix + d;
            ++digits;
            ++pos_;
            if (value > max) {
                pos_ = start;
                return std::nullopt;
            }
        }
        // A lone "0" passes because the prefix rule needs more than one digit; "01" fails unless
        // zero prefixes are allowed.
        if (digits == 0 || (!allow_zero_prefix && digits > 1 && text_[start] == '0')) {
            pos_ = start;
            return std::nullopt;
        }
        return value;
    }

    std::optional<std::array<std::uint8_t, 4>> ipv4() {
        size_t start = pos_;
        std::array<std::uint8_t, 4> octets{};
        for (int i = 0; i < 4; ++i) {
            if (i > 0 && !take('.')) return fail(start);
            auto octet = number(10, 3, false, 255);
            if (!octet) return fail(start);
            octets[i] = static_cast<std::uint8_t>(*octet);
        }
        return octets;
    }

    // Reads the groups before "::" into head and those after it into tail, then moves tail to the
    // end of head. For "fe80::1" both sizes are 1, so the 1 lands in head[7] and the slots between
    // stay zero.
    std::optional<std::array<std::uint8_t, 16>> ipv6() {
        size_t start = pos_;
        std::array<std::uint16_t, 8> head{};
        auto [head_size, head_ipv4] = groups(head.data(), 8);
        if (head_size == 8) return to_bytes(head);
        // An embedded IPv4 address may only end the text, never precede "::".
        if (head_ipv4 || !take(':') || !take(':')) return fail(start);
        std::array<std::uint16_t, 7> tail{};
        // The extra 1 makes "::" stand for at least one zero group, so head and tail together
        // never fill all eight slots.
        auto [tail_size, tail_ipv4] = groups(tail.data(), 8 - (head_size + 1));
        (void)tail_ipv4;
        for (size_t i = 0; i < tail_size; ++i) head[8 - tail_size + i] = tail[i];
        return to_bytes(head);
    }

private:
    static int digit_value(char c, int radix) {
        if (c >= '0' && c <= '9') return c - '0';
        if (radix == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (radix == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Rewinds before reporting failure; the bare nullopt converts to the optional type of either
    // caller.
    std::nullopt_t fail(size_t start) {
        pos_ = start;
        return std::nullopt;
    }

    // Reads up to `limit` colon-separated groups; the last two may be an
    // IPv4 address. Returns how many groups were filled and whether IPv4 ended them.
    std::pair<size_t, bool> groups(std::uint16_t* out, size_t limit) {
        for (size_t i = 0; i < limit; ++i) {
            size_t before = pos_;
            // IPv4 fills two groups, so it is tried only while two slots remain. It goes before
            // the hex reader, which would take "127" as 0x127 and stop at the dot.
            if (i + 1 < limit) {
                if (i == 0 || take(':')) {
                    if (auto v4 = ipv4()) {
                        out[i] = static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]);
                        out[i + 1] = static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]);
                        return {i + 2, true};
                    }
                }
                pos_ = before;
            }
            if (i > 0 && !take(':')) return {i, false};
            auto group = number(16, 4, true, 0xFFFF);
            if (!group) {
                // Gives back the ':' taken just above, so that ipv6 still finds both colons of a
                // "::".
                pos_ = before;
                return {i, false};
            }
            out[i] = static_cast<std::uint16_t>(*group);
        }
        return {limit, false};
    }

    // Writes each group high byte first: 0xFE80 becomes FE, 80.
    static std::array<std::uint8_t, 16> to_bytes(const std::array<std::uint16_t, 8>& groups) {
        std::array<std::uint8_t, 16> bytes{};
        for (int i = 0; i < 8; ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
        }
        return bytes;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

std::optional<SocketEndpoint> parse_literal(std::string_view text) {
    {
        Cursor c(text);
        if (auto v4 = c.ipv4(); v4 && c.take(':')) {
            if (auto port = c.number(10, 0, true, 0xFFFF); port && c.done()) {
                SocketEndpoint e;
                std::copy(v4->begin(), v4->end(), e.address.begin());
                e.port = static_cast<std::uint16_t>(*port);
                return e;
            }
        }
    }
    Cursor c(text);
    if (!c.take('[')) return std::nullopt;
    auto v6 = c.ipv6();
    if (!v6) return std::nullopt;
    SocketEndpoint e;
    e.family = SocketEndpoint::Family::IPv6;
    e.address = *v6;
    // Only a numeric scope is read. With "%lo" the whole literal is refused and parse_address
    // treats the text as a host.
    if (c.take('%')) {
        auto scope = c.number(10, 0, true, 0xFFFFFFFFu);
        if (!scope) return std::nullopt;
        e.scope_id = static_cast<std::uint32_t>(*scope);
    }
    if (!c.take(']') || !c.take(':')) return std::nullopt;
    auto port = c.number(10, 0, true, 0xFFFF);
    if (!port || !c.done()) return std::nullopt;
    e.port = static_cast<std::uint16_t>(*port);
    return e;
}

// Decimal 0..65535 with one optional leading '+'.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(ch - '0');
        // Stopping here keeps value below 655360 before each test, so a long run of digits cannot
        // wrap 32 bits.
        if (value > 0xFFFF) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text) {
    Cursor c(text);
    auto v4 = c.ipv4();
    if (!v4 || !c.done()) return std::nullopt;
    return v4;
}

std::optional<std::array<std::uint8_t, 16>> parse_ipv6(std::string_view text) {
    Cursor c(text);
    auto v6 = c.ipv6();
    if (!v6 || !c.done()) return std::nullopt;
    return v6;
}

Result<InspectorAddress> parse_address(std::string_view text) {
    InspectorAddress address;
    if ((address.literal = parse_literal(text))) return address;
    // The last ':' splits "::1:9229" into host "::1" and port 9229. Brackets are kept in the host,
    // and the host may be empty.
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return ChainedError("invalid socket address");
    auto port = parse_port(text.substr(colon + 1));
    if (!port) return ChainedError("invalid port value");
    address.host = std::string(text.substr(0, colon));
    address.port = *port;
    return address;
}

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

bool is_loopback_inspector(std::string_view address) {
    const auto parsed = parse_address(address);
    if (!parsed) return false;
    if (const auto& literal = parsed.value().literal) {
        if (literal->family == SocketEndpoint::Family::IPv4) return literal->address[0] == 127;
        static constexpr std::array<std::uint8_t, 16> LOOPBACK6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        const bool mapped_v4 = std::all_of(literal->address.begin(), literal->address.begin() + 10,
                                           [](std::uint8_t b) { return b == 0; }) &&
                               literal->address[10] == 0xFF && literal->address[11] == 0xFF;
        return literal->address == LOOPBACK6 || (mapped_v4 && literal->address[12] == 127);
    }
    std::string host = lowered(parsed.value().host);
    if (host.ends_with('.')) host.pop_back();
    // Only "localhost" itself: the resolver answers other names under
    // .localhost from DNS, which may point anywhere.
    return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

}  // namespace varnel
