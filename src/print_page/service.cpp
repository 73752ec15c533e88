/*
 * Sends a job's artwork page to the operating system's print queue, describes beforehand what that
 * path leaves out, and exports the page as a PNG. A send first brings the queue's setup up to
 * date, then loads the job's rows, applies its refusals and fills one `PageJobSpec`, which
 * `run_layered_page_job` turns into white, yellow and colour passes. The refusals have to come
 * before the first pass, because ink laid on a garment cannot be taken back. Afterwards the passes
 * are logged one by one, and a history row is written only if the colour pass was accepted. Plan
 * and export read the same rows but submit nothing.
 */
#include "print_page/service.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

#include <sys/stat.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/export_writer.h"
#include "base/text.h"
#include "base/utf8.h"
#include "db/artwork_repo.h"
#include "db/history_repo.h"
#include "db/lookups.h"
#include "print_page/page.h"
#include "printer/transport_log.h"
#include "state/app_ctx.h"
#include "system_print/command_job.h"
#include "system_print/printer_models.h"
#include "system_print/queue_admin.h"
#include "system_print/queue_mode.h"
#include "system_print/queue_setup.h"

namespace quorvex::print_page {

namespace fs = std::filesystem;

namespace {

// The highest count still accepted: a request for 3 layers passes, one for 4 is refused.
constexpr std::uint8_t max_white_layers = 3;
// Used when a send names no resolution, and shown as the default in the plan, so both stay in
// step.
constexpr double default_dpi = 300;
// 2 × 2^30 = 2,147,483,648 bytes. The 64-bit operand matters: the same shift on a 32-bit `int`
// would not fit.
constexpr std::uint64_t print_page_limit = std::uint64_t{2} << 30;
constexpr ExportKind print_page_kind{"png", "print page", "the print page export"};

// The stamp in page file names: UTC with milliseconds, "20260824T101500123Z".
std::string system_print_stamp() {
    // The time is cut to milliseconds and again to whole seconds; the difference, 0 to 999, is the
    // last part of the stamp. It is padded to three digits, so 7 ms gives "007" and names sort in
    // time order.
    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(now);
    return fmt::format("{:%Y%m%dT%H%M%S}{:03d}Z", fmt::gmtime(std::chrono::system_clock::to_time_t(seconds)),
                       static_cast<int>((now - seconds).count()));
}

// No profile assigned and a row that cannot be read both give an empty result. The name only feeds
// the list of settings that are not applied, so a lost profile does not stop a send or a plan.
std::optional<std::string> lookup_icc_profile_name(state::AppCtx& ctx, const models::JobSettings& settings) {
    if (!settings.color.cmyk_icc_id) return std::nullopt;
    auto profile = db::get_icc_profile_row(ctx.db, *settings.color.cmyk_icc_id);
    if (!profile) return std::nullopt;
    return profile->name;
}

// The PPD line "*ArInk WhiteOnly" on its own or followed by a separator.
bool declares_white_only(std::string_view ppd) {
    // Compared from the first character of a line, so a line such as "*DefaultArInk: WhiteOnly"
    // does not count as a declaration.
    constexpr std::string_view key = "*ArInk WhiteOnly";
    std::size_t start = 0;
    while (start <= ppd.size()) {
        const auto nl = ppd.find('\n', start);
        std::string_view line = ppd.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // Without this, a bare key in a file with CRLF line ends would be followed by '\r', which
        // is not among the accepted separators.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with(key)) {
            if (line.size() == key.size()) return true;
            const char next = line[key.size()];
            // The separator rules out longer names with the same start: "*ArInk WhiteOnly/White:
            // ..." counts, "*ArInk WhiteOnlyX: ..." does not.
            if (next == ' ' || next == '\t' || next == ':' || next == '/') return true;
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return false;
}

// Strict on purpose of the layers it guards: an unreadable PPD, a missing option or a machine mode
// that forbids it each refuse the send. `no_white_machine_mode` reads the same PPD but lets doubt
// pass.
Status check_queue_white_only_option(const discovery::CupsSettings& settings, const std::string& queue) {
    auto path = system_print::queue_ppd_path(settings, queue);
    if (!path) return fail(path.error());
    auto ppd = system_print::read_ppd_text(*path);
    if (!ppd) {
        return fail(AppError::unsupported(fmt::format(
            "The PPD for queue \"{}\" ({}) could not be read: {}. Without it there is no way to know whether this "
            "driver can lay a white-only layer.",
            queue, lossy_utf8(path->string()), ppd.error().payload())));
    }
    if (!declares_white_only(*ppd)) {
        return fail(AppError::invalid_input(fmt::format(
            "Queue \"{}\" does not declare a white-only ink option in its driver (no `*ArInk WhiteOnly` in its PPD). "
            "Sent there, each \"white layer\" would print the full colour page instead, and the spooler would report "
            "it as a success. Stacked white was refused; nothing was sent.",
            queue)));
    }
    // Declaring the option is not enough, as the driver can rule it out in the queue's current
    // mode. A PPD that names no default mode passes, and the second test then does not run.
    if (auto mode = system_print::ppd_default_machine_mode(*ppd);
        mode && system_print::ppd_forbids_ink_in_mode(*ppd, *mode, "WhiteOnly")) {
        return fail(AppError::invalid_input(
            fmt::format("Queue \"{}\" is set to machine mode {}, and its own driver forbids white-only printing in "
                        "that mode. Stacked white was refused; nothing was sent.",
                        queue, *mode)));
    }
    return {};
}

// The queue's default machine mode when its driver forbids white ink in it.
std::optional<std::string> no_white_machine_mode(const discovery::CupsSettings& settings, const std::string& queue) {
    // A PPD that cannot be found or read gives the same empty result as a mode that allows white.
    // The caller then keeps the job's white settings and adds no warning.
    auto path = system_print::queue_ppd_path(settings, queue);
    if (!path) return std::nullopt;
    auto ppd = system_print::read_ppd_text(*path);
    if (!ppd) return std::nullopt;
    auto mode = system_print::ppd_default_machine_mode(*ppd);
    // Asks about "WhiteColor", white and colour in one pass, while the stacked-layer check asks
    // about "WhiteOnly". They are separate ink choices, so the answer for one does not stand in
    // for the other.
    if (mode && system_print::ppd_forbids_ink_in_mode(*ppd, *mode, "WhiteColor")) return mode;
    return std::nullopt;
}

void log_pass_event(state::AppCtx& ctx, const std::string& operation, std::string result, const CommandRunResult& pass,
                    std::uint64_t page_bytes) {
    // Bytes are logged as sent only if a command line was built and the page has a size; otherwise
    // the entry says "NONE" and 0. A refused pass that had both is still "OUT", and its result
    // text says "REFUSED".
    const bool out = !pass.argv.empty() && page_bytes != 0;
    printer::record_transport_event(ctx.transport_log, ctx.printers, operation, printer::CommandClass::SafePrint,
                                    std::move(result), "OS_PRINT_QUEUE", out ? "OUT" : "NONE", out ? page_bytes : 0);
}

// Writes the failure to both logs and returns the error unchanged, so the caller can pass it
// straight to `fail`.
AppError log_failed_page_job(state::AppCtx& ctx, const std::string& job, const std::string& queue, AppError error) {
    printer::record_transport_event(ctx.transport_log, ctx.printers,
                                    fmt::format("system_print_job job=\"{}\" queue={} — NOT SUBMITTED", job, queue),
                                    printer::CommandClass::SafePrint, fmt::format("ERROR: {}", error.message()),
                                    "OS_PRINT_QUEUE", "NONE", 0);
    state::push_activity_log(ctx, fmt::format("system_print_job('{}'): {}", job, error.message()));
    return error;
}

// Writes one entry for each pass that was tried, in the order they are laid: white, yellow,
// colour. If the colour pass was held back, a further entry says why, because the garment may
// already carry ink.
void log_outcome(state::AppCtx& ctx, const std::string& job, const std::string& queue, unsigned white_requested,
                 const SystemPrintOutcome& outcome) {
    // The number is the layer's place among those requested, not among those tried: with 3
    // requested and a stop at the second, the entries read "1/3" and "2/3".
    for (std::size_t k = 0; k < outcome.white_passes.size(); ++k) {
        log_pass_event(ctx,
                       fmt::format("system_print_job job=\"{}\" queue={} — white-only layer {}/{} (ArInk=WhiteOnly)",
                                   job, queue, k + 1, white_requested),
                       pass_result_text(outcome.white_passes[k]), outcome.white_passes[k], outcome.page_bytes);
    }
    if (outcome.yellow_pass) {
        log_pass_event(ctx,
                       fmt::format("system_print_job job=\"{}\" queue={} — yellow layer (pure yellow page, "
                                   "ArInk=ColorOnly)",
                                   job, queue),
                       pass_result_text(*outcome.yellow_pass), *outcome.yellow_pass, outcome.page_bytes);
    }
    // A submission is present whenever the colour pass was tried, even if the spooler refused it,
    // so the text about a withheld pass below must not be reached in that case.
    if (outcome.submission) {
        log_pass_event(ctx, fmt::format("system_print_job job=\"{}\" queue={} — OS/vendor driver path, driver-generated white", job, queue),
                       pass_result_text(*outcome.submission), *outcome.submission, outcome.page_bytes);
        return;
    }
    // The colour pass was withheld: say which layer was refused and how many white layers went
    // out before it, so the garment's state is known.
    std::string result;
    // Yellow is laid after the white layers, so its presence means each of them was accepted and
    // the size of the list is the accepted count.
    if (outcome.yellow_pass) {
        result = fmt::format("NOT SUBMITTED: the yellow layer was refused, so colour was not sent. {} white layer(s) "
                             "were accepted before it.",
                             outcome.white_passes.size());
    } else {
        // Here the last entry is the refused layer itself. With 3 requested and the second
        // refused, `k` is 2: the text says layer 2 of 3 was refused and 1 accepted. The test for 0
        // keeps the unsigned `k - 1` from wrapping round.
        const std::size_t k = outcome.white_passes.size();
        result = fmt::format("NOT SUBMITTED: white-only layer {} of {} was refused, so colour was not sent. {} white "
                             "layer(s) were accepted before it.",
                             k, white_requested, k == 0 ? 0 : k - 1);
    }
    printer::record_transport_event(ctx.transport_log, ctx.printers,
                                    fmt::format("system_print_job job=\"{}\" queue={} — main pass WITHHELD", job, queue),
                                    printer::CommandClass::SafePrint, std::move(result), "OS_PRINT_QUEUE", "NONE", 0);
}

// The density is already a percentage and is only rounded, not scaled: 62.4 gives "62%".
std::string underbase_why(double density) { return fmt::format("{:.0f}%", density); }

// The destination of a page export, checked before the page is rendered (seconds of work and a
// buffer of many megabytes): an absolute path in an existing folder, not a folder itself. A
// relative path would land wherever this program happens to run. The writer checks again.
Status check_page_destination(const std::string& dest) {
    // The empty test has to come first, since `front()` on an empty string is undefined.
    if (dest.empty() || dest.front() != '/') {
        return fail(AppError::invalid_input(fmt::format(
            "The export path must be absolute (got \"{}\"). Choose the destination with the save dialog. Nothing was "
            "written.",
            dest)));
    }
    const fs::path target(dest);
    struct stat st {};
    // `stat` follows symbolic links, so a link to a folder is accepted as the parent. For
    // "/a/b.png" the path tested is "/a".
    if (::stat(target.parent_path().c_str(), &st) != 0) return fail(AppError::io_errno(errno));
    if (!S_ISDIR(st.st_mode)) return fail(AppError::io_errno(ENOTDIR));
    // A failing `stat` is the usual case here, a file that does not exist yet, and is not an
    // error. An existing regular file passes too and is replaced by the writer.
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(AppError::io_errno(EISDIR));
    return {};
}

}  // namespace

// One wording for white, yellow and colour passes. Exit code 1 reads "REFUSED exit=Some(1): ...",
// a run without an exit code "exit=None", and an accepted run without an id "job_id=not reported".
std::string pass_result_text(const CommandRunResult& result) {
    if (result.success) {
        return fmt::format("OK job_id={} ({})", result.job_id.value_or("not reported"),
                           trim_unicode_whitespace(result.stdout_text));
    }
    return fmt::format("REFUSED exit={}: {}",
                       result.exit_code ? fmt::format("Some({})", *result.exit_code) : std::string("None"),
                       trim_unicode_whitespace(result.stderr_text));
}

// These texts make statements about what `system_print_job` does, so they have to change with it:
// the placement entry names the options put into `spec.options`, and the last entry describes when
// the history row is written.
std::vector<PlanDisclosure> plan_disclosures() {
    return {
        {"This does NOT use our RIP.",
         "The job's placed artwork is rendered to an RGB page image and handed to the operating system's print queue. "
         "From that point the OS and the printer vendor's own driver do everything: colour conversion, ink "
         "separation, halftoning, resolution and pass structure. None of our raster pipeline runs."},
        {"White IS laid here — but the DRIVER generates it, not us.",
         "Brother's PPD defaults ArInk to WhiteColor, and this path sends the ink mode plus the driver's own white "
         "amount — ArHighlight (1..10) and ArMask (1..5), the highlight and the solid underbase under dark ink — from "
         "the job's underbase density. What does NOT cross is the SHAPE of the underbase: choke, spread, gamma, alpha "
         "threshold, max/min white and black knockout are morphology on a white plane OUR separation computes, and "
         "that separation does not run here. Reported from a real print, not theorised: a DTG job on a lilac garment came "
         "off the platen with highlights LIGHTER THAN THE SUBSTRATE, which no CMYK combination can produce on a "
         "coloured shirt."},
        {"Our colour management and ink limits do NOT apply.",
         "The assigned CMYK ICC profile, rendering intent, total and per-channel ink limits and the ink-density "
         "setting are all inputs to OUR separation, which does not run here. The driver performs its own colour "
         "conversion from the RGB page image using whatever profile the queue is configured with. Colour will not "
         "match a native-path print of the same job."},
        {"It is the path reported to mark media.",
         "A colour target printed through a CUPS queue with Epson's own driver is reported to have put ink on the "
         "sheet — C, M, Y and K all marked — while our native ESC/P2 raster path has not been reported to mark media "
         "yet. This app has not verified either on this machine. Print quality in that report was poor (heavy banding "
         "consistent with missing nozzles), which is a separate, machine-side problem."},
        // The options named here are the ones the send really carries.
        {"Placement accuracy on this path is UNVERIFIED.",
         "The app renders the whole printable area at its true physical size and asks CUPS for natural (1:1) "
         "scaling, but the driver owns page setup and may scale, rotate or re-margin the image anyway. The 2026-08-24 "
         "print was submitted with fit-to-page and came out rotated and scaled. Part of the uncertainty is OURS, not "
         "the driver's: the page submitted is the platen's PRINTABLE AREA only (margins excluded), and the options "
         "sent with it are natural scaling, one-sided imaging and the driver's ink mode and white amounts — no media "
         "size and no page position — so CUPS places that page on whatever media the queue defaults to and centres "
         "it by default. The artwork's millimetre position is therefore preserved relative to the PAGE, not relative "
         "to the platen or the machine origin. Measure the first print before trusting millimetre placement here."},
        {"Feed and bed travel on this path belong to the vendor driver, and are UNVERIFIED.",
         "The byte stream is composed by the queue's driver (here, the CUPS filter of the driver the queue was set "
         "up with), not by us, so this app does not know and cannot control what it commands. That matters on a "
         "converted flatbed, where the feed axis is the bed: every vertical feed in the stream is bed travel. A "
         "reported capture of a working vendor stream OPENED with an 876-unit feed — about 62 mm of bed travel — "
         "before the first raster row, then advanced once per row group. Expect the bed to MOVE before anything is "
         "jetted, do not assume the print starts where you parked it, and keep the travel path clear."},
        // A history row is written when the spooler accepts the colour pass.
        {"The app cannot follow the job after it is submitted.",
         "Progress, completion and errors on this path belong to the OS spooler and the driver, not to our printer "
         "connection. The job's queue status in this app is therefore left unchanged. A history entry is written "
         "when the spooler accepts the colour pass, naming the queue and the spooler job, but it records the "
         "hand-over, not a completion the app observed. The consequence is an accounting one: real ink leaves the "
         "machine, but ink usage and job costing will not include this print, and will under-report by exactly what "
         "it lays down."},
    };
}

// Values for someone who prints the exported page from the driver's own dialog. Highlight and mask
// come from the same helpers the send uses, so one density gives the same numbers on both ways.
std::vector<DriverSetting> print_page_driver_settings(const models::JobSettings& settings,
                                                      const models::PlatenData& platen) {
    std::vector<DriverSetting> out{
        {"Scale", "100%",
         "The page is exactly the platen's printable area. \"Scale to fit\" would shrink or stretch the design; the "
         "app's own send forces natural size."},
        {"Platen Size", platen.name, "Must match the platen the job was laid out on, or the page lands offset."},
    };
    const auto& u = settings.underbase;
    if (!u.enabled) {
        out.push_back({"Ink", "Color Only", "The job's white underbase is off."});
        // Highlight and mask are white amounts, so without an underbase the list ends here with
        // three rows instead of five.
        return out;
    }
    out.push_back({"Ink", "Color+White", "The job's white underbase is on."});
    // Keeps what follows the first '=', so "ArHighlight=7" gives "7". Without a '=' the `npos + 1`
    // wraps to 0 and the whole string is returned.
    const auto after_equals = [](const std::string& option) { return option.substr(option.find('=') + 1); };
    out.push_back({"Highlight", after_equals(white_highlight_option(u.density)),
                   fmt::format("From the job's white density, {}.", underbase_why(u.density))});
    out.push_back({"Mask", after_equals(white_mask_option(u.density)),
                   fmt::format("From the same density, {}.", underbase_why(u.density))});
    return out;
}

PrintPageService::PrintPageService(state::AppCtx& ctx, discovery::CupsSettings settings,
                                   std::shared_ptr<const SpoolerSubmitter> submitter)
    : ctx_(ctx), settings_(std::move(settings)), submitter_(std::move(submitter)) {
    // Without a submitter from the caller, `lp` is used. This has to read the member `settings_`,
    // because the parameter `settings` was moved from in the initialiser list.
    if (!submitter_) submitter_ = std::make_shared<LpSubmitter>(settings_);
}

// A reply does not mean that the print was accepted: a pass the spooler refused comes back in the
// outcome of a normal reply. An error means that a check stopped the send or that the page job
// itself failed.
Result<SystemPrintJobReply> PrintPageService::system_print_job(const SystemPrintRequest& req) const {
    using system_print::MachineModeChoice;
    using system_print::ModelChoice;
    auto queues = discovery::list_cups_queues(settings_);
    std::vector<std::string> upkeep_notes;
    // The iterator points into `queues`, so the list must not change while it is in use. A name
    // that is not listed skips the upkeep, and `choose_os_queue` below decides what becomes of it.
    const auto listed = std::find_if(queues.begin(), queues.end(), [&](const auto& q) { return q.name == req.queue; });
    if (listed != queues.end()) {
        // Upkeep comes before the job is even loaded, so a queue changed here stays changed if a
        // later check refuses the send. When the user has to pick the printer, the send stops with
        // nothing submitted.
        auto repointed = system_print::repoint_queue_to_connected_printer(settings_, *listed);
        if (auto* error = std::get_if<AppError>(&repointed)) return fail(*error);
        if (auto* decision = std::get_if<system_print::RepointDecision>(&repointed)) {
            return fail(AppError::invalid_input(fmt::format(
                "Nothing was sent: queue \"{}\" is set up for the printer with serial {}, which is not connected. "
                "Send again and choose the connected printer.",
                decision->queue, decision->serial)));
        }
        if (auto* notice = std::get_if<system_print::Repointed>(&repointed)) upkeep_notes.push_back(notice->notice);
        // The advice takes two forms. A machine mode choice can be applied at once and leaves a
        // note for the reply; a model choice needs an answer from the user, so the send stops and
        // lists the possible labels. No advice means there is nothing to change.
        if (auto advice = system_print::queue_machine_mode_advice(settings_, platform::DataLayout(ctx_.data_dir), *listed)) {
            if (auto* choice = std::get_if<MachineModeChoice>(&*advice)) {
                // Needed only for the note; a device URI without a readable serial leaves that
                // place empty and does not stop the send.
                const auto serial = system_print::usb_uri_serial(listed->device_uri);
                if (auto applied = system_print::apply_queue_machine_mode(settings_, listed->name, *choice); !applied) {
                    return fail(applied.error());
                }
                upkeep_notes.push_back(fmt::format("Queue \"{}\" is now set up for the {} (serial {}): {}.", listed->name,
                                                   choice->label, serial ? std::string(serial->serial) : std::string(),
                                                   choice->white ? "with white ink" : "colour only, no white"));
            } else if (auto* ask = std::get_if<ModelChoice>(&*advice)) {
                std::vector<std::string> labels;
                for (const auto& c : ask->choices) labels.push_back(c.label);
                return fail(AppError::invalid_input(
                    fmt::format("Nothing was sent: Quorvex does not know yet which model the printer with serial {} "
                                "is ({}). Send again and choose it when asked.",
                                ask->serial, fmt::join(labels, ", "))));
            }
        }
    }

    auto job = db::get_job_row(ctx_.db, req.job_id);
    if (!job) return fail(job.error());
    auto platen = db::get_platen_row(ctx_.db, job->platen_id);
    if (!platen) return fail(platen.error());
    auto profile = db::get_printer_profile_row(ctx_.db, job->printer_profile_id);
    if (!profile) return fail(profile.error());
    // A reference into `job`, which therefore has to stay alive and unchanged until the reply is
    // built.
    const auto& settings = job->settings;

    if (settings.ink_output == models::InkOutput::WhiteOnly) {
        return fail(AppError::invalid_input(
            "Nothing was sent: this job is set to white only, and the system print path sends the artwork page to the "
            "printer's own driver, which would print it in colour. Use a printer path that prints the RIP's white "
            "plane, or change the job to colour only or white and colour."));
    }
    auto chosen = system_print::choose_os_queue(queues, req.queue);
    if (!chosen) return fail(chosen.error());
    // The chooser's answer, not `req.queue`, names the queue from here on. It is a reference into
    // `chosen`.
    const std::string& queue = chosen->queue.name;
    std::vector<std::string> warnings = chosen->notes;
    // A stopped CUPS queue can still take jobs, so without this check the send could read as
    // accepted while the page merely waits.
    if (chosen->queue.state == "disabled") {
        return fail(AppError::invalid_input(fmt::format(
            "Nothing was sent: CUPS has stopped the print queue \"{}\", usually after it could not reach the "
            "printer. Check the printer is on and its USB cable is in, resume the queue in the printer settings "
            "({}), then send again. Anything already waiting in that queue prints as soon as it resumes.",
            queue, system_print::printer_settings_address)));
    }
    // Ordinary white is dropped with a warning and the job still goes out in colour, whereas
    // stacked white layers are refused in a mode that forbids them. The warning is given only if
    // the job has an underbase to lose.
    const auto no_white_mode = no_white_machine_mode(settings_, queue);
    if (no_white_mode && settings.underbase.enabled) {
        warnings.push_back(fmt::format("Queue \"{}\" is in {} mode, which has no white ink, so this job was sent color "
                                       "only and the white underbase was left out. Print it on a white or light shirt.",
                                       queue, *no_white_mode));
    }

    const std::uint8_t white = req.white_only_passes.value_or(0);
    const bool yellow = req.yellow_layer.value_or(false);
    // A count in the request is used as it stands. Otherwise the pieces still to be made are sent,
    // at least one: 10 ordered and 4 done gives 6, 10 of 10 done gives 1. Comparing before
    // subtracting keeps a completed count above the quantity from producing a bogus number.
    const std::uint32_t copies =
        req.copies.value_or(std::max<std::uint32_t>(1, job->quantity > job->completed_quantity
                                                           ? job->quantity - job->completed_quantity
                                                           : 0));
    // These limits apply only to sends with extra layers; a plain colour pass skips them,
    // including the one on copies.
    if (white > 0 || yellow) {
        if (settings.ink_order == models::InkOrder::ColorThenWhite) {
            return fail(AppError::invalid_input(
                "This job's ink order is colour-then-white — correct for DTF, where the film is flipped onto the "
                "garment. Extra layers are laid BEFORE the print, so on a film they would end up on top of the design "
                "after pressing. Stacked white and the yellow layer are refused for this job."));
        }
        if (white > max_white_layers) {
            return fail(AppError::invalid_input(
                fmt::format("{} white-only layers were requested; at most {} can be stacked in one send. Each layer is "
                            "a separate print job laid on the same garment.",
                            white, max_white_layers)));
        }
        // Asked for white layers only, because the yellow layer is a yellow page printed with
        // colour ink and needs no white channel.
        if (white > 0 && std::none_of(profile->channels.begin(), profile->channels.end(),
                                      [](const auto& c) { return c.role == models::InkRole::White; })) {
            return fail(AppError::invalid_input(fmt::format(
                "Printer profile \"{}\" declares no white channel, so there is nothing to lay a white-only layer with.",
                profile->name)));
        }
        // Tests the derived count as well: a job with 6 pieces left and no count in the request is
        // refused here, so the caller has to ask for one copy explicitly.
        if (copies != 1) {
            return fail(AppError::invalid_input(fmt::format(
                "A layered print is laid on one garment, but this send is for {} copies. The spooler would repeat "
                "only the colour pass, and every copy after the first would print over a garment with no white of "
                "its own. Send one copy at a time.",
                copies)));
        }
        // Yellow alone needs no such check, since its pass goes out with `ArInk=ColorOnly`.
        if (white > 0) {
            if (auto ok = check_queue_white_only_option(settings_, queue); !ok) return fail(ok.error());
        }
    }
    const auto icc_name = lookup_icc_profile_name(ctx_, settings);
    auto artwork = db::resolve_staged_original(platform::DataLayout(ctx_.data_dir), job->artwork_id);
    if (!artwork) return fail(artwork.error());

    PageJobSpec spec;
    spec.settings = settings;
    spec.artwork = *artwork;
    spec.platen = *platen;
    spec.placement = job->placement;
    spec.queue = queue;
    spec.title = fmt::format("Quorvex (system path): {}", job->name);
    spec.work_folder = platform::DataLayout(ctx_.data_dir).page_work();
    // The millisecond stamp keeps the work files of repeated sends of one job from sharing a name.
    spec.file_stem = fmt::format("job-{}-{}", job->id, system_print_stamp());
    // One-sided in the form CUPS itself applies (no Linux driver reads the Mac print dialog's key).
    spec.options = {"natural-scaling=100", "sides=one-sided"};
    // White needs three things at once: an underbase, an ink output other than colour only, and a
    // machine mode not known to forbid it. If one is missing, colour only is sent explicitly,
    // because the driver's own default is white with colour and leaving the option out would lay
    // white.
    if (settings.underbase.enabled && settings.ink_output != models::InkOutput::ColorOnly && !no_white_mode) {
        spec.options.push_back("ArInk=WhiteColor");
        spec.options.push_back(white_highlight_option(settings.underbase.density));
        spec.options.push_back(white_mask_option(settings.underbase.density));
    } else {
        spec.options.push_back("ArInk=ColorOnly");
    }
    spec.dpi = req.dpi.value_or(default_dpi);
    spec.copies = copies;
    spec.yellow = yellow;
    spec.white_layers = white;

    // An error here means that the page job as a whole failed. Passes that were tried and refused
    // are not errors and are found in the outcome.
    auto outcome = run_layered_page_job(spec, *submitter_);
    if (!outcome) return fail(log_failed_page_job(ctx_, job->name, queue, outcome.error()));

    log_outcome(ctx_, job->name, queue, white, *outcome);
    // Both tests are needed: there is no submission when an earlier layer was refused, and there
    // is one without success when the colour pass itself was. A failed history write is only
    // logged, because the page is already with the spooler and an error would invite a second
    // print.
    if (outcome->submission && outcome->submission->success) {
        if (auto recorded = db::record_print_history(ctx_.db, *job, models::SystemPrint{queue, outcome->submission->job_id});
            !recorded) {
            state::push_activity_log(ctx_, fmt::format("history record for system print of \"{}\" to {} failed: {}",
                                                       job->name, queue, recorded.error().message()));
        }
    }

    // Changes made to the queue come first in the reply, then the warnings about this send.
    upkeep_notes.insert(upkeep_notes.end(), warnings.begin(), warnings.end());
    // The values are matched to the reply's members by position, so their order must follow its
    // declaration. `outcome` is moved only here, after the logging and the history row have read
    // it.
    return SystemPrintJobReply{job->id,
                               queue,
                               std::move(upkeep_notes),
                               std::move(*outcome),
                               list_driver_settings_not_applied(settings, profile->channels, icc_name),
                               std::string(job_status_note)};
}

// Gathers what the front end shows before a send. It does none of the send's queue upkeep and does
// not refuse a job that the send would turn away, such as one set to white only.
Result<SystemPrintPlan> PrintPageService::plan_system_print(const std::string& job_id) const {
    SystemPrintPlan plan;
    // Listing the queues never fails here: tools that cannot run leave the list empty.
    plan.queues = discovery::list_cups_queues(settings_);
    auto job = db::get_job_row(ctx_.db, job_id);
    if (!job) return fail(job.error());
    auto platen = db::get_platen_row(ctx_.db, job->platen_id);
    if (!platen) return fail(platen.error());
    auto profile = db::get_printer_profile_row(ctx_.db, job->printer_profile_id);
    if (!profile) return fail(profile.error());
    // The plan's page size must be a number the front end can show.
    if (!std::isfinite(printable_width_mm(*platen)) || !std::isfinite(printable_height_mm(*platen))) {
        return fail(*no_printable_area(*platen));
    }
    const auto icc_name = lookup_icc_profile_name(ctx_, job->settings);

    plan.job_id = job->id;
    plan.job_name = job->name;
    plan.mirrored = effective_mirroring(job->placement, job->settings.mode);
    // One entry for each queue, in the order of `plan.queues`, even when a queue has no notes.
    for (const auto& q : plan.queues) plan.queue_warnings.push_back({q.name, system_print::queue_notes(q)});
    plan.path_label = "System print path (OS/vendor driver) — driver-generated white";
    // This app keeps no evidence document it could show, and has verified no queue itself.
    plan.evidence_doc = "";
    plan.disclosures = plan_disclosures();
    plan.not_applied = list_driver_settings_not_applied(job->settings, profile->channels, icc_name);
    plan.page_width_mm = printable_width_mm(*platen);
    plan.page_height_mm = printable_height_mm(*platen);
    // This can be empty, which `write_print_page` reports as a platen too large to render; the
    // plan still succeeds and passes the gap on.
    plan.max_dpi_for_page = max_dpi_for_page(*platen);
    plan.default_dpi = default_dpi;
    plan.min_dpi = min_page_dpi;
    plan.max_dpi = max_page_dpi;
    plan.verified_queue_in_evidence = "";
    plan.mechanism = std::string(lp_submitter_mechanism);
    return plan;
}

// Runs the cheap checks on the name and the folder before it loads rows and renders. It needs no
// print queue, and it writes neither a transport-log entry nor a history row.
Result<PrintPageExport> PrintPageService::write_print_page(const std::string& job_id, const std::string& dest) const {
    const std::string lower = ascii_lower(dest);
    // The lower-case copy serves only this test. "/a/Page.PNG" passes, and the file keeps the
    // spelling given in `dest`.
    if (lower.size() < 4 || !lower.ends_with(".png")) {
        return fail(AppError::invalid_input(
            fmt::format("\"{}\" is not a .png path. The print page is saved as PNG.", dest)));
    }
    if (auto ok = check_page_destination(dest); !ok) return fail(ok.error());
    auto job = db::get_job_row(ctx_.db, job_id);
    if (!job) return fail(job.error());
    auto platen = db::get_platen_row(ctx_.db, job->platen_id);
    if (!platen) return fail(platen.error());
    // The export uses the highest resolution the platen allows, while a send without a resolution
    // uses the default of 300.
    const auto dpi = max_dpi_for_page(*platen);
    if (!dpi) {
        return fail(AppError::invalid_input(fmt::format(
            "The printable area of \"{}\" is too large to render at any allowed resolution.", platen->name)));
    }
    auto artwork = db::resolve_staged_original(platform::DataLayout(ctx_.data_dir), job->artwork_id);
    if (!artwork) return fail(artwork.error());
    auto page = render_spooler_page(*artwork, job->placement, *platen, job->settings.mode, *dpi, std::nullopt);
    if (!page) return fail(page.error());
    // Written beside the destination and renamed over it, so a failed write never leaves a
    // partial page under the chosen name.
    auto written = write_export_atomic(dest, page->png, print_page_limit, print_page_kind);
    if (!written) return fail(written.error());
    // Filled by position: width and height in pixels, then in millimetres. Values of the same type
    // that change places here would still compile, so the order must follow the declaration of
    // `PrintPageExport`.
    return PrintPageExport{dest,           page->width_px, page->height_px, page->width_mm,
                           page->height_mm, page->dpi,      page->mirrored,  *written,
                           print_page_driver_settings(job->settings, *platen)};
}

}  // namespace quorvex::print_page
