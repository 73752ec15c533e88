// Connecting the two USB adapters through quorvex-web: with the hardware switch on nothing is
// touched and the bare switch text comes back; with it off and no such printer attached, the Not
// found text of the adapter's own ids (or libusb's reason the bus could not be listed). Either way
// nothing stays connected.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing {
namespace {

std::string refusal(const WebProcess& web, const std::string& adapter_id) {
    const HttpReply r = web.ipc("connect_printer", R"({"adapterId":")" + adapter_id + R"("})");
    EXPECT_EQ(r.status, 400) << r.body;
    const auto text = json::parse(r.body);
    EXPECT_TRUE(text && text->is_string()) << r.body;
    // Nothing connected afterwards.
    const auto status = json::parse(web.ipc("get_printer_status", "{}").body);
    EXPECT_TRUE(status && (*status)["state"] == "DISCONNECTED") << web.ipc("get_printer_status", "{}").body;
    return text && text->is_string() ? text->get<std::string>() : r.body;
}

TEST(UsbConnectWeb, SwitchOnGivesTheBareSwitchText) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    for (const std::string id : {"zuzur-usb", "brother-gt3-usb"}) {
        EXPECT_EQ(refusal(web, id),
                  "failed to open the USB device: USB access to the printer is disabled by the QUORVEX_NO_HARDWARE "
                  "environment variable (or its pre-Quorvex compatibility alias). Nothing was opened, claimed or "
                  "sent. Unset it to allow this app to talk to the machine.")
            << id;
    }
}

TEST(UsbConnectWeb, SwitchOffWithoutThePrinterIsNotFound) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path(), {{"QUORVEX_NO_HARDWARE", "0"}, {"DROVANELLE_NO_HARDWARE", "0"}});
    ASSERT_TRUE(web.started());
    const std::map<std::string, std::string> expected{
        {"zuzur-usb", "Not found: printer not found on USB: no device with VID 0x04B8 / PID 0x002A (the recorded ZUZUR "
                      "identity) is attached. Check the cable and that the printer is powered on."},
        {"brother-gt3-usb", "Not found: printer not found on USB: no device with VID 0x04F9 / PID 0x5002 (the "
                            "recorded Brother GT-3 identity) is attached. Check the cable and that the printer is "
                            "powered on."},
    };
    for (const auto& [id, not_found] : expected) {
        const std::string text = refusal(web, id);
        if (text.starts_with("Not found: USB enumeration failed: ")) continue;  // no USB bus visible here
        // A machine with this printer attached would open it; the tests never run there.
        EXPECT_EQ(text, not_found) << id;
    }
}

}  // namespace
}  // namespace quorvex::testing
