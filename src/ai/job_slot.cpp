#include "ai/job_slot.h"

#include <string>

#include "base/json.h"
#include "state/app.h"

namespace quorvex::ai {

AiJobClaim::~AiJobClaim() {
    if (slot_) slot_->end_ai_job(*job_);
}

std::optional<AiJobClaim> AiJobSlot::try_begin_ai_job() {
    std::lock_guard lock(mutex_);
    if (job_) return std::nullopt;
    job_ = std::make_shared<AiJob>();
    return AiJobClaim(*this, job_);
}

bool AiJobSlot::request_ai_cancel() {
    std::lock_guard lock(mutex_);
    if (!job_) return false;
    job_->cancel_requested.exchange(true, std::memory_order_seq_cst);
    return true;
}

bool AiJobSlot::busy() const {
    std::lock_guard lock(mutex_);
    return job_ != nullptr;
}

void AiJobSlot::end_ai_job(const AiJob& job) {
    std::lock_guard lock(mutex_);
    // Only the claim of the job in the slot can end it; a claim is never copied, so this holds.
    if (job_.get() == &job) job_.reset();
}

void emit_ai_progress(state::EventSink* events, std::string_view line) {
    if (!events) return;
    std::string payload;
    json::append_string(payload, line);
    (void)events->emit("ai-progress", std::move(payload));
}

}  // namespace quorvex::ai
