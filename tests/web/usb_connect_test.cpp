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

namespace quorvex::testing::usb_connect_tests {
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
                  "failed to open the USB device: USB access to the printer is disabled by the "
                  "QUORVEX_NO_HARDWARE environment variable (or its pre-Quorvex compatibility alias). "
                  "Nothing was opened, claimed or sent. Unset it to allow this app to talk to the machine.")
            << id;
    }
}

TEST(UsbConnectWeb, SwitchOffWithoutThePrinterIsNotFound) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path(),
                   {{"QUORVEX_NO_HARDWARE", "0"}, {"DROVANELLE_NO_HARDWARE", "0"}});
    ASSERT_TRUE(web.started());
    const std::map<std::string, std::string> expected{
        {"zuzur-usb",
         "Not found: printer not found on USB: no device with VID 0x04B8 / PID 0x002A (the recorded ZUZUR "
         "identity) is attached. Check the cable and that the printer is powered on."},
        {"brother-gt3-usb",
         "Not found: printer not found on USB: no device with VID 0x04F9 / PID 0x5002 (the recorded Brother "
         "GT-3 identity) is attached. Check the cable and that the printer is powered on."},
    };
    for (const auto& [id, not_found] : expected) {
        const std::string text = refusal(web, id);
        if (text.starts_with("Not found: USB enumeration failed: ")) continue;  // no USB bus visible here
        // A machine with this printer attached would open it; the tests never run there.
        EXPECT_EQ(text, not_found) << id;
    }
}

}  // namespace
}  // namespace quorvex::testing::usb_connect_tests

namespace quorvex::testing::usb_connect_tests {
namespace {

// The preview through the dispatcher, with the hardware switch on: the 168 bytes of the documented
// ladder, and one transport-log entry written after the session ran.
TEST(UsbProbeWeb, PreviewStatusProbe) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    for (int round = 1; round <= 2; ++round) {
        const HttpReply r = web.ipc("preview_status_probe", "{}");
        ASSERT_EQ(r.status, 200) << r.body;
        const auto preview = json::parse(r.body);
        ASSERT_TRUE(preview) << r.body;
        EXPECT_EQ((*preview)["totalBytes"], 168);
        ASSERT_EQ((*preview)["frames"].size(), 10u);
        EXPECT_EQ((*preview)["frames"][4]["label"], "OpenChannel(ctrl sid 0x02, 512/512)");
        EXPECT_EQ((*preview)["frames"][4]["hex"], "0000001101000102020200020000000000");
        EXPECT_TRUE((*preview)["note"].get<std::string>().starts_with("DRY RUN: no hardware was touched."));

        const auto log = json::parse(web.ipc("list_transport_log", "{}").body);
        ASSERT_TRUE(log && log->is_array());
        ASSERT_EQ(log->size(), static_cast<std::size_t>(round));
        EXPECT_EQ((*log)[round - 1]["operation"], "probe_dry_run (preview — no bytes sent to hardware)");
        EXPECT_EQ((*log)[round - 1]["result"], "OK");
        EXPECT_EQ((*log)[round - 1]["printerState"], "DISCONNECTED");
    }
    const auto adapters = json::parse(web.ipc("list_adapters", "{}").body);
    ASSERT_TRUE(adapters && adapters->size() == 3);
    EXPECT_EQ((*adapters)[1]["id"], "zuzur-usb");
    EXPECT_TRUE((*adapters)[1]["description"].get<std::string>().starts_with(
        "Live USB link to the ZUZUR A3's Epson L800 print board (VID 0x04B8 / PID 0x002A). VERIFIED and "
        "working (2026-08-22)"));
    EXPECT_EQ((*adapters)[2]["id"], "brother-gt3-usb");
    EXPECT_NE((*adapters)[2]["description"].get<std::string>().find("the project's evidence machine"),
              std::string::npos);
}

}  // namespace
}  // namespace quorvex::testing::usb_connect_tests
