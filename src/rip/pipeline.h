#pragma once
// One RIP run: the placed artwork becomes colour-separated, underbased, textured and screened
// planes, streamed band by band into "payload.vrax" (and "texture.png"), with the preview
// pictures and "texture.json" written after the last row. Also the plane row sink that screens
// finished rows, and the publishing of a run into its cache folder. Log target
// "quorvex::rip::pipeline".
//
// Threads: the artwork decodes on its own thread while the first bands are made; each of
// omp_get_max_threads() workers (sleeping when idle) takes whole bands of rows, sized from the
// number of workers, and samples, separates and underbases every row of its band; the calling
// thread runs the finished bands in order through the underbase's vertical passes; one thread
// per screened channel, or per group of error-diffused channels (up to
// eight with AVX2, else four), screens their rows in order, while one thread compresses and one
// sums the previews. The bytes written do not depend on the number of threads.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "models/rip_result.h"
#include "models/shop.h"
#include "rip/color.h"
#include "rip/common.h"
#include "rip/halftone.h"
#include "rip/pack.h"
#include "rip/planes.h"
#include "rip/sampler.h"
#include "rip/texture.h"
#include "rip/underbase.h"

namespace quorvex::rip {

// Everything a run needs, gathered and checked by input preparation; the run owns it.
struct RipRunInput {
    std::string settings_hash;  // of the job's inputs, computed by input preparation
    PrintMode mode = PrintMode::Dtg;
    PrintQuality quality = PrintQuality::Production;
    InkOutput ink_output = InkOutput::WhiteAndColor;
    std::optional<std::string> garment_color;
    UnderbaseSettings underbase;
    ColorSeparatorInput color;  // its ICC profile path is the job's output profile
    std::optional<ScreeningSettings> screening;
    std::optional<TextureParams> texture;
    models::Placement placement;
    models::PlatenData platen;  // its name and printable area (the size less the margins)
    std::string printer_profile_name;
    std::vector<InkRole> profile_roles;  // the roles of the printer profile's channels
    double dpi = 0;
    std::filesystem::path artwork_path;
    // The turn the artwork's import applied (its record's).
    std::uint8_t artwork_orientation = 1;
    std::filesystem::path cache_folder;   // "rip-cache"/<settings hash>: the paths of the result name it
    std::filesystem::path output_folder;  // where the files are written; empty: the cache folder
    // Set by run_rip_into_cache, which syncs every file before it places the folder: the payload,
    // by far the largest, then reaches storage while the previews are made.
    bool sync_payload = false;
    std::optional<std::filesystem::path> white_mask_path;
    std::optional<std::filesystem::path> texture_image_path;
};

// A run's result is the shared record itself, so that nothing has to be copied across field by
// field; "result.json" is its pretty form.
using models::ChannelCoverage;
using models::RipResult;

// ---- row sink -------------------------------------------------------------------------------

struct PlaneSink {
    PayloadWriter payload;
    std::vector<Halftoner> halftoners;  // channel order without WHITE2 and VARNISH
    std::vector<std::uint64_t> coverage;
    PreviewAccumulator previews;
    std::optional<Halftoner> varnish;
    std::optional<TexturePngWriter> texture;
    std::uint32_t next_row = 0;
    bool has_colour = true;
    bool has_second_white = false;
};

// One finished raster row on its way into the sink (8-bit rows, the raster width long).
struct SinkRow {
    std::uint32_t index = 0;
    std::vector<std::uint8_t> c, m, y, k;
    std::vector<std::uint8_t> white;   // empty: no white
    std::vector<std::uint8_t> height;  // empty: no raised texture
};

Status push_sink_row(PlaneSink& sink, std::uint32_t row, std::span<const std::uint8_t> c,
                     std::span<const std::uint8_t> m, std::span<const std::uint8_t> y,
                     std::span<const std::uint8_t> k, std::span<const std::uint8_t> white,
                     std::span<const std::uint8_t> height);
// Several consecutive rows at once; the same bytes as pushing them one by one.
Status push_sink_rows(PlaneSink& sink, std::vector<SinkRow>& rows);

// Batches of consecutive rows through the sink's own threads, as a run feeds them (one thread per
// screened channel or diffusion group, one writing, one adding the previews); the same bytes and
// sums as push_sink_rows. Returns once the last batch is written.
Status push_sink_batches(PlaneSink& sink, std::vector<std::vector<SinkRow>> batches);

std::vector<ChannelCoverage> channel_coverage_list(std::span<const InkRole> roles,
                                                   std::span<const std::uint64_t> sums, std::uint32_t width,
                                                   std::uint32_t height, double area_m2);

// ---- the run --------------------------------------------------------------------------------

// The first check of every run, before anything is read: "Output DPI must be positive, got {}".
Status check_output_dpi(double dpi);

Status check_texture_settings(const TextureParams& texture, PrintMode mode);

// Performs one run into the output folder: plans it (every check of the inputs, the frame, the
// pictures and the stages), runs the rows through the stages and publishes the finished files
// and the result. Blocks; meant for a worker thread.
Result<RipResult> run_rip_pipeline(RipRunInput input);

// The pretty JSON text of "result.json".
Result<std::string> write_rip_result_pretty(const RipResult& result);

// Runs into a fresh staging folder beside the cache folder, writes "result.json" there last and
// then moves the whole folder into place (swapping out any earlier one), so that a cache folder
// is either absent or complete: runs of the same hash never write into one folder at once, and
// a failed run leaves nothing that could pass as finished.
Result<RipResult> run_rip_into_cache(RipRunInput input);

}  // namespace quorvex::rip
