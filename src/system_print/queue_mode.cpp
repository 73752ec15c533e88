/*
 * Decides what a queue needs before printing, from its device URI, its PPD text and the model
 * remembered for the printer's serial. The advice function compares the three, and the choice
 * function narrows its answer to the question an operator should see. A separate path checks
 * whether the queue's own unit is still on the bus and, if it is gone, either moves the queue to
 * its replacement or hands the decision back. Re-pointing changes the caller's queue record, so
 * model questions asked afterwards concern the new printer.
 */
#include "system_print/queue_mode.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "system_print/command_job.h"

namespace quorvex::system_print {
namespace {

namespace fs = std::filesystem;

// Folds a missing PPD path and an unreadable PPD into the same empty result, so callers cannot
// tell which one happened.
std::optional<std::string> queue_ppd(const discovery::CupsSettings& settings, const std::string& queue) {
    const auto path = queue_ppd_path(settings, queue);
    if (!path) return std::nullopt;
    auto text = read_ppd_text(*path);
    if (!text) return std::nullopt;
    return std::move(*text);
}

}  // namespace

std::optional<std::string> ppd_default_machine_mode(std::string_view ppd) {
    constexpr std::string_view key = "*DefaultArMachineMode:";
    for (const auto raw : split_lines(ppd)) {
        const auto line = trim_unicode_whitespace_start(raw);
        if (line.size() <= 21 || !line.starts_with(key)) continue;
        const auto value = trim_unicode_whitespace(line.substr(key.size()));
        // A line with the key but no value does not end the search; a later line may still supply
        // the default.
        if (!value.empty()) return std::string(value);
    }
    return std::nullopt;
}

// None means that no advice is possible, because the queue has no USB serial or its PPD cannot be
// read. `NothingToDo` is a real answer: the PPD offers no models, or its default already equals
// the remembered one.
std::optional<MachineModeAdvice> queue_machine_mode_advice(const discovery::CupsSettings& settings,
                                                           const platform::DataLayout& layout,
                                                           const CupsQueueInfo& queue) {
    const auto usb = usb_uri_serial(queue.device_uri);
    if (!usb) return std::nullopt;
    const std::string serial(usb->serial);
    const auto ppd = queue_ppd(settings, queue.name);
    if (!ppd) return std::nullopt;
    const auto models = load_printer_models(layout);
    const auto remembered = models.find(serial);
    auto choices = ppd_machine_mode_choices(*ppd);
    if (choices.empty()) return MachineModeAdvice{NothingToDo{}};
    if (remembered != models.end()) {
        for (const auto& c : choices) {
            // A remembered model that this PPD does not offer matches no choice, so the loop runs
            // out and the operator is asked again.
            if (c.mode != remembered->second) continue;
            // A PPD without a default compares unequal to every mode, so the remembered choice is
            // then returned as one to set.
            if (ppd_default_machine_mode(*ppd) == c.mode) return MachineModeAdvice{NothingToDo{}};
            return MachineModeAdvice{c};
        }
    }
    return MachineModeAdvice{ModelChoice{queue.name, serial, std::move(choices)}};
}

// Without `list_always`, a result comes back only when the model must be asked for. With it, a
// queue whose model is already known gets its list too, built afresh from the PPD, so the operator
// can change the answer.
std::optional<ModelChoice> machine_mode_choice_for_queue(const discovery::CupsSettings& settings,
                                                         const platform::DataLayout& layout,
                                                         const CupsQueueInfo& queue, bool list_always) {
    auto advice = queue_machine_mode_advice(settings, layout, queue);
    if (!advice) return std::nullopt;
    if (auto* choose = std::get_if<ModelChoice>(&*advice)) return std::move(*choose);
    if (!list_always) return std::nullopt;
    const auto ppd = queue_ppd(settings, queue.name);
    if (!ppd) return std::nullopt;
    const auto usb = usb_uri_serial(queue.device_uri);
    if (!usb) return std::nullopt;
    return ModelChoice{queue.name, std::string(usb->serial), ppd_machine_mode_choices(*ppd)};
}

// Gives an empty note when the PPD is unreadable or offers no models. `model_unknown` is set only
// when there are models to pick from and the memory names none of them for this serial.
WhiteInkNote inspect_queue_white_ink(const discovery::CupsSettings& settings,
                                     const platform::DataLayout& layout, const std::string& queue,
                                     const std::string& serial) {
    const auto ppd = queue_ppd(settings, queue);
    if (!ppd) return {};
    const auto choices = ppd_machine_mode_choices(*ppd);
    if (choices.empty()) return {};
    const auto models = load_printer_models(layout);
    if (const auto it = models.find(serial); it != models.end()) {
        for (const auto& c : choices) {
            if (c.mode == it->second) {
                return {fmt::format("{} — {}", c.label, c.white ? "has white ink" : "CMYK only, no white"),
                        false};
            }
        }
    }
    return {std::nullopt, true};
}

RepointOutcome repoint_queue_to_connected_printer(const discovery::CupsSettings& settings,
                                                  CupsQueueInfo& queue) {
    const auto usb = usb_uri_serial(queue.device_uri);
    if (!usb) return Unchanged{};
    const std::string old_serial(usb->serial);
    const auto connected = read_connected_printers(settings, queue.name);
    if (!connected) return Unchanged{};
    for (const auto& s : connected->usb_serials) {
        // While the queue's own unit is on the bus nothing moves, even if a second unit of the
        // model is plugged in.
        if (serials_match(s, old_serial)) return Unchanged{};
    }
    const auto candidates = same_model_candidates(queue.device_uri, connected->device_uris);
    if (candidates.empty()) return Unchanged{};
    // The queue moves without asking only when there is one possible target and the waiting list
    // is known to be empty. Jobs still waiting would otherwise come out on the new printer.
    if (candidates.size() == 1 && connected->waiting && connected->waiting->empty()) {
        const auto& target = candidates.front();
        if (auto moved = repoint_queue(settings, queue.name, target.device_uri, target.serial); !moved) {
            return moved.error();
        }
        // Updated only after CUPS accepted the change, so the caller's record matches the real
        // queue.
        queue.device_uri = target.device_uri;
        return Repointed{switched_queue_message(queue.name, target.serial, old_serial)};
    }
    if (!connected->waiting) {
        std::string serials;
        for (const auto& c : candidates) serials += (serials.empty() ? "" : ", ") + c.serial;
        // The printer settings are the local CUPS web interface here.
        return AppError::invalid_input(
            fmt::format("Nothing was sent: queue \"{}\" is set up for the printer with serial {}, which is "
                        "not connected, and the jobs waiting in that queue could not be read, so it was not "
                        "switched to the connected printer (serial {}). Check it in the printer settings "
                        "(http://localhost:631/printers/), then send again.",
                        queue.name, old_serial, serials));
    }
    // Reached with several candidates, or with one and jobs still waiting. The second half of each
    // candidate pair is left empty here.
    RepointDecision decision{queue.name, old_serial, {}, *connected->waiting};
    for (const auto& c : candidates) decision.candidates.emplace_back(c.serial, std::nullopt);
    return decision;
}

}  // namespace quorvex::system_print
