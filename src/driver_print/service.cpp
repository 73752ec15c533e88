/*
 * Prints a stored job through a CUPS queue, describes such a print beforehand, or saves its page
 * as a PNG for printing by hand. A send first settles the queue, then loads the job's rows and
 * runs the refusals, and only after these renders and submits the layered page job. The plan and
 * the export read the same database but hand nothing to the spooler. The methods are const and
 * keep no state between calls: what persists is in the database, the folders of the data layout
 * and the two logs.
 */
#include "driver_print/service.h"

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
#include "driver_print/page.h"
#include "state/app_ctx.h"
#include "system_print/queue_admin.h"

namespace quorvex::driver_print {

namespace fs = std::filesystem;

namespace {

// Only a suggestion shown by the plan; the page export ignores it and takes the highest resolution
// the platen allows.
constexpr double default_dpi = 300;
// 2 GiB, or 2,147,483,648 bytes. The 64-bit operand matters: the same shift on a 32-bit int would
// not fit.
constexpr std::uint64_t print_page_limit = std::uint64_t{2} << 30;
constexpr ExportKind print_page_kind{"png", "print page", "the print page export"};

// The stamp in page file names: UTC with milliseconds, "20260824T101500123Z".
std::string system_print_stamp() {
    // Cut to milliseconds first, so the remainder taken below is a whole count from 0 to 999.
    const auto now =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(now);
    // The whole seconds go through gmtime, so the stamp does not depend on the local time zone.
    // The remainder is padded to three digits (7 becomes "007"), which keeps stamps equally long
    // and in time order when sorted as text.
    return fmt::format("{:%Y%m%dT%H%M%S}{:03d}Z", fmt::gmtime(std::chrono::system_clock::to_time_t(seconds)),
                       static_cast<int>((now - seconds).count()));
}

// The density is already a percentage and is not multiplied: 80 gives "80%", while 0.8 would give
// "1%".
std::string underbase_why(double density) {
    return fmt::format("{:.0f}%", density);
}

// The destination of a page export, checked before the page is rendered (seconds of work and a
// buffer of many megabytes): an absolute path in an existing folder, not a folder itself. A
// relative path would land wherever this program happens to run. The writer checks again.
Status check_page_destination(const std::string& dest) {
    // The empty test comes first because front() on an empty string is undefined.
    if (dest.empty() || dest.front() != '/') {
        return fail(
            AppError::invalid_input(fmt::format("The export path must be absolute (got \"{}\"). Choose the "
                                                "destination with the save dialog. Nothing was written.",
                                                dest)));
    }
    const fs::path target(dest);
    struct stat st {};
    // A missing or unreachable parent folder is reported with the system's own reason. For
    // "/page.png" the parent is "/".
    if (::stat(target.parent_path().c_str(), &st) != 0) return fail(AppError::io_errno(errno));
    // Here stat succeeded, so errno says nothing useful and the code is supplied by hand. This is
    // the case of "/a/file.txt/page.png", where the parent is an ordinary file.
    if (!S_ISDIR(st.st_mode)) return fail(AppError::io_errno(ENOTDIR));
    // A failing stat is no error this time: the target usually does not exist yet. An existing
    // ordinary file also passes, and the export replaces it. stat follows symbolic links, so a
    // link to a folder is refused like the folder.
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(AppError::io_errno(EISDIR));
    return {};
}

}  // namespace

// These texts are the same for every job and queue, yet they state which options a send carries
// and when history is written. A change to either has to be repeated in the wording here.
std::vector<PlanDisclosure> plan_disclosures() {
    return {
        {"This does NOT use our RIP.",
         "The job's placed artwork is rendered to an RGB page image and handed to the operating system's "
         "print queue. From that point the OS and the printer vendor's own driver do everything: colour "
         "conversion, ink separation, halftoning, resolution and pass structure. None of our raster pipeline "
         "runs."},
        {"White IS laid here — but the DRIVER generates it, not us.",
         "Brother's PPD defaults ArInk to WhiteColor, and this path sends the ink mode plus the driver's own "
         "white amount — ArHighlight (1..10) and ArMask (1..5), the highlight and the solid underbase under "
         "dark ink — from the job's underbase density. What does NOT cross is the SHAPE of the underbase: "
         "choke, spread, gamma, alpha threshold, max/min white and black knockout are morphology on a white "
         "plane OUR separation computes, and that separation does not run here. Reported from a real print, "
         "not theorised: a DTG job on a lilac garment came off the platen with highlights LIGHTER THAN THE "
         "SUBSTRATE, which no CMYK combination can produce on a coloured shirt."},
        {"Our colour management and ink limits do NOT apply.",
         "The assigned CMYK ICC profile, rendering intent, total and per-channel ink limits and the "
         "ink-density setting are all inputs to OUR separation, which does not run here. The driver performs "
         "its own colour conversion from the RGB page image using whatever profile the queue is configured "
         "with. Colour will not match a native-path print of the same job."},
        {"It is the path reported to mark media.",
         "A colour target printed through a CUPS queue with Epson's own driver is reported to have put ink "
         "on the sheet — C, M, Y and K all marked — while our native ESC/P2 raster path has not been "
         "reported to mark media yet. This app has not verified either on this machine. Print quality in "
         "that report was poor (heavy banding consistent with missing nozzles), which is a separate, "
         "machine-side problem."},
        // The options named here are the ones the send really carries.
        {"Placement accuracy on this path is UNVERIFIED.",
         "The app renders the whole printable area at its true physical size and asks CUPS for natural (1:1) "
         "scaling, but the driver owns page setup and may scale, rotate or re-margin the image anyway. The "
         "2026-08-24 print was submitted with fit-to-page and came out rotated and scaled. Part of the "
         "uncertainty is OURS, not the driver's: the page submitted is the platen's PRINTABLE AREA only "
         "(margins excluded), and the options sent with it are natural scaling, one-sided imaging and the "
         "driver's ink mode and white amounts — no media size and no page position — so CUPS places that "
         "page on whatever media the queue defaults to and centres it by default. The artwork's millimetre "
         "position is therefore preserved relative to the PAGE, not relative to the platen or the machine "
         "origin. Measure the first print before trusting millimetre placement here."},
        {"Feed and bed travel on this path belong to the vendor driver, and are UNVERIFIED.",
         "The byte stream is composed by the queue's driver (here, the CUPS filter of the driver the queue "
         "was set up with), not by us, so this app does not know and cannot control what it commands. That "
         "matters on a converted flatbed, where the feed axis is the bed: every vertical feed in the stream "
         "is bed travel. A reported capture of a working vendor stream OPENED with an 876-unit feed — about "
         "62 mm of bed travel — before the first raster row, then advanced once per row group. Expect the "
         "bed to MOVE before anything is jetted, do not assume the print starts where you parked it, and "
         "keep the travel path clear."},
        // A history row is written when the spooler accepts the colour pass.
        {"The app cannot follow the job after it is submitted.",
         "Progress, completion and errors on this path belong to the OS spooler and the driver, not to our "
         "printer connection. The job's queue status in this app is therefore left unchanged. A history "
         "entry is written when the spooler accepts the colour pass, naming the queue and the spooler job, "
         "but it records the hand-over, not a completion the app observed. The consequence is an accounting "
         "one: real ink leaves the machine, but ink usage and job costing will not include this print, and "
         "will under-report by exactly what it lays down."},
    };
}

// Gives three rows (scale, platen, ink) when the underbase is off and five when it is on, because
// highlight and mask amounts only matter when white is laid.
std::vector<DriverSetting> print_page_driver_settings(const models::JobSettings& settings,
                                                      const models::PlatenData& platen) {
    std::vector<DriverSetting> out{
        {"Scale", "100%",
         "The page is exactly the platen's printable area. \"Scale to fit\" would shrink or stretch the "
         "design; the app's own send forces natural size."},
        {"Platen Size", platen.name,
         "Must match the platen the job was laid out on, or the page lands offset."},
    };
    const auto& u = settings.underbase;
    if (!u.enabled) {
        out.push_back({"Ink", "Color Only", "The job's white underbase is off."});
        return out;
    }
    out.push_back({"Ink", "Color+White", "The job's white underbase is on."});
    // The option helpers return text in the "Name=value" form, while a person at the dialog needs
    // the value alone: "ArMask=3" becomes "3". Without an equals sign, find gives npos, adding one
    // wraps to 0, and the whole text is kept.
    const auto after_equals = [](const std::string& option) { return option.substr(option.find('=') + 1); };
    out.push_back({"Highlight", after_equals(white_highlight_option(u.density)),
                   fmt::format("From the job's white density, {}.", underbase_why(u.density))});
    out.push_back({"Mask", after_equals(white_mask_option(u.density)),
                   fmt::format("From the same density, {}.", underbase_why(u.density))});
    return out;
}

// The connection and everything inside `reports` are held by reference and must outlive the
// service. The layout and the settings are owned by it.
DriverPrintService::DriverPrintService(Guarded<db::Connection>& db, platform::DataLayout layout,
                                       SendReports reports, discovery::CupsSettings settings,
                                       std::shared_ptr<const SpoolerSubmitter> submitter)
    : db_(db),
      layout_(std::move(layout)),
      reports_(reports),
      settings_(std::move(settings)),
      submitter_(std::move(submitter)) {
    // Built from the member, since the `settings` parameter has been moved from by this point.
    if (!submitter_) submitter_ = std::make_shared<LpSubmitter>(settings_);
}

// The job comes first because its row holds the ids of the other two. The first row that cannot be
// read ends the load with that lookup's error.
Result<JobRows> DriverPrintService::load_job_rows(const std::string& job_id) const {
    auto job = db::get_job_row(db_, job_id);
    if (!job) return fail(job.error());
    auto platen = db::get_platen_row(db_, job->platen_id);
    if (!platen) return fail(platen.error());
    auto profile = db::get_printer_profile_row(db_, job->printer_profile_id);
    if (!profile) return fail(profile.error());
    return JobRows{std::move(*job), std::move(*platen), std::move(*profile)};
}

std::optional<std::string> DriverPrintService::icc_profile_name(const models::JobSettings& settings) const {
    if (!settings.color.cmyk_icc_id) return std::nullopt;
    auto profile = db::get_icc_profile_row(db_, *settings.color.cmyk_icc_id);
    // A failed lookup is treated like having no profile. The name only feeds the list of settings
    // the driver ignores, so it must not stop a send or a plan.
    if (!profile) return std::nullopt;
    return profile->name;
}

// Runs after the passes have been handed over, so it returns nothing: a failure here must not make
// a print that went out look like a failed send.
void DriverPrintService::report_send(const models::JobData& job, const std::string& queue,
                                     unsigned white_requested, const SystemPrintOutcome& outcome) const {
    log_send_outcome(reports_, job.name, queue, white_requested, outcome);
    // The submission can be absent as well as unsuccessful, so presence is tested before it is
    // read. Both cases are logged above but get no history row.
    if (!outcome.submission || !outcome.submission->success) return;
    if (auto recorded =
            db::record_print_history(db_, job, models::SystemPrint{queue, outcome.submission->job_id});
        !recorded) {
        state::push_activity_log(reports_.activity_log,
                                 fmt::format("history record for system print of \"{}\" to {} failed: {}",
                                             job.name, queue, recorded.error().message()));
    }
}

Result<SystemPrintJobReply> DriverPrintService::system_print_job(const SystemPrintRequest& req) const {
    auto queues = discovery::list_cups_queues(settings_);
    std::vector<std::string> notes;
    // A name that is not listed skips the upkeep and is left to choose_send_queue to judge.
    if (auto listed =
            std::find_if(queues.begin(), queues.end(), [&](const auto& q) { return q.name == req.queue; });
        listed != queues.end()) {
        // Takes the element inside `queues` by reference, so whatever the upkeep changes in it is
        // seen by choose_send_queue, which gets the same list later.
        auto upkeep = settle_queue_setup(settings_, layout_, *listed);
        if (!upkeep) return fail(upkeep.error());
        notes = std::move(*upkeep);
    }

    auto rows = load_job_rows(req.job_id);
    if (!rows) return fail(rows.error());
    const auto& job = rows->job;
    if (auto ok = check_job_sendable(job.settings); !ok) return fail(ok.error());
    auto queue = choose_send_queue(settings_, queues, req.queue, job.settings);
    if (!queue) return fail(queue.error());
    // Settled before the layer check, which allows one copy only. With no count in the request and
    // three copies still to print, a send with layers is judged on three, not one.
    const std::uint32_t copies = copies_to_send(req, job);
    if (auto ok = check_layers(req, job.settings, rows->profile, copies); !ok) return fail(ok.error());
    const std::uint8_t white = req.white_only_passes.value_or(0);
    // The queue's PPD is consulted only when white layers are wanted, so an unreadable PPD does
    // not block a send without them.
    if (white > 0) {
        if (auto ok = check_queue_white_only_option(settings_, queue->name); !ok) return fail(ok.error());
    }
    const auto icc_name = icc_profile_name(job.settings);
    auto artwork = db::resolve_staged_original(layout_, job.artwork_id);
    if (!artwork) return fail(artwork.error());
    auto record = db::get_artwork_row(db_, job.artwork_id);
    if (!record) return fail(record.error());

    // The stamp is taken once per send, so the pages of one send share it and differ in name from
    // those of an earlier send of the same job.
    auto spec =
        page_job_spec(*rows, *artwork, *queue, req, copies, layout_.page_work(), system_print_stamp());
    // The spec builder is not given the artwork's row, so the orientation is added here. It has to
    // be set before the job runs, because the pages are rendered from the spec.
    spec.artwork_orientation = record->orientation;
    auto outcome = run_layered_page_job(spec, *submitter_);
    // From here on a failure is also logged. The refusals above return their error to the caller
    // without an entry, since nothing had been attempted.
    if (!outcome) return fail(log_failed_send(reports_, job.name, queue->name, outcome.error()));
    // Has to come before the reply is built, which moves the outcome away.
    report_send(job, queue->name, white, *outcome);

    notes.insert(notes.end(), queue->warnings.begin(), queue->warnings.end());
    // A reply does not by itself mean the colour pass was accepted; its outcome tells. The values
    // are matched to the members by position, so the order must follow the struct.
    return SystemPrintJobReply{
        job.id,
        queue->name,
        std::move(notes),
        std::move(*outcome),
        list_driver_settings_not_applied(job.settings, rows->profile.channels, icc_name),
        std::string(job_status_note)};
}

// Gathers what is shown before a send. No queue upkeep is done here, so the queues appear as CUPS
// lists them.
Result<SystemPrintPlan> DriverPrintService::plan_system_print(const std::string& job_id) const {
    SystemPrintPlan plan;
    // Listing the queues never fails here: tools that cannot run leave the list empty.
    plan.queues = discovery::list_cups_queues(settings_);
    auto rows = load_job_rows(job_id);
    if (!rows) return fail(rows.error());
    // Bound by position: the names must follow the member order of JobRows.
    const auto& [job, platen, profile] = *rows;
    // The plan's page size must be a number the front end can show.
    if (!std::isfinite(printable_width_mm(platen)) || !std::isfinite(printable_height_mm(platen))) {
        return fail(*no_printable_area(platen));
    }
    const auto icc_name = icc_profile_name(job.settings);

    plan.job_id = job.id;
    plan.job_name = job.name;
    plan.mirrored = effective_mirroring(job.placement, job.settings.mode);
    // One entry per queue, even when it has no notes, so this list runs parallel to `queues`.
    for (const auto& q : plan.queues) plan.queue_warnings.push_back({q.name, system_print::queue_notes(q)});
    plan.path_label = "System print path (OS/vendor driver) — driver-generated white";
    // This app keeps no evidence document it could show, and has verified no queue itself.
    plan.evidence_doc = "";
    plan.disclosures = plan_disclosures();
    plan.not_applied = list_driver_settings_not_applied(job.settings, profile.channels, icc_name);
    plan.page_width_mm = printable_width_mm(platen);
    plan.page_height_mm = printable_height_mm(platen);
    // May be empty when no allowed resolution fits the page. The plan is still returned then,
    // whereas the page export refuses the same platen.
    plan.max_dpi_for_page = max_dpi_for_page(platen);
    plan.default_dpi = default_dpi;
    plan.min_dpi = min_page_dpi;
    plan.max_dpi = max_page_dpi;
    plan.verified_queue_in_evidence = "";
    plan.mechanism = std::string(lp_submitter_mechanism);
    return plan;
}

Result<PrintPageExport> DriverPrintService::write_print_page(const std::string& job_id,
                                                             const std::string& dest) const {
    const std::string lower = ascii_lower(dest);
    // Compared in lower case, so "Page.PNG" is accepted, while the file keeps the spelling given.
    // A bare ".png" passes here and is refused next as a relative path.
    if (lower.size() < 4 || !lower.ends_with(".png")) {
        return fail(AppError::invalid_input(
            fmt::format("\"{}\" is not a .png path. The print page is saved as PNG.", dest)));
    }
    if (auto ok = check_page_destination(dest); !ok) return fail(ok.error());
    // Job and platen are read directly rather than through load_job_rows: the page needs no
    // printer profile, so an unreadable one does not prevent the export.
    auto job = db::get_job_row(db_, job_id);
    if (!job) return fail(job.error());
    auto platen = db::get_platen_row(db_, job->platen_id);
    if (!platen) return fail(platen.error());
    const auto dpi = max_dpi_for_page(*platen);
    if (!dpi) {
        return fail(AppError::invalid_input(fmt::format(
            "The printable area of \"{}\" is too large to render at any allowed resolution.", platen->name)));
    }
    auto artwork = db::resolve_staged_original(layout_, job->artwork_id);
    if (!artwork) return fail(artwork.error());
    auto record = db::get_artwork_row(db_, job->artwork_id);
    if (!record) return fail(record.error());
    auto page = render_spooler_page(*artwork, job->placement, *platen, job->settings.mode, *dpi, std::nullopt,
                                    record->orientation);
    if (!page) return fail(page.error());
    // Written beside the destination and renamed over it, so a failed write never leaves a
    // partial page under the chosen name.
    auto written = write_export_atomic(dest, page->png, print_page_limit, print_page_kind);
    if (!written) return fail(written.error());
    // Filled by position. Several neighbours are numbers of the same type, so a swapped pair would
    // still compile; the order must follow PrintPageExport. `*written` fills the byte count.
    return PrintPageExport{
        dest,           page->width_px,  page->height_px,
        page->width_mm, page->height_mm, page->dpi,
        page->mirrored, *written,        print_page_driver_settings(job->settings, *platen)};
}

}  // namespace quorvex::driver_print
