#pragma once
// The queue's rule for its actions: from which statuses each action may move a job, the status it
// moves the job to, and the refusal otherwise. Pure: no database, no printer.
#include "base/app_error.h"
#include "models/job.h"

namespace quorvex::jobs {

// The status `action` moves `job` to; InvalidInput with the action's refusal when the job's status
// does not allow it. DUPLICATE allows every status and answers the job's own.
Result<models::JobStatus> queue_transition(models::QueueAction action, const models::JobData& job);

// PRINT, PAUSE, RESUME and CANCEL work the connected printer and leave a transport-log entry.
bool touches_printer(models::QueueAction action);

}  // namespace quorvex::jobs
