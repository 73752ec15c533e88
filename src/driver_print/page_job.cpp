/*
 * Turns one artwork into page files and hands them to a print queue as a chain of `lp` jobs laid
 * on one garment. run_layered_page_job drives the chain: the colour page is written first because
 * the white layers and the colour pass both send that same file. The stages share one
 * SystemPrintOutcome, adding their pass results to it and reading it to learn whether an earlier
 * pass was recorded. That decides how a pass that cannot be attempted is reported: as an error
 * while it would be the first, as a failed pass afterwards. A refused layer ends the chain with a
 * normal outcome whose later passes are empty.
 */
#include "driver_print/page_job.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/utf8.h"
#include "driver_print/page.h"
#include "platform/process.h"
#include "system_print/command_job.h"

namespace quorvex::driver_print {

namespace fs = std::filesystem;

namespace {

// For messages and records only: the conversion can replace bytes that are not UTF-8, so the text
// may not name the same file.
std::string path_text(const fs::path& path) {
    return lossy_utf8(path.string());
}

// A crash never leaves a half-written page under the name `lp` is given.
Status write_page(const fs::path& path, const std::vector<std::uint8_t>& png) {
    auto written = write_file_atomic(path, png, OnExisting::Replace);
    if (!written) {
        // Relies on the declaration order of WriteStep: failures before the rename carry the bare
        // errno, later ones a message with the path.
        if (written.error().step < WriteStep::Rename) return fail(AppError::io_errno(written.error().error));
        return fail(AppError::io(
            fmt::format("could not write the page {}: {}", path_text(path),
                        std::error_code(written.error().error, std::generic_category()).message())));
    }
    return {};
}

// The error_code overload keeps a failed removal from throwing, which matters because ~PageFiles
// calls this. A file that is already gone is no error.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// The "=" is part of each prefix so that only the whole option name matches: "ArInk=ColorOnly"
// does, "ArInkX=1" does not.
bool has_ink_prefix(const std::string& option) {
    return option.starts_with("ArInk=") || option.starts_with("ArHighlight=") ||
           option.starts_with("ArMask=");
}

// Scales a percentage to a number of steps, with halves rounded away from zero. Density 50 gives 5
// of 10 steps, and 2.5 of 5 steps becomes 3. Density 0 gives 0, which the lower bound raises to 1,
// so a white option built from this never asks for zero.
std::int64_t white_amount(double density, double steps, std::int64_t low, std::int64_t high) {
    const double c = std::clamp(density, 0.0, 100.0);
    return std::clamp(round_half_away(c / 100.0 * steps), low, high);
}

// Nothing could be attempted: the stage fails while nothing has reached the spooler, else the
// pass is recorded as failed.
Result<CommandRunResult> attempt_pass(const SpoolerSubmitter& submitter, const SpoolerSubmission& submission,
                                      bool first) {
    auto result = submitter.submit(submission);
    // A run that `lp` refused also leaves here as a value, so callers must still look at its
    // success flag.
    if (result) return result;
    if (first) return fail(result.error());
    return unattempted_pass_result(result.error());
}

}  // namespace

// Each option and the title stay one argument, so spaces in them need no quoting. The page has to
// remain last, because LpSubmitter::submit replaces the final argument.
std::vector<std::string> lp_page_args(const SpoolerSubmission& s) {
    std::vector<std::string> argv{"lp", "-d", s.queue, "-t", s.title, "-n", std::to_string(s.copies)};
    for (const auto& option : s.options) {
        argv.emplace_back("-o");
        argv.push_back(option);
    }
    argv.push_back(path_text(s.page));
    return argv;
}

Result<CommandRunResult> LpSubmitter::submit(const SpoolerSubmission& submission) const {
    auto argv = lp_page_args(submission);
    std::error_code ec;
    (void)fs::status(submission.page, ec);
    // A missing page is caught before a process starts, so the caller gets an error and not the
    // record of a refused run. A failed lookup ends the same way.
    if (ec || !fs::exists(submission.page, ec)) {
        return fail(AppError::not_found(fmt::format(
            "The rendered page {} no longer exists — nothing was submitted", path_text(submission.page))));
    }
    // The tool name is passed separately below, so "lp" itself is dropped. argv stays intact for
    // the run's record.
    std::vector<std::string> args(argv.begin() + 1, argv.end());
    args.back() = submission.page.string();  // the file's own bytes, not the text shown in argv
    auto request = discovery::cups_tool_request(settings_, "lp", std::move(args));
    // lp waits for nothing but the local spooler; a send is never cut short.
    request.time_limit = std::chrono::hours(24 * 365);
    const auto outcome = platform::run_process(request);
    if (!outcome) {
        return fail(AppError::message(fmt::format(
            "Could not run `lp`: {}. Nothing was submitted to the queue.", outcome.error().message())));
    }
    auto result = system_print::command_run_result(std::move(argv), *outcome);
    // The request id is read from standard output only after a successful run; a refused pass
    // carries no id from here.
    if (result.success) result.job_id = system_print::parse_lp_request_id(result.stdout_text);
    return result;
}

// Sets only the error text. argv stays empty, and the transport log in send.cpp takes that as a
// pass that sent no bytes.
CommandRunResult unattempted_pass_result(const AppError& error) {
    CommandRunResult result;
    result.stderr_text = fmt::format("could not be attempted: {}", error.message());
    return result;
}

// Density 25 is 2.5 of 10 steps, which rounds to "ArHighlight=3".
std::string white_highlight_option(double density) {
    return fmt::format("ArHighlight={}", white_amount(density, 10, 1, 10));
}

// Density 25 is 1.25 of 5 steps, which rounds to "ArMask=1".
std::string white_mask_option(double density) {
    return fmt::format("ArMask={}", white_amount(density, 5, 1, 5));
}

// Dropping the colour pass's ink options first leaves one ArInk in the list and no white amounts.
// {"sides=one-sided", "ArInk=WhiteColor", "ArMask=3"} becomes {"sides=one-sided",
// "ArInk=ColorOnly"}.
std::vector<std::string> yellow_layer_options(const std::vector<std::string>& options) {
    std::vector<std::string> out;
    std::copy_if(options.begin(), options.end(), std::back_inserter(out),
                 [](const auto& o) { return !has_ink_prefix(o); });
    // Must stay the last entry, since white_layer_options overwrites the back of this list.
    out.emplace_back("ArInk=ColorOnly");
    return out;
}

std::vector<std::string> white_layer_options(const std::vector<std::string>& options, double density) {
    auto out = yellow_layer_options(options);
    // Replaces the colour-only choice in place, so two ArInk values never reach the same job.
    out.back() = "ArInk=WhiteOnly";
    out.push_back(white_highlight_option(density));
    out.push_back(white_mask_option(density));
    return out;
}

fs::path colour_page_path(const PageJobSpec& spec) {
    return spec.work_folder / (spec.file_stem + ".png");
}

// The separate name keeps the yellow page from replacing the colour page, which send_colour_pass
// still needs afterwards.
fs::path yellow_page_path(const PageJobSpec& spec) {
    return spec.work_folder / (spec.file_stem + "-yellow.png");
}

Result<SystemPrintOutcome> write_colour_page(const PageJobSpec& spec) {
    // Rendering comes before any folder or file is made, so artwork that cannot be rendered leaves
    // nothing on disk. No replacement colour is given here; the yellow layer passes one in the
    // same place.
    auto page = render_spooler_page(spec.artwork, spec.placement, spec.platen, spec.settings.mode, spec.dpi,
                                    std::nullopt, spec.artwork_orientation);
    if (!page) return fail(page.error());
    std::error_code ec;
    // A folder that already exists is not an error.
    fs::create_directories(spec.work_folder, ec);
    if (ec) {
        return fail(AppError::io(fmt::format("could not create the page folder {}: {}",
                                             path_text(spec.work_folder), ec.message())));
    }
    const fs::path path = colour_page_path(spec);
    if (auto written = write_page(path, page->png); !written) return fail(written.error());
    SystemPrintOutcome outcome;
    outcome.page_path = path_text(path);
    // The measures are taken from the rendered page, not from the spec, so the outcome describes
    // what was written.
    outcome.page_width_px = page->width_px;
    outcome.page_height_px = page->height_px;
    outcome.page_width_mm = page->width_mm;
    outcome.page_height_mm = page->height_mm;
    outcome.dpi = page->dpi;
    outcome.page_bytes = page->png.size();
    outcome.mirrored = page->mirrored;
    return outcome;
}

Result<bool> send_white_layers(const PageJobSpec& spec, const SpoolerSubmitter& submitter,
                               SystemPrintOutcome& outcome) {
    const auto options = white_layer_options(spec.options, spec.settings.underbase.density);
    // With zero layers the loop does not run and the stage answers true, so the job moves on to
    // the next stage.
    for (unsigned i = 1; i <= spec.white_layers; ++i) {
        auto result =
            attempt_pass(submitter,
                         {spec.queue, colour_page_path(spec),
                          fmt::format("{} — white {}/{}", spec.title, i, spec.white_layers), options, 1},
                         i == 1);
        if (!result) return fail(result.error());
        // Stored before the success check, so a refused layer is the last entry of white_passes.
        // log_send_outcome counts on that when it works out how many were accepted.
        outcome.white_passes.push_back(std::move(*result));
        if (!outcome.white_passes.back().success) return false;
    }
    return true;
}

Result<bool> send_yellow_layer(const PageJobSpec& spec, const SpoolerSubmitter& submitter,
                               SystemPrintOutcome& outcome) {
    if (!spec.yellow) return true;
    // The driver gets here only after the white stage answered true, so a non-empty list means
    // those layers were all accepted.
    const bool layers_sent = !outcome.white_passes.empty();
    const fs::path path = yellow_page_path(spec);
    auto yellow = render_spooler_page(spec.artwork, spec.placement, spec.platen, spec.settings.mode, spec.dpi,
                                      pure_yellow, spec.artwork_orientation);
    Status made = yellow ? write_page(path, yellow->png) : Status(fail(yellow.error()));
    if (!made) {
        // Once white layers are on the garment a yellow page that cannot be made is reported as
        // that pass's failure, so the white layers already sent are still accounted for.
        if (!layers_sent) return fail(made.error());
        outcome.yellow_pass = unattempted_pass_result(made.error());
        return false;
    }
    // Set only once the file is written. The text stays in the outcome after the file itself is
    // removed.
    outcome.yellow_page_path = path_text(path);
    auto result = attempt_pass(submitter,
                               {spec.queue, path, fmt::format("{} — yellow layer", spec.title),
                                yellow_layer_options(spec.options), 1},
                               !layers_sent);
    if (!result) return fail(result.error());
    outcome.yellow_pass = std::move(*result);
    return outcome.yellow_pass->success;
}

Status send_colour_pass(const PageJobSpec& spec, const SpoolerSubmitter& submitter,
                        SystemPrintOutcome& outcome) {
    // An unattempted colour pass is an error only when no layer came before it; otherwise it is
    // stored in submission as a failed pass.
    const bool first = outcome.white_passes.empty() && !outcome.yellow_pass;
    auto result = attempt_pass(
        submitter,
        {spec.queue, colour_page_path(spec), spec.title, spec.options, spec.copies == 0 ? 1u : spec.copies},
        first);
    if (!result) return fail(result.error());
    // There is no go-on answer because no pass follows. A refusal shows only in the stored result.
    outcome.submission = std::move(*result);
    return {};
}

Result<SystemPrintOutcome> run_layered_page_job(const PageJobSpec& spec, const SpoolerSubmitter& submitter) {
    // Every page file goes when the send ends, whichever way it ends: lp has copied what it was
    // given to CUPS by the time it returns.
    const PageFiles pages({colour_page_path(spec), yellow_page_path(spec)});
    auto outcome = write_colour_page(spec);
    if (!outcome) return fail(outcome.error());
    outcome->mechanism = submitter.mechanism();
    for (auto stage : {send_white_layers, send_yellow_layer}) {
        auto go_on = stage(spec, submitter, *outcome);
        if (!go_on) return fail(go_on.error());
        // Returned as a success with submission empty, which is how the reader of the outcome
        // knows the colour pass was withheld.
        if (!*go_on) return outcome;
    }
    if (auto sent = send_colour_pass(spec, submitter, *outcome); !sent) return fail(sent.error());
    return outcome;
}

PageFiles::~PageFiles() {
    for (const auto& path : paths) remove_quietly(path);
}

// Removes the regular files directly inside the folder, whatever their names, and leaves
// subfolders alone. A folder that is missing or cannot be read sets the error code and ends the
// loop without throwing. It must not run while a send is using the folder, since that send's pages
// would go as well.
void clear_page_folder(const fs::path& work_folder) {
    std::error_code ec;
    for (fs::directory_iterator it(work_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        if (it->is_regular_file(kind_ec)) remove_quietly(it->path());
    }
}

}  // namespace quorvex::driver_print
