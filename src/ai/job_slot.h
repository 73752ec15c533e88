#pragma once
// The one AI job that may run in the process (a generation, the cloud request, the local
// set-up), how it is asked to stop, and how its progress reaches the front end.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace quorvex::state {
class EventSink;
}

namespace quorvex::ai {

// The running job's handle. The flag is set once by a cancel request and never cleared; the job
// reads it without a lock (the tool runner polls it).
struct AiJob {
    std::atomic<bool> cancel_requested{false};
};

class AiJobSlot;

// The claim of the slot by one job: holds the job's handle and empties the slot when it goes,
// so every path after a claim (success, error, exception) releases it.
class AiJobClaim {
public:
    AiJobClaim(AiJobClaim&& other) noexcept : slot_(other.slot_), job_(std::move(other.job_)) {
        other.slot_ = nullptr;
    }
    AiJobClaim& operator=(AiJobClaim&&) = delete;
    AiJobClaim(const AiJobClaim&) = delete;
    ~AiJobClaim();

    const std::shared_ptr<AiJob>& job() const { return job_; }
    bool cancel_requested() const { return job_->cancel_requested.load(std::memory_order_seq_cst); }

private:
    friend class AiJobSlot;
    AiJobClaim(AiJobSlot& slot, std::shared_ptr<AiJob> job) : slot_(&slot), job_(std::move(job)) {}

    AiJobSlot* slot_;
    std::shared_ptr<AiJob> job_;
};

// Empty, or holding the running job. The mutex is held only to claim, flag or empty the slot.
// Safe from any thread.
class AiJobSlot {
public:
    // Claims the empty slot for a new job with its flag clear; none while a job holds it.
    std::optional<AiJobClaim> try_begin_ai_job();
    // Asks the running job to stop without waiting for it: true when a job was there (also when
    // it had been asked before), false when the slot was empty.
    bool request_ai_cancel();
    // Whether a job holds the slot now.
    bool busy() const;

private:
    friend class AiJobClaim;
    // Empties the slot; the claim's destructor calls it.
    void end_ai_job(const AiJob& job);

    mutable std::mutex mutex_;
    std::shared_ptr<AiJob> job_;
};

// Sends "ai-progress" with `line` as its JSON string payload to every window; a failure to send
// (no page listening) is ignored. Callable from any thread; `events` may be null.
void emit_ai_progress(state::EventSink* events, std::string_view line);

}  // namespace quorvex::ai
