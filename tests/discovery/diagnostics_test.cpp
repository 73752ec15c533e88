// The support package on a real SQLite file: each state of the stored report, the masked
// activity lines, the member order, and the export that never writes over an earlier file in place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>

#include "base/record.h"
#include "base/redact.h"
#include "db/open.h"
#include "db/settings.h"
#include "discovery/diagnostics.h"
#include "discovery/service.h"
#include "testing/temp_dir.h"

namespace quorvex::discovery::diagnostics_tests {

namespace fs = std::filesystem;

// Reads in binary mode so that comparisons are byte for byte.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Members are built in the order they are declared, and this order matters: the database and the
// os-release file need the folder, and the service needs everything above it. Destruction runs in
// reverse, so the folder goes last.
struct Bench {
    testing::TempDir dir;
    db::Database db{[&] {
        auto conn = db::open_database(dir.path() / "quorvex.db");
        // EXPECT is used because ASSERT returns without a value, which a lambda that returns a
        // connection cannot do.
        EXPECT_TRUE(conn) << conn.error().message();
        return std::move(*conn);
    }()};
    state::ActivityLog log;
    printer::AdapterManager printers;
    DiagnosticsService service{db, log, printers,
                               write_os_release("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")};

    fs::path write_os_release(const std::string& text) {
        const auto p = dir.path() / "os-release";
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    void store(const std::string& text) { ASSERT_TRUE(db::write_setting(db, hardware_report_setting, text)); }
};

// Holds one USB device and one queue. Calls return equal values, so a test can store one report
// and compare what it reads back with another.
HardwareReport small_report() {
    HardwareReport r;
    r.generated_at = "2026-12-01T10:00:00+00:00";
    r.usb_devices.push_back({"0x04B8", "0x1129", "EPSON", "L800", "SN1", "0x14100000", true});
    r.cups_queues.push_back({"EPSON_L800", "usb://EPSON/L800", std::nullopt, "idle", std::nullopt});
    return r;
}

TEST(Diagnostics, EachStateOfTheStoredReport) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // none: nothing stored
        bool break_table;
        bool has_report;
        const char* logged;  // the one line logged, or "" for none
    };
    const std::string valid = json::to_text(small_report());
    // A missing row is normal and logs nothing. Text that cannot be read as a report costs the
    // report and logs one line, and so does a failed read, but the bundle is still built. The
    // fourth case shows that a valid report followed by more text is refused as a whole.
    const Case cases[] = {
        {"nothing stored", std::nullopt, false, false, ""},
        {"a valid report", valid, false, true, ""},
        {"not JSON", std::string("<html>"), false, false, "stored hardware report unreadable: "},
        {"text after the value", valid + " {}", false, false, "stored hardware report unreadable: "},
        {"fails the strict reader", std::string(R"({"generatedAt":7})"), false, false,
         "stored hardware report unreadable: "},
        {"the read fails", std::nullopt, true, false,
         "failed to load stored hardware report: Database error: no such table: settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        if (c.stored) b.store(*c.stored);
        if (c.break_table) {
            // Renaming the table makes SQLite itself refuse the read, which is a different case
            // from a table without the row.
            ASSERT_TRUE(b.db.lock()->execute_batch("ALTER TABLE settings RENAME TO settings_gone;"));
        }
        const auto bundle = b.service.build_diagnostics_bundle();
        EXPECT_EQ(bundle.hardware_report.has_value(), c.has_report);
        if (c.has_report) {
            EXPECT_EQ(*bundle.hardware_report, small_report());
        }
        const auto lines = b.log.lines();
        if (*c.logged) {
            ASSERT_EQ(lines.size(), 1u);
            ASSERT_EQ(bundle.recent_errors.size(), 1u);
            // The line is already in this bundle, after its time and a space.
            const auto& last = bundle.recent_errors.back();
            // The text after the first space is the message without its time. With position 0,
            // rfind matches at the start or not at all, so this is a prefix test and the parser's
            // own detail may follow.
            EXPECT_EQ(last.substr(last.find(' ') + 1).rfind(c.logged, 0), 0u) << last;
            // The bundle must hold the masked form of the line, not the raw one in the log.
            EXPECT_EQ(last, redact_diagnostic_text(lines[0]));
        } else {
            EXPECT_TRUE(lines.empty());
            // No errors must be written as an empty list, not as null.
            EXPECT_EQ(json::to_text(bundle.recent_errors), "[]");
        }
        EXPECT_FALSE(bundle.includes_artwork);
    }
}

TEST(Diagnostics, TheBundleCarriesVersionsAdaptersAndMaskedLines) {
    Bench b;
    // The path contains a space, so masking must not stop at the first blank: all of "/home/ann/My
    // Profiles/x.icc" goes, and the text from the colon on stays.
    state::push_activity_log(
        b.log, "import_icc_profile failed: cannot open /home/ann/My Profiles/x.icc: No such file");
    // Double quotes sit inside the single-quoted job name. The name must go as one piece up to the
    // closing single quote, with the outer quotes kept.
    state::push_activity_log(b.log, "queue \"EPSON L800\" refused job('Tee \"Summer\" 2026')");
    const auto bundle = b.service.build_diagnostics_bundle();
    // This literal has to be edited whenever the program's version changes.
    EXPECT_EQ(bundle.app_version, "0.1.38");
    EXPECT_EQ(bundle.os_version, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(bundle.architecture, build_architecture());
    EXPECT_EQ(bundle.adapters, b.printers.clone_adapter_descriptors());
    EXPECT_EQ(bundle.adapters.size(), 3u);
    ASSERT_EQ(bundle.recent_errors.size(), 2u);
    auto note = [](const std::string& line) { return line.substr(line.find(' ') + 1); };
    EXPECT_EQ(note(bundle.recent_errors[0]),
              "import_icc_profile failed: cannot open [path removed]: No such file");
    EXPECT_EQ(note(bundle.recent_errors[1]), "queue \"[removed]\" refused job('[removed]')");
    // The log itself keeps the lines as they were.
    EXPECT_NE(b.log.lines()[0].find("/home/ann"), std::string::npos);
}

TEST(Diagnostics, AnUnreadableOsReleaseGivesUnknown) {
    Bench b;
    DiagnosticsService missing(b.db, b.log, b.printers, b.dir.path() / "no-os-release");
    EXPECT_EQ(missing.build_diagnostics_bundle().os_version, "unknown");
    // Overwrites the bench's own os-release file with one that lacks PRETTY_NAME; a readable file
    // without that key gives the same answer as no file.
    DiagnosticsService empty(b.db, b.log, b.printers, b.write_os_release("ID=debian\n"));
    EXPECT_EQ(empty.build_diagnostics_bundle().os_version, "unknown");
}

// Uses a fixed time and fixed versions, so the JSON can be compared as whole text and two calls
// give the same bytes.
DiagnosticsBundle fixed_bundle(bool with_report) {
    DiagnosticsBundle d;
    d.app_version = "0.1.38";
    d.os_version = "Debian GNU/Linux 12 (bookworm)";
    d.architecture = "x86_64";
    d.generated_at = "2026-12-17T03:00:00+00:00";
    if (with_report) d.hardware_report = small_report();
    // The description stands before the simulation flag here, but the JSON puts isSimulation
    // first, so the order of members in the output is not the order of these values.
    d.adapters.push_back({"simulator", "Simulator", "simulated", "A simulated flatbed", true});
    return d;
}

TEST(Diagnostics, MemberOrderCompactAndPretty) {
    EXPECT_EQ(
        json::to_text(fixed_bundle(false)),
        R"J({"appVersion":"0.1.38","osVersion":"Debian GNU/Linux 12 (bookworm)","architecture":"x86_64",)J"
        R"J("generatedAt":"2026-12-17T03:00:00+00:00","hardwareReport":null,"adapters":[{"id":"simulator",)J"
        R"J("name":"Simulator","transport":"simulated","isSimulation":true,"description":"A simulated flatbed","connected":false}],)J"
        R"J("recentErrors":[],"includesArtwork":false})J");

    testing::TempDir dir;
    const auto path = dir.path() / "quorvex-diagnostics.json";
    ASSERT_TRUE(write_diagnostics_file(path, fixed_bundle(true)));
    // The exported file is indented by two spaces, keeps empty lists on one line as [] and ends at
    // the closing brace, without a newline.
    EXPECT_EQ(slurp(path), R"J({
  "appVersion": "0.1.38",
  "osVersion": "Debian GNU/Linux 12 (bookworm)",
  "architecture": "x86_64",
  "generatedAt": "2026-12-17T03:00:00+00:00",
  "hardwareReport": {
    "generatedAt": "2026-12-01T10:00:00+00:00",
    "usbDevices": [
      {
        "vendorId": "0x04B8",
        "productId": "0x1129",
        "manufacturer": "EPSON",
        "product": "L800",
        "serialNumber": "SN1",
        "locationId": "0x14100000",
        "epsonVendor": true
      }
    ],
    "cupsQueues": [
      {
        "name": "EPSON_L800",
        "deviceUri": "usb://EPSON/L800",
        "description": null,
        "state": "idle",
        "driver": null
      }
    ],
    "candidateDevice": null,
    "candidateQueue": null,
    "capabilities": [],
    "notes": [],
    "printers": []
  },
  "adapters": [
    {
      "id": "simulator",
      "name": "Simulator",
      "transport": "simulated",
      "isSimulation": true,
      "description": "A simulated flatbed",
      "connected": false
    }
  ],
  "recentErrors": [],
  "includesArtwork": false
})J");
}

TEST(Diagnostics, ExportRefusesAMissingFolder) {
    testing::TempDir dir;
    const auto written = write_diagnostics_file(dir.path() / "gone" / "d.json", fixed_bundle(false));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "I/O error: No such file or directory (os error 2)");
    // The export must not create the folder it was pointed at.
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));
}

