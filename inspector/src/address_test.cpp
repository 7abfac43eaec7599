/*
 * Checks address parsing and the loopback decision through tables of inputs. describe flattens a
 * parse_address result into one string, so literals, hosts and errors can share a single table.
 * The IPv4 and IPv6 readers are also tested directly, where the resulting bytes can be compared.
 */
#include "address.h"

#include <gtest/gtest.h>

namespace varnel {
namespace {

// "literal 4", "literal 6", "host <h> <port>" or the error text.
std::string describe(std::string_view text) {
    auto parsed = parse_address(text);
    if (!parsed) return parsed.error().message();
    const InspectorAddress& address = parsed.value();
    if (address.literal) {
        // The scope is printed only when it is not zero, so an explicit "%0" would look the same
        // as no scope.
        return std::string(address.literal->family == SocketEndpoint::Family::IPv4 ? "literal4 " : "literal6 ") +
               std::to_string(address.literal->port) +
               (address.literal->scope_id ? " scope " + std::to_string(address.literal->scope_id) : "");
    }
    return "host [" + address.host + "] " + std::to_string(address.port);
}

TEST(AddressTest, ClassifiesAddresses) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    // Near misses matter most here: a leading zero in an octet or a '+' before the port turns a
    // literal into a host, while leading zeros in a port are accepted.
    const Case cases[] = {
        {"127.0.0.1:9229", "literal4 9229"},
        {"0.0.0.0:0", "literal4 0"},
        {"255.255.255.255:65535", "literal4 65535"},
        {"127.0.0.1:009229", "literal4 9229"},
        {"[::1]:9229", "literal6 9229"},
        {"[fe80::1%2]:9229", "literal6 9229 scope 2"},
        {"[::ffff:127.0.0.1]:80", "literal6 80"},
        {"[1:2:3:4:5:6:7:8]:1", "literal6 1"},
        // Not literals: split at the last ':' and resolved.
        {"localhost:9229", "host [localhost] 9229"},
        {"::1:9229", "host [::1] 9229"},
        {"127.1:9229", "host [127.1] 9229"},
        {"127.0.0.01:9229", "host [127.0.0.01] 9229"},
        {"256.0.0.1:80", "host [256.0.0.1] 80"},
        {"127.0.0.1:+80", "host [127.0.0.1] 80"},
        {"[fe80::1%lo]:9229", "host [[fe80::1%lo]] 9229"},
        {"[::1]:+80", "host [[::1]] 80"},
        {":9229", "host [] 9229"},
        {"a:b:0", "host [a:b] 0"},
        // Errors.
        {"127.0.0.1", "invalid socket address"},
        {"-", "invalid socket address"},
        {"", "invalid socket address"},
        {"-x", "invalid socket address"},
        {"127.0.0.1:", "invalid port value"},
        {"127.0.0.1:65536", "invalid port value"},
        {"127.0.0.1:99999999999999999999", "invalid port value"},
        {"host:-1", "invalid port value"},
        {"host:+", "invalid port value"},
        {"host:++1", "invalid port value"},
        {"host: 1", "invalid port value"},
        {"host:1 ", "invalid port value"},
        {"[::1]", "invalid port value"},
    };
    // The input is streamed into the message because the expected text alone does not tell which
    // row failed.
    for (const Case& c : cases) EXPECT_EQ(describe(c.input), c.expected) << c.input;
}

TEST(AddressTest, Ipv6Forms) {
    using Bytes = std::array<std::uint8_t, 16>;
    Bytes loopback{};
    loopback[15] = 1;
    EXPECT_EQ(parse_ipv6("::1"), loopback);
    EXPECT_EQ(parse_ipv6("0:0:0:0:0:0:0:1"), loopback);
    EXPECT_EQ(parse_ipv6("::"), Bytes{});
    Bytes mapped{};
    mapped[10] = mapped[11] = 0xFF;
    mapped[12] = 127;
    mapped[15] = 1;
    EXPECT_EQ(parse_ipv6("::ffff:127.0.0.1"), mapped);
    Bytes front{};
    front[0] = 0xFE;
    front[1] = 0x80;
    EXPECT_EQ(parse_ipv6("fe80::"), front);
    for (std::string_view bad : {":::", "1:::2", "1::2::3", "12345::", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7",
                                 "1.2.3.4::", "::1.2.3", "g::", ":1::", "1::2:", ""})
        EXPECT_FALSE(parse_ipv6(bad)) << bad;
}

TEST(AddressTest, Ipv4Forms) {
    EXPECT_EQ(parse_ipv4("10.0.255.1"), (std::array<std::uint8_t, 4>{10, 0, 255, 1}));
    for (std::string_view bad : {"1.2.3", "1.2.3.4.5", "01.2.3.4", "1.2.3.256", "1..3.4", "1.2.3.4 ", "a.b.c.d"})
        EXPECT_FALSE(parse_ipv4(bad)) << bad;
}

TEST(Address, LoopbackInspectors) {
    // Covers the whole 127 range, the IPv4-mapped form, and a host name in capitals with a
    // trailing dot.
    for (const char* address : {"127.0.0.1:9229", "127.8.9.10:1", "[::1]:9229", "[::ffff:127.0.0.1]:9229",
                                "localhost:9229", "LOCALHOST.:9229"})
        EXPECT_TRUE(is_loopback_inspector(address)) << address;
    // Text that does not parse, such as "no port", counts as not loopback.
    for (const char* address : {"10.0.0.2:9229", "[::2]:9229", "example.com:9229", "localhost.example.com:9229",
                                "notlocalhost:9229", "app.localhost:9229", "a.b.localhost.:9229", "no port"})
        EXPECT_FALSE(is_loopback_inspector(address)) << address;
}

}  // namespace
}  // namespace varnel
