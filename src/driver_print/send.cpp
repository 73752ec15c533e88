/*
 * Decides whether a job may go to a system print queue, builds the PageJobSpec that describes the
 * send, and writes its results to the logs. The checks refuse with messages saying that nothing
 * was sent, so they have to run before the page job starts. The queue picked by choose_send_queue
 * carries its no-white mode into page_job_spec, which then leaves white ink out of the colour
 * pass. The copy count from copies_to_send feeds both check_layers and the spec. After the send,
 * log_send_outcome rebuilds what happened to the garment from the recorded passes, while
 * log_failed_send covers a send that ended in an error.
 */
#include "driver_print/send.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "driver_print/service.h"
#include "printer/transport_log.h"
#include "state/app_ctx.h"
#include "system_print/command_job.h"
#include "system_print/printer_models.h"
#include "system_print/queue_admin.h"
#include "system_print/queue_mode.h"
#include "system_print/queue_setup.h"

namespace quorvex::driver_print {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t max_white_layers = 3;
// Used when the request names no resolution.
constexpr double default_send_dpi = 300;

// The queue's default machine mode when its driver forbids white ink in it.
std::optional<std::string> no_white_machine_mode(const discovery::CupsSettings& settings,
                                                 const std::string& queue) {
    // A PPD that cannot be found or read counts as no known restriction here, so an ordinary send
    // is not blocked by it. check_queue_white_only_option treats the same failures as a refusal.
    auto path = system_print::queue_ppd_path(settings, queue);
    if (!path) return std::nullopt;
    auto ppd = system_print::read_ppd_text(*path);
    if (!ppd) return std::nullopt;
    auto mode = system_print::ppd_default_machine_mode(*ppd);
    // A mode comes back only when the driver rules out WhiteColor in it, so a returned value by
    // itself means no white ink.
    if (mode && system_print::ppd_forbids_ink_in_mode(*ppd, *mode, "WhiteColor")) return mode;
    return std::nullopt;
}

void log_pass_event(const SendReports& reports, const std::string& operation, std::string result,
                    const CommandRunResult& pass, std::uint64_t page_bytes) {
    // Direction and size depend on whether a command line was recorded, not on success: a pass
    // `lp` refused is still logged as OUT with the page size, while one that was never attempted
    // is logged as NONE with 0.
    const bool out = !pass.argv.empty() && page_bytes != 0;
    printer::record_transport_event(reports.transport_log, reports.printers, operation,
                                    printer::CommandClass::SafePrint, std::move(result), "OS_PRINT_QUEUE",
                                    out ? "OUT" : "NONE", out ? page_bytes : 0);
}

}  // namespace

// Settles which printer the queue points at, then which machine mode it uses, and returns notes on
// what was changed. Where a person has to choose, it fails with a message instead of picking. An
// empty list means there was nothing to report.
Result<std::vector<std::string>> settle_queue_setup(const discovery::CupsSettings& settings,
                                                    const platform::DataLayout& layout,
                                                    discovery::CupsQueueInfo& queue) {
    using system_print::MachineModeChoice;
    using system_print::ModelChoice;
    std::vector<std::string> notes;
    auto repointed = system_print::repoint_queue_to_connected_printer(settings, queue);
    if (auto* error = std::get_if<AppError>(&repointed)) return fail(*error);
    // A decision means the queue's printer is not connected and the choice belongs to the user, so
    // the send stops before the mode is looked at.
    if (auto* decision = std::get_if<system_print::RepointDecision>(&repointed)) {
        return fail(AppError::invalid_input(
            fmt::format("Nothing was sent: queue \"{}\" is set up for the printer with serial {}, which is "
                        "not connected. Send again and choose the connected printer.",
                        decision->queue, decision->serial)));
    }
    if (auto* notice = std::get_if<system_print::Repointed>(&repointed)) notes.push_back(notice->notice);
    // Asked only after the repoint step has finished, so that the advice concerns the printer the
    // queue will really use.
    auto advice = system_print::queue_machine_mode_advice(settings, layout, queue);
    if (!advice) return notes;
    if (auto* choice = std::get_if<MachineModeChoice>(&*advice)) {
        // The serial only serves the note below; a device address without one leaves it blank
        // there.
        const auto serial = system_print::usb_uri_serial(queue.device_uri);
        // The note is added after the change succeeds, so it never announces a setup that failed
        // to apply.
        if (auto applied = system_print::apply_queue_machine_mode(settings, queue.name, *choice); !applied) {
            return fail(applied.error());
        }
        notes.push_back(fmt::format("Queue \"{}\" is now set up for the {} (serial {}): {}.", queue.name,
                                    choice->label, serial ? std::string(serial->serial) : std::string(),
                                    choice->white ? "with white ink" : "colour only, no white"));
    } else if (auto* ask = std::get_if<ModelChoice>(&*advice)) {
        // The labels go into the message so the user can see which models are possible.
        std::vector<std::string> labels;
        for (const auto& c : ask->choices) labels.push_back(c.label);
        return fail(AppError::invalid_input(
            fmt::format("Nothing was sent: Quorvex does not know yet which model the printer with serial {} "
                        "is ({}). Send again and choose it when asked.",
                        ask->serial, fmt::join(labels, ", "))));
    }
    return notes;
}

