/*
 * Checks the conversions between SocketEndpoint and the system's address structures purely in
 * memory, without opening a socket. The first test writes endpoints into a storage filled with
 * junk, looks at the raw port bytes and the unused tail, and reads the structure back. The second
 * walks a hand-made resolver list, which works because endpoints_of needs just the two members
 * ai_addr and ai_next.
 */
#include "net_address.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace varnel {
namespace {

SocketEndpoint ipv4_endpoint(std::array<std::uint8_t, 4> bytes, std::uint16_t port) {
    SocketEndpoint e;
    std::copy(bytes.begin(), bytes.end(), e.address.begin());
    e.port = port;
    return e;
}

SocketEndpoint ipv6_endpoint(std::uint8_t last_byte, std::uint32_t scope_id, std::uint16_t port) {
    SocketEndpoint e;
    e.family = SocketEndpoint::Family::IPv6;
    // fe80 marks a link-local address, the kind for which the scope matters; the bytes not listed
    // are zero.
    e.address = {0xfe, 0x80};
    e.address[15] = last_byte;
    e.scope_id = scope_id;
    e.port = port;
    return e;
}

// The port goes out high byte first, whatever the machine's order, and the
// structure read back is the endpoint written.
TEST(NetAddressTest, EndpointsBecomeSocketAddressesAndBack) {
    struct Case {
        SocketEndpoint endpoint;
        int family;
        int length;
        std::array<std::uint8_t, 2> port_bytes;
    };
    const Case cases[] = {
        {ipv4_endpoint({127, 0, 0, 1}, 9229), AF_INET, sizeof(sockaddr_in), {0x24, 0x0D}},
        {ipv4_endpoint({255, 255, 255, 255}, 65535), AF_INET, sizeof(sockaddr_in), {0xFF, 0xFF}},
        {ipv6_endpoint(1, 7, 443), AF_INET6, sizeof(sockaddr_in6), {0x01, 0xBB}},
        {ipv6_endpoint(0xff, 0xFFFFFFFFu, 1), AF_INET6, sizeof(sockaddr_in6), {0x00, 0x01}},
    };
    for (const Case& c : cases) {
        sockaddr_storage storage;
        std::memset(&storage, 0xAA, sizeof storage);  // nothing of an earlier use may remain
        EXPECT_EQ(to_socket_address(c.endpoint, storage), c.length);
        EXPECT_EQ(storage.ss_family, c.family);
        const auto& port = c.family == AF_INET ? reinterpret_cast<const sockaddr_in&>(storage).sin_port
                                               : reinterpret_cast<const sockaddr_in6&>(storage).sin6_port;
        std::array<std::uint8_t, 2> port_bytes;
        // Copied as raw bytes, since comparing the port as a number would bring in the machine's
        // own byte order.
        std::memcpy(port_bytes.data(), &port, 2);
        EXPECT_EQ(port_bytes, c.port_bytes);
        // The tail past the returned length must be zero too, although it is no part of the
        // address.
        for (int i = c.length; i < static_cast<int>(sizeof storage); ++i)
            EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&storage)[i], 0) << "byte " << i;

        EXPECT_EQ(endpoint_of(reinterpret_cast<const sockaddr&>(storage), c.endpoint.port), c.endpoint);
    }
}

// A resolver's list in the shape of addrinfo: families other than IPv4 and
// IPv6 are passed over, the rest keep their order and take the port.
TEST(NetAddressTest, ResolverAnswersKeepTheirOrderAndSkipOtherFamilies) {
    struct Answer {
        sockaddr* ai_addr;
        Answer* ai_next;
    };
    sockaddr_storage ipv6, other, ipv4;
    // The stored ports are 0, so the 9229 expected below can come from the argument alone.
    to_socket_address(ipv6_endpoint(1, 2, 0), ipv6);
    std::memset(&other, 0, sizeof other);
    other.ss_family = AF_UNSPEC;
    to_socket_address(ipv4_endpoint({10, 0, 0, 1}, 0), ipv4);
    // The nodes are built from the last to the first, as each one needs the address of its
    // successor.
    Answer third{reinterpret_cast<sockaddr*>(&ipv4), nullptr};
    Answer second{reinterpret_cast<sockaddr*>(&other), &third};
    Answer first{reinterpret_cast<sockaddr*>(&ipv6), &second};

    const std::vector<SocketEndpoint> expected = {ipv6_endpoint(1, 2, 9229), ipv4_endpoint({10, 0, 0, 1}, 9229)};
    EXPECT_EQ(endpoints_of(&first, 9229), expected);
    // A bare nullptr gives the template nothing to deduce the node type from, so it is named here.
    EXPECT_TRUE(endpoints_of<Answer>(nullptr, 9229).empty());
}

}  // namespace
}  // namespace varnel
