// The transport log export's redaction and the gathering of this machine's identifiers, against a
// fake sysfs tree and scripted `hostname` programs.
#include "inspection/transport_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/record.h"
#include "testing/fake_sysfs.h"
#include "testing/temp_dir.h"

namespace quorvex::inspection::transport_export_tests {
namespace {

namespace fs = std::filesystem;

// Three rules overlap here: given identifiers match in any case, long runs holding a digit are
// redacted without being listed, and home paths and `serial=` values go by their context. The
// first case pins precedence: both "Shop-Mac" and "Shop-Mac.local" are given, yet ".LOCAL"
// survives, so the shorter name is what gets replaced. Given identifiers of three characters
// ("abc", "mac") are passed over, while seven-character "C02XY7Q" goes although it is too short
// for the run rule.
TEST(TransportRedaction, RemovesWhatIdentifiesTheMachine) {
    struct Case {
        const char* what;
        std::vector<std::string> ids;
        std::string text;
        std::string expected;
    };
    // The single digit comes last, after 5000 letters, so a run has to be judged over its full
    // length; a scan that gave up early would take it for plain letters and keep it.
    const std::string long_run = std::string(5000, 'a') + "1";
    const std::vector<Case> cases{
        {"host name with and without .local, any case",
         {"Shop-Mac", "Shop-Mac.local"},
         "peer shop-mac.LOCAL answered SHOP-MAC",
         "peer [REDACTED].LOCAL answered [REDACTED]"},
        {"full host name alone", {"printhost.local"}, "from PrintHost.Local ok", "from [REDACTED] ok"},
        {"three-character host name stays", {"abc"}, "host abc ok", "host abc ok"},
        {"short DMI serial", {"mac", "C02XY7Q"}, "board c02xy7q seen on mac", "board [REDACTED] seen on mac"},
        {"hex ids stay", {}, "vid 0x04b8 addr 0x00000000deadbeef", "vid 0x04b8 addr 0x00000000deadbeef"},
        {"UUID's last group",
         {},
         "id 123e4567-e89b-12d3-a456-426614174000",
         "id 123e4567-e89b-12d3-a456-[REDACTED]"},
        {"SHA-256 digest", {}, "sha " + std::string(64, 'f').replace(3, 1, "7"), "sha [REDACTED]"},
        {"long run of letters stays", {}, "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz"},
        {"RFC 3339 time stays",
         {},
         "at 2026-09-01T10:00:00.123+00:00 ok",
         "at 2026-09-01T10:00:00.123+00:00 ok"},
        {"underscore and hyphen split a serial", {}, "SN AB12_CD34-EF56", "SN AB12_CD34-EF56"},
        {"already redacted", {}, "[REDACTED] and [REDACTED]", "[REDACTED] and [REDACTED]"},
        {"Unicode around runs", {}, "naïve Ünïcödé 12345abcde→ok", "naïve Ünïcödé [REDACTED]→ok"},
        {"very long run", {}, "x " + long_run + " y", "x [REDACTED] y"},
        {"home path",
         {},
         "ERROR: Vendor package path is not a directory: /home/alice/usb-stick/Driver",
         "ERROR: Vendor package path is not a directory: [path removed]"},
        {"mac and root paths stop at quotes",
         {},
         "open '/Users/bob/x y' and \"/root/k\"",
         "open '[path removed] y' and \"[path removed]\""},
        {"by-id name with a short serial of a device on the bus",
         {"AB12-CD9"},
         "opened /dev/serial/by-id/usb-1a86_USB_Serial_ab12-cd9-if00-port0",
         "opened /dev/serial/by-id/usb-1a86_USB_Serial_[REDACTED]-if00-port0"},
        {"serial= in a device URI",
         {},
         "usb://EPSON/L800?serial=Z1&interface=1 ok",
         "usb://EPSON/L800?serial=[REDACTED]&interface=1 ok"},
        {"SERIAL= in capitals at the end", {}, "uri x?SERIAL=K_9-1", "uri x?SERIAL=[REDACTED]"},
        {"serial= already redacted", {}, "x?serial=[REDACTED]&a=1", "x?serial=[REDACTED]&a=1"},
        {"empty serial= value", {}, "x?serial=&a=1", "x?serial=&a=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string once = redact_transport_text(c.text, c.ids);
        EXPECT_EQ(once, c.expected);
        // Redacting must be idempotent. The marker itself holds eight letters and no digit, so the
        // run rule leaves it alone, and a `serial=` value that is already the marker must not gain
        // a second one.
        EXPECT_EQ(redact_transport_text(once, c.ids), once);
    }
}

// A run is replaced from ten characters on, and only if it holds a digit: "ABCDEFGHI1" (10) goes,
// "ABCDEFGH1" (9) stays, and twelve letters without a digit stay. A leading 0x or 0X exempts a run
// of 13 characters, but a bare leading x does not.
TEST(TransportRedaction, WordRule) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"ABCDEFGHI1", "[REDACTED]"},
        {"ABCDEFGH1", "ABCDEFGH1"},
        {"0x12345678901", "0x12345678901"},
        {"0X12345678901", "0X12345678901"},
        {"x012345678901", "[REDACTED]"},
        {"abcdefghijkl", "abcdefghijkl"},
    };
    for (const auto& [run, expected] : cases) EXPECT_EQ(redact_word(run), expected) << run;
}

