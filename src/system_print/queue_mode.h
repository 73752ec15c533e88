#pragma once
// Joins a GT-3 queue's PPD with the printer-model memory: whether the queue's default model
// matches the remembered model of the attached printer, which models to offer the operator,
// whether the printer has white ink; and keeps a USB queue pointed at the connected printer
// when its own unit was swapped for one of the same model.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/app_error.h"
#include "discovery/cups.h"
#include "platform/data_layout.h"
#include "system_print/printer_models.h"
#include "system_print/queue_admin.h"

namespace quorvex::system_print {

// The models to offer the operator for a queue's printer.
struct ModelChoice {
    std::string queue;
    std::string serial;
    std::vector<MachineModeChoice> choices;
};

// Machine-mode advice: nothing to do, set the PPD's default to a choice, or ask for the model.
struct NothingToDo {};
using MachineModeAdvice = std::variant<NothingToDo, MachineModeChoice, ModelChoice>;

struct WhiteInkNote {
    std::optional<std::string> summary;  // "<label> — has white ink" / "… — CMYK only, no white"
    bool model_unknown = false;
};

struct Unchanged {};
struct Repointed {
    std::string notice;
};
struct RepointDecision {
    std::string queue;
    std::string serial;  // the serial the queue is set up for
    std::vector<std::pair<std::string, std::optional<std::string>>> candidates;
    std::vector<SpoolerJob> waiting;
};
using RepointOutcome = std::variant<Unchanged, Repointed, AppError, RepointDecision>;

std::optional<std::string> ppd_default_machine_mode(std::string_view ppd);
std::optional<MachineModeAdvice> queue_machine_mode_advice(const discovery::CupsSettings& settings,
                                                           const platform::DataLayout& layout,
                                                           const CupsQueueInfo& queue);
std::optional<ModelChoice> machine_mode_choice_for_queue(const discovery::CupsSettings& settings,
                                                         const platform::DataLayout& layout,
                                                         const CupsQueueInfo& queue, bool list_always);
WhiteInkNote inspect_queue_white_ink(const discovery::CupsSettings& settings,
                                     const platform::DataLayout& layout, const std::string& queue,
                                     const std::string& serial);
// May replace `queue.device_uri` (re-pointed).
RepointOutcome repoint_queue_to_connected_printer(const discovery::CupsSettings& settings,
                                                  CupsQueueInfo& queue);

}  // namespace quorvex::system_print
