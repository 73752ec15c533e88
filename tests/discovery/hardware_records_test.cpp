/*
 * Pins down the JSON form of the discovery records in both directions: what the readers accept,
 * the error text they give, and the exact compact and pretty output. The sample objects at the top
 * are joined into whole reports by a helper, and a second helper turns each read into one string,
 * so that successes and failures fit in the same table. The later tests build records in code
 * instead, send a full report through the stored-report reader, and check the layout of indented
 * text.
 */
#include <gtest/gtest.h>

#include "base/record.h"
#include "discovery/hardware.h"
#include "discovery/service.h"

namespace quorvex::discovery::hardware_records_tests {

const std::string usb = R"({"vendorId":"0x04B8","productId":"0x1129","manufacturer":"EPSON","product":null,)"
                        R"("serialNumber":"X5","locationId":"1-1","epsonVendor":true})";
const std::string queue = R"({"name":"L800","deviceUri":"usb://EPSON/L800?serial=X5","description":null,)"
                          R"("state":"idle","driver":null})";
const std::string cap = R"({"name":"Bed Motion","state":"UNVERIFIED","detail":"d"})";
const std::string printer =
    R"({"name":"P","queue":"Q","makeModel":null,"serial":"X5","connection":"plugged-in",)"
    R"("model":null,"needsModel":true,"canAddQueue":false})";

// `members` is pasted after the "notes" array and before the closing brace, so unless it is blank
// it must start with a comma. A key the report already has therefore appears twice: adding
// `,"notes":[]` yields two "notes" members, which is how the duplicate-field case is made.
std::string report_with(const std::string& members) {
    return R"({"generatedAt":"2026-12-17T02:00:00+00:00","usbDevices":[)" + usb + R"(],"cupsQueues":[)" +
           queue + R"(],"capabilities":[)" + cap + R"(],"notes":["n"])" + members + "}";
}

// A reader's verdict: the read value's compact form, or the error text.
template <typename T>
std::string read(const std::string& text) {
    // The "ok " prefix keeps a successful read from being mistaken for an error text. Since the
    // value is written out again, the verdict also shows the fields the reader filled in by
    // itself.
    auto r = json::from_text<T>(text);
    return r ? "ok " + json::to_text(*r) : r.error();
}

TEST(HardwareRecords, ReaderCases) {
    struct Case {
        // Holds the finished verdict, not the input: every read has already run by the time the
        // table is built, before the loop starts.
        std::string what;
        std::string verdict;  // what the reader answers contains this
    };
    // Objects may list keys in any order, unknown keys are skipped even when nested, and absent
    // optional fields become null, but a missing flag such as `epsonVendor` is an error. When
    // several fields are missing, the first in declaration order is named. Arrays are read by
    // position and must be complete, with one exception: a report of seven elements is accepted
    // without its `printers`, while six or five are refused with a message that still speaks of 8.
    const std::vector<Case> cases{
        {read<UsbDeviceInfo>(
             R"({"vendorName":{"x":[1]},"epsonVendor":false,"productId":"p","vendorId":"v"})"),
         R"(ok {"vendorId":"v","productId":"p","manufacturer":null,"product":null,"serialNumber":null,"locationId":null,"epsonVendor":false})"},
        {read<UsbDeviceInfo>(R"({"vendorId":"v","productId":"p"})"), "missing field `epsonVendor`"},
        {read<UsbDeviceInfo>(R"({"epsonVendor":true})"), "missing field `vendorId`"},
        {read<UsbDeviceInfo>(R"({"vendorId":null,"productId":"p","epsonVendor":true})"),
         "invalid type: null"},
        {read<UsbDeviceInfo>(R"({"vendorId":"v","productId":"p","epsonVendor":"yes"})"), "invalid type"},
        {read<UsbDeviceInfo>(R"({"vendorId":"v","vendorId":"w","productId":"p","epsonVendor":true})"),
         "duplicate field `vendorId`"},
        {read<UsbDeviceInfo>(R"({"vendorId":"v","productId":"p","manufacturer":"","epsonVendor":true})"),
         R"("manufacturer":"",)"},
        {read<UsbDeviceInfo>(R"(["v","p",null,null,null,"1-1",true])"),
         R"(ok {"vendorId":"v","productId":"p")"},
        {read<UsbDeviceInfo>(R"(["v","p",null,null,null,"1-1"])"), "struct UsbDeviceInfo with 7 elements"},
        {read<CupsQueueInfo>(R"(["Q","usb://x",null,null,null])"), R"(ok {"name":"Q","deviceUri":"usb://x")"},
        {read<CupsQueueInfo>(R"(["Q","usb://x"])"), "struct CupsQueueInfo with 5 elements"},
        {read<CupsQueueInfo>(R"({"deviceUri":"usb://x"})"), "missing field `name`"},
        {read<HardwareCapabilityEntry>(R"({"name":"n","state":"PROVEN","detail":"d"})"),
         "unknown variant `PROVEN`"},
        {read<HardwareCapabilityEntry>(R"({"name":"n","state":"EMULATED"})"), "missing field `detail`"},
        {read<HardwareCapabilityEntry>(R"(["n","VERIFIED"])"),
         "struct HardwareCapabilityEntry with 3 elements"},
        {read<PrinterEntry>(R"({"name":"P","connection":"unknown","needsModel":false,"canAddQueue":true})"),
         R"(ok {"name":"P","queue":null,"makeModel":null,"serial":null,"connection":"unknown","model":null,"needsModel":false,"canAddQueue":true})"},
        {read<PrinterEntry>(R"({"name":"P","connection":"unknown","canAddQueue":true})"),
         "missing field `needsModel`"},
        {read<PrinterEntry>(R"(["P",null,null,null,"network",null,false])"),
         "struct PrinterEntry with 8 elements"},
        {read<HardwareReport>(report_with("")), R"("candidateDevice":null,"candidateQueue":null,)"},
        {read<HardwareReport>(report_with("")), R"("printers":[]})"},
        {read<HardwareReport>(report_with(R"(,"printers":[)" + printer + "]")), R"("needsModel":true)"},
        {read<HardwareReport>(R"({"usbDevices":[],"cupsQueues":[],"capabilities":[],"notes":[]})"),
         "missing field `generatedAt`"},
        {read<HardwareReport>(report_with(R"(,"notes":[])")), "duplicate field `notes`"},
        {read<HardwareReport>(report_with(R"(,"candidateDevice":{"vendorId":"v"})")),
         "missing field `productId`"},
        {read<HardwareReport>(R"(["t",[],[],null,null,[],[]])"), R"(ok {"generatedAt":"t")"},
        {read<HardwareReport>(R"(["t",[],[],null,null,[]])"), "struct HardwareReport with 8 elements"},
        {read<HardwareReport>(R"(["t",[],[],null,null])"), "struct HardwareReport with 8 elements"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // This is a substring search, so a row can quote just the part that matters; the index in
        // the message identifies a failing row, as the rows have no names.
        EXPECT_NE(cases[i].what.find(cases[i].verdict), std::string::npos)
            << "case " << i << ": " << cases[i].what << "\n  expected: " << cases[i].verdict;
    }
}

TEST(HardwareRecords, StoredReportReadsBackEqualOrNotAtAll) {
    HardwareReport report;
    report.generated_at = "2026-12-17T02:00:00.123+00:00";
    // The product holds a quote and a non-ASCII letter, so the round trip also covers escaping.
    report.usb_devices = {{"0x04B8", "0x1129", "EPSON", "L\"800\u00e9", "X5", "1-1", true}};
    report.cups_queues = {{"L800", "usb://EPSON/L800?serial=X5", std::nullopt, "idle", "EPSON L800"}};
    report.candidate_device = report.usb_devices[0];
    report.candidate_queue = report.cups_queues[0];
    report.capabilities = {{"Print Interface", CapabilityState::Verified, "v"},
                           {"Bed Motion", CapabilityState::Emulated, "e"}};
    report.notes = {"a", "b"};
    report.printers = {
        {"L800", "L800", "EPSON L800", "X5", "plugged-in", "L800 — has white ink", false, false}};
    const auto text = json::to_text(report);
    EXPECT_EQ(text.find('\n'), std::string::npos);  // compact
    // No space may follow the colon after a key. None of the strings in this report contains that
    // sequence itself, so a hit could only come from the layout.
    EXPECT_EQ(text.find("\": "), std::string::npos);
    const auto back = read_stored_hardware_report(text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, report);
    // A report with nothing in it still writes all eight keys, with null or [] as the value, so
    // whoever reads the text can count on each key being there.
    EXPECT_EQ(
        json::to_text(HardwareReport{}),
        R"({"generatedAt":"","usbDevices":[],"cupsQueues":[],"candidateDevice":null,"candidateQueue":null,)"
        R"("capabilities":[],"notes":[],"printers":[]})");

    for (const std::string& bad :
         {text + " x", report_with(R"(,"capabilities":[{"name":"n","state":"verified","detail":"d"}])"),
          std::string("")}) {
        const auto r = read_stored_hardware_report(bad);
        ASSERT_FALSE(r) << bad;
        // Only the prefix is compared, since the remainder depends on which input failed.
        EXPECT_TRUE(r.error().message().starts_with("Serialization error: ")) << r.error().message();
    }
}

TEST(HardwareRecords, PrettyQueueIsSevenLines) {
    // Five fields plus the two braces make the seven lines; the absent description and driver are
    // printed as null and keep their lines.
    const CupsQueueInfo q{"L800", "usb://EPSON/L800?serial=X5", std::nullopt, "idle", std::nullopt};
    EXPECT_EQ(json::to_pretty_text(q),
              "{\n  \"name\": \"L800\",\n  \"deviceUri\": \"usb://EPSON/L800?serial=X5\",\n  "
              "\"description\": null,\n  \"state\": \"idle\",\n  \"driver\": null\n}");
    // Inside a larger document the record lines up with its neighbours.
    const std::vector<UsbDeviceInfo> list{
        {"0x04B8", "0x1129", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true}};
    // Indentation grows by two spaces per level: the object in the list starts at two and its
    // fields at four.
    EXPECT_NE(json::to_pretty_text(list).find("[\n  {\n    \"vendorId\": \"0x04B8\",\n"), std::string::npos)
        << json::to_pretty_text(list);
}

}  // namespace quorvex::discovery::hardware_records_tests
