/*
 * Runs connect_first against real loopback sockets in a single thread. A bound socket that does
 * not listen serves as the refusing endpoint, and a listening one as the peer. The tests cover
 * moving on to the next endpoint, data reaching the peer, and failing with refusals or with no
 * endpoints.
 */
#include "net.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnel {
namespace {

// A loopback TCP socket on a port of the system's choosing; listening when
// asked, otherwise bound only, so that a connection to it is refused.
struct LoopbackSocket {
    int fd = -1;
    std::uint16_t port = 0;

    explicit LoopbackSocket(bool listening) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Port 0 in the zeroed address asks the system for a free port, which getsockname then
        // reports.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        port = ntohs(addr.sin_port);
        if (listening) EXPECT_EQ(::listen(fd, 4), 0);
    }
    ~LoopbackSocket() { ::close(fd); }

    SocketEndpoint endpoint() const {
        SocketEndpoint e;
        e.address = {127, 0, 0, 1};
        e.port = port;
        return e;
    }
};

TEST(ConnectFirst, MovesOnPastAnEndpointThatRefuses) {
    LoopbackSocket refusing(false), listening(true);
    auto connection = connect_first({refusing.endpoint(), listening.endpoint()});
    ASSERT_TRUE(connection) << connection.error().message();

    // The connection is the listener's: what is sent arrives there.
    ASSERT_TRUE(connection.value().send_all("ping"));
    // The system completes the connection and queues it before accept is called, so no second
    // thread is needed.
    const int accepted = ::accept(listening.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    char got[4] = {};
    // MSG_WAITALL waits for all four bytes even if they come in pieces.
    EXPECT_EQ(::recv(accepted, got, sizeof got, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(got, 4), "ping");
    ::close(accepted);
}

TEST(ConnectFirst, FailsWithTheLastErrorOrWithNoEndpoints) {
    LoopbackSocket first(false), second(false);
    auto refused = connect_first({first.endpoint(), second.endpoint()});
    ASSERT_FALSE(refused);
    // Error 111 is ECONNREFUSED on Linux, so the expected text is tied to that system.
    EXPECT_EQ(refused.error().message(), "Connection refused (os error 111)");

    auto none = connect_first({});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "could not resolve to any addresses");
}

}  // namespace
}  // namespace varnel
