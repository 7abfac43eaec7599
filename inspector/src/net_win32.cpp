// TCP client calls over Windows Sockets. Errors are Winsock codes with the
// system's text (os_error_text), so a refused connection reads
// "... (os error 10061)".
#include <winsock2.h>
#include <ws2tcpip.h>

#include "net.h"
#include "net_address.h"

namespace varnel {

namespace {

// Has to run straight after the failing call, since a later Winsock call may replace the code.
ChainedError last_socket_error() { return ChainedError::from_errno(::WSAGetLastError()); }

SOCKET as_socket(SocketHandle handle) { return static_cast<SOCKET>(handle); }

// Winsock needs WSAStartup once before any call; it is never undone, as the
// process ends soon after discovery or lives on in the window.
Status start_winsock() {
    // The static is set on the first call alone and keeps the result, so a failed start is
    // reported again on later calls rather than retried. WSAStartup returns its error code
    // directly, as WSAGetLastError cannot be relied on before it has succeeded.
    static const int started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) return ChainedError::from_errno(started);
    return ok_status();
}

}  // namespace

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    if (this != &other) {
        // Compared with NO_SOCKET rather than tested for its sign, because a SOCKET is an unsigned
        // handle.
        if (fd_ != NO_SOCKET) ::closesocket(as_socket(fd_));
        fd_ = other.fd_;
        other.fd_ = NO_SOCKET;
    }
    return *this;
}

TcpConnection::~TcpConnection() {
    if (fd_ != NO_SOCKET) ::closesocket(as_socket(fd_));
}

Status TcpConnection::set_receive_timeout(std::chrono::milliseconds timeout) {
    // Winsock takes a 32-bit count of milliseconds, not a timeval.
    const DWORD ms = static_cast<DWORD>(timeout.count());
    if (::setsockopt(as_socket(fd_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) != 0)
        return last_socket_error();
    return ok_status();
}

Status TcpConnection::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // send takes an int length, so one pass offers at most 0x40000000 bytes, which is 1 GiB.
        // The loop takes care of the rest: 2.5 GiB needs at least three passes.
        const int chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<int>(bytes.size());
        const int sent = ::send(as_socket(fd_), bytes.data(), chunk, 0);
        if (sent == SOCKET_ERROR) return last_socket_error();
        if (sent == 0) return ChainedError("failed to write whole buffer");
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return ok_status();
}

Result<size_t> TcpConnection::receive_some(char* buffer, size_t size) {
    // Capping is enough here without a loop, as a receive may return fewer bytes than asked for
    // anyway.
    const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    const int got = ::recv(as_socket(fd_), buffer, chunk, 0);
    if (got != SOCKET_ERROR) return static_cast<size_t>(got);
    const int error = ::WSAGetLastError();
    // A socket already shut down for receiving counts as the end of the data, like a peer that has
    // closed.
    if (error == WSAESHUTDOWN) return size_t{0};
    return ChainedError::from_errno(error);
}

Result<std::vector<SocketEndpoint>> resolve_host(const std::string& host, std::uint16_t port) {
    if (host.find('\0') != std::string::npos) return ChainedError("invalid socket address");
    if (auto started = start_winsock(); !started) return std::move(started).error();
    // The host is UTF-8; the wide call keeps non-ASCII names intact.
    std::wstring wide_host;
    // An empty host skips the conversion, which treats a length of zero as an error.
    if (!host.empty()) {
        // The first call counts the UTF-16 units and the second fills them: é is two bytes in and
        // one unit out. The length is explicit, so no terminator is counted; wstring keeps its
        // own. Malformed UTF-8 fails here instead of being replaced.
        const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host.data(), static_cast<int>(host.size()),
                                            nullptr, 0);
        if (n <= 0) return ChainedError::from_errno(static_cast<int>(::GetLastError()));
        wide_host.resize(static_cast<size_t>(n));
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host.data(), static_cast<int>(host.size()),
                              wide_host.data(), n);
    }
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* list = nullptr;
    const int rc = ::GetAddrInfoW(wide_host.c_str(), nullptr, &hints, &list);
    // GetAddrInfoW returns its error as a Winsock code, so it can be turned into text like the
    // others.
    if (rc != 0) return ChainedError::from_errno(rc);
    std::vector<SocketEndpoint> endpoints = endpoints_of(list, port);
    ::FreeAddrInfoW(list);
    return endpoints;
}

namespace {

Result<TcpConnection> connect_to(const SocketEndpoint& e) {
    sockaddr_storage storage;
    const int length = to_socket_address(e, storage);
    // WSA_FLAG_NO_HANDLE_INHERIT: a process the viewer might start never
    // holds the inspector connection.
    const SOCKET s = ::WSASocketW(storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return last_socket_error();
    TcpConnection connection(static_cast<SocketHandle>(s));
    // The error code is taken before connection goes out of scope and closes the socket.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&storage), length) != 0) return last_socket_error();
    return connection;
}

}  // namespace

Result<TcpConnection> connect_first(const std::vector<SocketEndpoint>& endpoints) {
    // Needed here as well, since the endpoints need not come from resolve_host; a repeated call
    // just reports the stored result.
    if (auto started = start_winsock(); !started) return std::move(started).error();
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
