// The USB adapters' connect goes through their link opener: a missing printer is Not found, every
// other open failure is its bare text, and a printer whose identity cannot be read is given back. And the
// real libusb below the seam, asked for ids no device has: never a crash, never an open.
#include <string>

#include <gtest/gtest.h>

#include "fake_usb_backend.h"
#include "printer/brother_gt3.h"
#include "printer/usb_printer.h"
#include "printer/zuzur.h"

namespace quorvex::printer {
namespace {
using testing::bulk_in;
using testing::bulk_out;
using testing::device_with;
using testing::FakeUsbBackend;
using testing::printer_alt;

// The switch off for one test; the suite runs with it on.
struct SwitchOff {
    SwitchOff() { ::unsetenv("QUORVEX_NO_HARDWARE"), ::unsetenv("DROVANELLE_NO_HARDWARE"); }
    ~SwitchOff() { ::setenv("QUORVEX_NO_HARDWARE", "1", 1); }
};

TEST(UsbAdapterConnect, OpenOutcomesReachConnect) {
    SwitchOff off;
    const auto printer =
        device_with(0x04F9, 0x5002, {{{printer_alt(0, 0, {bulk_out(0x01), bulk_in(0x82)})}}});
    struct Case {
        const char* name;
        std::vector<testing::FakeDevice> devices;
        int list = 0, claim = 0;
        AppError::Kind kind;
        std::string message;
    } cases[] = {
        {"no printer",
         {},
         0,
         0,
         AppError::Kind::NotFound,
         "Not found: printer not found on USB: no device with VID 0x04F9 / PID 0x5002 (the recorded Brother "
         "GT-3 identity) is attached. Check the cable and that the printer is powered on."},
        {"listing fails",
         {},
         -1,
         0,
         AppError::Kind::NotFound,
         "Not found: USB enumeration failed: Input/Output Error"},
        {"claim busy",
         {printer},
         0,
         -6,
         AppError::Kind::Message,
         "could not claim printer interface 0: libusb: Resource busy. CHECK THIS APP FIRST"},
        {"opened, no device id",
         {printer},
         0,
         0,
         AppError::Kind::Message,
         "claimed the printer interface (interface 0 alt 0, bulk IN 0x82, bulk OUT 0x01) but the "
         "printer-class GET_DEVICE_ID request failed: "},
    };
    for (const auto& c : cases) {
        FakeUsbBackend bus;
        bus.devices = c.devices;
        bus.list_result = c.list;
        bus.claim_result = c.claim;
        BrotherGt3Adapter adapter(usb_link_opener(bus, 0x04F9, 0x5002));
        const auto connected = adapter.connect();
        ASSERT_FALSE(connected) << c.name;
        EXPECT_EQ(connected.error().kind(), c.kind) << c.name;
        EXPECT_TRUE(connected.error().message().starts_with(c.message)) << connected.error().message();
        EXPECT_EQ(bus.references, 0) << c.name;
        EXPECT_EQ(bus.open_handles, 0) << c.name;
        EXPECT_TRUE(bus.written.empty()) << c.name;
    }
}

TEST(UsbAdapterConnect, AnOpenedPrinterIsReleasedAndClosed) {
    SwitchOff off;
    FakeUsbBackend bus;
    bus.devices = {device_with(0x04B8, 0x002A, {{{printer_alt(0, 0, {bulk_out(0x01), bulk_in(0x82)})}}})};
    bus.control_result = 0;  // an empty device id: too short to parse
    ZuzurAdapter adapter(usb_link_opener(bus, 0x04B8, 0x002A));
    const auto connected = adapter.connect();
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().message(),
              "Hardware verification required: the device answered GET_DEVICE_ID but the reply did not parse "
              "as an IEEE-1284 device id: GET_DEVICE_ID reply too short for the 2-byte length prefix (0 "
              "byte(s) received); raw bytes (hex): ");
    const std::vector<std::string> tail(bus.calls.end() - 4, bus.calls.end());
    // The device id is asked with 2 s, then the interface is given back.
    EXPECT_EQ(tail, (std::vector<std::string>{"unref_device 0", "control_transfer 0xA1 0 0 0x0000 1024 2000",
                                              "release_interface 0", "close"}));
}

TEST(UsbAdapterConnect, SwitchOnTouchesNothing) {
    FakeUsbBackend bus;
    ZuzurAdapter adapter(usb_link_opener(bus, 0x04B8, 0x002A));
    const auto connected = adapter.connect();
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().kind(), AppError::Kind::Message);
    EXPECT_TRUE(
        connected.error().message().starts_with("failed to open the USB device: USB access to the printer is "
                                                "disabled by the QUORVEX_NO_HARDWARE environment variable"));
    EXPECT_TRUE(bus.calls.empty());
}

// The real libusb, with ids no device has: the listing either works (NotFound) or fails with
// libusb's description of why (EnumerationFailed); nothing is ever opened.
TEST(LibusbSmoke, IdsNoDeviceHasAreNeverFound) {
    SwitchOff off;
    for (int round = 0; round < 2; ++round) {  // the second open reuses the process-wide context
        const auto opened = open_usb_printer(libusb_backend(), 0x0000, 0x0000);
        ASSERT_FALSE(opened);
        const auto& error = opened.error();
        if (std::holds_alternative<UsbPrinterError::NotFound>(error.value)) {
            EXPECT_EQ(display_usb_printer_error(error),
                      "printer not found on USB: no device with VID 0x0000 / PID 0x0000 (not a recorded "
                      "identity) is attached. Check the cable and that the printer is powered on.");
        } else {
            ASSERT_TRUE(std::holds_alternative<UsbPrinterError::EnumerationFailed>(error.value))
                << display_usb_printer_error(error);
            EXPECT_TRUE(display_usb_printer_error(error).starts_with("USB enumeration failed: "));
        }
    }
}

}  // namespace
}  // namespace quorvex::printer
