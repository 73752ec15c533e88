/*
 * Pins the hash that load_rip_job_context returns for a job, as fixed hex strings. Each test opens
 * a fresh migrated database with one artwork row, alters parts of a sample job and passes both to
 * the loader. Two tests cover the print quality and the ICC profile id, the last one the error for
 * a missing row. A change to the sample job, the built-in rows or the way they are hashed shows up
 * here as a mismatch.
 */
#include "db/rip_context.h"

#include <gtest/gtest.h>

#include "db/artwork_repo.h"
#include "records_db.h"

namespace quorvex::db::rip_context_tests {
namespace {

using testing::RecordsDb;
using testing::sample_job;

constexpr const char* artwork_id = "0b6f3f3e-8a0c-4c55-9b1e-2f4c8e7a1d20";
const std::string artwork_sha(64, 'e');

// The base opens the database first, so the row can be added here; without it the loader would
// stop at the artwork.
struct Context : RecordsDb {
    Context() { add_artwork(artwork_id, artwork_sha); }
};

// The expected hashes were worked out by tests/tools/settings_hash.py (cases "rip_context_…") from
// the sample job and the built-in A4 platen and ZUZUR profile rows.
TEST(RipJobContext, ResolutionComesFromTheQuality) {
    Context t;
    auto job = sample_job("j", artwork_id);
    struct Case {
        models::PrintQuality quality;
        const char* hash;
    };
    for (const Case& c : {Case{models::PrintQuality::Draft,
                               "bb418508d474627b487c1f2c5be70983db939d931a81a02fbaed42bd99191dde"},
                          Case{models::PrintQuality::Production,
                               "e4165873c6781c38893c35bbda551032bead6f347878da2b19029d45ebce25d3"},
                          Case{models::PrintQuality::Custom,
                               "6ee641e36468d87c90734aa2d290207c98c45c7d998e578ecb6370ec40ba3cf7"},
                          Case{models::PrintQuality::HighQuality,
                               "51b0cd927c6dd8cb6fd56b74d95f8eaacf06d78f358d44f103f071bec50dff9a"},
                          Case{models::PrintQuality::FineDetail,
                               "ec8265e1de8728192a46d2a5a63e021f7f2e063d29209149ad8b87100ac72adc"},
                          Case{models::PrintQuality::Photo,
                               "523958e4e987c11e2301a66ef8ce5fee88b2abdf773f59a068a59a2f73377b4a"}}) {
        SCOPED_TRACE(json::enum_name(c.quality));
        // One job serves the whole table, so the quality is all that differs between one hash and
        // the next.
        job.settings.quality = c.quality;
        auto hash = load_rip_job_context(t.db, job);
        ASSERT_TRUE(hash) << hash.error().message();
        EXPECT_EQ(*hash, c.hash);
    }
}

TEST(RipJobContext, IccProfileByHashOrMissingMarker) {
    Context t;
    t.exec("INSERT INTO icc_profiles VALUES ('icc-1', 'Film', 'f.icc', '/f.icc', 'CMYK', 1, 'icc-sha', 't')");
    auto job = sample_job("j", artwork_id);
    struct Case {
        const char* id;
        const char* hash;
    };
    // An id without a row, "deleted", still succeeds, and its hash differs from that of the empty
    // id.
    for (const Case& c : {Case{"icc-1", "2090b9569ce1ab1fa76c9fde3fbbf8ebf2250fd20638875a93d63a9d2e758285"},
                          Case{"deleted", "1c7e15cff5232e64703a2df3c7fc0f6075168c743280d3d6fe09906c15916b88"},
                          Case{"", "2a6fbb47b1a027f990c8165ea91c9adc75e0e22a924fe1db2b40eacec3f800b6"}}) {
        SCOPED_TRACE(c.id);
        job.settings.color.cmyk_icc_id = c.id;
        auto hash = load_rip_job_context(t.db, job);
        ASSERT_TRUE(hash) << hash.error().message();
        EXPECT_EQ(*hash, c.hash);
    }
}

TEST(RipJobContext, FirstMissingRecordIsReported) {
    Context t;
    auto job = sample_job("j", artwork_id);
    // The broken ids pile up and each new one takes over the message, which pins the lookup order:
    // artwork, then platen, then printer profile.
    job.printer_profile_id = "gone";
    EXPECT_EQ(load_rip_job_context(t.db, job).error().message(), "Not found: printer profile 'gone'");
    job.platen_id = "gone-too";
    EXPECT_EQ(load_rip_job_context(t.db, job).error().message(), "Not found: platen 'gone-too'");
    job.artwork_id = "x";
    EXPECT_EQ(load_rip_job_context(t.db, job).error().message(), "Not found: artwork 'x'");
}

}  // namespace
}  // namespace quorvex::db::rip_context_tests
