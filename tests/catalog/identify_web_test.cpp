// identify_device, list_device_fingerprints and forget_device_fingerprint through the real
// quorvex-web, against the private CUPS scheduler and a fake USB bus named by QUORVEX_SYSFS_ROOT.
#include <regex>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "profile_catalog/catalog.h"
#include "testing/cups_bench.h"
#include "testing/fake_sysfs.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::identify_web_tests {
namespace {

// The reply with every capture time replaced by "AT".
std::string without_times(std::string body) {
    static const std::regex captured(R"("capturedAt":"[^"]*")");
    return std::regex_replace(body, captured, R"("capturedAt":"AT")");
}

std::string builtin_profile(const std::string& id) {
    auto builtin = profile_catalog::parse_catalog(profile_catalog::builtin_catalog_text());
    for (const auto& p : builtin->profiles) {
        if (p.id == id) return profile_catalog::write_catalog_profile(p);
    }
    ADD_FAILURE() << "no built-in profile " << id;
    return {};
}

class IdentifyCommands : public ::testing::Test {
protected:
    void SetUp() override {
        sys.add("usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"bDeviceClass", "09"}});
        sys.add("1-1", {{"idVendor", "04f9"}, {"idProduct", "5002"}, {"serial", "gt3a"}}, "usb1");
        cups.add_queue("Garment", "usb://Brother/GT-3?serial=GT3A",
                       {"-E", "-m", "quorvex/brother-gt3.ppd", "-D", "Tee \"press\"\tline"});
        web = std::make_unique<WebProcess>(
            QUORVEX_WEB_BIN, home.path(),
            std::map<std::string, std::string>{{"QUORVEX_SYSFS_ROOT", sys.root().string()},
                                               {"QUORVEX_LOG", "error"}});
        ASSERT_TRUE(web->started());
    }

    CupsBench cups;
    FakeSysfs sys;
    TempDir home;
    std::unique_ptr<WebProcess> web;
};

TEST_F(IdentifyCommands, AQueueIsIdentifiedKeptListedAndForgotten) {
    const std::string fingerprint =
        R"({"deviceKey":"cups-garment","family":"CUPS_IPP","transport":{"kind":"cups","queue":"Garment",)"
        R"("deviceUri":"usb://Brother/GT-3?serial=GT3A","makeAndModel":"Brother GT-3 test driver","usbVid":"04f9",)"
        R"("usbPid":"5002"},"exchanges":[{"sent":"CUPS queue attributes (lpstat -v, lpstat -p, lpstat -l -p, )"
        R"x(lpoptions -p)","reply":["device-uri: usb://Brother/GT-3?serial=GT3A","printer-make-and-model: Brother )x"
        R"(GT-3 test driver","state: idle","description: Tee \"press\"\tline"]}],"simulated":false,)"
        R"("capturedAt":"AT","appVersion":"0.1.38"})";
    const std::string profile = builtin_profile("brother-gt3xx");
    const std::string name = "Brother GT-3xx (GT-3 series DTG)";
    ASSERT_NE(profile.find(R"("displayName":")" + name + "\""), std::string::npos) << profile;
    const std::string expected =
        R"({"deviceKey":"cups-garment","family":"CUPS_IPP","familyLabel":"CUPS print queue","familyConfirmed":true,)"
        R"("outcome":"MATCHED","profile":)" +
        profile + R"(,"matchedBy":["USB id 04f9:5002"],"candidates":[],)" +
        R"("control":"READ_STATUS","controlReason":"From the catalog profile \")" + name +
        R"(\".","support":"Matched )" + name +
        R"(","notes":["USB id 0x04F9:0x5002 is read from the attached USB device whose serial number is the )"
        R"(one in this queue's device URI."],"fingerprint":)" +
        fingerprint + R"(,"saveProblem":null})";

    const auto reply =
        web->ipc("identify_device", R"({"device":{"name":"Garment","kind":"cupsQueue","extra":1}})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(without_times(reply.body), expected);

    const auto listed = web->ipc("list_device_fingerprints", "{}");
    ASSERT_EQ(listed.status, 200);
    EXPECT_EQ(without_times(listed.body), R"({"devices":[{"deviceKey":"cups-garment","history":[)" +
                                              fingerprint + R"(]}],"problems":[]})");

    EXPECT_EQ(web->ipc("forget_device_fingerprint", R"({"deviceKey":"cups-garment"})").body, "true");
    EXPECT_EQ(web->ipc("forget_device_fingerprint", R"({"deviceKey":"cups-garment"})").body, "false");
    EXPECT_EQ(web->ipc("list_device_fingerprints", "{}").body, R"({"devices":[],"problems":[]})");
    EXPECT_EQ(web->refused("forget_device_fingerprint", R"({"deviceKey":"ABC"})"),
              "Invalid input: \"ABC\" is not a device key");
    EXPECT_EQ(web->refused("forget_device_fingerprint", R"({"deviceKey":"../x"})"),
              "Invalid input: \"../x\" is not a device key");
}

