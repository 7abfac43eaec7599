// Discovery against servers that misbehave on purpose leaves nothing behind:
// after many attempts the process has the same descriptors, threads and
// children as before. The servers run in a child process of their own, so
// that only the client's descriptors are in this one.
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery.h"

namespace varnel {
namespace {

// Every open descriptor of this process with what it refers to.
std::map<int, std::string> open_descriptors() {
    // Lists /proc/self/fd, which has one symbolic link for each open descriptor. Keeping the
    // link's text beside the number lets a comparison notice a number that was closed and given to
    // something else.
    std::map<int, std::string> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return fds;
    // opendir itself opens a descriptor that is gone after closedir, so it is left out; counted,
    // it would appear in the listing as one that no longer exists.
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd == own) continue;
        char target[512];
        // readlinkat writes no terminating NUL, so the string is built from the returned length. A
        // link that cannot be read gives an empty text, and one longer than 512 bytes is cut.
        const ssize_t length = ::readlinkat(own, entry->d_name, target, sizeof target);
        fds[fd] = std::string(target, length > 0 ? static_cast<size_t>(length) : 0);
    }
    ::closedir(dir);
    return fds;
}

// A directory that cannot be opened gives an empty list, the same as one without entries.
std::vector<std::string> entries_of(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// The children of every thread of this process.
std::set<std::string> child_processes() {
    std::set<std::string> children;
    // Linux lists a child under the thread that created it, so the lists of all threads are
    // joined. A list that cannot be opened adds nothing, because the first read fails.
    for (const std::string& task : entries_of("/proc/self/task")) {
        std::ifstream file("/proc/self/task/" + task + "/children");
        for (std::string pid; file >> pid;) children.insert(pid);
    }
    return children;
}

enum class Behaviour {
    Refuse,             // nothing listens
    NotFound,           // answers 404 and closes
    Reset,              // reads the request, then resets the connection
    CloseAtOnce,        // reads the request, then closes without a byte
    AnswerAndStayOpen,  // answers 200 with Content-Length, keeps the connection
    Stall,              // reads the request, then never answers
};

// An array and not a pointer, so that sizeof TARGETS - 1 is the body's length without the NUL: 49
// bytes.
constexpr char TARGETS[] = R"([{"webSocketDebuggerUrl":"ws://127.0.0.1:1/abc"}])";

// Runs in the forked child and never returns; it ends when the child is killed. Connections are
// handled one after another.
void serve_forever(int listener, Behaviour behaviour) {
    // Holds the descriptors of connections that must stay open; the kernel closes them when the
    // child dies.
    std::vector<int> kept;
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        std::string request;
        char buffer[1024];
        // The whole request is read before anything else happens. Closing a TCP socket with unread
        // bytes sends a reset on Linux, which would make CloseAtOnce look like Reset to the
        // client.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<size_t>(got));
        }
        std::string response;
        switch (behaviour) {
            case Behaviour::NotFound:
                response = "HTTP/1.1 404 Not Found\r\n\r\nnope";
                break;
            case Behaviour::AnswerAndStayOpen:
                response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(sizeof TARGETS - 1) +
                           "\r\n\r\n" + TARGETS;
                break;
            case Behaviour::Reset: {
                // Lingering for zero seconds makes close send a reset instead of an orderly end,
                // so the client's receive fails with error 104.
                const linger abort_on_close{1, 0};
                ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
                break;
            }
            default:
                break;
        }
        // Without MSG_NOSIGNAL, a client that has already gone would kill the server with SIGPIPE.
        if (!response.empty()) (void)::send(connection, response.data(), response.size(), MSG_NOSIGNAL);
        if (behaviour == Behaviour::AnswerAndStayOpen || behaviour == Behaviour::Stall)
            kept.push_back(connection);
        else
            ::close(connection);
    }
}

