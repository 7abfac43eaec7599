// The TCP calls over Winsock, against loopback sockets made here.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include "net.h"

namespace varnel {
namespace {

// Winsock counts its startups in a process and needs one cleanup for each that succeeds. Holding
// one in every LoopbackSocket lets a test make several sockets, with the library staying up until
// the last is gone.
struct Winsock {
    Winsock() {
        WSADATA data;
        EXPECT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    ~Winsock() { ::WSACleanup(); }
};

// A loopback TCP socket on a port of the system's choosing; listening when
// asked, otherwise bound only, so that a connection to it is refused.
struct LoopbackSocket {
    // A member is built before the constructor's body and destroyed after the destructor's body,
    // so Winsock is up for socket() and still up for closesocket().
    Winsock winsock;
    SOCKET s = INVALID_SOCKET;
    std::uint16_t port = 0;

    explicit LoopbackSocket(bool listening) {
        s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // The zeroed address leaves sin_port at 0, which asks bind for a free port.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof addr;
        EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), len), 0);
        // Only the system knows which port it picked; this reads it back into addr, in network
        // byte order.
        EXPECT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        port = ntohs(addr.sin_port);
        if (listening) EXPECT_EQ(::listen(s, 4), 0);
    }
    ~LoopbackSocket() { ::closesocket(s); }

    SocketEndpoint endpoint() const {
        SocketEndpoint e;
        e.address = {127, 0, 0, 1};
        e.port = port;
        return e;
    }
};

TEST(ConnectFirstWin32, MovesOnPastAnEndpointThatRefuses) {
    // The refusing endpoint goes first, so a connection can only come from trying the second after
    // the first has failed.
    LoopbackSocket refusing(false), listening(true);
    auto connection = connect_first({refusing.endpoint(), listening.endpoint()});
    ASSERT_TRUE(connection) << connection.error().message();

    // Sending before accept works because the system completes the handshake for a listening
    // socket and buffers the bytes.
    ASSERT_TRUE(connection.value().send_all("ping"));
    const SOCKET accepted = ::accept(listening.s, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);
    char got[4] = {};
    // TCP may deliver the four bytes in pieces; MSG_WAITALL holds recv until all have come.
    EXPECT_EQ(::recv(accepted, got, sizeof got, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(got, 4), "ping");

    // What the peer sends arrives; its close ends the data.
    ASSERT_EQ(::send(accepted, "pong", 4, 0), 4);
    ::shutdown(accepted, SD_SEND);
    std::string received;
    // The pong may also come in pieces, so they are gathered until a read of 0 bytes, which the
    // peer's shutdown of its sending side brings about.
    for (;;) {
        char buffer[16];
        auto n = connection.value().receive_some(buffer, sizeof buffer);
        ASSERT_TRUE(n) << n.error().message();
        if (n.value() == 0) break;
        received.append(buffer, n.value());
    }
    EXPECT_EQ(received, "pong");
    ::closesocket(accepted);
}

TEST(ConnectFirstWin32, FailsWithTheLastErrorOrWithNoEndpoints) {
    LoopbackSocket first(false), second(false);
    auto refused = connect_first({first.endpoint(), second.endpoint()});
    ASSERT_FALSE(refused);
    const std::string& message = refused.error().message();
    // Only the code is compared, since the text before it may be the system's own.
    EXPECT_TRUE(message.ends_with(" (os error 10061)")) << message;

    // With an empty list there is no last error to hand on, so a fixed message without a code is
    // expected.
    auto none = connect_first({});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "could not resolve to any addresses");
}

TEST(TcpConnectionWin32, ASilentPeerTimesTheReceiveOutWith10060) {
    LoopbackSocket listening(true);
    auto connection = connect_first({listening.endpoint()});
    ASSERT_TRUE(connection) << connection.error().message();
    ASSERT_TRUE(connection.value().set_receive_timeout(std::chrono::milliseconds(200)));
    char buffer[16];
    // The connection stands although it is never accepted, but nothing is ever sent on it, so this
    // read ends by the 200 ms timeout.
    auto got = connection.value().receive_some(buffer, sizeof buffer);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(),
              "A connection attempt failed because the connected party did not properly respond after a period "
              "of time, or established connection failed because connected host has failed to respond. "
              "(os error 10060)");
}

TEST(ResolveHostWin32, LoopbackNamesAndWinsockCodesForFailures) {
    auto local = resolve_host("127.0.0.1", 9229);
    ASSERT_TRUE(local) << local.error().message();
    ASSERT_FALSE(local.value().empty());
    EXPECT_EQ(local.value().front().port, 9229);
    EXPECT_EQ(local.value().front().address[0], 127);

    auto unknown = resolve_host("no-such-host.invalid", 1);
    ASSERT_FALSE(unknown);
    // The missing last digit is deliberate: the prefix matches 11001 as well as 11002 to 11004,
    // whichever the resolver reports. Names under .invalid are reserved and never resolve.
    EXPECT_NE(unknown.error().message().find("(os error 1100"), std::string::npos) << unknown.error().message();
}

}  // namespace
}  // namespace varnel
