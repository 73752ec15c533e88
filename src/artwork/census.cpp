/*
 * Recounts the white pixels of one artwork: the id leads to its database row and its original
 * file, and the counts taken from the decoded picture go back into that row. The inner function
 * stops at the first failing step. The outer one hands its result on unchanged and only adds the
 * log entry for a failure.
 */
#include "artwork/census.h"

#include <fmt/format.h>

#include "artwork/service.h"
#include "artwork/store.h"
#include "base/file_read.h"
#include "db/artwork_repo.h"
#include "image/decode.h"

namespace quorvex::artwork {
namespace {

Result<models::ArtworkRecord> measure(ArtworkService& service, std::string_view id) {
    if (auto valid = db::validate_artwork_id(id); !valid) return fail(valid.error());
    auto row = db::get_artwork_row(service.db(), id);
    if (!row) return fail(row.error());
    auto original = db::resolve_staged_original(service.layout(), id);
    if (!original) return fail(original.error());
    image::PureWhiteReport counted;
    {
        auto bytes = read_file_bytes(*original);
        if (!bytes) return fail(bytes.error());
        auto image = decode_stored_original(*row, *bytes);
        if (!image) return fail(image.error());
        counted = image::count_pure_white(*image);
    }  // the picture is released before the database is touched again
    const models::ArtworkPureWhite census{counted.non_transparent_px, counted.pure_white_px,
                                          counted.near_white_px, counted.near_white_min};
    if (auto stored = db::store_pure_white_census(service.db(), id, census); !stored)
        return fail(stored.error());
    // Read again because the row fetched at the top predates the write and still carries the
    // earlier census.
    return db::get_artwork_row(service.db(), id);
}

}  // namespace

Result<models::ArtworkRecord> measure_artwork_pure_white(ArtworkService& service, std::string_view id) {
    auto record = measure(service, id);
    if (!record) {
        service.note(fmt::format("measure_artwork_pure_white('{}'): {}", id, record.error().message()));
    }
    return record;
}

}  // namespace quorvex::artwork