TEST(TransportRedaction, OnlyOperationAndResultChange) {
    // The fields that must stay unchanged also carry text the rules would catch, such as
    // "/home/a", "ABCDEFGHIJ1" and "12345678901", so redaction spilling over into them would show
    // in the comparison.
    printer::TransportLogEntry entry{"2026-09-01T10:00:00+00:00",
                                     "probe SN1234567890",
                                     "USB /home/a",
                                     "OUT ABCDEFGHIJ1",
                                     7,
                                     "serial=Q1 at /home/alice/x",
                                     "IDLE 12345678901",
                                     printer::CommandClass::ReadOnly};
    // With redaction off, the same entry given twice yields two identical lines: nothing is
    // merged, and each line, the last included, ends in a newline.
    const std::string plain = transport_log_lines({entry, entry}, false, {});
    EXPECT_EQ(plain, json::to_text(entry) + "\n" + json::to_text(entry) + "\n");
    printer::TransportLogEntry redacted = entry;
    redacted.operation = "probe [REDACTED]";
    redacted.result = "serial=[REDACTED] at [path removed]";
    EXPECT_EQ(transport_log_lines({entry}, true, {}), json::to_text(redacted) + "\n");
    // An empty log gives an empty text, without even a newline.
    EXPECT_EQ(transport_log_lines({}, true, {}), "");
}

TEST(TransportRedaction, LongLogReadsAsEachEntryRedactedAlone) {
    // Several mebibytes, so the log is redacted in shares: every entry different, so a share
    // boundary that dropped, doubled or swapped an entry shows.
    const std::vector<std::string> ids{"Shop-Mac", "Shop-Mac.local", "C02XY7Q"};
    std::vector<printer::TransportLogEntry> entries;
    // With at least 4000 bytes of result each, 1500 entries come to about 6 million bytes.
    for (int i = 0; i < 1500; ++i) {
        // Every seventh entry holds a two-byte UTF-8 character, so the entries mix ASCII and
        // non-ASCII text, and byte offsets differ from character counts in some of them.
        std::string result = "entry " + std::to_string(i) + " from shop-mac at /home/ann/" +
                             std::to_string(i) + (i % 7 == 0 ? " caf\xc3\xa9 " : " ") + "serial=S" +
                             std::to_string(i) + ";";
        while (result.size() < 4000) result += " token AB" + std::to_string(i * 7919 + result.size()) + " ok";
        entries.push_back({"2026-09-01T10:00:00+00:00", "probe C02XY7Q " + std::to_string(i), "USB", "IN",
                           result.size(), result, "IDLE", printer::CommandClass::ReadOnly});
    }
    // Both sides come from the same function, one entry at a time here and the whole log below, so
    // this proves that splitting the work is invisible and keeps the order. Whether the redaction
    // itself is right rests on the fixed texts in the tests above.
    std::string expected;
    for (const auto& entry : entries) expected += transport_log_lines({entry}, true, ids);
    EXPECT_EQ(transport_log_lines(entries, true, ids), expected);
}