// Only white-only jobs are stopped. The other ink outputs can be expressed through the ArInk
// option that page_job_spec picks.
Status check_job_sendable(const models::JobSettings& settings) {
    if (settings.ink_output == models::InkOutput::WhiteOnly) {
        return fail(AppError::invalid_input(
            "Nothing was sent: this job is set to white only, and the system print path sends the artwork "
            "page to the printer's own driver, which would print it in colour. Use a printer path that "
            "prints the RIP's white plane, or change the job to colour only or white and colour."));
    }
    return {};
}

Result<SendQueue> choose_send_queue(const discovery::CupsSettings& settings,
                                    const std::vector<discovery::CupsQueueInfo>& queues,
                                    const std::string& name, const models::JobSettings& job_settings) {
    auto chosen = system_print::choose_os_queue(queues, name);
    if (!chosen) return fail(chosen.error());
    SendQueue queue{chosen->queue.name, chosen->notes, std::nullopt};
    // CUPS can accept jobs for a stopped queue and hold them, so `lp` could report success for a
    // page that is not printing. Refusing here avoids that false success.
    if (chosen->queue.state == "disabled") {
        return fail(AppError::invalid_input(
            fmt::format("Nothing was sent: CUPS has stopped the print queue \"{}\", usually after it could "
                        "not reach the printer. Check the printer is on and its USB cable is in, resume the "
                        "queue in the printer settings ({}), then send again. Anything already waiting in "
                        "that queue prints as soon as it resumes.",
                        queue.name, system_print::printer_settings_address)));
    }
    // Kept on the queue because page_job_spec reads it later to choose colour-only ink.
    queue.no_white_mode = no_white_machine_mode(settings, queue.name);
    // This is a warning and not a refusal: the job still prints, without its underbase. A job that
    // has no underbase loses nothing and gets no warning.
    if (queue.no_white_mode && job_settings.underbase.enabled) {
        queue.warnings.push_back(
            fmt::format("Queue \"{}\" is in {} mode, which has no white ink, so this job was sent color only "
                        "and the white underbase was left out. Print it on a white or light shirt.",
                        queue.name, *queue.no_white_mode));
    }
    return queue;
}

// A count in the request wins as it stands, even 0. Otherwise it is what remains of the job, at
// least 1: quantity 10 with 4 completed gives 6, and 10 with 12 completed gives 1. The comparison
// comes before the subtraction because unsigned values would wrap to a huge count.
std::uint32_t copies_to_send(const SystemPrintRequest& request, const models::JobData& job) {
    return request.copies.value_or(std::max<std::uint32_t>(
        1, job.quantity > job.completed_quantity ? job.quantity - job.completed_quantity : 0));
}

// Applies only to the extra layers; a plain send returns at once, whatever its ink order, channels
// or copies.
Status check_layers(const SystemPrintRequest& request, const models::JobSettings& settings,
                    const models::PrinterProfileData& profile, std::uint32_t copies) {
    const std::uint8_t white = request.white_only_passes.value_or(0);
    const bool yellow = request.yellow_layer.value_or(false);
    if (white == 0 && !yellow) return {};
    if (settings.ink_order == models::InkOrder::ColorThenWhite) {
        return fail(AppError::invalid_input(
            "This job's ink order is colour-then-white — correct for DTF, where the film is flipped onto the "
            "garment. Extra layers are laid BEFORE the print, so on a film they would end up on top of the "
            "design after pressing. Stacked white and the yellow layer are refused for this job."));
    }
    // page_job_spec copies the requested number unchecked, so this is where the limit is kept.
    if (white > max_white_layers) {
        return fail(AppError::invalid_input(
            fmt::format("{} white-only layers were requested; at most {} can be stacked in one send. Each "
                        "layer is a separate print job laid on the same garment.",
                        white, max_white_layers)));
    }
    // A yellow layer alone skips this check, since it is printed with colour ink and needs no
    // white channel.
    if (white > 0 && std::none_of(profile.channels.begin(), profile.channels.end(),
                                  [](const auto& c) { return c.role == models::InkRole::White; })) {
        return fail(
            AppError::invalid_input(fmt::format("Printer profile \"{}\" declares no white channel, so there "
                                                "is nothing to lay a white-only layer with.",
                                                profile.name)));
    }
    // The white and yellow passes are submitted with one copy each, so a larger count would apply
    // to the colour pass alone. An explicit 0 is refused here as well, although send_colour_pass
    // would print it as 1.
    if (copies != 1) {
        return fail(AppError::invalid_input(
            fmt::format("A layered print is laid on one garment, but this send is for {} copies. The spooler "
                        "would repeat only the colour pass, and every copy after the first would print over "
                        "a garment with no white of its own. Send one copy at a time.",
                        copies)));
    }
    return {};
}

