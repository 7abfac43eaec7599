#include "load_queue.h"

#include <gtest/gtest.h>

#include "utf8.h"

#include <memory>
#include <string>
#include <vector>

namespace varnel {
namespace {

using namespace std::chrono_literals;

const std::string MAP = R"({"version":3,"sources":["app.ts"],"mappings":"AAAA"})";

// The back-end's side, recorded: what was started and stopped, and every
// reply the page got, in order ("<request> error <why>", "<request> text
// <text>", "<request> end", "<request> gone").
struct Recorder : LoadIo {
    std::vector<LoadJob> started;
    std::vector<LoadId> stopped;
    std::vector<std::string> replies;
    bool workers = true;
    bool random = true;
    int answers = 0;

    bool start(const LoadJob& job) override {
        if (workers) started.push_back(job);
        return workers;
    }
    void stop(LoadId id) override { stopped.push_back(id); }
    std::optional<std::string> answer_id(std::string& failure) override {
        if (!random) {
            failure = "no random bytes for the answer's id";
            return std::nullopt;
        }
        return "answer-" + std::to_string(++answers);
    }

    struct Reply : LoadReply {
        Recorder& to;
        std::string request;
        Reply(Recorder& to, std::string request) : to(to), request(std::move(request)) {}
        void fail(const std::string& message) override { to.replies.push_back(request + " error " + message); }
        void text(std::string_view text) override { to.replies.push_back(request + " text " + std::string(text)); }
        void end() override { to.replies.push_back(request + " end"); }
        void gone() override { to.replies.push_back(request + " gone"); }
    };
    std::unique_ptr<LoadReply> reply(std::string request) { return std::make_unique<Reply>(*this, std::move(request)); }
    std::string last() const { return replies.empty() ? "" : replies.back(); }
};

LoadResult read_text(std::string text, std::string final_key) {
    LoadResult result;
    result.read = true;
    result.names = source_map_names(text, final_key, true);
    result.text = std::move(text);
    result.final_key = std::move(final_key);
    return result;
}

class LoadQueueTest : public ::testing::Test {
protected:
    Recorder io;
    LoadBounds bounds;
    std::unique_ptr<LoadQueue> queue = std::make_unique<LoadQueue>(io, bounds);
    LoadTime t0{};

