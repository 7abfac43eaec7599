// Only the structures' declarations differ between the platforms, not
// their layout or this code.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

#include "net_address.h"

namespace varnel {

int to_socket_address(const SocketEndpoint& endpoint, sockaddr_storage& storage) {
    // Clears the bytes not set below, such as the padding of sockaddr_in and the IPv6 flow label,
    // which would otherwise keep whatever the caller's memory held.
    storage = {};
    if (endpoint.family == SocketEndpoint::Family::IPv4) {
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&storage);
        ipv4->sin_family = AF_INET;
        // Network order is high byte first: 9229 is 0x240D and goes out as 24 0D.
        ipv4->sin_port = htons(endpoint.port);
        // The endpoint already holds its address in network order, first byte first, so it is
        // copied without swapping.
        std::memcpy(&ipv4->sin_addr, endpoint.address.data(), 4);
        return sizeof(sockaddr_in);
    }
    auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&storage);
    ipv6->sin6_family = AF_INET6;
    ipv6->sin6_port = htons(endpoint.port);
    std::memcpy(&ipv6->sin6_addr, endpoint.address.data(), 16);
    ipv6->sin6_scope_id = endpoint.scope_id;
    return sizeof(sockaddr_in6);
}

std::optional<SocketEndpoint> endpoint_of(const sockaddr& address, std::uint16_t port) {
    // The IPv4 branch leaves family and scope at their defaults, so it relies on a new
    // SocketEndpoint being IPv4.
    SocketEndpoint endpoint;
    endpoint.port = port;
    if (address.sa_family == AF_INET) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
        std::memcpy(endpoint.address.data(), &ipv4.sin_addr, 4);
        return endpoint;
    }
    if (address.sa_family == AF_INET6) {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
        endpoint.family = SocketEndpoint::Family::IPv6;
        std::memcpy(endpoint.address.data(), &ipv6.sin6_addr, 16);
        endpoint.scope_id = ipv6.sin6_scope_id;
        return endpoint;
    }
    return std::nullopt;
}

}  // namespace varnel
