#pragma once
// The RIP as the front end reaches it: a queued job's RIP with its status moves and raster row,
// the preview of an unsaved design, and a job's recorded raster with whether it is still
// current. Log target "quorvex::commands::rip". The two RIPs block (meant for the blocking
// pool) and may run at once, for different jobs or the same one; the database lock is held only
// for single statements, never across a run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "models/job.h"
#include "models/rip_result.h"
#include "state/app_ctx.h"

namespace quorvex::rip {

// The reply form of a RipResult: every member but the payload's path, and whether the job's
// inputs now give another settings hash.
struct RipResultView {
    std::string settings_hash;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    double dpi = 0.0;
    double origin_x_mm = 0.0;
    double origin_y_mm = 0.0;
    std::vector<models::InkRole> channels;
    std::string preview_composite;
    std::string preview_white;
    std::string preview_color;
    std::string preview_total;
    std::string preview_height;
    std::string texture_file;
    std::vector<models::ChannelCoverage> coverage;
    std::string ripped_at;
    bool stale = false;

    bool operator==(const RipResultView&) const = default;
};

RipResultView rip_result_view(const models::RipResult& result, bool stale);
// The compact JSON of the view.
std::string serialize_rip_result(const models::RipResult& result, bool stale);

// The design of the workspace, RIPped as it stands.
struct RipPreviewRequest {
    std::string artwork_id;
    std::string platen_id;
    std::string printer_profile_id;
    models::Placement placement;
    models::JobSettings settings;

    bool operator==(const RipPreviewRequest&) const = default;
};

// RIPs the job at the resolution of its quality. Refuses a job that is RIP, PRINTING or PAUSED;
// moves it to RIP (compare-and-set), then to its target status (HELD, COMPLETE and CANCELED
// stay, the others become READY) with its raster row stored, or to ERROR "RIP failed: …".
Result<RipResultView> rip_job(state::AppCtx& ctx, std::string_view job_id);
// RIPs the request at preview resolution; writes nothing to the database.
Result<RipResultView> rip_preview(state::AppCtx& ctx, const RipPreviewRequest& request);
// The job's recorded raster (none when it has none) with `stale` set when the job's current
// inputs give another settings hash.
Result<std::optional<RipResultView>> get_rip_info(state::AppCtx& ctx, std::string_view job_id);

}  // namespace quorvex::rip

template <>
struct quorvex::json::RecordTraits<quorvex::rip::RipResultView> {
    using R = quorvex::rip::RipResultView;
    static constexpr std::string_view name = "RipResultView";
    static constexpr auto fields = std::make_tuple(
        field("settingsHash", &R::settings_hash), field("widthPx", &R::width_px), field("heightPx", &R::height_px),
        field("dpi", &R::dpi), field("originXMm", &R::origin_x_mm), field("originYMm", &R::origin_y_mm),
        field("channels", &R::channels), field("previewComposite", &R::preview_composite),
        field("previewWhite", &R::preview_white), field("previewColor", &R::preview_color),
        field("previewTotal", &R::preview_total), field("previewHeight", &R::preview_height),
        field("textureFile", &R::texture_file), field("coverage", &R::coverage), field("rippedAt", &R::ripped_at),
        field("stale", &R::stale));
};

template <>
struct quorvex::json::RecordTraits<quorvex::rip::RipPreviewRequest> {
    using R = quorvex::rip::RipPreviewRequest;
    static constexpr std::string_view name = "RipPreviewRequest";
    static constexpr auto fields = std::make_tuple(
        field("artworkId", &R::artwork_id), field("platenId", &R::platen_id),
        field("printerProfileId", &R::printer_profile_id), field("placement", &R::placement),
        field("settings", &R::settings));
};
