// The queue's rule for its actions, on its own: no database, no printer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "jobs/queue_actions.h"
#include "jobs/service.h"

namespace quorvex::jobs {
namespace {
using models::JobStatus;
using models::QueueAction;

TEST(QueueTransitions, EachActionMovesOnlyFromItsStatuses) {
    // Per action, the status it leads to from each status in enumerator order (PREPARING, RIP,
    // READY, PRINTING, PAUSED, HELD, COMPLETE, ERROR, CANCELED); "-" is a refusal.
    struct Case {
        QueueAction action;
        std::array<const char*, 9> to;
        const char* refusal;
    };
    const Case cases[] = {
        {QueueAction::Hold, {"-", "-", "HELD", "-", "-", "-", "-", "-", "-"}, "Only a READY job can be held"},
        {QueueAction::Release,
         {"-", "-", "-", "-", "-", "READY", "-", "-", "-"},
         "Only a held job can be released"},
        {QueueAction::Print,
         {"-", "-", "PRINTING", "-", "-", "PRINTING", "-", "-", "-"},
         "Job \"Tee {{name}}\" is not READY (current status: {})"},
        {QueueAction::Pause,
         {"-", "-", "-", "PAUSED", "-", "-", "-", "-", "-"},
         "Only a printing job can be paused"},
        {QueueAction::Resume,
         {"-", "-", "-", "-", "PRINTING", "-", "-", "-", "-"},
         "Only a paused job can be resumed"},
        {QueueAction::Cancel,
         {"CANCELED", "CANCELED", "CANCELED", "CANCELED", "CANCELED", "CANCELED", "-", "-", "-"},
         "Job is already finished and cannot be canceled"},
        // A copy is made from any status; the job itself stays where it is.
        {QueueAction::Duplicate,
         {"PREPARING", "RIP", "READY", "PRINTING", "PAUSED", "HELD", "COMPLETE", "ERROR", "CANCELED"},
         ""},
    };
    models::JobData job;
    job.name = "Tee {name}";  // braces in a name are the name's, not the refusal's
    for (const Case& c : cases) {
        for (std::size_t s = 0; s < c.to.size(); ++s) {
            job.status = static_cast<JobStatus>(s);
            SCOPED_TRACE(std::string(json::enum_name(c.action)) + " from " +
                         std::string(json::enum_name(job.status)));
            auto to = queue_transition(c.action, job);
            if (std::string_view(c.to[s]) == "-") {
                ASSERT_FALSE(to);
                EXPECT_EQ(to.error().kind(), AppError::Kind::InvalidInput);
                EXPECT_EQ(to.error().message(),
                          "Invalid input: " + fmt::format(fmt::runtime(c.refusal),
                                                          models::job_status_display_name(job.status)));
            } else {
                ASSERT_TRUE(to) << to.error().message();
                EXPECT_EQ(json::enum_name(*to), c.to[s]);
            }
        }
    }
}

}  // namespace
}  // namespace quorvex::jobs
