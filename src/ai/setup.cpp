/*
 * Decides whether the computer can run the local image engine, installs what is lacking and can
 * remove the model again. Facts from df and the proc files become a report with at most one
 * refusal; the report and the place of uv then decide the list of steps. The run claims the AI job
 * slot, makes a scratch folder and works through the steps in order, stopping at the first
 * failure. What finished steps installed is not undone, so a later run can plan fewer steps.
 */
#include "ai/setup.h"

#include <cmath>

#include <fmt/format.h>

#include "ai/generate.h"
#include "ai/tool_runner.h"
#include "base/digest.h"
#include "base/file_read.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/process.h"

namespace quorvex::ai {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t proc_file_cap = 4u << 20;

// A file that cannot be read gives empty text, which the parsers turn into "not Apple" and 0.0 GB,
// so a failed read leads to a refusal rather than an error.
std::string read_proc_file(const fs::path& path) {
    auto text = read_whole_file(path, proc_file_cap);
    return text ? std::move(*text) : std::string();
}

// The host of an https address ("astral.sh" of "https://astral.sh/uv/…"), without user or port.
std::string url_host(std::string_view url) {
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    // A bracketed IPv6 address holds colons of its own, so it is cut after "]" and not at the
    // first colon: "[::1]:443" gives "[::1]".
    if (url.starts_with('[')) return std::string(url.substr(0, url.find(']') + 1));
    return std::string(url.substr(0, url.find(':')));
}

// The memory a message shows: whole gigabytes. The rules compare this number, so a computer of
// 8 GB whose kernel reports 7.6 GB is not told it has "8 GB" and needs "at least 8 GB".
double shown_gb(double gb) {
    // Formatting and parsing back uses the very rounding of the messages, so the number compared
    // and the number shown cannot differ: 7.6 becomes 8 and passes the 8 GB rule, 7.4 becomes 7
    // and is refused.
    return std::stod(fmt::format("{:.0f}", gb));
}

}  // namespace

// Never fails: a fact that cannot be had keeps its zero or false. If df does not run, free_bytes
// stays 0, and the disk rule then refuses a computer that is not yet set up.
HostFacts read_host_facts(const fs::path& home, const fs::path& proc_root) {
    HostFacts facts;
    platform::ProcessRequest df;
    df.program = "/bin/df";
    // df is asked about the home folder because the tools and the model cache lie under it,
    // possibly on another file system than the root.
    df.args = {"-k", "-P", home.string()};
    df.time_limit = std::chrono::minutes(2);
    if (auto ran = platform::run_process(df)) facts.free_bytes = df_available_bytes(lossy_utf8(ran->out));
    facts.apple_silicon = cpuinfo_is_apple(read_proc_file(proc_root / "cpuinfo"));
    facts.memory_gb = meminfo_total_gb(read_proc_file(proc_root / "meminfo"));
    return facts;
}

std::optional<fs::path> find_uv_binary(const fs::path& home, const fs::path& second) {
    std::error_code ec;
    // The home folder's copy wins when both exist. With the error code overload a place that
    // cannot be examined counts as absent instead of throwing.
    for (const fs::path& place : {home / std::string(tools_folder) / "uv", second}) {
        if (fs::is_regular_file(place, ec)) return place;
    }
    return std::nullopt;
}

