// The catalogue in force as the start-up step loads it, and its lock: readers see one catalogue
// whole, never a mixture of an old one and a new one.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "catalog/service.h"
#include "db/open.h"
#include "printer/manager.h"
#include "profile_catalog/validate.h"
#include "report_sources.h"
#include "state/app_ctx.h"
#include "testing/temp_dir.h"

namespace quorvex::catalog {
namespace {

using namespace profile_catalog;

using testing_support::ReportSources;

TEST(CatalogService, StartsFromTheBuiltInCatalogue) {
    const CatalogView view = load_profile_catalog();
    EXPECT_EQ(view.source, CatalogSource::Bundled);
    EXPECT_FALSE(view.verified_at);
    EXPECT_FALSE(view.last_check);
    EXPECT_TRUE(view.control_capped.empty());
    // Version 3 and 19 profiles are properties of the built-in catalogue itself. The next test
    // uses the same two numbers to recognise the built-in state, so both change when that
    // catalogue does.
    EXPECT_EQ(view.catalog.catalog_version, 3u);
    ASSERT_EQ(view.catalog.profiles.size(), 19u);
    // The rules came compiled from the reader, as every catalogue that reached the program does.
    EXPECT_TRUE(validate_catalog(view.catalog));

    testing::TempDir data;
    ReportSources report;
    CatalogService service(view, platform::DataLayout(data.path()), {}, report.sources());
    MatchInput input;
    input.usb_vid = "1A86";
    input.usb_pid = "7523";
    input.firmware_machine_type = "ACMER S2 V1.0";
    EXPECT_EQ(json::to_text(service.match(input)),
              R"({"outcome":"MATCHED","profileId":"acmer-s2","candidates":[],"specificity":2})");
    Catalog copy = catalog_in_force(service.state());
    copy.profiles.clear();
    EXPECT_EQ(service.view().catalog.profiles.size(), 19u) << "a copy, not the state";
}

// The writer swaps between two states that differ in source, verified_at, version and profile
// count, so a mixture shows as a disagreement: version 4 with 19 profiles belongs to neither.
TEST(CatalogService, ReadersNeverSeeHalfAnUpdate) {
    testing::TempDir data;
    ReportSources report;
    CatalogService service(load_profile_catalog(), platform::DataLayout(data.path()), {}, report.sources());
    const Catalog builtin = service.view().catalog;
    Catalog smaller = builtin;
    smaller.catalog_version = 4;
    smaller.profiles.resize(2);

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            // All three fields change within one update call. Spread over several calls, a reader
            // could get in between and see the new source beside the old catalogue.
            service.state().update([&](CatalogView& v) {
                const bool fetched = i % 2 == 0;
                v.source = fetched ? CatalogSource::Fetched : CatalogSource::Bundled;
                v.verified_at =
                    fetched ? std::optional<std::string>("2026-12-17T10:00:00+00:00") : std::nullopt;
                v.catalog = fetched ? smaller : builtin;
            });
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Each round checks a single view. Calling view() again for each check could return the
        // next state and fail although neither view was mixed. A view taken before the first write
        // passes as the built-in one.
        const CatalogView v = service.view();
        const bool fetched = v.source == CatalogSource::Fetched;
        ASSERT_EQ(v.verified_at.has_value(), fetched);
        ASSERT_EQ(v.catalog.catalog_version, fetched ? 4u : 3u);
        ASSERT_EQ(v.catalog.profiles.size(), fetched ? 2u : 19u);
    }
    // The writer loops until it sees this flag, so joining first would wait for ever.
    stop = true;
    writer.join();
}

}  // namespace
}  // namespace quorvex::catalog