// Owns one server process on a loopback port. The constructor leaves no descriptor open in the
// test process, so a baseline taken after it holds nothing of the server's.
class Server {
public:
    explicit Server(Behaviour behaviour) {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is left at 0, so the kernel picks a free one and getsockname reads it back.
        // Listening starts before the fork: a client may connect at once and is queued until the
        // child accepts.
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::listen(listener, 64) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        if (behaviour != Behaviour::Refuse) {
            pid_ = ::fork();
            if (pid_ == 0) {
                serve_forever(listener, behaviour);
                ::_exit(0);
            }
        }
        // Refuse: the port was free a moment ago and nothing listens on it now.
        ::close(listener);
    }
    ~Server() {
        // The server loops forever, so it has to be killed. Waiting for it matters as much: an
        // unreaped child would still be listed among the children when the next case checks them.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would kill and wait for the same process a second time.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::string address(const std::string& host = "127.0.0.1") const { return host + ":" + std::to_string(port_); }
    // The children that the test process should have while this server lives: none for Refuse,
    // which never forks.
    std::set<std::string> pids() const {
        if (pid_ <= 0) return {};
        return {std::to_string(pid_)};
    }

private:
    pid_t pid_ = -1;
    unsigned port_ = 0;
};

// The result as one line: the body, or the error's message and causes.
std::string outcome(const Result<std::string>& result) {
    if (result) return "ok " + result.value();
    std::string text = result.error().message();
    for (const std::string& cause : result.error().causes()) text += " / " + cause;
    return text;
}

TEST(DiscoveryResourcesTest, ManyAttemptsLeaveNoDescriptorThreadOrProcess) {
    struct Case {
        Behaviour behaviour;
        std::string host;
        int attempts;
        std::string expected;  // ADDR stands for the address
    };
    // The attempts are many so that even a rare leak adds up. Stall gets a single one, as it ends
    // only when the client stops waiting for an answer.
    const Case cases[] = {
        {Behaviour::Refuse, "127.0.0.1", 300, "connect to inspector at ADDR / Connection refused (os error 111)"},
        {Behaviour::Refuse, "localhost", 50, "connect to inspector at ADDR / Connection refused (os error 111)"},
        {Behaviour::NotFound, "127.0.0.1", 200, "inspector returned non-200: HTTP/1.1 404 Not Found"},
        {Behaviour::Reset, "127.0.0.1", 200, "Connection reset by peer (os error 104)"},
        {Behaviour::CloseAtOnce, "127.0.0.1", 200, "malformed HTTP response from inspector"},
        {Behaviour::AnswerAndStayOpen, "127.0.0.1", 200, std::string("ok ") + TARGETS},
        {Behaviour::Stall, "127.0.0.1", 1, "Resource temporarily unavailable (os error 11)"},
    };
    for (const Case& c : cases) {
        Server server(c.behaviour);
        const std::string address = server.address(c.host);
        std::string expected = c.expected;
        // The kernel chose the port, so the address can be put into the expected text only now.
        if (size_t at = expected.find("ADDR"); at != std::string::npos) expected.replace(at, 4, address);

        // Taken after the server has started and before the first attempt, so that a difference
        // can come only from the attempts.
        const auto descriptors = open_descriptors();
        const size_t threads = entries_of("/proc/self/task").size();
        for (int i = 0; i < c.attempts; ++i) {
            const std::string got = outcome(inspector_get(address, TARGETS_PATH));
            // ASSERT ends the test at the first wrong outcome, which keeps a broken case from
            // printing hundreds of failures.
            ASSERT_EQ(got, expected) << address << ", attempt " << i + 1;
        }
        EXPECT_EQ(open_descriptors(), descriptors) << address;
        EXPECT_EQ(entries_of("/proc/self/task").size(), threads) << address;
        // The server is the one child allowed here; a helper process left by an attempt would be
        // an extra entry.
        EXPECT_EQ(child_processes(), server.pids()) << address;
    }
}

TEST(DiscoveryResourcesTest, RetryingUntilTheDeadlineLeavesNoDescriptor) {
    // A 404 is a failed attempt, so fetch_targets keeps trying until its 5 s are over and hands
    // back the last error. This test therefore takes about that long.
    Server server(Behaviour::NotFound);
    const auto descriptors = open_descriptors();
    EXPECT_EQ(outcome(fetch_targets(server.address())), "inspector returned non-200: HTTP/1.1 404 Not Found");
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(child_processes(), server.pids());
}

}  // namespace
}  // namespace varnel
