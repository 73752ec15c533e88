#pragma once
// Artwork clean-up as a library operation: the operations run on an artwork's stored original
// and the result is stored as a new artwork (or matched to an identical one), so the source and
// the jobs that use it are never touched.
#include <cstdint>
#include <string_view>

#include "artwork/edit.h"
#include "base/app_error.h"
#include "base/record.h"
#include "models/artwork.h"

namespace quorvex::artwork {

class ArtworkService;

struct ArtworkProcessResult {
    models::ArtworkRecord artwork;
    std::uint32_t source_width_px = 0;  // the decoded original before processing
    std::uint32_t source_height_px = 0;
    std::uint32_t kept_x_px = 0;  // the part of the source that was kept
    std::uint32_t kept_y_px = 0;
    std::uint32_t kept_width_px = 0;
    std::uint32_t kept_height_px = 0;
};

// Runs on the calling (blocking) thread; the engine's own worker threads are joined inside. The
// new artwork is named "<source stem>-cleaned.png" and keeps the source's resolution unless that
// was assumed. Failures to store the result are also written to the activity log as
// "process_artwork("<source file name>"): <error>".
Result<ArtworkProcessResult> process_artwork_worker(ArtworkService& service, std::string_view id,
                                                    const ArtworkProcessOps& ops);

}  // namespace quorvex::artwork

namespace quorvex::json {

// {"kind": "AUTO_EDGE" | "WHITE" | "COLOR", "hex": "#rgb" | "#rrggbb" (COLOR only)}, in either order.
template <>
struct Codec<artwork::RemovalTarget> {
    // Its shape for the front end's generated types.
    static constexpr std::string_view ts_type =
        R"({ kind: "AUTO_EDGE" | "WHITE" } | { kind: "COLOR"; hex: string })";
    static void write(Writer& w, const artwork::RemovalTarget& v);
    static ReadResult<artwork::RemovalTarget> read(const Node& n, ReadCtx& ctx);
};

template <>
struct RecordTraits<artwork::ArtworkProcessOps> {
    using O = artwork::ArtworkProcessOps;
    static constexpr std::string_view name = "ArtworkProcessOps";
    static constexpr auto fields = std::make_tuple(
        field("removeBackground", &O::remove_background), field("tolerance", &O::tolerance),
        field("featherPx", &O::feather_px), field("defringe", &O::defringe), field("autoTrim", &O::auto_trim),
        field("unmixEdges", &O::unmix_edges, default_if_missing),
        field("edgeConnectedOnly", &O::edge_connected_only, default_if_missing),
        field("protectPureWhite", &O::protect_pure_white, default_if_missing));
};

template <>
struct RecordTraits<artwork::ArtworkProcessResult> {
    using R = artwork::ArtworkProcessResult;
    static constexpr std::string_view name = "ArtworkProcessResult";
    static constexpr auto fields =
        std::make_tuple(field("artwork", &R::artwork), field("sourceWidthPx", &R::source_width_px),
                        field("sourceHeightPx", &R::source_height_px), field("keptXPx", &R::kept_x_px),
                        field("keptYPx", &R::kept_y_px), field("keptWidthPx", &R::kept_width_px),
                        field("keptHeightPx", &R::kept_height_px));
};

}  // namespace quorvex::json
