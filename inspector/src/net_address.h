// Converting between SocketEndpoint and the system's socket address
// structures, which POSIX and Windows Sockets lay out alike: the one place
// where ports and addresses meet network byte order. No system calls.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "address.h"

struct sockaddr;
struct sockaddr_storage;

namespace varnel {

// Fills `storage` with `endpoint` as connect takes it (family, port, address
// and scope) and returns the length to pass along with it.
int to_socket_address(const SocketEndpoint& endpoint, sockaddr_storage& storage);

// The IPv4 or IPv6 address in `address`, with `port` (a resolver's answers
// carry none); nothing for any other family.
std::optional<SocketEndpoint> endpoint_of(const sockaddr& address, std::uint16_t port);

// Every IPv4 and IPv6 address of a resolver's answer list, in its order,
// each with `port`. A template because the list's type is the platform's
// own (addrinfo, ADDRINFOW), with the same members.
template <class AddressInfo>
std::vector<SocketEndpoint> endpoints_of(const AddressInfo* list, std::uint16_t port) {
    std::vector<SocketEndpoint> endpoints;
    for (const AddressInfo* info = list; info; info = info->ai_next)
        if (auto endpoint = endpoint_of(*info->ai_addr, port)) endpoints.push_back(*endpoint);
    return endpoints;
}

}  // namespace varnel