    void ask(const std::string& request, const std::string& url, LoadTime at) {
        queue->ask(url, queue->plan(url, true), true, io.reply(request), at);
    }
    // Map number n over http, which the page asks for as request "map<n>".
    static std::string map_url(int n) { return "http://127.0.0.1:8000/" + std::to_string(n) + ".map"; }
    void ask_maps(int count, LoadTime at) {
        for (int n = 1; n <= count; ++n) ask("map" + std::to_string(n), map_url(n), at);
    }
    void finish_map(std::size_t started, LoadTime at) {
        const LoadJob& job = io.started.at(started);
        queue->finished(job.id, read_text(MAP, job.plan.key), at);
    }
};

TEST_F(LoadQueueTest, RunsFourAtATimeAndStartsTheNextAsASlotFrees) {
    ask_maps(6, t0);
    ASSERT_EQ(io.started.size(), 4u);
    EXPECT_EQ(queue->waiting(), 2u);
    EXPECT_EQ(io.started[0].url, map_url(1));
    EXPECT_EQ(io.started[3].url, map_url(4));
    // A load read holds its slot until the page has read the text.
    finish_map(1, t0 + 1s);
    EXPECT_EQ(io.last(), "map2 text answer-1");
    EXPECT_EQ(io.started.size(), 4u);
    queue->read("answer-1", io.reply("read1"), t0 + 2s);
    EXPECT_EQ(io.last(), "read1 text " + MAP);
    EXPECT_EQ(io.started.size(), 4u);
    queue->read("answer-1", io.reply("read2"), t0 + 3s);
    EXPECT_EQ(io.last(), "read2 end");
    ASSERT_EQ(io.started.size(), 5u);
    EXPECT_EQ(io.started[4].url, map_url(5));
    // A failure gives its slot back at once.
    queue->finished(io.started[0].id, LoadResult{false, "HTTP 404"}, t0 + 4s);
    EXPECT_EQ(io.last(), "map1 error HTTP 404");
    ASSERT_EQ(io.started.size(), 6u);
    EXPECT_EQ(queue->waiting(), 0u);
    EXPECT_EQ(queue->slots_taken(), 4);
}

// A worker stuck inside a call (a server trickling its headers) must not
// keep its slot: the deadline answers the page, stops the load and starts
// the next in the same step, and what the worker says later changes nothing.
TEST_F(LoadQueueTest, TheDeadlineGivesTheSlotBackAtOnce) {
    ask_maps(4, t0);
    ask("later", map_url(9), t0 + 1600ms);
    ASSERT_EQ(io.started.size(), 4u);
    EXPECT_EQ(queue->next_wake(), t0 + 60s);
    queue->tick(t0 + 59999ms);
    EXPECT_TRUE(io.replies.empty());
    EXPECT_TRUE(io.stopped.empty());
    queue->tick(t0 + 60s);
    const std::string late = " error no complete answer within 60 s";
    EXPECT_EQ(io.replies, (std::vector<std::string>{"map1" + late, "map2" + late, "map3" + late, "map4" + late}));
    EXPECT_EQ(io.stopped,
              (std::vector<LoadId>{io.started[0].id, io.started[1].id, io.started[2].id, io.started[3].id}));
    ASSERT_EQ(io.started.size(), 5u);
    EXPECT_EQ(io.started[4].url, map_url(9));
    EXPECT_EQ(queue->next_wake(), t0 + 120s);  // the later map's own deadline
    // The stuck workers return at last: nothing more reaches their page.
    for (std::size_t i = 0; i < 4; ++i) finish_map(i, t0 + 100s);
    EXPECT_EQ(io.replies.size(), 4u);
    EXPECT_EQ(queue->slots_taken(), 1);
    finish_map(4, t0 + 101s);
    EXPECT_EQ(io.last(), "later text answer-1");
}

TEST_F(LoadQueueTest, AnswersAreReadInWholeCharactersAndDroppedWhenLeftUnread) {
    bounds.part_bytes = 4;
    queue = std::make_unique<LoadQueue>(io, bounds);
    const std::string url = "file:///app/caf.js.map";
    const std::string text = R"({"version":3,"sources":["café.ts"],"mappings":"AAAA"})";
    ask("map", url, t0);
    queue->finished(io.started.at(0).id, read_text(text, "/app/caf.js.map"), t0);
    ASSERT_EQ(io.last(), "map text answer-1");
    std::string whole;
    int parts = 0;
    for (LoadTime at = t0 + 29s;; at += 29s, ++parts) {  // each read keeps it another 30 s
        queue->read("answer-1", io.reply("read"), at);
        if (io.last() == "read end") break;
        const std::string part = io.last().substr(std::string("read text ").size());
        EXPECT_LE(part.size(), 4u);
        EXPECT_TRUE(is_valid_utf8(part)) << part;
        whole += part;
    }
    EXPECT_EQ(whole, text);
    EXPECT_EQ(parts, 14);  // "é" is read whole in a part of its own
    EXPECT_EQ(queue->slots_taken(), 0);

    // Left unread for 30 s: dropped, its slot given back.
    ask("second", url, t0);
    queue->finished(io.started.at(1).id, read_text(text, "/app/caf.js.map"), t0);
    queue->read("answer-2", io.reply("first part"), t0 + 10s);
    EXPECT_EQ(queue->next_wake(), t0 + 40s);
    queue->tick(t0 + 39s);
    EXPECT_EQ(queue->slots_taken(), 1);
    queue->tick(t0 + 40s);
    EXPECT_EQ(queue->slots_taken(), 0);
    EXPECT_EQ(queue->next_wake(), std::nullopt);
    queue->read("answer-2", io.reply("too late"), t0 + 41s);
    EXPECT_EQ(io.last(), "too late error no such answer");
}

TEST_F(LoadQueueTest, RefusalsAreAnsweredWithTheirReasonAndTakeNoSlot) {
    const std::string big_data = "data:application/json;base64," + std::string(((64u << 20) / 3 + 2) * 4, 'A');
    ask("ftp", "ftp://127.0.0.1/app.js.map", t0);
    EXPECT_EQ(io.last(), "ftp error only local files, http(s) and data: URLs are loaded");
    ask("too big", big_data, t0);
    EXPECT_EQ(io.last(), "too big error larger than 64 MiB");
    queue->ask("file:///app.js.map", queue->plan("file:///app.js.map", false), false, io.reply("remote"), t0);
    EXPECT_EQ(io.last(), "remote error local files are not read for an inspector on another machine");

    // A text that is neither a map nor a source some map names.
    ask("not a map", map_url(1), t0);
    queue->finished(io.started.at(0).id, read_text("plain text", map_url(1)), t0);
    EXPECT_EQ(io.last(), "not a map error " + map_url(1) +
                             " is neither a source map nor a source that a loaded source map names");
    // A failure without its own words, no id for the answer, no worker.
    ask("silent", map_url(2), t0);
    queue->finished(io.started.at(1).id, LoadResult{}, t0);
    EXPECT_EQ(io.last(), "silent error read failed");
    io.random = false;
    ask("no id", map_url(3), t0);
    finish_map(2, t0);
    EXPECT_EQ(io.last(), "no id error no random bytes for the answer's id");
    io.workers = false;
    ask("no worker", map_url(4), t0);
    EXPECT_EQ(io.last(), "no worker error no worker thread to read it");
    EXPECT_EQ(queue->slots_taken(), 0);
    EXPECT_EQ(queue->waiting(), 0u);
}

TEST_F(LoadQueueTest, TheWaitingLoadsHoldAtMostTheirBound) {
    ask_maps(4, t0);
    // Inline maps of 16 MiB each wait behind the four running loads.
    const std::string inline_map = "data:application/json;base64," + std::string(16u << 20, 'A');
    int kept = 0;
    for (int i = 0; i < 5; ++i) {
        const std::string request = "inline" + std::to_string(i);
        ask(request, inline_map, t0);
        if (io.last() != request + " error too many loads are waiting; this one was not kept") ++kept;
    }
    EXPECT_EQ(kept, static_cast<int>(MAX_WAITING_LOAD_BYTES / waiting_load_cost(inline_map)));
    EXPECT_EQ(queue->waiting(), static_cast<std::size_t>(kept));
    // A waiting load that starts gives its bytes back.
    finish_map(0, t0);
    queue->read("answer-1", io.reply("r"), t0);
    queue->read("answer-1", io.reply("r"), t0);
    EXPECT_EQ(io.last(), "r end");
    EXPECT_EQ(queue->waiting(), static_cast<std::size_t>(kept - 1));
    ask("again", inline_map, t0);
    EXPECT_EQ(queue->waiting(), static_cast<std::size_t>(kept));
}

TEST_F(LoadQueueTest, LeavingTheDocumentEndsItsLoadsAndFreesEverySlot) {
    ask_maps(6, t0);
    finish_map(0, t0 + 1s);
    io.replies.clear();
    queue->leave_document();
    EXPECT_EQ(io.stopped, (std::vector<LoadId>{io.started[1].id, io.started[2].id, io.started[3].id}));
    EXPECT_EQ(io.replies, (std::vector<std::string>{"map2 gone", "map3 gone", "map4 gone", "map5 gone", "map6 gone"}));
    EXPECT_EQ(queue->slots_taken(), 0);
    EXPECT_EQ(queue->next_wake(), std::nullopt);
    // The old document's workers end later; the new document's map runs at once.
    ask("new", map_url(7), t0 + 2s);
    ASSERT_EQ(io.started.size(), 5u);
    for (std::size_t i = 1; i < 4; ++i) finish_map(i, t0 + 3s);
    queue->read("answer-1", io.reply("old answer"), t0 + 3s);
    EXPECT_EQ(io.last(), "old answer error no such answer");
    finish_map(4, t0 + 3s);
    EXPECT_EQ(io.last(), "new text answer-2");
}

// A source is handed over only once a map the host read names it.
TEST_F(LoadQueueTest, AMapReadNamesItsSourcesForLaterLoads) {
    const std::string source = "http://127.0.0.1:8000/app.ts";
    LoadResult result;
    result.read = true;
    result.text = "export {};";
    result.final_key = source;
    EXPECT_FALSE(queue->plan(source, true).named);
    ask("early", source, t0);
    queue->finished(io.started.at(0).id, result, t0);
    EXPECT_EQ(io.last(),
              "early error " + source + " is neither a source map nor a source that a loaded source map names");
    ask("map", map_url(1), t0);
    finish_map(1, t0);
    EXPECT_TRUE(queue->plan(source, true).named);
    ask("source", source, t0);
    queue->finished(io.started.at(2).id, result, t0);
    EXPECT_EQ(io.last(), "source text answer-2");
}

}  // namespace
}  // namespace varnel
