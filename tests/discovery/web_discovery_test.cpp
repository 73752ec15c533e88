// discover_hardware through the real quorvex-web process, against the private scheduler and a
// fake sysfs tree named by QUORVEX_SYSFS_ROOT.
#ifdef QUORVEX_WEB_BIN
#include <gtest/gtest.h>

#include "db/open.h"
#include "discovery/service.h"
#include "platform/paths.h"
#include "testing/cups_bench.h"
#include "testing/fake_sysfs.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::discovery::web_discovery_tests {

namespace fs = std::filesystem;

// Fixture that runs the web process on a fake USB tree and a private scheduler, both of its own
// for each test. The process is declared after the three benches it uses, and members are
// destroyed in reverse order, so it goes before its home folder, the tree and the scheduler do.
class DiscoveryCommand : public ::testing::Test {
protected:
    void SetUp() override {
        sys.add("usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"bDeviceClass", "09"}});
        // Same vendor, product and serial as the CUPS entry below, so both sources describe one
        // device. The last argument names the parent hub.
        sys.add("1-1", {{"idVendor", "04f9"}, {"idProduct", "5002"}, {"serial", "GT3A"}}, "usb1");
        cups.set_usb_printers(
            {{"usb://Brother/GT-3?serial=GT3A", "", "04f9", "5002", "MFG:Brother;MDL:GT-3 Series;"}});
        // Started last: the tree's root reaches the process through its environment, which is
        // fixed at launch.
        web = std::make_unique<testing::WebProcess>(
            QUORVEX_WEB_BIN, home.path(),
            std::map<std::string, std::string>{{"QUORVEX_SYSFS_ROOT", sys.root().string()},
                                               {"QUORVEX_LOG", "error"}});
        ASSERT_TRUE(web->started());
    }
    // The reply, read by the stored report's strict reader.
    HardwareReport discover() {
        const auto reply = web->ipc("discover_hardware", "{}");
        // EXPECT rather than ASSERT, because googletest's ASSERT macros need a function returning
        // void. A report that does not parse comes back empty.
        EXPECT_EQ(reply.status, 200) << reply.body;
        last_reply = reply.body;
        auto report = read_stored_hardware_report(reply.body);
        EXPECT_TRUE(report) << report.error().message();
        return report ? *report : HardwareReport{};
    }
    // Gives an empty string when the setting is not a string, so a report that was not stored
    // fails the caller's comparison instead of throwing.
    std::string stored() {
        const auto v = web->ok("get_setting", R"({"key":"last_hardware_report"})");
        return v.is_string() ? v.get<std::string>() : std::string();
    }
    // The pointer leads into r.printers, so it must be looked up again after the report is
    // assigned anew. A missing name records a failure and gives null.
    const PrinterEntry* entry(const HardwareReport& r, const std::string& name) {
        for (const auto& p : r.printers) {
            if (p.name == name) return &p;
        }
        ADD_FAILURE() << "no entry " << name;
        return nullptr;
    }

    testing::CupsBench cups;
    testing::FakeSysfs sys;
    testing::TempDir home;
    std::unique_ptr<testing::WebProcess> web;
    std::string last_reply;
};

TEST_F(DiscoveryCommand, TheReplyIsStoredAndTheGarmentPrinterGetsItsModel) {
    auto report = discover();
    EXPECT_EQ(stored(), last_reply);
    ASSERT_EQ(report.usb_devices.size(), 2u);
    EXPECT_EQ(report.notes.size(), 7u) << report.notes.back();
    const auto* plugged = entry(report, "Brother GT-3 Series");
    ASSERT_TRUE(plugged);
    EXPECT_TRUE(plugged->can_add_queue);

    EXPECT_EQ(web->ipc("add_gt3_queue", "{}").body, R"("Brother_GT3")");
    report = discover();
    const auto* queued = entry(report, "Brother_GT3");
    ASSERT_TRUE(queued);
    // The queue now stands for the device, but its model stays open until the user names it.
    EXPECT_EQ(queued->connection, "plugged-in");
    EXPECT_EQ(queued->model, std::nullopt);
    EXPECT_TRUE(queued->needs_model);
    EXPECT_EQ(report.printers.size(), 4u);  // the bench's three queues and the GT-3's; its device is covered

    // Ties the queue and the serial to a model; the next discovery must pick it up.
    const auto remembered =
        web->ipc("remember_printer_model", R"({"queue":"Brother_GT3","serial":"GT3A","mode":"GT381"})");
    ASSERT_EQ(remembered.status, 200) << remembered.body;
    report = discover();
    queued = entry(report, "Brother_GT3");
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->model, "GT-381 — has white ink");
    EXPECT_FALSE(queued->needs_model);
    EXPECT_EQ(stored(), last_reply);
}

TEST_F(DiscoveryCommand, ARefusedWriteLeavesTheOlderReportAndTheReplyWhole) {
    discover();
    const std::string first = stored();
    ASSERT_EQ(first, last_reply);
    {
        auto conn = db::open_database(
            db::choose_database_file(home.path() / std::string(platform::bundle_identifier)));
        ASSERT_TRUE(conn) << conn.error().message();
        // The trigger fires on UPDATE, so the discovery above must already have stored its row; a
        // first INSERT would get past it.
        ASSERT_TRUE(
            (*conn)->execute_batch("CREATE TRIGGER refuse_report BEFORE UPDATE ON settings BEGIN SELECT "
                                   "RAISE(ABORT, 'read-only'); END;"));
    }
    // A third device makes the second report differ from the first, so the last check can tell an
    // unchanged setting from an overwritten one.
    sys.add("1-2", {{"idVendor", "04b8"}, {"idProduct", "1129"}, {"serial", "X5"}}, "usb1");
    const auto second = discover();
    ASSERT_EQ(second.usb_devices.size(), 3u);
    ASSERT_TRUE(second.candidate_device);
    EXPECT_EQ(stored(), first);
}

}  // namespace quorvex::discovery::web_discovery_tests
#endif
