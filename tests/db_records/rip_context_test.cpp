#include "db/rip_context.h"

#include <gtest/gtest.h>

#include "db/artwork_repo.h"
#include "db/lookups.h"
#include "models/settings_hash.h"
#include "records_db.h"

namespace quorvex::db {
namespace {

using testing::RecordsDb;
using testing::sample_job;

constexpr const char* artwork_id = "0b6f3f3e-8a0c-4c55-9b1e-2f4c8e7a1d20";
const std::string artwork_sha(64, 'e');

struct Context : RecordsDb {
    Context() { add_artwork(artwork_id, artwork_sha); }

    // The hash computed directly from the stored records, with the given resolution and ICC text.
    std::string expected(const models::JobData& job, double dpi, const std::optional<std::string>& icc) {
        return *models::compute_settings_hash(artwork_sha, job.placement, job.settings,
                                              *get_printer_profile_row(db, job.printer_profile_id), dpi,
                                              *get_platen_row(db, job.platen_id), icc);
    }
};

TEST(RipJobContext, ResolutionComesFromTheQuality) {
    Context t;
    auto job = sample_job("j", artwork_id);
    struct Case {
        models::PrintQuality quality;
        double dpi;
    };
    for (const Case& c : {Case{models::PrintQuality::Draft, 360}, Case{models::PrintQuality::Production, 720},
                          Case{models::PrintQuality::Custom, 720}, Case{models::PrintQuality::HighQuality, 1440},
                          Case{models::PrintQuality::FineDetail, 1440}, Case{models::PrintQuality::Photo, 1440}}) {
        SCOPED_TRACE(json::enum_name(c.quality));
        job.settings.quality = c.quality;
        auto hash = load_rip_job_context(t.db, job);
        ASSERT_TRUE(hash) << hash.error().message();
        EXPECT_EQ(*hash, t.expected(job, c.dpi, std::nullopt));
        EXPECT_EQ(*load_rip_job_context(t.db, job), *hash);
    }
}

TEST(RipJobContext, IccProfileByHashOrMissingMarker) {
    Context t;
    t.exec("INSERT INTO icc_profiles VALUES ('icc-1', 'Film', 'f.icc', '/f.icc', 'CMYK', 1, 'icc-sha', 't')");
    auto job = sample_job("j", artwork_id);
    for (const auto& [id, text] : std::vector<std::pair<std::string, std::string>>{
             {"icc-1", "icc-sha"}, {"deleted", "missing:deleted"}, {"", "missing:"}}) {
        SCOPED_TRACE(id);
        job.settings.color.cmyk_icc_id = id;
        EXPECT_EQ(*load_rip_job_context(t.db, job), t.expected(job, 720, text));
    }
}

TEST(RipJobContext, FirstMissingRecordIsReported) {
    Context t;
    auto job = sample_job("j", artwork_id);
    job.printer_profile_id = "gone";
    EXPECT_EQ(load_rip_job_context(t.db, job).error().message(), "Not found: printer profile 'gone'");
    job.platen_id = "gone-too";
    EXPECT_EQ(load_rip_job_context(t.db, job).error().message(), "Not found: platen 'gone-too'");
    job.artwork_id = "x";
    EXPECT_EQ(load_rip_job_context(t.db, job).error().message(), "Not found: artwork 'x'");
}

}  // namespace
}  // namespace quorvex::db