TEST(Diagnostics, ExportReplacesAnEarlierFileWholeAndNeverInPlace) {
    testing::TempDir dir;
    const auto path = dir.path() / "d.json";
    // Longer than the new bundle, so an overwrite that did not shorten the file would leave a tail
    // of x characters.
    const std::string earlier(20000, 'x');
    std::ofstream(path, std::ios::binary) << earlier;
    // A second name for the same file contents. Writing in place would change what link.json
    // shows, while putting a new file under the old name leaves it alone.
    fs::create_hard_link(path, dir.path() / "link.json");
    ASSERT_TRUE(write_diagnostics_file(path, fixed_bundle(false)));
    EXPECT_EQ(slurp(path), json::to_pretty_text(fixed_bundle(false)));
    EXPECT_EQ(slurp(dir.path() / "link.json"), earlier);  // the old inode was never opened for writing
    // Two entries, d.json and link.json, mean that no temporary file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(Diagnostics, AWriteThatFailsPartWayKeepsTheEarlierExport) {
    testing::TempDir dir;
    const auto path = dir.path() / "d.json";
    std::ofstream(path, std::ios::binary) << "earlier";
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with error 27, which the export can then report.
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit low = saved;
    // Just the soft limit is lowered, because an ordinary process could not raise the hard one
    // again afterwards.
    low.rlim_cur = 64;  // far below the bundle's size
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    const auto written = write_diagnostics_file(path, fixed_bundle(true));
    // The limit and the handler are put back before the first check: a failed ASSERT leaves the
    // test at once, and later tests would then run with a 64-byte limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "I/O error: File too large (os error 27)");
    EXPECT_EQ(slurp(path), "earlier");
    // One entry means that the partly written file was removed as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace quorvex::discovery::diagnostics_tests