// Looks for a line that starts with the option and ends the word there. "*ArInk WhiteOnly/White:
// ..." counts, while "*ArInk WhiteOnlyFast: ..." does not, nor does the same text further along a
// line.
bool declares_white_only(std::string_view ppd) {
    constexpr std::string_view key = "*ArInk WhiteOnly";
    std::size_t start = 0;
    // With start equal to the size, substr gives an empty line and does not throw, so empty text
    // and text ending in a newline both finish normally.
    while (start <= ppd.size()) {
        const auto nl = ppd.find('\n', start);
        std::string_view line =
            ppd.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // Lets files with CRLF line ends match when the option stands alone on its line.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with(key)) {
            // Also keeps the index below in range, as there is no character after the key in this
            // case.
            if (line.size() == key.size()) return true;
            const char next = line[key.size()];
            if (next == ' ' || next == '\t' || next == ':' || next == '/') return true;
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return false;
}

// Stacked white needs proof that the driver can do it, so a PPD that is missing or unreadable is a
// failure here. Two things must hold: the option is declared, and the default machine mode does
// not forbid it.
Status check_queue_white_only_option(const discovery::CupsSettings& settings, const std::string& queue) {
    auto path = system_print::queue_ppd_path(settings, queue);
    if (!path) return fail(path.error());
    auto ppd = system_print::read_ppd_text(*path);
    if (!ppd) {
        return fail(AppError::unsupported(
            fmt::format("The PPD for queue \"{}\" ({}) could not be read: {}. Without it there is no way to "
                        "know whether this driver can lay a white-only layer.",
                        queue, lossy_utf8(path->string()), ppd.error().payload())));
    }
    if (!declares_white_only(*ppd)) {
        return fail(AppError::invalid_input(fmt::format(
            "Queue \"{}\" does not declare a white-only ink option in its driver (no `*ArInk WhiteOnly` in "
            "its PPD). Sent there, each \"white layer\" would print the full colour page instead, and the "
            "spooler would report it as a success. Stacked white was refused; nothing was sent.",
            queue)));
    }
    // A PPD with no default machine mode passes, because there is then no mode whose restrictions
    // could apply.
    if (auto mode = system_print::ppd_default_machine_mode(*ppd);
        mode && system_print::ppd_forbids_ink_in_mode(*ppd, *mode, "WhiteOnly")) {
        return fail(AppError::invalid_input(
            fmt::format("Queue \"{}\" is set to machine mode {}, and its own driver forbids white-only "
                        "printing in that mode. Stacked white was refused; nothing was sent.",
                        queue, *mode)));
    }
    return {};
}

// Gathers the job's rows, the chosen queue and the request into one spec. It checks nothing
// itself, so layers and copies must have gone through check_layers first.
PageJobSpec page_job_spec(const JobRows& rows, const fs::path& artwork, const SendQueue& queue,
                          const SystemPrintRequest& request, std::uint32_t copies,
                          const fs::path& page_folder, const std::string& stamp) {
    const auto& settings = rows.job.settings;
    PageJobSpec spec;
    spec.settings = settings;
    spec.artwork = artwork;
    spec.platen = rows.platen;
    spec.placement = rows.job.placement;
    spec.queue = queue.name;
    spec.title = fmt::format("Quorvex (system path): {}", rows.job.name);
    spec.work_folder = page_folder;
    // Both page names grow from this stem: job 12 with stamp s1 gives job-12-s1.png and
    // job-12-s1-yellow.png. The stamp should differ between sends of the same job, since writing
    // replaces an existing file and each send removes its pages at the end.
    spec.file_stem = fmt::format("job-{}-{}", rows.job.id, stamp);
    // One-sided in the form CUPS itself applies (no Linux driver reads the Mac print dialog's key).
    spec.options = {"natural-scaling=100", "sides=one-sided"};
    // White goes into the colour pass only when the underbase is on, the job is not colour only,
    // and the queue's mode allows it. Failing one of these is enough for colour-only ink.
    if (settings.underbase.enabled && settings.ink_output != models::InkOutput::ColorOnly &&
        !queue.no_white_mode) {
        // These three entries belong to the colour pass; the layer option builders strip them
        // before adding their own. Density 50 gives ArHighlight=5 and ArMask=3.
        spec.options.push_back("ArInk=WhiteColor");
        spec.options.push_back(white_highlight_option(settings.underbase.density));
        spec.options.push_back(white_mask_option(settings.underbase.density));
    } else {
        // Stated outright, so that the queue's own default ink choice does not decide.
        spec.options.push_back("ArInk=ColorOnly");
    }
    spec.dpi = request.dpi.value_or(default_send_dpi);
    spec.copies = copies;
    spec.yellow = request.yellow_layer.value_or(false);
    spec.white_layers = request.white_only_passes.value_or(0);
    return spec;
}

std::string pass_result_text(const CommandRunResult& result) {
    if (result.success) {
        // A success without a request id is still logged as OK, with "not reported" in place of
        // the id.
        return fmt::format("OK job_id={} ({})", result.job_id.value_or("not reported"),
                           trim_unicode_whitespace(result.stdout_text));
    }
    // An exit code of 1 prints as Some(1); a run without one prints as None, which keeps it apart
    // from a real code.
    return fmt::format("REFUSED exit={}: {}",
                       result.exit_code ? fmt::format("Some({})", *result.exit_code) : std::string("None"),
                       trim_unicode_whitespace(result.stderr_text));
}

// Writes one event for each recorded pass in the order they were sent, then one more if the colour
// pass was withheld. white_requested is the number asked for, so if layer 2 of 3 is refused the
// log shows 1/3 and 2/3 and no 3/3.
void log_send_outcome(const SendReports& reports, const std::string& job, const std::string& queue,
                      unsigned white_requested, const SystemPrintOutcome& outcome) {
    for (std::size_t k = 0; k < outcome.white_passes.size(); ++k) {
        log_pass_event(
            reports,
            fmt::format("system_print_job job=\"{}\" queue={} — white-only layer {}/{} (ArInk=WhiteOnly)",
                        job, queue, k + 1, white_requested),
            pass_result_text(outcome.white_passes[k]), outcome.white_passes[k], outcome.page_bytes);
    }
    if (outcome.yellow_pass) {
        log_pass_event(
            reports,
            fmt::format(
                "system_print_job job=\"{}\" queue={} — yellow layer (pure yellow page, ArInk=ColorOnly)",
                job, queue),
            pass_result_text(*outcome.yellow_pass), *outcome.yellow_pass, outcome.page_bytes);
    }
    // A colour pass that was tried ends the log here even when it was refused; its own event
    // already says so.
    if (outcome.submission) {
        log_pass_event(
            reports,
            fmt::format(
                "system_print_job job=\"{}\" queue={} — OS/vendor driver path, driver-generated white", job,
                queue),
            pass_result_text(*outcome.submission), *outcome.submission, outcome.page_bytes);
        return;
    }
    // The colour pass was withheld: say which layer was refused and how many white layers went
    // out before it, so the garment's state is known.
    std::string result;
    // The yellow stage runs only after every white layer was accepted, so the whole list can be
    // counted.
    if (outcome.yellow_pass) {
        result = fmt::format(
            "NOT SUBMITTED: the yellow layer was refused, so colour was not sent. {} white layer(s) were "
            "accepted before it.",
            outcome.white_passes.size());
    } else {
        // Without a yellow pass, the last white entry is the refused one. Two entries out of three
        // requested read as layer 2 of 3 refused and 1 accepted before it. The zero test keeps the
        // unsigned subtraction from wrapping.
        const std::size_t k = outcome.white_passes.size();
        result = fmt::format(
            "NOT SUBMITTED: white-only layer {} of {} was refused, so colour was not sent. {} white layer(s) "
            "were accepted before it.",
            k, white_requested, k == 0 ? 0 : k - 1);
    }
    // Logged with no direction and no bytes, because the colour page was never handed over for
    // this pass.
    printer::record_transport_event(
        reports.transport_log, reports.printers,
        fmt::format("system_print_job job=\"{}\" queue={} — main pass WITHHELD", job, queue),
        printer::CommandClass::SafePrint, std::move(result), "OS_PRINT_QUEUE", "NONE", 0);
}

// Records the error in both the transport log and the activity log, then gives it back unchanged
// so that a caller can log and return it in one step.
AppError log_failed_send(const SendReports& reports, const std::string& job, const std::string& queue,
                         AppError error) {
    printer::record_transport_event(
        reports.transport_log, reports.printers,
        fmt::format("system_print_job job=\"{}\" queue={} — NOT SUBMITTED", job, queue),
        printer::CommandClass::SafePrint, fmt::format("ERROR: {}", error.message()), "OS_PRINT_QUEUE", "NONE",
        0);
    state::push_activity_log(reports.activity_log,
                             fmt::format("system_print_job('{}'): {}", job, error.message()));
    return error;
}

}  // namespace quorvex::driver_print
