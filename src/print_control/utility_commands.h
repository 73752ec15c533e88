#pragma once
// The reply of a maintenance command handed to a CUPS queue: the command file, the run of `lp`
// and the maintenance-log entry that says how much is known of the outcome.
#include <optional>
#include <string>

#include "base/record.h"
#include "models/shop.h"
#include "system_print/command_run_result.h"

namespace quorvex::print_control {

struct RunPrinterCommandReply {
    std::string queue;
    std::string command;
    std::string ppd_path;
    std::string command_file_path;
    std::string command_file_contents;
    std::string mechanism;
    system_print::CommandRunResult submission;
    std::optional<models::MaintenanceEvent> maintenance_event;  // none when it could not be stored
    std::optional<std::string> maintenance_log_error;
};

}  // namespace quorvex::print_control

template <>
struct quorvex::json::RecordTraits<quorvex::print_control::RunPrinterCommandReply> {
    using R = quorvex::print_control::RunPrinterCommandReply;
    static constexpr std::string_view name = "RunPrinterCommandReply";
    static constexpr auto fields = std::make_tuple(
        field("queue", &R::queue), field("command", &R::command), field("ppdPath", &R::ppd_path),
        field("commandFilePath", &R::command_file_path),
        field("commandFileContents", &R::command_file_contents), field("mechanism", &R::mechanism),
        field("submission", &R::submission), field("maintenanceEvent", &R::maintenance_event),
        field("maintenanceLogError", &R::maintenance_log_error));
};
