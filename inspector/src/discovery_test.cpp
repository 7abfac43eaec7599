/*
 * Checks the discovery functions on bytes held in memory, without a socket: the request text, the
 * checks on a response, where a response ends, the receive loop and the choice of the first
 * target. Most tests are tables whose rows pair an input with the one-line text that outcome makes
 * of the result, so error messages are compared word for word. The tests on response ends repeat
 * each row for many ways of cutting the bytes, since a network may deliver them in any pieces.
 */
#include "discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace varnel {
namespace {

// The prefix keeps a success with an empty body, "ok:", apart from an error, and causes follow the
// message after " / ".
std::string outcome(const Result<std::string>& result) {
    if (result) return "ok:" + result.value();
    std::string text = result.error().message();
    for (const std::string& cause : result.error().causes()) text += " / " + cause;
    return "error:" + text;
}

TEST(DiscoveryTest, RequestBytes) {
    // HTTP/1.0 and "Connection: close" both ask the server to end the connection after its answer,
    // and the empty line ends the request's head.
    EXPECT_EQ(inspector_request("127.0.0.1:9229", "/json"),
              "GET /json HTTP/1.0\r\nHost: 127.0.0.1:9229\r\nAccept: application/json\r\nConnection: close\r\n\r\n");
}

TEST(DiscoveryTest, ResponseChecks) {
    struct Case {
        std::string raw, expected;
    };
    // The first "\r\n\r\n" divides head and body, so later ones stay in the body, and bare "\n\n"
    // does not divide them. The status line ends at the first "\n" and loses one "\r" before it,
    // so a 200 on the next line does not count. The bytes ED A0 80 encode a surrogate, which UTF-8
    // forbids.
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nA: b\r\n\r\n[1]", "ok:[1]"},
        {"HTTP/1.1 200\r\n\r\n", "ok:"},
        {"HTTP/1.1 500 x200\r\n\r\nbody\r\n\r\nmore", "ok:body\r\n\r\nmore"},
        {"200\r\n\r\n", "ok:"},
        {"HTTP/1.1 404 Not Found\r\n\r\n[]", "error:inspector returned non-200: HTTP/1.1 404 Not Found"},
        {"\r\n\r\n[]", "error:inspector returned non-200: "},
        {"HTTP/1.0 404\r\r\n\r\n", "error:inspector returned non-200: HTTP/1.0 404\r"},
        {"HTTP/1.0 404\n200: x\r\n\r\n", "error:inspector returned non-200: HTTP/1.0 404"},
        {"HTTP/1.0 404 \r", "error:malformed HTTP response from inspector"},
        {"HTTP/1.0 200 OK\n\n[]", "error:malformed HTTP response from inspector"},
        {"", "error:malformed HTTP response from inspector"},
        {"HTTP/1.0 200 OK\r\n\r\n\xC3(", "error:stream did not contain valid UTF-8"},
        {"HTTP/1.0 200 \xED\xA0\x80\r\n\r\n", "error:stream did not contain valid UTF-8"},
        {"HTTP/1.0 200 OK\r\n\r\n\xE2\x82\xAC", "ok:\xE2\x82\xAC"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(parse_inspector_response(c.raw)), c.expected) << c.raw;
}

TEST(DiscoveryTest, ResponseEndsByContentLengthWhateverTheSplit) {
    struct Case {
        std::string raw;
        size_t complete_at;  // prefix length from which it counts as complete; 0: never
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n[1]", 41},
        {"HTTP/1.0 200 OK\r\ncontent-length:3\r\n\r\n[1]", 40},
        {"HTTP/1.0 200 OK\r\nCONTENT-LENGTH: \t0 \r\n\r\n", 40},
        {"HTTP/1.0 200 OK\r\nX: 1\r\nContent-Length: 2\r\n\r\n[]xyz", 46},
        {"HTTP/1.0 200 OK\r\nContent-Length: x\r\nContent-Length: 1\r\n\r\n1", 58},
        {"HTTP/1.0 200 OK\r\n\r\n[]", 0},
        {"HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n[]", 0},
        {"HTTP/1.0 200 OK\r\nContent-Length: 1e2\r\n\r\n[]", 0},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n[]", 0},
        {"HTTP/1.0 200 OK\r\nX-Content-Length: 0\r\n\r\n[]", 0},
        {"HTTP/1.0 200 OK\r\nContent-Length : 0\r\n\r\n[]", 0},
        {"Content-Length: 0\r\n\r\n", 0},  // the status line is not a header
        {"HTTP/1.0 200 OK\r\n\r\nContent-Length: 0\r\n\r\n", 0},  // nor is the body
    };
    for (const Case& c : cases) {
        // Each split needs a fresh ResponseEnd, because the object remembers how far it has
        // searched. Splits inside "\r\n\r\n" check that a separator is found when its bytes arrive
        // in different calls.
        for (size_t split = 1; split <= c.raw.size(); ++split) {
            ResponseEnd end;
            size_t first_complete = 0;
            // Feed a first piece of `split` bytes, then one byte at a time.
            for (size_t have = split; have <= c.raw.size(); ++have) {
                if (end.complete(std::string_view(c.raw).substr(0, have))) {
                    first_complete = have;
                    break;
                }
            }
            // Completion cannot be reported before the first call. For the row that completes at
            // 46, a first piece of 10 bytes gives 46 and one of 48 bytes gives 48.
            size_t expected = c.complete_at == 0 ? 0 : std::max(split, c.complete_at);
            ASSERT_EQ(first_complete, expected) << c.raw << " split at " << split;
        }
    }
}

// The same bytes give the same response however the network cuts them:
// every split into two receives, and one byte per receive.
TEST(DiscoveryTest, ReceiveLoopReturnsTheSameResponseWhateverThePieces) {
    struct Case {
        std::string sent, response;
    };
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n";
    // The last row promises 9 bytes and sends 2: the close ends the response, and what came is
    // returned without an error.
    const Case cases[] = {
        {head + "[]", head + "[]"},
        {head + "[]xyz", head + "[]"},  // bytes past the length are not the body
        {head + "[]\r\n\r\nmore", head + "[]"},
        {"HTTP/1.0 200 OK\r\n\r\n[]xyz", "HTTP/1.0 200 OK\r\n\r\n[]xyz"},  // no length: to the close
        {"HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\n[]", "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\n[]"},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<size_t>> plans;
        // Splits at 0 and at the full size leave one piece empty, so they cover the whole response
        // in a single receive. A response of 40 bytes gets 41 such plans, and the plan of single
        // bytes makes 42.
        for (size_t split = 0; split <= c.sent.size(); ++split) plans.push_back({split, c.sent.size() - split});
        plans.push_back(std::vector<size_t>(c.sent.size(), 1));
        for (const auto& plan : plans) {
            // The state of the pretended connection: the next piece and the next byte to send.
            // Both start again for each plan.
            size_t piece = 0, offset = 0;
            // Each piece is one receive; an empty piece is skipped, as a
            // receive never returns 0 bytes on an open connection.
            auto receive = [&](char* buffer, size_t size) -> Result<size_t> {
                while (piece < plan.size() && plan[piece] == 0) ++piece;
                // When the pieces run out, the connection counts as closed. A response without a
                // length depends on this to end.
                if (piece == plan.size()) return size_t{0};
                const size_t n = std::min(size, plan[piece++]);
                c.sent.copy(buffer, n, offset);
                offset += n;
                return n;
            };
            auto got = receive_response(receive);
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_EQ(got.value(), c.response) << c.sent << " in " << plan.size() << " pieces, first " << plan[0];
        }
    }
}

// A failed receive makes the whole result an error, with its message unchanged.
TEST(DiscoveryTest, ReceiveErrorEndsTheResponse) {
    auto got = receive_response([](char*, size_t) -> Result<size_t> { return ChainedError("timed out"); });
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "timed out");
}

