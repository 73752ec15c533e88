#pragma once
// The RIP's replies as the front end sees them: the view of a RIP result and the request of a
// preview. The runs themselves (a queued job's RIP, the preview, a job's recorded raster) are
// RipService's, defined in runs.cpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "models/job.h"
#include "models/rip_result.h"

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

}  // namespace quorvex::rip

template <>
struct quorvex::json::RecordTraits<quorvex::rip::RipResultView> {
    using R = quorvex::rip::RipResultView;
    static constexpr std::string_view name = "RipResultView";
    static constexpr auto fields = std::make_tuple(
        field("settingsHash", &R::settings_hash), field("widthPx", &R::width_px),
        field("heightPx", &R::height_px), field("dpi", &R::dpi), field("originXMm", &R::origin_x_mm),
        field("originYMm", &R::origin_y_mm), field("channels", &R::channels),
        field("previewComposite", &R::preview_composite), field("previewWhite", &R::preview_white),
        field("previewColor", &R::preview_color), field("previewTotal", &R::preview_total),
        field("previewHeight", &R::preview_height), field("textureFile", &R::texture_file),
        field("coverage", &R::coverage), field("rippedAt", &R::ripped_at), field("stale", &R::stale));
};

template <>
struct quorvex::json::RecordTraits<quorvex::rip::RipPreviewRequest> {
    using R = quorvex::rip::RipPreviewRequest;
    static constexpr std::string_view name = "RipPreviewRequest";
    static constexpr auto fields =
        std::make_tuple(field("artworkId", &R::artwork_id), field("platenId", &R::platen_id),
                        field("printerProfileId", &R::printer_profile_id), field("placement", &R::placement),
                        field("settings", &R::settings));
};