TEST_F(IdentifyCommands, AQueueIsDraftedNamedFromItsDraftAndTheDraftDeleted) {
    const std::string identify = R"({"device":{"kind":"cupsQueue","name":"Garment"}})";
    EXPECT_EQ(web->refused("get_add_printer_form", R"({"deviceKey":"cups-garment"})"),
              "Not found: Nothing is saved for this device. Identify it first.");
    EXPECT_EQ(web->ipc("list_printer_drafts", "{}").body, R"({"drafts":[],"problems":[]})");

    const auto before = web->ipc("identify_device", identify);
    ASSERT_EQ(before.status, 200) << before.body;
    EXPECT_NE(before.body.find(R"("support":"Matched Brother GT-3xx)"), std::string::npos) << before.body;

    const auto form = web->ipc("get_add_printer_form", R"({"deviceKey":"cups-garment"})");
    ASSERT_EQ(form.status, 200) << form.body;
    const std::string base_fact =
        R"({"makeAndModel":{"value":"Brother GT-3 test driver","source":"OBSERVED","note":"Reported by the device )"
        R"((the print queue's printer-make-and-model) when it was identified on AT."}})";
    static const std::regex when(R"(identified on [^"]*")");
    const std::string form_body = std::regex_replace(without_times(form.body), when, R"(identified on AT.")");
    EXPECT_NE(
        form_body.find(
            R"("catalogMatch":)" + builtin_profile("brother-gt3xx") + R"(,"baseFacts":)" + base_fact +
            R"(,"draft":null,"suggestedName":"Brother GT-3 test driver","matchRule":)"
            R"({"usb":{"vid":"04f9","pid":"5002"},"ippMakeModel":{"exact":"Brother GT-3 test driver"}},)"
            R"("notes":[]})"),
        std::string::npos)
        << form_body;

    const std::string invalid = "invalid args `input` for command `save_printer_draft`: ";
    const std::pair<const char*, std::string> refused[] = {
        {R"({"input":{"deviceKey":"cups-garment","displayName":"x","facts":[],"extra":1}})",
         invalid + "unknown field `extra`, expected one of `deviceKey`, `displayName`, `facts`"},
        {R"({"input":{"deviceKey":"cups-garment","facts":[]}})", invalid + "missing field `displayName`"},
        {R"({"input":{"deviceKey":"cups-garment","displayName":"x","displayName":"y","facts":[]}})",
         invalid + "duplicate field `displayName`"},
        {R"({"input":{"deviceKey":"cups-garment","displayName":"x","facts":[{"key":"a","value":1}]}})",
         invalid + "missing field `confirmed`"},
        {R"({"input":{"deviceKey":"cups-garment","displayName":"x","facts":[{"key":"a","confirmed":true}]}})",
         invalid + "missing field `value`"},
        {R"({"input":{"deviceKey":"cups-garment","displayName":"x","facts":[{"key":"a","value":1,"confirmed":true,"why":0}]}})",
         invalid + "unknown field `why`, expected one of `key`, `value`, `confirmed`"},
        {R"({"input":{"deviceKey":"cups-garment","displayName":"   ","facts":[]}})",
         "Invalid input: Give the machine a name of 1 to 120 characters."},
        {R"({"input":{"deviceKey":"../x","displayName":"x","facts":[]}})",
         "Not found: Nothing is saved for this device. Identify it first."},
    };
    for (const auto& [body, error] : refused) {
        SCOPED_TRACE(body);
        EXPECT_EQ(web->refused("save_printer_draft", body).substr(0, error.size()), error);
    }
    EXPECT_EQ(web->ipc("list_printer_drafts", "{}").body, R"({"drafts":[],"problems":[]})");

    const auto saved =
        web->ipc("save_printer_draft",
                 R"({"input":{"deviceKey":"cups-garment","displayName":" Shirt press ","facts":[)"
                 R"({"key":"makeAndModel","value":"Brother GT-3 test driver","confirmed":false},)"
                 R"({"key":"platenWidthMm","value":355,"confirmed":true}]}})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_NE(
        saved.body.find(
            R"({"deviceKey":"cups-garment","profile":{"id":"draft-cups-garment","displayName":"Shirt press",)"
            R"("family":"CUPS_IPP","match":{"usb":{"vid":"04f9","pid":"5002"},)"),
        std::string::npos)
        << saved.body;
    const auto listed = web->ipc("list_printer_drafts", "{}");
    EXPECT_EQ(listed.body, R"({"drafts":[)" + saved.body + R"(],"problems":[]})");

    const auto after = web->ipc("identify_device", identify);
    ASSERT_EQ(after.status, 200) << after.body;
    EXPECT_NE(after.body.find(
                  R"("control":"READ_STATUS","controlReason":"From your draft \"Shirt press\" on this )"
                  R"(computer. A draft gives read-only status at most; control is never unlocked from it.",)"
                  R"x("support":"Your draft: Shirt press (not verified by Quorvex)")x"),
              std::string::npos)
        << after.body;

    EXPECT_EQ(web->ipc("delete_printer_draft", R"({"deviceKey":"cups-garment"})").body, "true");
    EXPECT_EQ(web->ipc("delete_printer_draft", R"({"deviceKey":"cups-garment"})").body, "false");
    EXPECT_EQ(web->refused("delete_printer_draft", R"({"deviceKey":"ABC"})"),
              "Invalid input: \"ABC\" is not a device key");
    const auto again = web->ipc("identify_device", identify);
    EXPECT_NE(again.body.find(R"("support":"Matched Brother GT-3xx)"), std::string::npos) << again.body;
}

