#pragma once
// The queue's rule for its actions: from which statuses each action may move a job, the status it
// moves the job to, and the refusal otherwise. Pure: no database, no printer.
#include <cstdint>
#include <span>
#include <string_view>

#include "base/app_error.h"
#include "models/job.h"

namespace quorvex::jobs {

// One move of the queue. `from` holds a bit per status the action allows (bit n is the status
// with value n); `refusal` names the job as {name} and its status's display name as {status}.
struct QueueTransition {
    models::QueueAction action;
    std::uint16_t from;
    models::JobStatus to;
    std::string_view refusal;
};

// Every action but DUPLICATE, which copies the job and moves nothing.
std::span<const QueueTransition> queue_transitions();

// The status `action` moves `job` to; InvalidInput with the action's refusal when the job's status
// does not allow it. DUPLICATE allows every status and answers the job's own.
Result<models::JobStatus> queue_transition(models::QueueAction action, const models::JobData& job);

// PRINT, PAUSE, RESUME and CANCEL work the connected printer and leave a transport-log entry.
bool touches_printer(models::QueueAction action);

}  // namespace quorvex::jobs
