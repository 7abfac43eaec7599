/*
 * Resolves a host name, connects over TCP and moves bytes with blocking POSIX calls. resolve_host
 * gives the endpoints that connect_first tries in order, and the first connection that succeeds
 * goes to the caller, who sends and receives on it. A TcpConnection owns its descriptor and closes
 * it when it is destroyed or assigned over. Sending, receiving and connecting carry on after an
 * interrupting signal instead of failing.
 */
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "net.h"
#include "net_address.h"

namespace varnel {

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        // Leaves the source without a descriptor, so its destructor closes nothing.
        other.fd_ = -1;
    }
    return *this;
}

TcpConnection::~TcpConnection() {
    if (fd_ >= 0) ::close(fd_);
}

Status TcpConnection::set_receive_timeout(std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    // The remainder goes into microseconds: 1500 ms becomes 1 s and 500000 us.
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return ChainedError::from_errno(errno);
    return ok_status();
}

Status TcpConnection::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, where SIGPIPE
        // would by default end the process.
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return ChainedError::from_errno(errno);
        }
        if (sent == 0) return ChainedError("failed to write whole buffer");
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return ok_status();
}

Result<size_t> TcpConnection::receive_some(char* buffer, size_t size) {
    for (;;) {
        ssize_t got = ::recv(fd_, buffer, size, 0);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno == EINTR) continue;
        if (errno == ESHUTDOWN) return size_t{0};
        return ChainedError::from_errno(errno);
    }
}

Result<std::vector<SocketEndpoint>> resolve_host(const std::string& host, std::uint16_t port) {
    // c_str() is read up to the first NUL, so a host with one inside would be looked up by its
    // first part.
    if (host.find('\0') != std::string::npos) return ChainedError("invalid socket address");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address several times, once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        // For EAI_SYSTEM the reason is in errno, not in the resolver's own code.
        if (rc == EAI_SYSTEM) return ChainedError::from_errno(errno);
        return ChainedError(std::string("failed to lookup address information: ") + ::gai_strerror(rc));
    }
    std::vector<SocketEndpoint> endpoints = endpoints_of(list, port);
    ::freeaddrinfo(list);
    return endpoints;
}

namespace {

Result<TcpConnection> connect_to(const SocketEndpoint& e) {
    sockaddr_storage storage;
    const socklen_t length = static_cast<socklen_t>(to_socket_address(e, storage));
    int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ChainedError::from_errno(errno);
    // Owns the descriptor from here on, so each return below either hands it over or closes it.
    TcpConnection connection(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) == 0) return connection;
    if (errno != EINTR) return ChainedError::from_errno(errno);
    // An interrupted connect goes on in the background; wait for its outcome.
    pollfd waiting{fd, POLLOUT, 0};
    while (::poll(&waiting, 1, -1) < 0)
        if (errno != EINTR) return ChainedError::from_errno(errno);
    int error = 0;
    socklen_t error_length = sizeof error;
    // poll also returns when the attempt has failed; SO_ERROR tells which, with 0 for connected.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_length) != 0) return ChainedError::from_errno(errno);
    if (error != 0) return ChainedError::from_errno(error);
    return connection;
}

}  // namespace

Result<TcpConnection> connect_first(const std::vector<SocketEndpoint>& endpoints) {
    std::optional<ChainedError> last_error;
    for (const SocketEndpoint& e : endpoints) {
        auto connection = connect_to(e);
        if (connection) return std::move(connection).value();
        last_error = std::move(connection).error();
    }
    if (last_error) return std::move(*last_error);
    return ChainedError("could not resolve to any addresses");
}

}  // namespace varnel