TEST_F(IdentifyCommands, BadDevicesAreRefusedBeforeAnythingIsRead) {
    const std::string invalid = "invalid args `device` for command `identify_device`: ";
    const std::pair<const char*, std::string> refused[] = {
        {R"({"device":{"kind":"usb","name":"Garment"}})",
         invalid + "unknown variant `usb`, expected one of `cupsQueue`, `network`, `serial`"},
        {R"({"device":{"name":"Garment"}})", invalid + "missing field `kind`"},
        {R"({"device":{"kind":"cupsQueue"}})", invalid + "missing field `name`"},
        {R"({"device":{"kind":"cupsQueue","name":"a","name":"b"}})", invalid + "duplicate field `name`"},
        {R"({"device":{"kind":"cupsQueue","kind":"cupsQueue","name":"a"}})",
         invalid + "duplicate field `kind`"},
        {R"({"device":{"kind":"network","family":"moonraker","host":"h","port":70000}})",
         invalid + "invalid value: integer `70000`, expected u16"},
        {R"({"device":{"kind":"network","family":"klipper","host":"h","port":1}})",
         invalid + "unknown variant `klipper`, expected one of `moonraker`, `octoPrint`, `prusaLink`, `ipp`"},
        {R"({"device":{"kind":"serial","path":"/dev/ttyUSB0","family":"marlin_serial"}})",
         invalid + "unknown variant `marlin_serial`, expected one of `MARLIN_SERIAL`, `NETWORK_FDM`, `GRBL`, "
                   "`CUPS_IPP`, `FILE_BASED`"},
        {R"({"device":{"kind":"serial","path":"/dev/ttyUSB0"}})", invalid + "missing field `family`"},
        {R"({})", invalid + "command identify_device missing required key device"},
        {R"({"device":{"kind":"serial","path":"/dev/ttyQUORVEX9","family":"MARLIN_SERIAL"}})",
         "Not found: /dev/ttyQUORVEX9 is not a listed serial port; scan again."},
        {R"({"device":{"kind":"cupsQueue","name":"Nope"}})",
         "Not found: CUPS has no print queue named \"Nope\"."},
        {R"({"device":{"kind":"network","family":"ipp","host":"h","port":631}})",
         "Invalid input: IPP printers are identified through their CUPS print queue."},
        {R"({"device":{"kind":"network","family":"octoPrint","host":"h.local","port":80}})",
         "h.local:80 did not advertise a OctoPrint service in the last scan; Quorvex only reads printers it "
         "found."},
    };
    for (const auto& [body, error] : refused) {
        SCOPED_TRACE(body);
        EXPECT_EQ(web->refused("identify_device", body), error);
    }
    EXPECT_EQ(web->ipc("list_device_fingerprints", "{}").body, R"({"devices":[],"problems":[]})");

    cups.stop_scheduler();
    const std::string stopped =
        web->refused("identify_device", R"({"device":{"kind":"cupsQueue","name":"Garment"}})");
    EXPECT_TRUE(stopped.starts_with("CUPS scan unavailable: lpstat exited with ")) << stopped;
}

}  // namespace
}  // namespace quorvex::testing::identify_web_tests
