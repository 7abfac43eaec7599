// The loads the front-end asks of the window's host (source maps and the
// sources they name), in the order and within the bounds both back-ends
// keep: a few run at a time and the rest wait, each running one has one
// deadline for the whole load, and its text is handed to the page a part at
// a time while the page keeps asking for the next part. What may be read
// at all is host_rules' to say; reading it (a file, a data: URL, http(s))
// is the back-end's, through LoadIo. No clock is read here: every call is
// told the time, so that the tests step through minutes in no time.
//
// Threads: one. The back-end calls in from its UI thread only, and brings
// a worker's result back to that thread before handing it over.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host_rules.h"

namespace varnel {

using LoadTime = std::chrono::steady_clock::time_point;

struct LoadBounds {
    // A load holds at most MAX_RESOURCE_BYTES of text and, while a map is
    // parsed, its tree; a few at once keep the worst case of many large
    // maps asked together to a few hundred MiB.
    int running = 4;
    // For the whole load: connecting, every redirect, the headers and the
    // body. The slot comes back at the deadline, whatever the worker does.
    std::chrono::milliseconds deadline{60'000};
    std::chrono::milliseconds answer_kept{30'000};  // for the page to read the next part
    // Each part becomes a JavaScript string in the host and again in the
    // page; small parts keep those copies small, whatever the text.
    std::size_t part_bytes = std::size_t{4} << 20;
};

// The page's side of one request: exactly one of these is called, once.
class LoadReply {
public:
    virtual ~LoadReply() = default;
    virtual void fail(const std::string& message) = 0;
    virtual void text(std::string_view text) = 0;  // the answer's id, or a part of its text
    virtual void end() = 0;                        // the text has all been read
    // The document that asked has gone. A back-end whose replies would
    // reach the next document leaves this one unanswered.
    virtual void gone() { fail("the page that asked for it has gone"); }
};

using LoadId = std::uint64_t;

// One load to read, as handed to a worker.
struct LoadJob {
    LoadId id = 0;
    std::string url;
    LoadPlan plan;
    bool local_files = false;  // for the names a map read here gives
};

// What the worker read, back on the UI thread.
struct LoadResult {
    bool read = false;
    std::string error;      // when not read
    std::string text;       // valid UTF-8
    std::string final_key;  // the key of the URL the text came from
    std::optional<MapNames> names;  // set when the text is a source map
};

// What the back-end does for the queue. None of these calls back into it.
class LoadIo {
public:
    virtual ~LoadIo() = default;
    // Reads `job` off the UI thread; the result comes back through
    // LoadQueue::finished. False when no worker took it.
    virtual bool start(const LoadJob& job) = 0;
    // Ends load `id` now: its connection closed, its waits cut short. A
    // result that still comes for it is ignored.
    virtual void stop(LoadId id) = 0;
    // An id for an answer that no page can guess, or nothing, with
    // `failure` saying why.
    virtual std::optional<std::string> answer_id(std::string& failure) = 0;
};

class LoadQueue {
public:
    explicit LoadQueue(LoadIo& io, LoadBounds bounds = {});
    LoadQueue(const LoadQueue&) = delete;
    LoadQueue& operator=(const LoadQueue&) = delete;

    // How `url` would be loaded, by the names the maps read so far give.
    LoadPlan plan(std::string_view url, bool local_files) const;
    // The page asks for `url`, to be read as `plan` says: refused at once
    // when the plan refuses it or the waiting loads hold too much, else
    // started or left waiting for a slot.
    void ask(std::string url, LoadPlan plan, bool local_files, std::unique_ptr<LoadReply> reply, LoadTime now);
    // The page asks for the next part of answer `answer_id`.
    void read(const std::string& answer_id, std::unique_ptr<LoadReply> reply, LoadTime now);
    // A worker's result for load `id`.
    void finished(LoadId id, LoadResult result, LoadTime now);
    // Deadlines and unread answers whose time has come.
    void tick(LoadTime now);
    // When tick has something to do next, if ever.
    std::optional<LoadTime> next_wake() const;
    // The document that asked has gone: every load and answer ends.
    void leave_document();

    int slots_taken() const { return static_cast<int>(running_.size() + answers_.size()); }
    std::size_t waiting() const { return waiting_.size(); }

private:
    struct Waiting {
        std::string url;
        LoadPlan plan;
        bool local_files = false;
        std::unique_ptr<LoadReply> reply;
    };
    struct Running {
        std::string url;
        LoadPlan plan;
        std::unique_ptr<LoadReply> reply;
        LoadTime deadline;
    };
    struct Answer {
        std::string text;
        std::size_t offset = 0;
        LoadTime kept_until;
    };

    void start_next(LoadTime now);
    // Answers a load that read something, or says why it may not have it.
    void hand_over(Running load, LoadResult result, LoadTime now);

    LoadIo& io_;
    LoadBounds bounds_;
    NamedSources named_;
    std::deque<Waiting> waiting_;
    std::size_t waiting_bytes_ = 0;  // waiting_load_cost of each
    std::map<LoadId, Running> running_;
    std::map<std::string, Answer> answers_;  // each holds a slot until read or dropped
    LoadId last_id_ = 0;
};

}  // namespace varnel
