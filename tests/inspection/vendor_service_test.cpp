// The vendor scan's logging when the inspection itself fails. As root every folder can be
// listed, so the service runs in a child that has dropped to an unprivileged user, with its own
// database, and tells the parent what it saw.
#include <gtest/gtest.h>

#include <fstream>

#include "db/open.h"
#include "db/settings.h"
#include "inspection/service.h"
#include "printer/manager.h"
#include "printer/transport_log.h"
#include "state/app_ctx.h"
#include "testing/temp_dir.h"
#include "unprivileged_child.h"

namespace quorvex::inspection::vendor_service_tests {

namespace fs = std::filesystem;

TEST(VendorService, AnInspectionThatFailsIsLoggedTwiceAndStoresNothing) {
    testing::TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path package = dir.path() / "pkg";
    fs::create_directories(package / "locked");
    std::ofstream(package / "a.ini") << "Channel=W1\n";
    fs::permissions(package / "locked", fs::perms(0700));
    const std::string said = testing_support::as_unprivileged_child([&] {
        auto conn = db::open_database(dir.path() / "data/quorvex.db");
        if (!conn) return "database: " + conn.error().message();
        db::Database db(std::move(*conn));
        printer::TransportLog transport;
        printer::AdapterManager printers;
        state::ActivityLog activity;
        InspectionService service(db, transport, printers, activity, nullptr, {});
        const auto r = service.inspect_vendor_package(package.string());
        std::string out = r ? "inspected" : r.error().message();
        for (const auto& e : transport.entries()) out += "\n" + e.operation + " " + e.result;
        for (const auto& line : activity.lines()) out += "\n" + line.substr(line.find(' ') + 1);
        const auto stored = db::read_setting(db, vendor_report_setting);
        out += stored && !*stored ? "\nnothing stored" : "\nstored";
        return out;
    });
    const std::string error =
        "cannot read directory " + (package / "locked").string() + ": Permission denied";
    EXPECT_EQ(said, error + "\nvendor_package_scan ERROR: " + error + "\ninspect_vendor_package('" +
                        package.string() + "'): " + error + "\nnothing stored");
}

}  // namespace quorvex::inspection::vendor_service_tests
