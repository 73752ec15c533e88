#pragma once
// The deep preflight of one stored artwork: the request from the front end, the cache lookup
// in "preflight-cache" and, on a miss, the analysis of the artwork's stored original.
#include <string>

#include "artwork/preflight.h"
#include "base/app_error.h"
#include "base/record.h"
#include "models/placement.h"
#include "models/settings.h"

namespace quorvex::artwork {

class ArtworkService;

struct DeepPreflightRequest {
    std::string artwork_id;
    models::Placement placement;   // only widthMm and heightMm count
    models::JobSettings settings;  // only quality counts: it gives the target resolution
};

// Runs on the calling (blocking) thread. A cached report for the same content, size and
// resolution is returned as stored, without looking at the picture; otherwise the stored original
// is decoded and analysed and the report cached. Every failure is also written to the activity
// log as "deep_preflight('<id>'): <error>".
Result<DeepPreflightReport> run_deep_preflight(ArtworkService& service, const DeepPreflightRequest& request);

}  // namespace quorvex::artwork

template <>
struct quorvex::json::RecordTraits<quorvex::artwork::DeepPreflightRequest> {
    using R = quorvex::artwork::DeepPreflightRequest;
    static constexpr std::string_view name = "DeepPreflightRequest";
    static constexpr auto fields =
        std::make_tuple(field("artworkId", &R::artwork_id), field("placement", &R::placement),
                        field("settings", &R::settings));
};