// Works from its arguments alone, without touching the disk, so the rules can be tried with any
// facts.
AiCapabilityReport capability_report(const LocalAiStatus& status, bool uv_found, const HostFacts& facts) {
    AiCapabilityReport r;
    r.apple_silicon = facts.apple_silicon;
    r.memory_gb = facts.memory_gb;
    r.free_disk_gb = static_cast<double>(facts.free_bytes) / 1e9;
    r.uv_found = uv_found;
    // Both tools must be there; with just one of them the mflux step is planned again.
    r.mflux_found = status.generate_tool_found && status.edit_tool_found;
    r.model_downloaded = status.model_downloaded;
    // Decimal gigabytes, like free_disk_gb above. The larger figure applies while the model is
    // still to be downloaded.
    r.needed_disk_gb = r.model_downloaded ? 4 : 20;
    r.already_set_up = r.mflux_found && r.model_downloaded;
    // A complete installation skips the rules below, so it gets neither a refusal nor a warning,
    // even with little free disk.
    if (r.already_set_up) return r;
    // The rules run in the order chip, memory, disk, and the first that fails gives the sole
    // refusal. The memory warning is reached only when none of them refuses: 12 GB with enough
    // disk warns, 12 GB with too little disk is refused without the warning.
    const double memory = shown_gb(r.memory_gb);
    if (!r.apple_silicon) {
        r.refusal =
            "Free local AI needs a computer with an Apple chip (M1 or newer); it does not run on other "
            "processors. You can still use AI Studio with your own OpenAI key.";
    } else if (memory < 8.0) {
        r.refusal = fmt::format(
            "This computer has {:.0f} GB of memory; local AI needs at least {} GB. You can still use AI "
            "Studio with your own OpenAI key.",
            r.memory_gb, 8);
    } else if (facts.free_bytes < std::uint64_t{r.needed_disk_gb} * 1000000000u) {
        // The limit is computed in 64 bits, since 20 × 1000000000 does not fit in 32. With 18.5 GB
        // free and 20 needed, the message asks to free up 1.5 GB.
        r.refusal = fmt::format(
            "Setup needs about {} GB of free disk space and this computer has {:.1f} GB free. Free up {:.1f} "
            "GB and try again.",
            r.needed_disk_gb, r.free_disk_gb, static_cast<double>(r.needed_disk_gb) - r.free_disk_gb);
    } else if (memory < 16.0) {
        r.warnings.push_back(fmt::format(
            "This computer has {:.0f} GB of memory. {} GB is recommended: images may be very slow, or fail.",
            r.memory_gb, 16));
    }
    return r;
}

AiCapabilityReport check_local_ai_capability(const fs::path& home, const fs::path& proc_root) {
    const auto status = local_ai_status(home);
    const auto facts = read_host_facts(home, proc_root);
    return capability_report(status, find_uv_binary(home).has_value(), facts);
}

// Only plans; nothing is run or written here. With nothing installed there are four steps (fetch
// uv's installer, run it, install mflux, make the picture); with uv alone present, two; with the
// mflux tools present, just the picture.
std::vector<SetupStep> build_setup_steps(const fs::path& home, const fs::path& scratch,
                                         const AiCapabilityReport& report, const std::optional<fs::path>& uv,
                                         const UvInstaller& installer) {
    const fs::path tools = home / std::string(tools_folder);
    const fs::path installer_file = scratch / "uv-install.sh";
    std::vector<SetupStep> steps;
    if (!uv && !report.mflux_found) {
        // "-q" comes first so that curl skips the user's configuration file, and both protocol
        // options keep the transfer and its redirects on https. curl's own limit of 300 seconds
        // lies below the step's 320, so curl normally ends first and can report the timeout
        // itself.
        steps.push_back(
            {fmt::format("Downloading the uv installer from {}", url_host(installer.url)),
             "/usr/bin/curl",
             {"-q", "--fail", "--silent", "--show-error", "--proto", "=https", "--proto-redir", "=https",
              "--location", "--max-time", "300", "--output", installer_file.string(), installer.url},
             {},
             std::chrono::seconds(320),
             std::nullopt});
        // UV_INSTALL_DIR puts uv where the next step looks for it when none was found before.
        // Naming the installer file as the last field makes the runner check its digest just
        // before the shell reads it.
        steps.push_back({"Installing uv into ~/.local/bin",
                         "/bin/sh",
                         {installer_file.string()},
                         {{"UV_NO_MODIFY_PATH", "1"},
                          {"INSTALLER_NO_MODIFY_PATH", "1"},
                          {"UV_INSTALL_DIR", tools.string()}},
                         std::chrono::seconds(600),
                         installer_file});
    }
    if (!report.mflux_found) {
        // UV_TOOL_BIN_DIR places the tools' commands in the folder from which local_ai_tool_args
        // later starts them.
        steps.push_back(
            {fmt::format("Installing mflux {} with uv (from {})", mflux_version, package_index_host),
             (uv ? *uv : tools / "uv").string(),
             {"tool", "install", fmt::format("mflux=={}", mflux_version)},
             {{"UV_TOOL_BIN_DIR", tools.string()}},
             std::chrono::seconds(1800),
             std::nullopt});
    }
    // The request has no source picture, so the generate tool is run; the edit tool is not tried.
    // The size is 256 by 256, with 4 steps and seed 1.
    LocalToolRequest test{
        std::string(setup_test_prompt), scratch / "setup-test.png", std::nullopt, 256, 256, 4, 1};
    auto [program, args] = local_ai_tool_args(home, test);
    SetupStep picture{
        report.model_downloaded
            ? std::string("Making a small test image")
            : fmt::format("Downloading the model (about {:.0f} GB from {}) and making a small test image",
                          local_model_download_gb, model_hub_host),
        std::move(program),
        std::move(args),
        // The cache the status reads, whatever the environment says (as for every tool run).
        {{"HF_HUB_CACHE", (home / std::string(hub_cache_folder)).string()}},
        report.model_downloaded ? std::chrono::seconds(1200) : std::chrono::seconds(43200),
        std::nullopt};
    // Set only when the model is already there: offline mode would block the download that this
    // same step makes otherwise, and for which its limit is 12 hours instead of 20 minutes.
    if (report.model_downloaded) picture.env.emplace_back("HF_HUB_OFFLINE", "1");
    steps.push_back(std::move(picture));
    return steps;
}

