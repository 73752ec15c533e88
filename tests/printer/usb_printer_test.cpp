// Opening a USB printer and moving its bytes, over a scripted bus: the hardware switch, the
// selection of the printer-class interface, every failure with its text, what is freed and
// released on each path, and the outcome of each transfer.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_usb_backend.h"
#include "printer/manager.h"
#include "printer/simulator.h"
#include "printer/usb_printer.h"

namespace quorvex::printer {
namespace {
using namespace std::chrono_literals;
using testing::bulk_in;
using testing::bulk_out;
using testing::device_with;
using testing::FakeUsbBackend;
using testing::interrupt_in;
using testing::printer_alt;

// Sets (or unsets, for nullopt) the switch variables for one test and puts them back after it.
class SwitchEnv {
public:
    // Both variables are saved before either is changed. The alias defaults to nullopt, which
    // unsets it, so a test that names just the first variable doesn't depend on an alias set in
    // the shell that runs the tests.
    SwitchEnv(std::optional<std::string> quorvex, std::optional<std::string> alias = std::nullopt) {
        save("QUORVEX_NO_HARDWARE");
        save("DROVANELLE_NO_HARDWARE");
        set("QUORVEX_NO_HARDWARE", quorvex);
        set("DROVANELLE_NO_HARDWARE", alias);
    }
    // A variable that was unset before the test was saved as nullopt and is unset again, not left
    // behind as an empty string. The restore also runs when a failed ASSERT returns early from the
    // test body.
    ~SwitchEnv() {
        for (const auto& [name, value] : saved_) set(name.c_str(), value);
    }

private:
    void save(const char* name) {
        // The text is copied into a string at once, because the pointer from getenv refers to the
        // environment itself, which the setenv and unsetenv calls that follow may change.
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    // An empty string and nullopt are different inputs: the first defines the variable with no
    // text, the second removes it. The switch table below has a row for each.
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The rows fix how a value is read. Blanks around it are trimmed, including the no-break space,
// letter case is ignored, and 0, no, off, false or blank text leave the hardware on. Other
// readable text turns it off, even the misspelt "offf". Bytes that are not valid UTF-8 count as no
// value. The two variables are judged separately and one is enough: "0" with alias "1" is off.
TEST(HardwareSwitch, ValuesThatTurnHardwareOff) {
    struct Case {
        std::optional<std::string> quorvex;
        std::optional<std::string> alias;
        bool off;
    } cases[] = {
        {std::nullopt, std::nullopt, false},
        {"1", std::nullopt, true},
        {"yes", std::nullopt, true},
        {"TRUE", std::nullopt, true},
        {" Off ", std::nullopt, false},
        {"\u00A0no\t", std::nullopt, false},
        {"FALSE", std::nullopt, false},
        {"0", std::nullopt, false},
        {"", std::nullopt, false},
        {"   ", std::nullopt, false},
        {"0", "1", true},
        {std::nullopt, "on", true},
        {"\xFF\xFE", std::nullopt, false},
        {"\xFF\xFE", "1", true},
        {"offf", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SwitchEnv env(c.quorvex, c.alias);
        // The message prints both inputs, since the rows have no names and the expected value
        // alone would not tell which one failed.
        EXPECT_EQ(hardware_disabled_by_env(), c.off)
            << (c.quorvex ? "'" + *c.quorvex + "'" : "unset") << " / " << (c.alias ? *c.alias : "unset");
    }
}

// The bus holds a printer that would open without trouble, so the refusal can come from the switch
// alone. The empty call list shows that the check precedes even ensure_context, the first call of
// a normal open.
TEST(OpenUsbPrinter, SwitchRefusesBeforeAnyUsbCall) {
    SwitchEnv env("1");
    FakeUsbBackend bus;
    bus.devices.push_back(
        device_with(0x04B8, 0x002A, {{{printer_alt(0, 0, {bulk_out(0x01), bulk_in(0x82)})}}}));
    const auto opened = open_usb_printer(bus, 0x04B8, 0x002A);
    ASSERT_FALSE(opened);
    EXPECT_EQ(display_usb_printer_error(opened.error()),
              "failed to open the USB device: USB access to the printer is disabled by the "
              "QUORVEX_NO_HARDWARE environment variable (or its pre-Quorvex compatibility alias). Nothing "
              "was opened, claimed or sent. Unset it to allow this app to talk to the machine.");
    EXPECT_TRUE(bus.calls.empty());
}

// Result of one open attempt, kept as plain values so that it can be compared after the printer
// object is gone.
struct Opened {
    std::string outcome;  // the description, or the error's display text
    std::vector<std::string> calls;
};

// Opens the printer, notes the outcome and drops the printer again before looking at the bus.
// Every case that goes through here therefore also checks the clean-up of its own path, whether
// the open succeeded or failed.
Opened open_on(FakeUsbBackend& bus, std::uint16_t vid = 0x04B8, std::uint16_t pid = 0x002A) {
    Opened out;
    {
        // The printer lives in an inner scope only. Its destructor has to run before the calls are
        // copied, or release_interface and close would be absent from the list.
        auto opened = open_usb_printer(bus, vid, pid);
        // Success and failure share one text field, so one table can hold both kinds of row. A row
        // that expects an error fails with the interface description if the open succeeds.
        out.outcome = opened ? (*opened)->description() : display_usb_printer_error(opened.error());
        if (opened) {
            EXPECT_TRUE((*opened)->claimed());
        }
    }
    // Copied after the scope above has ended, so the list covers the whole life of the printer,
    // from ensure_context to close.
    out.calls = bus.calls;
    // Whatever happened, nothing stays listed, referenced or open once the printer is dropped.
    EXPECT_EQ(bus.references, 0) << out.outcome;
    // Counters catch what a call list may hide: a handle opened and not closed, or a device
    // referenced and not unreferenced, leaves a number above zero.
    EXPECT_EQ(bus.open_handles, 0) << out.outcome;
    return out;
}

// An interface setting qualifies when it has class 0x07, subclass 0x01, protocol 0x02 and bulk
// endpoints in both directions. The first qualifying setting wins. Within it, the last bulk IN
// endpoint is taken: setting 1 of the fifth row offers 0x81 and then 0x83, and 0x83 is reported.
// When nothing qualifies, the error lists each setting that was looked at.
TEST(OpenUsbPrinter, InterfaceSelection) {
    SwitchEnv env(std::nullopt);
    struct Case {
        const char* name;
        std::vector<testing::FakeDevice> devices;
        std::string outcome;
    } cases[] = {
        {"one bidirectional interface",
         {device_with(0x04B8, 0x002A, {{{printer_alt(0, 0, {bulk_out(0x01), bulk_in(0x82)})}}})},
         "interface 0 alt 0, bulk IN 0x82, bulk OUT 0x01"},
        {"OUT only",
         {device_with(0x04B8, 0x002A, {{{printer_alt(0, 0, {bulk_out(0x01), interrupt_in(0x83)})}}})},
         "device found but it exposes no bidirectional printer-class interface (class 0x07, subclass 0x01, "
         "protocol 0x02) with bulk IN + OUT endpoints. Interfaces observed: [interface 0 alt 0: class 0x07 "
         "subclass 0x01 protocol 0x02]"},
        {"no interfaces",
         {device_with(0x04B8, 0x002A, {})},
         "device found but it exposes no bidirectional printer-class interface (class 0x07, subclass 0x01, "
         "protocol 0x02) with bulk IN + OUT endpoints. Interfaces observed: []"},
        {"unidirectional, then vendor class",
         {device_with(0x04B8, 0x002A,
                      {{{printer_alt(0, 0, {bulk_out(0x01), bulk_in(0x81)}, 0x01)}},
                       {{{1, 0, 0xFF, 0xAB, 0x0C, {bulk_out(0x02), bulk_in(0x82)}}}}})},
         "device found but it exposes no bidirectional printer-class interface (class 0x07, subclass 0x01, "
         "protocol 0x02) with bulk IN + OUT endpoints. Interfaces observed: [interface 0 alt 0: class 0x07 "
         "subclass 0x01 protocol 0x01; interface 1 alt 0: class 0xFF subclass 0xAB protocol 0x0C]"},
        {"first of two qualifying settings, later of two IN endpoints",
         {device_with(
             0x04B8, 0x002A,
             {{{printer_alt(0, 0, {bulk_out(0x01), bulk_in(0x81)}, 0x01),
                printer_alt(0, 1, {bulk_in(0x81), bulk_out(0x01), interrupt_in(0x85), bulk_in(0x83)}),
                printer_alt(0, 2, {bulk_out(0x02), bulk_in(0x84)})}}})},
         "interface 0 alt 1, bulk IN 0x83, bulk OUT 0x01"},
        {"first matching device in list order, unreadable descriptors skipped",
         {[] {
              // This device has the wanted ids but its descriptor can't be read, so it must be
              // passed over without ending the search. The third device is then the first readable
              // match. The fourth has the same ids and no interfaces, and would give an error if
              // the search went on to it.
              auto d = device_with(0x04B8, 0x002A, {});
              d.descriptor_result = -1;
              return d;
          }(),
          device_with(0x1234, 0x5678, {}),
          device_with(0x04B8, 0x002A, {{{printer_alt(2, 0, {bulk_out(0x03), bulk_in(0x84)})}}}),
          device_with(0x04B8, 0x002A, {})},
         "interface 2 alt 0, bulk IN 0x84, bulk OUT 0x03"},
        {"no such device",
         {device_with(0x1234, 0x5678, {})},
         "printer not found on USB: no device with VID 0x04B8 / PID 0x002A (the recorded ZUZUR identity) is "
         "attached. Check the cable and that the printer is powered on."},
        {"empty bus",
         {},
         "printer not found on USB: no device with VID 0x04B8 / PID 0x002A (the recorded ZUZUR identity) is "
         "attached. Check the cable and that the printer is powered on."},
        {"configuration unreadable",
         {[] {
             // Here the device matches and only its configuration fails to read. That ends the
             // open with an error of its own, unlike an unreadable device descriptor, which merely
             // skips the device.
             auto d = device_with(0x04B8, 0x002A, {});
             d.config_result = -5;
             return d;
         }()},
         "device found but its USB descriptors could not be read: Entity not found"},
    };
    for (auto& c : cases) {
        // Each row gets a new bus, because the call list and the counters of the fake add up over
        // its lifetime.
        FakeUsbBackend bus;
        bus.devices = c.devices;
        EXPECT_EQ(open_on(bus).outcome, c.outcome) << c.name;
    }
}

// Fixes the exact order of bus calls for success and for a failure at each stage. After a
// successful open the list is freed and the device unreferenced while the handle stays open;
// release and close follow when the printer is dropped. If the claim or the setting is refused,
// the handle is closed first and the list freed afterwards. The list is freed even when listing it
// failed.
TEST(OpenUsbPrinter, CallsOnTheBusForEachPath) {
    SwitchEnv env(std::nullopt);
    // Setting 0 has no IN endpoint, so setting 1 is chosen. That makes set_interface_alt_setting
    // part of the sequence and gives the "alternate setting refused" row something to fail on.
    const auto alt1 = device_with(
        0x04B8, 0x002A,
        {{{printer_alt(0, 0, {bulk_out(0x01)}), printer_alt(0, 1, {bulk_out(0x01), bulk_in(0x82)})}}});
    struct Case {
        const char* name;
        // Result codes that the fake returns at each stage, with 0 for success. Stages behind a
        // failing one keep 0, since they are not reached.
        int context = 0, list = 0, open = 0, claim = 0, alt = 0;
        std::string outcome;
        std::vector<std::string> calls;
    } cases[] = {
        {"alternate setting 1 selected after the claim",
         0,
         0,
         0,
         0,
         0,
         "interface 0 alt 1, bulk IN 0x82, bulk OUT 0x01",
         {"ensure_context", "get_device_list", "get_device_descriptor 0", "ref_device 0",
          "get_active_config_descriptor 0", "open 0", "claim_interface 0", "set_interface_alt_setting 0 1",
          "free_device_list", "unref_device 0", "release_interface 0", "close"}},
        {"no USB bus", -99, 0, 0, 0, 0, "USB enumeration failed: Other error", {"ensure_context"}},
        {"listing fails",
         0,
         -11,
         0,
         0,
         0,
         "USB enumeration failed: Insufficient memory",
         {"ensure_context", "get_device_list", "free_device_list"}},
        {"open refused",
         0,
         0,
         -3,
         0,
         0,
         "failed to open the USB device: libusb: Access denied (insufficient permissions)",
         {"ensure_context", "get_device_list", "get_device_descriptor 0", "ref_device 0",
          "get_active_config_descriptor 0", "open 0", "free_device_list", "unref_device 0"}},
        {"alternate setting refused",
         0,
         0,
         0,
         0,
         -9,
         "could not claim printer interface 0: claimed, but set_alternate_setting(1) failed: libusb: Pipe "
         "error",
         {"ensure_context", "get_device_list", "get_device_descriptor 0", "ref_device 0",
          "get_active_config_descriptor 0", "open 0", "claim_interface 0", "set_interface_alt_setting 0 1",
          "release_interface 0", "close", "free_device_list", "unref_device 0"}},
        {"claim busy",
         0,
         0,
         0,
         -6,
         0,
         "could not claim printer interface 0: libusb: Resource busy",
         {"ensure_context", "get_device_list", "get_device_descriptor 0", "ref_device 0",
          "get_active_config_descriptor 0", "open 0", "claim_interface 0", "close", "free_device_list",
          "unref_device 0"}},
    };
    for (const auto& c : cases) {
        FakeUsbBackend bus;
        bus.devices = {alt1};
        bus.context_result = c.context;
        bus.list_result = c.list;
        bus.open_result = c.open;
        bus.claim_result = c.claim;
        bus.alt_result = c.alt;
        const auto opened = open_on(bus);
        // A refused claim's display text goes on with the holder and release hints.
        EXPECT_EQ(opened.outcome.substr(0, c.outcome.size()), c.outcome) << c.name;
        // The whole list is compared, so an additional, absent or reordered call fails. The claim
        // row shows the point of it: after "claim busy" there is a close but no release_interface,
        // because nothing was claimed.
        EXPECT_EQ(opened.calls, c.calls) << c.name;
    }
}

// The bus is empty, so each pair of ids ends in the not-found text. The name in brackets depends
// on vendor and product id together, and an unrecorded pair is still printed with four hex digits
// each.
TEST(OpenUsbPrinter, NotFoundNamesTheIdentityOfItsIds) {
    SwitchEnv env(std::nullopt);
    struct Case {
        std::uint16_t vid, pid;
        const char* text;
    } cases[] = {
        {0x04B8, 0x002A, "VID 0x04B8 / PID 0x002A (the recorded ZUZUR identity)"},
        {0x04F9, 0x5002, "VID 0x04F9 / PID 0x5002 (the recorded Brother GT-3 identity)"},
        {0x0000, 0x0000, "VID 0x0000 / PID 0x0000 (not a recorded identity)"},
    };
    for (const auto& c : cases) {
        FakeUsbBackend bus;
        const auto opened = open_on(bus, c.vid, c.pid);
        EXPECT_NE(opened.outcome.find(c.text), std::string::npos) << opened.outcome;
    }
}

// The last two rows lie outside the set of libusb codes: -13 falls in the gap before -99, and 1 is
// positive. Both get the same fallback text as -99.
TEST(UsbErrorDescriptions, EveryLibusbCode) {
    const std::pair<int, const char*> table[] = {
        {-1, "Input/Output Error"},
        {-2, "Invalid parameter"},
        {-3, "Access denied (insufficient permissions)"},
        {-4, "No such device (it may have been disconnected)"},
        {-5, "Entity not found"},
        {-6, "Resource busy"},
        {-7, "Operation timed out"},
        {-8, "Overflow"},
        {-9, "Pipe error"},
        {-10, "System call interrupted (perhaps due to signal)"},
        {-11, "Insufficient memory"},
        {-12, "Operation not supported or unimplemented on this platform"},
        {-99, "Other error"},
        {-13, "Other error"},
        {1, "Other error"},
    };
    for (const auto& [code, text] : table) EXPECT_EQ(libusb_error_description(code), text) << code;
}

// An adapter that says it is the flatbed board and connects like the simulator, standing in for
// the board's own connect, which needs the real printer.
class ConnectedBoard final : public PrinterAdapter {
public:
    // Only the id differs from the simulator's info. The manager is asked for the board by this
    // id, and the error text under test depends on which adapter is connected.
    AdapterInfo info() const override {
        auto info = sim_.info();
        info.id = "zuzur-usb";
        return info;
    }
    Status connect() override { return sim_.connect(); }
    Status disconnect() override { return sim_.disconnect(); }
    std::vector<AdapterCapability> capabilities() const override { return sim_.capabilities(); }
    Result<PrinterStatus> status() override { return sim_.status(); }
    AdapterStatus configure_job(const models::JobData& j) override { return sim_.configure_job(j); }
    AdapterStatus send_raster(const RasterPayload& r) override { return sim_.send_raster(r); }
    AdapterStatus cancel() override { return sim_.cancel(); }
    AdapterStatus nozzle_check() override { return sim_.nozzle_check(); }
    AdapterStatus head_clean() override { return sim_.head_clean(); }
    AdapterResult<std::vector<InkLevel>> ink_levels() override { return sim_.ink_levels(); }
    AdapterResult<std::vector<std::string>> maintenance_state() override { return sim_.maintenance_state(); }
    AdapterStatus move_bed(double z) override { return sim_.move_bed(z); }
    AdapterStatus set_origin(double x, double y) override { return sim_.set_origin(x, y); }
    AdapterStatus set_print_height(double h) override { return sim_.set_print_height(h); }
    AdapterResult<json::Value> evidence_report() override { return sim_.evidence_report(); }

private:
    // A simulator of its own, separate from the SimulatorAdapter placed beside it in the manager,
    // so connecting one doesn't alter the state of the other.
    SimulatorAdapter sim_;
};

// The same claim failure is explained in three ways, depending on what is known of the holder.
// Without a manager the app itself is named as the first suspect; with one, the text says either
// that its adapter holds the interface or that it doesn't. The shared Linux cause and release
// hints are kept apart so that each variant is compared in full.
TEST(UsbPrinterErrorMessage, ClaimRefusalNamesTheLikelyHolder) {
    const UsbPrinterError busy{UsbPrinterError::ClaimFailed{0, "libusb: Resource busy"}};
    const std::string linux_cause =
        "Otherwise, on Linux the kernel printer driver (usblp) or a CUPS queue printing through it usually "
        "holds the interface (this app never detaches a kernel driver).";
    const std::string release =
        "To release it: pause the printer's CUPS queue and drop its jobs (`cupsdisable <queue>` and `cancel "
        "-a`), unload the kernel printer driver (`sudo modprobe -r usblp`, or blacklist usblp so it stays "
        "unloaded), unplug/replug the USB cable, then retry.";
    const std::string display =
        "could not claim printer interface 0: libusb: Resource busy. CHECK THIS APP FIRST: the claim is "
        "exclusive, so it is held while the ZUZUR adapter is connected here (press Disconnect) and for the "
        "duration of a read-only probe from the Inspector (wait for it to finish). " +
        linux_cause + " " + release;
    EXPECT_EQ(display_usb_printer_error(busy), display);

    // Both adapters have to be present from the start, because the checks below connect them in
    // turn on one manager: nothing, then the simulator, then the board.
    std::vector<std::unique_ptr<PrinterAdapter>> adapters;
    adapters.push_back(std::make_unique<SimulatorAdapter>());
    adapters.push_back(std::make_unique<ConnectedBoard>());
    AdapterManager manager(std::move(adapters));
    const std::string other =
        "could not claim printer interface 0: libusb: Resource busy. NOT THIS APP'S ADAPTER: this app's "
        "ZUZUR USB adapter is not connected in this session, so it is not the holder and pressing Disconnect "
        "would change nothing. (One in-app holder is still possible: a read-only probe already running in "
        "the Inspector claims the interface for its duration — if one is in flight, let it finish and "
        "retry.) " +
        linux_cause + " " + release;
    EXPECT_EQ(usb_printer_error_message(manager, busy), other);  // nothing connected
    ASSERT_TRUE(manager.connect("zuzur-simulator"));
    EXPECT_EQ(usb_printer_error_message(manager, busy), other);  // another adapter connected
    ASSERT_TRUE(manager.connect("zuzur-usb"));
    // The text for the app as holder goes in front of the complete display text, which stays in
    // place for the case that disconnecting doesn't help.
    EXPECT_EQ(usb_printer_error_message(manager, busy),
              "THIS APP is holding the printer interface: its ZUZUR USB adapter is connected in this "
              "session, and the claim is exclusive. Press Disconnect in the app, then run this probe again — "
              "no CUPS or cable work is needed for this. If the claim still fails after disconnecting, the "
              "usual Linux cause follows: " +
                  display);
    // Every other kind is its display text alone.
    const UsbPrinterError missing{UsbPrinterError::NotFound{0x04B8, 0x002A}};
    EXPECT_EQ(usb_printer_error_message(manager, missing), display_usb_printer_error(missing));
}

// ---- transfers ------------------------------------------------------------------------------

std::unique_ptr<UsbPrinter> printer_on(FakeUsbBackend& bus, std::uint8_t in = 0x82, std::uint8_t out = 0x01,
                                       std::uint8_t interface_number = 1, std::uint8_t alt = 2) {
    // Builds the printer directly on the fake, without the open sequence, so the call list starts
    // empty and holds transfers alone. The address of the bus serves as a non-null device handle.
    // Interface 1 with setting 2 are distinct defaults, which lets a swap of the two show up in
    // the control request.
    return std::make_unique<UsbPrinter>(bus, &bus, interface_number, alt, in, out);
}

// A transfer that moved bytes before a time-out or an interruption counts as a short success: code
// -7 with 40 bytes gives 40. With no bytes the same codes are errors. Other codes are errors
// whatever the count, as with the pipe error after 7 bytes. A completed transfer of zero bytes is
// a success.
TEST(UsbTransport, BulkOutcomes) {
    struct Case {
        const char* name;
        testing::FakeBulk bulk;
        std::string expected;  // "n bytes" or "<kind> <message>"
    } cases[] = {
        {"whole read", {0, 512, {}}, "512 bytes"},
        {"zero-length packet", {0, 0, {}}, "0 bytes"},
        {"time-out after 40 of 512", {-7, 40, {}}, "40 bytes"},
        {"interrupted after 3", {-10, 3, {}}, "3 bytes"},
        {"time-out with nothing", {-7, 0, {}}, "timed-out libusb: Operation timed out"},
        {"interrupted with nothing",
         {-10, 0, {}},
         "other libusb: System call interrupted (perhaps due to signal)"},
        {"access", {-3, 0, {}}, "permission-denied libusb: Access denied (insufficient permissions)"},
        {"unplugged", {-4, 0, {}}, "not-connected libusb: No such device (it may have been disconnected)"},
        {"not found", {-5, 0, {}}, "not-connected libusb: Entity not found"},
        {"pipe", {-9, 7, {}}, "other libusb: Pipe error"},
        {"overflow", {-8, 0, {}}, "other libusb: Overflow"},
        {"busy", {-6, 0, {}}, "other libusb: Resource busy"},
        {"unknown code", {-42, 0, {}}, "other libusb: Other error"},
    };
    // Turns a result into one comparable text. The array is indexed by the number of the error
    // kind, so its order has to follow the order of the enumerators in IoError::Kind.
    const auto show = [](const IoResult<std::size_t>& r) {
        if (r) return std::to_string(*r) + " bytes";
        static const char* kinds[] = {"timed-out", "permission-denied", "not-connected", "other"};
        return std::string(kinds[static_cast<int>(r.error().kind)]) + " " + r.error().message;
    };
    for (const auto& c : cases) {
        FakeUsbBackend bus;
        // The script holds the same outcome twice, the first for the read and the second for the
        // write.
        bus.bulk = {c.bulk, c.bulk};
        auto printer = printer_on(bus);
        std::vector<std::uint8_t> buffer(512);
        EXPECT_EQ(show(printer->read_bulk(buffer, 2s)), c.expected) << "read " << c.name;
        const std::vector<std::uint8_t> bytes(512, 0x11);
        EXPECT_EQ(show(printer->write_bulk(bytes, 2s)), c.expected) << "write " << c.name;
        // Read and write each make exactly one transfer, even after a short count or an
        // interruption; there is no retry at this level. The read goes to 0x82 and the write to
        // 0x01, both with 2 s passed on as 2000 ms.
        EXPECT_EQ(bus.calls,
                  (std::vector<std::string>{"bulk_transfer 0x82 512 2000", "bulk_transfer 0x01 512 2000"}));
    }
}

// Durations are cut to whole milliseconds, not rounded: 1999999 ns gives 1. Negative ones become
// 0. Two hundred years are 6307200000000 ms, more than 32 bits can hold, and end at 4294967295
// instead of wrapping round.
TEST(UsbTransport, TimeOutsInWholeMilliseconds) {
    const std::pair<std::chrono::nanoseconds, unsigned> table[] = {
        {1500ms, 1500}, {2s, 2000}, {250ms, 250}, {999999ns, 0},
        {1999999ns, 1}, {0ns, 0},   {-5ms, 0},    {std::chrono::hours(24 * 365 * 200), 4294967295u}};
    for (const auto& [timeout, ms] : table) EXPECT_EQ(usb_timeout_ms(timeout), ms) << timeout.count();
    FakeUsbBackend bus;
    auto printer = printer_on(bus);
    std::vector<std::uint8_t> buffer(64);
    ASSERT_TRUE(printer->read_bulk(buffer, 1500ms));
    // Confirms that a transfer uses the same conversion, so the table above also speaks for real
    // calls.
    EXPECT_EQ(bus.calls.at(0), "bulk_transfer 0x82 64 1500");
}

// In USB, bit 0x80 of an endpoint address means IN. Here 0x02 is given as the IN endpoint and 0x81
// as the OUT endpoint, so both directions contradict the bit. They are refused with the text
// libusb uses for an invalid parameter, and no transfer reaches the bus.
TEST(UsbTransport, WrongDirectionEndpointsRefusedWithoutTraffic) {
    FakeUsbBackend bus;
    auto printer = printer_on(bus, /*in=*/0x02, /*out=*/0x81);
    std::vector<std::uint8_t> buffer(8);
    const auto read = printer->read_bulk(buffer, 2s);
    const auto write = printer->write_bulk(buffer, 2s);
    ASSERT_FALSE(read);
    ASSERT_FALSE(write);
    EXPECT_EQ(read.error(), (IoError{IoError::Kind::Other, "libusb: Invalid parameter"}));
    EXPECT_EQ(write.error(), (IoError{IoError::Kind::Other, "libusb: Invalid parameter"}));
    EXPECT_TRUE(bus.calls.empty());
}

// Covers the device id request and the two ways of letting go of the interface: an explicit
// release and the destructor. In the request the index 0x0102 carries interface 1 in its high byte
// and setting 2 in its low byte.
TEST(UsbTransport, DeviceIdRequestAndRelease) {
    FakeUsbBackend bus;
    bus.control_result = 5;
    bus.control_data = {0x00, 0x05, 'M', 'D', 'L'};
    {
        auto printer = printer_on(bus);
        EXPECT_EQ(printer->description(), "interface 1 alt 2, bulk IN 0x82, bulk OUT 0x01");
        const auto id = printer->get_device_id_transfer(2s);
        ASSERT_TRUE(id);
        EXPECT_EQ(*id, bus.control_data);
        // Changed between two requests on the same printer. The failure is reported for that
        // request alone, and the printer is still claimed until release is called.
        bus.control_result = -4;
        const auto gone = printer->get_device_id_transfer(1500ms);
        ASSERT_FALSE(gone);
        EXPECT_EQ(gone.error().message, "libusb: No such device (it may have been disconnected)");
        printer->release();
        EXPECT_FALSE(printer->claimed());
        printer->release();  // once only
    }
    // One release and one close, although release was called twice and the destructor ran at the
    // end of the scope as well.
    EXPECT_EQ(bus.calls, (std::vector<std::string>{"control_transfer 0xA1 0 0 0x0102 1024 2000",
                                                   "control_transfer 0xA1 0 0 0x0102 1024 1500",
                                                   "release_interface 1", "close"}));
    FakeUsbBackend dropped;
    // A printer that is dropped without an explicit release gives back the interface and closes
    // the handle by itself, in the same order.
    printer_on(dropped).reset();
    EXPECT_EQ(dropped.calls, (std::vector<std::string>{"release_interface 1", "close"}));
}

}  // namespace
}  // namespace quorvex::printer
