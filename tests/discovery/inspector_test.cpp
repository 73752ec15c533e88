// The hardware inspection: the evidence weighed from devices, ports and queues as a table, and
// the collection against a fake sysfs tree, the private scheduler and tools that fail.
#include "discovery/inspector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/utf8.h"
#include "discovery/usb.h"
#include "testing/cups_bench.h"
#include "testing/fake_sysfs.h"
#include "testing/temp_dir.h"

namespace quorvex::discovery::inspector_tests {

namespace fs = std::filesystem;

// A device with interfaces of the given classes; its role as the sysfs walk gives it.
UsbDeviceDetail device(const std::string& vendor, const std::string& product, std::optional<std::string> name,
                       const std::vector<unsigned>& classes) {
    UsbDeviceDetail d;
    d.info.vendor_id = vendor;
    d.info.product_id = product;
    d.info.product = std::move(name);
    // Both spellings of the hex letter count, because one row of the table passes its ids in lower
    // case and must still be taken for the same vendor.
    d.info.epson_vendor = vendor == "0x04B8" || vendor == "0x04b8";
    // Interface numbers are the positions in the list: {0x07, 0xFF} gives interface 0 as printer
    // class and interface 1 as vendor-specific.
    for (std::size_t i = 0; i < classes.size(); ++i) {
        d.interfaces.push_back(
            {static_cast<std::uint32_t>(i), usb_class_text(classes[i]), "0x00", "0x00", {}});
    }
    // Computed last because the role is derived from the interfaces filled in above; called
    // earlier, it would see an empty list.
    d.likely_role = usb_likely_role(vendor, std::nullopt, d.interfaces);
    return d;
}

PrinterQueueDetail queue(const std::string& name, const std::string& uri,
                         std::optional<std::string> driver = {}) {
    // Without capabilities, a description or a PPD file, the weighing has only the name, the URI
    // and the driver to recognise the queue by.
    return {{name, uri, std::nullopt, "idle", std::move(driver)}, {}, std::nullopt};
}

std::string plausible_ids(const HardwareInspection& r) {
    // Joins the ids in the order of the candidates, so A and F plausible give "AF" and none gives
    // an empty text. A row of the table can then state its whole expectation as one short string.
    std::string ids;
    for (const auto& c : r.architecture_evidence.candidates) {
        if (c.plausible) ids += c.id;
    }
    return ids;
}

TEST(InspectionEvidence, DevicesPortsAndQueuesToNotesCandidatesAndConclusion) {
    // Shared by several rows, so that what changes their result is the queue or interface added
    // beside it and not the device.
    const auto l1800 = device("0x04B8", "0x1129", "EPSON L1800", {0x07});
    struct Case {
        std::string name;
        std::vector<UsbDeviceDetail> devices;
        std::vector<SerialPortInfo> ports;
        std::vector<PrinterQueueDetail> queues;
        // The ids expected to be plausible, in candidate order; the letter B in it also decides
        // the expected queue flag.
        std::string plausible;
        std::string conclusion;          // its beginning
        std::vector<std::string> notes;  // each note's beginning, in order
        // Compared in full, unlike the conclusion and the notes, and looked for on both the
        // supporting and the contradicting side of every candidate.
        std::string evidence = "";       // a sentence some candidate carries, when the case is about one
    };
    // The openings shared by several rows. The row adds the ids and as much of the following text
    // as it wants to pin.
    const std::string multiple =
        "Multiple architecture candidates remain consistent with the observed evidence: ";
    const std::string exactly =
        "Exactly one architecture candidate is consistent with the observed evidence: ";
    const std::string not_seen = "The printer was not observed in this scan:";
    // These name the recurring notes by their openings. Rows list them in the order the inspection
    // gives them: a recorded identity first, then endpoints, missing interfaces, the absent
    // printer and last the remark on labels.
    const std::string endpoints = "USB endpoint descriptors",
                      no_itf = "The kernel's USB device list exposed no",
                      absent = "The ZUZUR/L1800 printer was not observed",
                      labels = "'likely role' and 'likely chip'";
    // Rows next to each other show what one observation changes. A printer-class device alone
    // gives A and F; a vendor-specific interface beside it gives A, C and D; an Epson-compatible
    // queue instead gives A and B, because F stands for a device with no other path. A plausible
    // candidate does not by itself mean that the printer was seen: the composite garment printer
    // makes D plausible, yet the conclusion is still that the printer was not observed. A serial
    // port alone does lead to a conclusion, E.
    const std::vector<Case> cases{
        {"nothing at all", {}, {}, {}, "", not_seen, {absent, labels}},
        {"a printer-class Epson alone",
         {l1800},
         {},
         {},
         "AF",
         multiple + "A, F. Evidence needed",
         {endpoints, labels},
         "A USB printer-class interface (0x07) was observed on 'EPSON L1800'."},
        {"with a vendor-specific interface too",
         {device("0x04B8", "0x1129", "EPSON L1800", {0x07, 0xFF})},
         {},
         {},
         "ACD",
         multiple + "A, C, D.",
         {endpoints, labels},
         "'EPSON L1800' is a composite device: a printer-class interface plus 1 additional interface(s)."},
        {"with an Epson queue",
         {l1800},
         {},
         {queue("L1800", "usb://EPSON/L1800?serial=1")},
         "AB",
         multiple + "A, B.",
         {endpoints, labels},
         "An Epson-compatible CUPS print queue is configured — a native print path exists."},
        {"an Epson without a printer interface",
         {device("0x04B8", "0x1129", std::nullopt, {0xFF})},
         {},
         {},
         "C",
         exactly + "C — A vendor-specific USB interface",
         {endpoints, labels},
         "'VID 0x04B8 PID 0x1129' enumerates interfaces but none is printer-class (0x07)."},
        {"an Epson without interfaces",
         {device("0x04B8", "0x1129", "L", {})},
         {},
         {},
         "AF",
         multiple + "A, F.",
         {endpoints, no_itf, labels},
         "An Epson-vendor device is present, but no CUPS print queue, vendor-specific interface, or serial "
         "control path was observed for it."},
        {"a CDC port alone",
         {},
         {{"/dev/ttyACM0", "CDC (USB modem)"}},
         {},
         "E",
         exactly + "E — A separate USB-serial control board (CH340 / FTDI / CP210x) drives bed motion / UV "
                   "lamp as a second device. This remains a hypothesis",
         {labels},
         "Serial port /dev/ttyACM0 is present (likely chip: CDC (USB modem))."},
        {"a CH340 adapter on the bus",
         {device("0x1A86", "0x7523", "USB Serial", {0xFF})},
         {},
         {},
         "E",
         exactly + "E",
         {endpoints, labels},
         "A USB-serial adapter device is present: 'USB Serial' (SERIAL_CH340)."},
        {"the garment printer, composite",
         {device("0x04F9", "0x5002", "GT-3", {0x07, 0x03})},
         {},
         {},
         "D",
         not_seen,
         {"Device 0x04F9 PID 0x5002 matches the RECORDED identity of this project's Brother garment printer",
          endpoints, absent, labels}},
        {"the board's ids, any letter case",
         {device("0x04b8", "0x002a", "EPSON L800", {0x07})},
         {},
         {},
         "AF",
         multiple + "A, F.",
         {"Device 0x04b8 PID 0x002a matches the RECORDED identity of this project's ZUZUR unit", endpoints,
          labels}},
        {"0x002A of another vendor",
         {device("0x1234", "0x002A", "Other", {0x07})},
         {},
         {},
         "",
         not_seen,
         {endpoints, absent, labels},
         "The observed printer-class device(s) expose only the printer interface — no additional control "
         "interface."},
        {"a non-Epson queue",
         {},
         {},
         {queue("Plain", "file:///dev/null")},
         "",
         not_seen,
         {absent, labels},
         "No Epson-compatible print queue is configured in CUPS."},
        {"an L800 named only by the driver",
         {},
         {},
         {queue("Q", "ipp://x", "Epson L800 Series")},
         "B",
         exactly + "B — Printing through an Epson-compatible CUPS print queue (driver path) rather than raw "
                   "USB. This",
         {labels},
         "An Epson-compatible print queue exists: 'Q' (ipp://x)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HardwareInspection r;
        r.usb_devices = c.devices;
        r.serial_ports = c.ports;
        r.printer_queues = c.queues;
        // The device notes go in before the weighing, because weigh_hardware_evidence works on the
        // record's existing notes and adds its own to them; the expected order depends on it.
        r.notes = usb_inspection_notes(r.usb_devices);
        weigh_hardware_evidence(r);
        EXPECT_EQ(plausible_ids(r), c.plausible);
        // All six candidates stay in the list whatever was observed. An implausible one is kept
        // with its evidence and only its flag is false.
        ASSERT_EQ(r.architecture_evidence.candidates.size(), 6u);
        EXPECT_TRUE(r.architecture_evidence.conclusion.starts_with(c.conclusion))
            << r.architecture_evidence.conclusion;
        // Stops on a differing count, because the loop below indexes both lists with the same
        // number.
        ASSERT_EQ(r.notes.size(), c.notes.size()) << ::testing::PrintToString(r.notes);
        for (std::size_t i = 0; i < c.notes.size(); ++i)
            EXPECT_TRUE(r.notes[i].starts_with(c.notes[i])) << r.notes[i];
        // The texts say what the program does, not when a plan means to do it.
        for (const std::string& text : r.notes) EXPECT_EQ(text.find("Phase"), std::string::npos) << text;
        EXPECT_EQ(r.architecture_evidence.conclusion.find("Phase"), std::string::npos)
            << r.architecture_evidence.conclusion;
        // The flag and candidate B rest on the same finding, so in each row they must agree.
        EXPECT_EQ(r.epson_queue_detected, c.plausible.find('B') != std::string::npos);
        if (!c.evidence.empty()) {
            bool found = false;
            for (const auto& cand : r.architecture_evidence.candidates) {
                // The pointers let one loop walk both lists without copying them.
                for (const auto* list : {&cand.evidence_for, &cand.evidence_against}) {
                    for (const auto& e : *list) found = found || e == c.evidence;
                }
            }
            EXPECT_TRUE(found) << c.evidence;
        }
    }
}

TEST(InspectionEvidence, DirectDeviceNotes) {
    const std::string zuzur = " — model matches this project's recorded ZUZUR unit (EPSON L800 board).";
    struct Case {
        std::string device_id;
        std::string suffix;
    };
    // The model is matched without regard to letter case, under either key, MDL or MODEL, and with
    // further words after it. The fourth row has a similar model number and the last a different
    // maker; both get the plain note without the suffix.
    for (const auto& c : std::vector<Case>{{"MFG:EPSON;MDL:L800;", zuzur},
                                           {"mfg:epson;mdl:l800;", zuzur},
                                           {"MFG:EPSON;MODEL:L800 Series;", zuzur},
                                           {"MFG:EPSON;MDL:L1800;", ""},
                                           {"MFG:Brother;MDL:GT-3 Series;", ""}}) {
        SCOPED_TRACE(c.device_id);
        // One device gives exactly one note, which holds the URI and the device id as received;
        // lower-case input stays lower case.
        EXPECT_EQ(direct_device_notes({{"usb://X/Y?serial=1", c.device_id}}),
                  std::vector<std::string>{
                      "Direct-print device observed by CUPS: uri=usb://X/Y?serial=1; IEEE 1284 device-id: " +
                      c.device_id + c.suffix});
    }
    // An empty list gives one note rather than none, and that note says the printer was not
    // connected. It is therefore right only after a discovery that succeeded; the collection tests
    // below check that a failed one does not lead to it.
    EXPECT_EQ(
        direct_device_notes({}),
        std::vector<std::string>{"CUPS device discovery (lpinfo -l -v) reported no direct-print devices — "
                                 "the printer was not connected (or not powered) during this scan."});
}

// ---- the collection ------------------------------------------------------------------------------

using Attrs = std::map<std::string, std::string>;

// A machine with the flatbed's board on the bus, a CH340 adapter on a tty, its model in DMI and
// an os-release file; the scheduler lists the board as a direct device.
class Collection : public ::testing::Test {
protected:
    void SetUp() override {
        // The root hub counts as a device of its own, so the tree yields two devices and not one.
        sys.add("usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"bDeviceClass", "09"}});
        // Sysfs gives ids as bare lower-case digits. The inspection reports them as 0x04B8 and
        // 0x002A, the form in which the notes quote them.
        sys.add("1-1", {{"idVendor", "04b8"}, {"idProduct", "002a"}, {"product", "EPSON L800"}}, "usb1");
        sys.add("1-1:1.0",
                {{"bInterfaceNumber", "00"},
                 {"bInterfaceClass", "07"},
                 {"bInterfaceSubClass", "01"},
                 {"bInterfaceProtocol", "02"}},
                "1-1");
        // The adapter appears only as a tty and has no entry among the USB devices, so what the
        // inspection knows of it comes from the serial port scan alone.
        sys.add_tty("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0", "usb-serial",
                    "ch341-uart");
        sys.set_dmi("product_name", "OptiPlex 7070");
        // The unnamed stream closes at the end of the statement, so the file is complete before a
        // test collects.
        std::ofstream(dir.path() / "os-release")
            << "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
        cups.set_usb_printers(
            {{"usb://EPSON/L800?serial=Z1", "", "04b8", "002a", "MFG:EPSON;CMD:ESCPL2;MDL:L800;"}});
        // Every source is pointed at the fakes except uname, which still answers for the real
        // machine.
        sources.sysfs_root = sys.root();
        sources.os_release = dir.path() / "os-release";
        sources.cups = cups.settings();
        // Has to follow the line above: assigning the bench's settings replaces the whole member
        // and would undo this path.
        sources.cups.usb_devices_root = sys.usb_devices();
    }
    // Returns a reference into the given record, so the record has to outlive it; do not call this
    // on a temporary inspection.
    static const PrinterQueueDetail& find(const HardwareInspection& r, const std::string& name) {
        for (const auto& q : r.printer_queues) {
            if (q.queue.name == name) return q;
        }
        // A missing queue is a test failure but not a crash: the caller gets a reference to an
        // empty static entry and its own checks then fail too.
        ADD_FAILURE() << "no queue " << name;
        static const PrinterQueueDetail none;
        return none;
    }
    static bool has_note(const HardwareInspection& r, const std::string& text) {
        // Matches a whole note exactly; tests that know only the beginning of a note loop over the
        // list themselves.
        return std::find(r.notes.begin(), r.notes.end(), text) != r.notes.end();
    }

    // GoogleTest builds a new fixture for each test, so a queue added or a scheduler stopped in
    // one does not reach the next.
    testing::CupsBench cups;
    testing::FakeSysfs sys;
    testing::TempDir dir;
    InspectionSources sources;
};

TEST_F(Collection, ReadsTheTreeAndTheScheduler) {
    // The model given with -m provides the PPD file that is looked for below. The second queue is
    // added without a model and so has no PPD path.
    cups.add_queue("Garment", "usb://Brother/GT-3?serial=GT3A", {"-E", "-m", "quorvex/brother-gt3.ppd"});
    cups.add_queue("EpsonL800", "usb://EPSON/L800?serial=Z1", {"-E"});
    const auto r = collect_hardware_inspection(sources);

    EXPECT_EQ(r.os_version, "Debian GNU/Linux 12 (bookworm)");
    // This comes from the real uname, so the test can ask only that it was read.
    EXPECT_NE(r.os_build, "(unavailable)");
    EXPECT_FALSE(r.os_build.empty());
    EXPECT_EQ(r.model_identifier, "OptiPlex 7070");
    EXPECT_EQ(r.architecture, "x86_64");
    // The root hub comes first and the board second, which is why the interfaces are checked at
    // index 1.
    ASSERT_EQ(r.usb_devices.size(), 2u);
    EXPECT_EQ(r.usb_devices[1].interfaces,
              (std::vector<UsbInterfaceInfo>{{0, "0x07 (Printer)", "0x01", "0x02", {}}}));
    EXPECT_EQ(r.serial_ports, (std::vector<SerialPortInfo>{{"/dev/ttyUSB0", "CH340"}}));

    // Two queues were added above to the three that the bench brings along; a test that adds none
    // sees three.
    EXPECT_EQ(r.printer_queues.size(), 5u);
    const auto& garment = find(r, "Garment");
    EXPECT_EQ(garment.ppd_path, (cups.ppd_dir() / "Garment.ppd").string());
    EXPECT_FALSE(garment.capabilities.empty());
    // Trimming a line again must change nothing, which shows that the collection already stripped
    // the indentation lpoptions may print.
    for (const auto& line : garment.capabilities) EXPECT_EQ(line, std::string(trim_unicode_whitespace(line)));
    const auto& raw = find(r, "EpsonL800");
    EXPECT_EQ(raw.ppd_path, std::nullopt);
    EXPECT_TRUE(r.epson_queue_detected);

    // With every scan working, the read-only statement leads the notes. A failed scan would be
    // placed before it.
    EXPECT_EQ(r.notes.front(),
              "This inspection is READ-ONLY. It collects only what this computer exposes (sysfs, os-release, "
              "uname, /dev, CUPS). No bytes were sent to any device and no protocol was guessed.");
    EXPECT_TRUE(has_note(r,
                         "Direct-print device observed by CUPS: uri=usb://EPSON/L800?serial=Z1; IEEE 1284 "
                         "device-id: MFG:EPSON;CMD:ESCPL2;MDL:L800; — model matches this project's recorded "
                         "ZUZUR unit (EPSON L800 board)."))
        << ::testing::PrintToString(r.notes);
    // The recorded identity follows directly, so the finding most useful to a reader is not buried
    // below the general remarks.
    EXPECT_TRUE(r.notes[1].starts_with("Device 0x04B8 PID 0x002A matches the RECORDED identity"))
        << r.notes[1];
    // A rests on the printer-class interface, B on the queue and E on the serial port. C and D
    // need an interface beyond the printer one, and F drops out because a queue and a serial port
    // were found.
    EXPECT_EQ(plausible_ids(r), "ABE");
    EXPECT_FALSE(r.generated_at.empty());
}

// A PATH of our own: lpstat is the real one, lpoptions lists 250 option lines (and fails for the
// queue "Stopped"), lpinfo prints a device and then is refused, uname is missing.
TEST_F(Collection, ToolsThatFailOrAreMissingLeaveNotes) {
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    // Writes a small shell script. The interpreter is named by its full path because PATH is about
    // to be replaced, and the stream is closed before the script runs, since Linux refuses to
    // execute a file that is still open for writing.
    auto tool = [&](const std::string& name, const std::string& body) {
        std::ofstream(bin / name) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(bin / name, fs::perms(0755));
    };
    // Looked up while the real PATH is still in place; afterwards only the private folder would be
    // searched.
    const auto lpstat = platform::find_program("lpstat", {});
    const auto lpoptions = platform::find_program("lpoptions", {});
    ASSERT_TRUE(lpstat && lpoptions);
    fs::create_symlink(*lpstat, bin / "lpstat");
    // The script passes any call whose third argument is not -l to the real program by its full
    // path. For a listing, the second argument is the queue. Each option is printed with leading
    // and trailing blanks and a blank line after it, so trimming and skipping are tested as well.
    tool("lpoptions", "[ \"$3\" = -l ] || exec " + lpoptions->string() +
                          " \"$@\"\n[ \"$2\" = Stopped ] && exit 1\ni=0; while [ $i -lt 250 ]; do printf '  "
                          "Opt%d/Option: *A B  \\n\\n' $i; i=$((i+1)); done");
    // Prints a complete device before it fails, so that the collection has both a result and an
    // error to deal with.
    tool("lpinfo",
         "printf 'Device: uri = usb://EPSON/L800?serial=A\\n        class = direct\\n        device-id = "
         "MDL:L800;\\n'\necho 'lpinfo: Forbidden' >&2; exit 1");
    // Copied into a string at once, because setenv may invalidate the pointer that getenv
    // returned.
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", bin.c_str(), 1);
    // Without this the CUPS tools could still be found outside the private PATH, and the scripts
    // would be bypassed.
    sources.cups.tool_fallback_dirs = {};
    // A plain file in place of the folder makes the listing fail with "Not a directory", a failure
    // other than the missing folder of the host facts test.
    fs::remove_all(sys.root() / "class/tty");
    std::ofstream(sys.root() / "class/tty") << "not a folder\n";
    // PATH is put back directly after this call and before any check, since a failing ASSERT
    // returns from the test and would leave the private PATH to the tests that follow.
    const auto r = collect_hardware_inspection(sources);
    ::setenv("PATH", saved.c_str(), 1);

    EXPECT_EQ(r.os_build, "(unavailable)");
    EXPECT_TRUE(has_note(r, "kernel release unavailable: failed to run uname: No such file or directory"))
        << ::testing::PrintToString(r.notes);
    // The list alone looks like a machine without serial ports; only the note checked next tells
    // the two apart.
    EXPECT_TRUE(r.serial_ports.empty());
    EXPECT_TRUE(has_note(r, "Serial port scan unavailable: " + (sys.root() / "class/tty").string() +
                                " unreadable: Not a directory"));
    // A refused lpinfo is not "the printer was not connected"; what it printed still counts.
    EXPECT_TRUE(has_note(
        r, "CUPS device discovery unavailable: lpinfo exited with exit status: 1: lpinfo: Forbidden"));
    EXPECT_TRUE(
        has_note(r,
                 "Direct-print device observed by CUPS: uri=usb://EPSON/L800?serial=A; IEEE 1284 device-id: "
                 "MDL:L800; — model matches this project's recorded ZUZUR unit (EPSON L800 board)."));
    // A failed discovery must not also claim that no device was there, even though both could be
    // written from the same call.
    for (const auto& n : r.notes)
        EXPECT_FALSE(n.starts_with("CUPS device discovery (lpinfo -l -v) reported no")) << n;

    // The queue whose option listing fails is still reported; only its capabilities are lost.
    ASSERT_EQ(r.printer_queues.size(), 3u);
    const auto& plain = find(r, "Plain");
    // The list is cut at 200 of the 250 options, keeping the first ones, Opt0 to Opt199. Blank
    // lines are dropped before counting: if they counted, 200 lines would hold only 100 options
    // and end at Opt99.
    ASSERT_EQ(plain.capabilities.size(), 200u);
    EXPECT_EQ(plain.capabilities.front(), "Opt0/Option: *A B");
    EXPECT_EQ(plain.capabilities.back(), "Opt199/Option: *A B");
    EXPECT_TRUE(find(r, "Stopped").capabilities.empty());  // its listing failed
}

TEST_F(Collection, AStoppedSchedulerIsANoteNotAnEmptyShop) {
    cups.stop_scheduler();
    // Removed after SetUp wrote it, so the model fact fails in the same run as the scheduler and
    // both must leave a note.
    fs::remove(sys.root() / "class/dmi/id/product_name");
    const auto r = collect_hardware_inspection(sources);
    EXPECT_TRUE(r.printer_queues.empty());
    EXPECT_EQ(r.model_identifier, "(unavailable)");
    bool lpstat = false, lpinfo = false, dmi = false;
    // The notes are searched in any order, and only by their openings, because the rest of the
    // message is the tool's or the system's own wording.
    for (const auto& n : r.notes) {
        lpstat = lpstat || n.starts_with("CUPS scan unavailable: lpstat exited with exit status: 1: ");
        lpinfo =
            lpinfo || n.starts_with("CUPS device discovery unavailable: lpinfo exited with exit status: 1: ");
        dmi = dmi || n.starts_with("hardware model identifier unavailable: ");
        EXPECT_FALSE(n.starts_with("CUPS device discovery (lpinfo -l -v) reported no")) << n;
    }
    EXPECT_TRUE(lpstat && lpinfo && dmi) << ::testing::PrintToString(r.notes);
}

TEST_F(Collection, NoUsbBusIsANote) {
    // Only the USB device folder is redirected. The serial port scan goes by sysfs_root and still
    // has its tree.
    sources.cups.usb_devices_root = sys.root() / "nowhere";
    const auto r = collect_hardware_inspection(sources);
    EXPECT_TRUE(r.usb_devices.empty());
    bool found = false;
    for (const auto& n : r.notes) found = found || n.starts_with("USB device scan unavailable: ");
    EXPECT_TRUE(found) << ::testing::PrintToString(r.notes);
}

// A failed scan of its own leads the notes; the printer is not blamed for what was never read.
TEST_F(Collection, AFailedScanLeadsTheNotesAndBlamesNoPrinter) {
    sources.cups.usb_devices_root = sys.root() / "nowhere";
    cups.stop_scheduler();
    const auto r = collect_hardware_inspection(sources);
    // Both entries are read by index below, so a shorter list has to end the test here.
    ASSERT_GE(r.notes.size(), 2u);
    // When several scans fail, their notes keep a fixed order, USB before CUPS, and both come
    // ahead of the read-only statement.
    EXPECT_TRUE(r.notes[0].starts_with("USB device scan unavailable: ")) << r.notes[0];
    EXPECT_TRUE(r.notes[1].starts_with("CUPS scan unavailable: ")) << r.notes[1];
    for (const auto& n : r.notes) EXPECT_EQ(n.find("Connect the printer"), std::string::npos) << n;

    // Nothing observed at all: the printer is still not what the notes blame.
    HardwareInspection empty;
    // The failure note stands second on purpose. Weighing this otherwise empty record has to move
    // it to the front, so index 1 becomes index 0 and the read-only statement falls behind it.
    empty.notes = {"This inspection is READ-ONLY.",
                   "CUPS scan unavailable: lpstat: Scheduler is not running."};
    weigh_hardware_evidence(empty);
    EXPECT_EQ(empty.notes[0], "CUPS scan unavailable: lpstat: Scheduler is not running.");
    // The ordinary "not observed" advice is replaced by this wording when a failed scan is among
    // the notes. The failure is recognised from the notes alone here, since the record carries no
    // other sign of it, so rewording the "CUPS scan unavailable: " opening affects this choice.
    EXPECT_NE(std::find(empty.notes.begin(), empty.notes.end(),
                        "The ZUZUR/L1800 printer was not observed, but this inspection's own USB or CUPS "
                        "scan failed (see the first notes), so that says nothing about the printer. Fix the "
                        "scan's cause, then re-run this inspection."),
              empty.notes.end())
        << ::testing::PrintToString(r.notes);
}

}  // namespace quorvex::discovery::inspector_tests
