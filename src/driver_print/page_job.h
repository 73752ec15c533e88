#pragma once
// Handing rendered pages to a CUPS queue with `lp`, and the layered page job: zero to three
// white-only layers, an optional pure-yellow layer and the colour pass, each a spooler job laid
// on the same garment. A refused pass withholds every later one.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "discovery/cups.h"
#include "models/placement.h"
#include "models/settings.h"
#include "models/shop.h"
#include "system_print/command_run_result.h"

namespace quorvex::driver_print {

using system_print::CommandRunResult;

struct SpoolerSubmission {
    std::string queue;
    std::filesystem::path page;
    std::string title;
    std::vector<std::string> options;  // "name=value", each sent after its own "-o"
    std::uint32_t copies = 1;
};

class SpoolerSubmitter {
public:
    virtual ~SpoolerSubmitter() = default;
    virtual std::string mechanism() const = 0;
    // The run's record whatever `lp` answered; an error only when nothing could be attempted.
    virtual Result<CommandRunResult> submit(const SpoolerSubmission& submission) const = 0;
};

inline constexpr std::string_view lp_submitter_mechanism = "lp (CUPS command-line spooler client)";

// The command line: lp -d Q -t TITLE -n COPIES [-o OPTION]... PAGE.
std::vector<std::string> lp_page_args(const SpoolerSubmission& submission);

// Runs `lp` (no shell, no time limit) under the CUPS settings, so tests reach their own cupsd.
class LpSubmitter : public SpoolerSubmitter {
public:
    explicit LpSubmitter(discovery::CupsSettings settings) : settings_(std::move(settings)) {}
    std::string mechanism() const override { return std::string(lp_submitter_mechanism); }
    Result<CommandRunResult> submit(const SpoolerSubmission& submission) const override;

private:
    discovery::CupsSettings settings_;
};

// The record of a pass that could not be attempted after earlier passes went out.
CommandRunResult unattempted_pass_result(const AppError& error);

// The driver's white amount from the underbase density (percent): ArHighlight 1..10, ArMask 1..5.
std::string white_highlight_option(double density);
std::string white_mask_option(double density);
// The main options without any ink choice, then the layer's own ink choice.
std::vector<std::string> yellow_layer_options(const std::vector<std::string>& options);
std::vector<std::string> white_layer_options(const std::vector<std::string>& options, double density);

struct PageJobSpec {
    models::JobSettings settings;
    std::filesystem::path artwork;
    std::uint8_t artwork_orientation = 1;  // as the artwork's record holds it
    models::PlatenData platen;
    models::Placement placement;
    std::string queue;
    std::string title;
    std::filesystem::path work_folder;
    std::string file_stem;
    std::vector<std::string> options;  // the colour pass's
    double dpi = 300;
    std::uint32_t copies = 1;
    bool yellow = false;
    std::uint8_t white_layers = 0;
};

struct SystemPrintOutcome {
    std::string page_path;
    std::uint32_t page_width_px = 0;
    std::uint32_t page_height_px = 0;
    double page_width_mm = 0;
    double page_height_mm = 0;
    double dpi = 0;
    std::uint64_t page_bytes = 0;
    bool mirrored = false;
    std::string mechanism;
    std::vector<CommandRunResult> white_passes;
    std::optional<CommandRunResult> yellow_pass;
    std::optional<std::string> yellow_page_path;
    std::optional<CommandRunResult> submission;  // none when the colour pass was withheld

    bool operator==(const SystemPrintOutcome&) const = default;
};

// Renders and writes the page, then submits the passes in order: the white layers, the yellow
// layer, the colour pass. An error only when nothing reached the spooler. Once the passes are done
// the page files are removed: `lp` has handed their bytes to CUPS by the time it returns.
Result<SystemPrintOutcome> run_layered_page_job(const PageJobSpec& spec, const SpoolerSubmitter& submitter);

// The stages of the layered job, in order. A pass whose submitter could not attempt it fails the
// stage only while nothing has reached the spooler; after that it is recorded as that pass's
// failure (`unattempted_pass_result`). A stage answering false was refused (or could not be made
// once layers were sent), and every later pass is withheld.

// "<work_folder>/<file_stem>.png" and "<work_folder>/<file_stem>-yellow.png".
std::filesystem::path colour_page_path(const PageJobSpec& spec);
std::filesystem::path yellow_page_path(const PageJobSpec& spec);
// Renders the colour page and writes it, creating the work folder; the outcome holds the page's
// path and measures, no pass yet.
Result<SystemPrintOutcome> write_colour_page(const PageJobSpec& spec);
// The white-only layers, each a copy of the colour page with the white ink options.
Result<bool> send_white_layers(const PageJobSpec& spec, const SpoolerSubmitter& submitter,
                               SystemPrintOutcome& outcome);
// When asked for, renders the pure-yellow page, writes it and sends it with colour-only ink.
Result<bool> send_yellow_layer(const PageJobSpec& spec, const SpoolerSubmitter& submitter,
                               SystemPrintOutcome& outcome);
// The colour page with the main options and the copies (0 counts as 1).
Status send_colour_pass(const PageJobSpec& spec, const SpoolerSubmitter& submitter,
                        SystemPrintOutcome& outcome);

// Removes its files, quietly, when it goes out of scope.
struct PageFiles {
    explicit PageFiles(std::vector<std::filesystem::path> files) : paths(std::move(files)) {}
    PageFiles(const PageFiles&) = delete;
    PageFiles& operator=(const PageFiles&) = delete;
    ~PageFiles();

    std::vector<std::filesystem::path> paths;
};

// Removes page files a crashed run left in the work folder.
void clear_page_folder(const std::filesystem::path& work_folder);

}  // namespace quorvex::driver_print

template <>
struct quorvex::json::RecordTraits<quorvex::driver_print::SystemPrintOutcome> {
    using O = quorvex::driver_print::SystemPrintOutcome;
    static constexpr std::string_view name = "SystemPrintOutcome";
    static constexpr auto fields = std::make_tuple(
        field("pagePath", &O::page_path), field("pageWidthPx", &O::page_width_px),
        field("pageHeightPx", &O::page_height_px), field("pageWidthMm", &O::page_width_mm),
        field("pageHeightMm", &O::page_height_mm), field("dpi", &O::dpi), field("pageBytes", &O::page_bytes),
        field("mirrored", &O::mirrored), field("mechanism", &O::mechanism),
        field("whitePasses", &O::white_passes), field("yellowPass", &O::yellow_pass),
        field("yellowPagePath", &O::yellow_page_path), field("submission", &O::submission));
};
