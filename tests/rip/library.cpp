/*
 * Builds a working library in dependency order: database, context, RIP service, then the picture
 * and the colour profile. One data layout hands the service its folders and names the artwork and
 * ICC stores the imports write to.
 */
#include "library.h"

#include <gtest/gtest.h>

#include "artwork/store.h"
#include "db/artwork_repo.h"
#include "db/open.h"
#include "rip/icc_store.h"
#include "support.h"

namespace quorvex::rip::testing {

Library::Library(const RgbaRaster& picture) {
    auto conn = db::open_database(dir / "quorvex.db");
    EXPECT_TRUE(conn) << conn.error().message();
    // The connection moves into the context here, so the inserts below go through ctx->db.
    ctx = std::make_unique<state::AppCtx>(dir.path(), std::move(*conn));
    const platform::DataLayout layout(dir.path());
    rip = std::make_unique<RipService>(ctx->db, ctx->job_actions, layout, ctx->activity_log);
    std::filesystem::create_directories(dir / "in");
    write_rgba_png(dir / "in" / "picture.png", picture);
    auto imported = artwork::import_artwork_from_path(dir / "in" / "picture.png", layout.artwork_store());
    EXPECT_TRUE(imported) << imported.error().message();
    artwork = *imported;
    EXPECT_TRUE(db::insert_artwork_row(ctx->db, artwork));
    KeyedLocks locks;
    auto profile = import_icc_into_store(ctx->db, locks, layout.icc_store(), default_cmyk_profile);
    EXPECT_TRUE(profile) << profile.error().message();
    icc = *profile;
}

}  // namespace quorvex::rip::testing
