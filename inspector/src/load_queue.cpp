/*
 * Moves each admitted load from waiting_ to running_ and, once its text is accepted, to answers_,
 * from which the page pulls it part by part. Running loads and unread answers share one pool of
 * slots, so the calls that can free a slot while the document stays end by running start_next.
 * Deadlines take effect only when the back-end calls tick, at the time next_wake gives.
 */
#include "load_queue.h"

#include <algorithm>
#include <utility>

namespace varnel {

LoadQueue::LoadQueue(LoadIo& io, LoadBounds bounds) : io_(io), bounds_(bounds) {}

LoadPlan LoadQueue::plan(std::string_view url, bool local_files) const {
    return plan_load(url, named_, local_files);
}

void LoadQueue::ask(std::string url, LoadPlan plan, bool local_files, std::unique_ptr<LoadReply> reply,
                    LoadTime now) {
    if (plan.kind == ResourceKind::None) return reply->fail(plan.refusal);
    if (!admits_waiting_load(waiting_bytes_, url))
        return reply->fail("too many loads are waiting; this one was not kept");
    // Charged before url is moved from; start_next subtracts the same cost when the load leaves
    // the deque.
    waiting_bytes_ += waiting_load_cost(url);
    waiting_.push_back(Waiting{std::move(url), std::move(plan), local_files, std::move(reply)});
    start_next(now);
}

void LoadQueue::start_next(LoadTime now) {
    while (slots_taken() < bounds_.running && !waiting_.empty()) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        waiting_bytes_ -= waiting_load_cost(next.url);
        const LoadId id = ++last_id_;
        const LoadJob job{id, next.url, next.plan, next.local_files};
        // The entry takes the slot before the worker starts. If none starts, extracting it frees
        // the slot and the loop tries the next waiting load.
        running_.emplace(id, Running{std::move(next.url), std::move(next.plan), std::move(next.reply),
                                     now + bounds_.deadline});
        if (!io_.start(job)) {
            auto node = running_.extract(id);
            node.mapped().reply->fail("no worker thread to read it");
        }
    }
}

void LoadQueue::finished(LoadId id, LoadResult result, LoadTime now) {
    // Taking the entry out first means a second result for the same id finds nothing.
    auto node = running_.extract(id);
    if (node.empty()) return;  // stopped: its page has had its answer
    hand_over(std::move(node.mapped()), std::move(result), now);
    start_next(now);
}

void LoadQueue::hand_over(Running load, LoadResult result, LoadTime now) {
    if (!result.read) return load.reply->fail(result.error.empty() ? "read failed" : result.error);
    if (!admits_loaded_text(load.plan, result.final_key, result.names.has_value(), named_))
        return load.reply->fail(load.url + " is neither a source map nor a source that a loaded source map names");
    std::string failure;
    const auto id = io_.answer_id(failure);
    if (!id) return load.reply->fail(failure);
    // Names are learned only after an id was obtained, so a load that fails here names no sources.
    if (result.names) named_.learn(std::move(*result.names));
    // The slot stays taken until the page has read the text.
    answers_.insert_or_assign(*id, Answer{std::move(result.text), 0, now + bounds_.answer_kept});
    load.reply->text(*id);
}

void LoadQueue::read(const std::string& answer_id, std::unique_ptr<LoadReply> reply, LoadTime now) {
    const auto answer = answers_.find(answer_id);
    if (answer == answers_.end()) return reply->fail("no such answer");
    Answer& kept = answer->second;
    // The end gets a read of its own: 10 MiB of ASCII in 4 MiB parts takes reads of 4, 4 and 2
    // MiB, then a fourth that frees the slot. An empty text ends on the first read.
    if (kept.offset == kept.text.size()) {
        answers_.erase(answer);
        reply->end();
        return start_next(now);
    }
    const std::string_view part = text_part(kept.text, kept.offset, bounds_.part_bytes);
    kept.offset += part.size();
    kept.kept_until = now + bounds_.answer_kept;
    reply->text(part);
}

void LoadQueue::tick(LoadTime now) {
    const std::string late =
        "no complete answer within " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bounds_.deadline).count()) + " s";
    for (auto load = running_.begin(); load != running_.end();) {
        if (load->second.deadline > now) {
            ++load;
            continue;
        }
        io_.stop(load->first);
        load->second.reply->fail(late);
        load = running_.erase(load);
    }
    // No reply is pending for an answer, so it is dropped silently; a later read gets "no such
    // answer".
    std::erase_if(answers_, [now](const auto& answer) { return answer.second.kept_until <= now; });
    start_next(now);
}

// Waiting loads have no deadline yet, so they add no wake time.
std::optional<LoadTime> LoadQueue::next_wake() const {
    std::optional<LoadTime> wake;
    const auto sooner = [&wake](LoadTime at) { wake = wake ? std::min(*wake, at) : at; };
    for (const auto& [id, load] : running_) sooner(load.deadline);
    for (const auto& [id, answer] : answers_) sooner(answer.kept_until);
    return wake;
}

// last_id_ is not reset, so a late result from the old document cannot match a new load. named_ is
// kept too.
void LoadQueue::leave_document() {
    for (auto& [id, load] : running_) {
        io_.stop(id);
        load.reply->gone();
    }
    running_.clear();
    for (Waiting& load : waiting_) load.reply->gone();
    waiting_.clear();
    waiting_bytes_ = 0;
    answers_.clear();
}

}  // namespace varnel
