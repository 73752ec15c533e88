#include "jobs/queue_actions.h"

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "jobs/service.h"

namespace quorvex::jobs {
namespace {

using models::JobStatus;
using models::QueueAction;

// One move of the queue. `from` holds a bit per status the action allows (bit n is the status with
// value n); `refusal` names the job as {name} and its status's display name as {status}.
struct QueueTransition {
    QueueAction action;
    std::uint16_t from;
    JobStatus to;
    std::string_view refusal;
};

constexpr std::uint16_t bit(JobStatus s) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(s));
}

constexpr std::uint16_t unfinished = bit(JobStatus::Preparing) | bit(JobStatus::Rip) | bit(JobStatus::Ready) |
                                     bit(JobStatus::Printing) | bit(JobStatus::Paused) | bit(JobStatus::Held);

// Every action but DUPLICATE, which copies the job and moves nothing.
constexpr QueueTransition transitions[] = {
    {QueueAction::Hold, bit(JobStatus::Ready), JobStatus::Held, "Only a READY job can be held"},
    {QueueAction::Release, bit(JobStatus::Held), JobStatus::Ready, "Only a held job can be released"},
    {QueueAction::Print, bit(JobStatus::Ready) | bit(JobStatus::Held), JobStatus::Printing,
     "Job \"{name}\" is not READY (current status: {status})"},
    {QueueAction::Pause, bit(JobStatus::Printing), JobStatus::Paused, "Only a printing job can be paused"},
    {QueueAction::Resume, bit(JobStatus::Paused), JobStatus::Printing, "Only a paused job can be resumed"},
    {QueueAction::Cancel, unfinished, JobStatus::Canceled, "Job is already finished and cannot be canceled"},
};

}  // namespace

Result<JobStatus> queue_transition(QueueAction action, const models::JobData& job) {
    for (const QueueTransition& t : transitions) {
        if (t.action != action) continue;
        if (t.from & bit(job.status)) return t.to;
        return fail(AppError::invalid_input(
            fmt::format(fmt::runtime(t.refusal), fmt::arg("name", job.name),
                        fmt::arg("status", models::job_status_display_name(job.status)))));
    }
    return job.status;
}

bool touches_printer(QueueAction action) {
    return action == QueueAction::Print || action == QueueAction::Pause || action == QueueAction::Resume ||
           action == QueueAction::Cancel;
}

}  // namespace quorvex::jobs