TEST(DiscoveryTest, SelectsTheFirstTarget) {
    struct Case {
        std::string body, expected;
    };
    // The error quotes the body exactly as received, blanks and line ends included.
    const std::string none = "error:no webSocketDebuggerUrl in inspector /json: ";
    // The prefix is removed once, only at the very start and only in lower case. JSON escapes are
    // decoded first, so an escaped key and "ws:\/\/" still match. Of two equal keys the last
    // counts. Only the first array element is looked at, even when a later one has an address, and
    // a value that is not a string counts as missing.
    const Case cases[] = {
        {R"([{"webSocketDebuggerUrl":"ws://127.0.0.1:9229/0f2c"}])", "ok:127.0.0.1:9229/0f2c"},
        {R"([{"webSocketDebuggerUrl":"wss://h:1/x"}])", "ok:h:1/x"},
        {R"([{"webSocketDebuggerUrl":"WS://h:1/x"}])", "ok:WS://h:1/x"},
        {R"([{"webSocketDebuggerUrl":"http://h"}])", "ok:http://h"},
        {R"([{"webSocketDebuggerUrl":"ws://"}])", "ok:"},
        {R"([{"webSocketDebuggerUrl":"ws://ws://x"}])", "ok:ws://x"},
        {R"([{"webSocketDebuggerUrl":" ws://x"}])", "ok: ws://x"},
        {R"([{"webSocketDebugger\u0055rl":"ws:\/\/a\u00e9"}])", "ok:a\xC3\xA9"},
        {R"([{"webSocketDebuggerUrl":"ws://a","webSocketDebuggerUrl":"ws://b"}])", "ok:b"},
        {R"([{"type":"node"},{"webSocketDebuggerUrl":"ws://a"}])",
         none + R"([{"type":"node"},{"webSocketDebuggerUrl":"ws://a"}])"},
        {"[]", none + "[]"},
        {R"({"webSocketDebuggerUrl":"ws://a"})", none + R"({"webSocketDebuggerUrl":"ws://a"})"},
        {R"([{"webSocketDebuggerUrl":null}])", none + R"([{"webSocketDebuggerUrl":null}])"},
        {R"([{"webSocketDebuggerUrl":1}])", none + R"([{"webSocketDebuggerUrl":1}])"},
        {R"([{"websocketdebuggerurl":"ws://a"}])", none + R"([{"websocketdebuggerurl":"ws://a"}])"},
        {"[\"ws://a\"]", none + "[\"ws://a\"]"},
        {" [ ]\r\n", none + " [ ]\r\n"},
        {"", "error:inspector /json was not valid JSON / EOF while parsing a value at line 1 column 0"},
        {"[] []", "error:inspector /json was not valid JSON / trailing characters at line 1 column 4"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(select_ws_target(c.body)), c.expected) << c.body;
}

TEST(DiscoveryTest, NamesWhatTheFirstTargetRuns) {
    // Here nothing is an error: a missing or non-string "url", broken JSON and an empty body all
    // give an empty string.
    const std::pair<std::string, std::string> cases[] = {
        {R"([{"url":"file:///srv/app/server.js","webSocketDebuggerUrl":"ws://a"},{"url":"file:///b.js"}])",
         "file:///srv/app/server.js"},
        {R"([{"webSocketDebuggerUrl":"ws://a"}])", ""},
        {R"([{"url":1}])", ""},
        {R"([{"url":"file:///a.js"}] [])", ""},  // not JSON
        {"", ""},
    };
    for (const auto& [body, url] : cases) EXPECT_EQ(select_target_url(body), url) << body;
}

}  // namespace
}  // namespace varnel