Result<SetupRunReply> run_local_ai_setup(const SetupContext& context) {
    if (!context.home) return fail(AppError::message("Your home folder could not be found."));
    const fs::path& home = *context.home;
    // Checked before the slot is claimed, so a refused computer never occupies it. A complete
    // installation is not turned away: it runs the picture step again as a test.
    const auto report = check_local_ai_capability(home, context.proc_root);
    if (report.refusal) return fail(AppError::unsupported(*report.refusal));
    auto claim = context.slot.try_begin_ai_job();
    if (!claim) return fail(AppError::message("An AI job is already running. Wait for it or press Stop."));
    ScratchFolder scratch;  // removed before the claim frees the slot
    auto folder = make_ai_scratch_folder(context.layout);
    if (!folder)
        return fail(
            AppError::message(fmt::format("Could not make a scratch folder: {}", folder.error().message())));
    // Set only once the folder exists; until then the destructor has nothing to remove.
    scratch.path = *folder;

    const auto steps = build_setup_steps(home, scratch.path, report, find_uv_binary(home), context.installer);
    const std::size_t n = steps.size();
    for (std::size_t i = 0; i < n; ++i) {
        const SetupStep& step = steps[i];
        const std::string message = fmt::format("Step {} of {}: {}", i + 1, n, step.label);
        auto step_failed = [&](std::string_view reason) {
            return fail(AppError::message(
                fmt::format("Step {} of {} failed ({}): {}", i + 1, n, step.label, reason)));
        };
        context.emit_progress(message);
        if (step.checked_installer) {
            auto digest = sha256_file_hex(*step.checked_installer);
            // An empty pinned digest or an unreadable file stops the run here, before the shell is
            // started. Letter case is ignored, so a digest in capitals matches too.
            if (!digest || context.installer.sha256.empty() ||
                !ascii_case_equal(*digest, context.installer.sha256))
                return step_failed(
                    "The downloaded uv installer does not match its expected SHA-256 digest, so it was not "
                    "run.");
        }
        // All steps share the claimed job's cancel flag, so one request to stop ends the current
        // child and, through the failure below, the whole run.
        auto ran = run_ai_tool_process({step.program, step.args, step.env, true}, std::nullopt, step.limit,
                                       claim->job()->cancel_requested, [&](const std::string& line) {
                                           context.emit_progress(fmt::format("{} — {}", message, line));
                                       });
        if (!ran) {
            // The runner's wording blames the local AI, but the child may be curl, the shell or
            // uv. "The local AI stopped with an error: no details" becomes "It stopped with an
            // error: no details" after the step's name.
            std::string reason = describe_ai_tool_error(ran.error());
            if (std::holds_alternative<AiToolFailed>(ran.error()))
                reason = replace_all(std::move(reason), "The local AI stopped with an error",
                                     "It stopped with an error");
            return step_failed(reason);
        }
        if (i + 1 == n) {
            // The set-up proves the engine by its picture, not by the tool's exit status alone.
            const auto picture = read_ai_picture(scratch.path / "setup-test.png");
            if (!picture) return step_failed("The local AI finished but made no picture.");
            if (auto bad = check_ai_png("AI result", *picture)) return step_failed(*bad);
        }
    }
    // Taken from the report made before the steps: true when the model was absent then, so the
    // picture step had to fetch it.
    return SetupRunReply{!report.model_downloaded};
}

Status remove_local_ai_model(const fs::path& home) {
    const fs::path model = home / std::string(local_model_cache_folder);
    std::error_code ec;
    // Missing, or a link that leads nowhere: nothing to remove.
    if (!fs::exists(fs::status(model, ec)) || ec) return {};
    // A link in the folder's place is removed itself: remove_all does not follow it.
    fs::remove_all(model, ec);
    // The removal can fail partway, with some of the folder's files already gone.
    if (ec) return fail(AppError::io(ec));
    return {};
}

}  // namespace quorvex::ai
