// The few TCP client calls that discovery needs. One implementation per
// platform (net_posix.cpp, net_win32.cpp); errors carry the system's own text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "address.h"
#include "chained_error.h"

namespace varnel {

// The system's socket handle, opaque here: a descriptor on POSIX, a SOCKET
// on Windows. Both use all bits set (-1) for "none".
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle NO_SOCKET = -1;

// An open TCP connection; closed when the value goes away.
class TcpConnection {
public:
    explicit TcpConnection(SocketHandle fd) : fd_(fd) {}
    TcpConnection(TcpConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
    ~TcpConnection();

    // Stops waiting for data after `timeout`; a wait that runs out fails
    // the receive with the system's time-out error.
    Status set_receive_timeout(std::chrono::milliseconds timeout);
    Status send_all(std::string_view bytes);
    // Bytes received into `buffer`; 0 when the peer has closed (or shut
    // down) its side.
    Result<size_t> receive_some(char* buffer, size_t size);

private:
    SocketHandle fd_;
};

// Every IPv4 and IPv6 address the system resolver gives for `host`, in its
// order, with `port`. A resolver failure reads
// "failed to lookup address information: <reason>".
Result<std::vector<SocketEndpoint>> resolve_host(const std::string& host, std::uint16_t port);

// Connects to the first endpoint that accepts, trying each in order; fails
// with the last error, or "could not resolve to any addresses" for none.
Result<TcpConnection> connect_first(const std::vector<SocketEndpoint>& endpoints);

}  // namespace varnel