// A `hostname` stand-in that runs `body` as a shell script.
fs::path script(const testing::TempDir& dir, const std::string& name, const std::string& body) {
    const fs::path path = dir.path() / name;
    // The stream is a temporary, closed at the end of this statement. That matters because Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // A newly written file has no execute permission, and the program is started by its path.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(HostIdentifiers, GatheredInOrderAndShortenedByFailingSources) {
    testing::TempDir bin;
    testing::FakeSysfs with_everything;
    // The surrounding blanks must be trimmed, as the expected list holds the bare serial.
    with_everything.set_dmi("product_serial", "  C02XY7Q ");
    // The root hub has no serial file and device 1-2 has a blank one; neither may add an entry, so
    // 1-1 alone supplies a USB serial.
    with_everything.add("usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}});
    with_everything.add("1-1", {{"idVendor", "04b8"}, {"idProduct", "002a"}, {"serial", "AB12-CD9"}}, "usb1");
    with_everything.add("1-2", {{"idVendor", "1a86"}, {"idProduct", "7523"}, {"serial", " "}}, "usb1");
    testing::FakeSysfs blank_dmi;
    blank_dmi.set_dmi("product_serial", "   ");
    testing::FakeSysfs dmi_is_folder;
    // A folder stands where the serial file belongs, so the path exists but cannot be read as
    // text. That must count as no serial, not as an error.
    fs::create_directories(dmi_is_folder.root() / "class/dmi/id/product_serial");
    testing::TempDir no_tree;

    struct Case {
        const char* what;
        std::string program;
        fs::path sysfs;
        std::vector<std::string> expected;
    };
    // The order is host name without ".local", the name as printed, DMI serial, then USB serials.
    // A nonzero exit status does not discard a printed name, and a bare ".local" is kept whole,
    // since stripping the suffix would leave an empty identifier. The hanging script prints its
    // name at once, yet the name is dropped because the program never finishes in time. Its `exec`
    // turns the shell into the sleep, so there is no second process left holding the output open.
    const std::vector<Case> cases{
        {"everything",
         script(bin, "local", "echo ' shop-mac.local '").string(),
         with_everything.root(),
         {"shop-mac", "shop-mac.local", "C02XY7Q", "AB12-CD9"}},
        {"name without .local, failing status",
         script(bin, "plain", "echo workshop; exit 3").string(),
         blank_dmi.root(),
         {"workshop"}},
        {"only .local", script(bin, "dot", "echo .local").string(), no_tree.path(), {".local"}},
        {"prints nothing", script(bin, "silent", "exit 0").string(), dmi_is_folder.root(), {}},
        {"cannot start", (bin.path() / "missing").string(), no_tree.path(), {}},
        {"hangs past the limit",
         script(bin, "hang", "echo late-host; exec sleep 600").string(),
         no_tree.path(),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both sysfs paths derive from one tree, so each case controls the DMI and USB sources
        // together. The limit of 500 ms bounds the hanging case, while the other scripts end by
        // themselves.
        const HostIdentifierSources sources{.sysfs_root = c.sysfs,
                                            .usb_devices_root = c.sysfs / "bus/usb/devices",
                                            .hostname_program = c.program,
                                            .time_limit = std::chrono::milliseconds(500)};
        EXPECT_EQ(collect_host_identifiers(sources), c.expected);
    }
}

}  // namespace
}  // namespace quorvex::inspection::transport_export_tests
