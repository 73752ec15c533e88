// The discovery command's work on a real SQLite file: the stored setting, unreadable evidence, a
// refused write, and the model refinement.
#include <gtest/gtest.h>

#include "base/record.h"
#include "db/open.h"
#include "db/probe_repo.h"
#include "db/settings.h"
#include "discovery/service.h"
#include "testing/cups_bench.h"
#include "testing/fake_sysfs.h"
#include "testing/temp_dir.h"

namespace quorvex::discovery::discovery_service_tests {

// Members are built top to bottom and destroyed in reverse, so `dir` has to stay above `db`: the
// database file is created inside the directory, and the connection is closed before the directory
// goes.
struct Bench {
    testing::CupsBench cups;
    testing::FakeSysfs sys;
    testing::TempDir dir;
    db::Database db{[&] {
        auto conn = db::open_database(dir.path() / "quorvex.db");
        EXPECT_TRUE(conn) << conn.error().message();
        return std::move(*conn);
    }()};
    state::ActivityLog log;
    std::vector<std::pair<std::string, std::string>> asked;

    // Each call builds a new service over the same database and log, which lets a test run
    // discovery twice against one history. The callback captures `this`, so a service must not
    // outlive its Bench. It logs each question in `asked` and sets the needs-model flag for the
    // serial "NEEDS" alone.
    DiscoveryService service() {
        CupsSettings settings = cups.settings();
        settings.usb_devices_root = sys.usb_devices();
        return DiscoveryService(db, log, settings,
                                [this](const std::string& queue, const std::string& serial) {
                                    asked.emplace_back(queue, serial);
                                    return QueueModel{"Model of " + serial, serial == "NEEDS"};
                                });
    }
    // Two layers are unwrapped: a failed read fails the test and then looks like a missing
    // setting, while a setting that was never written gives nullopt without any failure.
    std::optional<std::string> stored() {
        auto s = db::read_setting(db, hardware_report_setting);
        EXPECT_TRUE(s);
        return s ? *s : std::nullopt;
    }
    // The activity lines without their time stamps.
    std::vector<std::string> notes() {
        std::vector<std::string> out;
        // The cut is after the first space. A line without a space is kept whole, because npos + 1
        // wraps round to 0.
        for (const auto& l : log.lines()) out.push_back(l.substr(l.find(' ') + 1));
        return out;
    }
    std::size_t lines_starting(std::string_view prefix) {
        std::size_t n = 0;
        for (const auto& l : notes()) n += l.starts_with(prefix);
        return n;
    }
};

TEST(DiscoveryService, TheReplyIsTheStoredReportWithModelsRefined) {
    Bench b;
    b.sys.add("1-1", {{"idVendor", "04b8"}, {"idProduct", "1129"}, {"serial", "NEEDS"}});
    b.cups.add_queue("L800", "usb://EPSON/L800?serial=NEEDS", {"-E"});
    b.cups.add_queue("Net", "ipp://10.0.0.9/ipp/print", {"-E"});
    // This device has a serial but no queue, and "Net" has a queue but no serial, so each lacks
    // one half of what the model callback needs.
    b.cups.set_usb_printers(
        {{"usb://Brother/GT-3?serial=GT3B", "", "04f9", "5002", "MFG:Brother;MDL:GT-3;"}});
    const auto report = b.service().discover_hardware();
    const auto stored = b.stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, json::to_text(report));
    const auto back = read_stored_hardware_report(*stored);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, report);
    EXPECT_TRUE(b.log.lines().empty());

    // Only the entry with both a queue and a serial was asked about; the others keep their values.
    EXPECT_EQ(b.asked, (std::vector<std::pair<std::string, std::string>>{{"L800", "NEEDS"}}));
    for (const auto& p : report.printers) {
        if (p.name == "L800") {
            EXPECT_EQ(p.model, "Model of NEEDS");
            EXPECT_TRUE(p.needs_model);
        } else {
            EXPECT_EQ(p.model, std::nullopt) << p.name;
            EXPECT_FALSE(p.needs_model) << p.name;
        }
    }
}

TEST(DiscoveryService, UnreadableEvidenceIsOneLineAndTheReportIsStillStored) {
    Bench b;
    db::ProbeRunRow bad;
    bad.id = "bad";
    bad.ran_at = "2026-08-23T10:00:00+00:00";
    // The JSON stops right after a key, so the row is stored without trouble and fails only when
    // its status is parsed.
    bad.status_json = R"({"kind":"ST2","status":)";
    ASSERT_TRUE(db::insert_probe_run(b.db, bad));
    const auto report = b.service().discover_hardware();
    EXPECT_EQ(b.lines_starting("stored probe evidence unreadable: "), 1u);
    EXPECT_EQ(b.log.lines().size(), 1u);
    EXPECT_EQ(report.capabilities.size(), 7u);
    EXPECT_EQ(b.stored(), json::to_text(report));
}

TEST(DiscoveryService, ARefusedWriteKeepsTheOlderReport) {
    Bench b;
    // The first run must come before the trigger: it creates the settings row, so the second save
    // is an UPDATE, which is the statement the trigger aborts.
    const auto first = b.service().discover_hardware();
    ASSERT_EQ(b.stored(), json::to_text(first));
    ASSERT_TRUE(
        b.db.lock()->execute_batch("CREATE TRIGGER refuse_report BEFORE UPDATE ON settings BEGIN SELECT "
                                   "RAISE(ABORT, 'settings are read-only'); END;"));
    // The added device gives the second report a USB entry that the first lacks, so the reply and
    // the stored text can be told apart.
    b.sys.add("1-1", {{"idVendor", "04b8"}, {"idProduct", "1129"}});
    const auto second = b.service().discover_hardware();
    ASSERT_EQ(second.usb_devices.size(), 1u);  // the reply is the whole new report
    EXPECT_EQ(b.stored(), json::to_text(first));
    EXPECT_EQ(b.notes(), std::vector<std::string>{
                             "failed to persist hardware report: Database error: settings are read-only"});
}

}  // namespace quorvex::discovery::discovery_service_tests
