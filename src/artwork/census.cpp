#include "artwork/census.h"

#include <fmt/format.h>

#include "artwork/decode.h"
#include "base/file_read.h"
#include "db/artwork_repo.h"
#include "state/app_ctx.h"

namespace quorvex::artwork {
namespace {

Result<models::ArtworkRecord> measure(state::AppCtx& ctx, std::string_view id) {
    if (auto valid = db::validate_artwork_id(id); !valid) return fail(valid.error());
    if (auto row = db::get_artwork_row(ctx.db, id); !row) return fail(row.error());
    auto original = db::resolve_staged_original(ctx.data_dir / "artwork", id);
    if (!original) return fail(original.error());
    PureWhiteReport counted;
    {
        auto bytes = read_file_bytes(*original);
        if (!bytes) return fail(bytes.error());
        auto image = decode_sniffed_bytes(*bytes);
        if (!image) return fail(image.error());
        counted = count_pure_white(*image);
    }  // the picture is released before the database is touched again
    const models::ArtworkPureWhite census{counted.non_transparent_px, counted.pure_white_px, counted.near_white_px,
                                          counted.near_white_min};
    if (auto stored = db::store_pure_white_census(ctx.db, id, census); !stored) return fail(stored.error());
    return db::get_artwork_row(ctx.db, id);
}

}  // namespace

Result<models::ArtworkRecord> measure_artwork_pure_white(state::AppCtx& ctx, std::string_view id) {
    auto record = measure(ctx, id);
    if (!record) {
        state::push_activity_log(ctx, fmt::format("measure_artwork_pure_white('{}'): {}", id, record.error().message()));
    }
    return record;
}

}  // namespace quorvex::artwork
