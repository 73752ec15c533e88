// The hardware inspection's stored form: the lenient reader (any key order, extra keys skipped,
// the array form, the refusals that name a key), byte-for-byte round trips and the indented form.
#include <gtest/gtest.h>

#include "base/record.h"
#include "discovery/hardware.h"
#include "testing/record_verdict.h"

namespace quorvex::discovery::inspection_records_tests {

// Builds the record that the other tests write out and then edit as text. ReaderCases searches its
// JSON for pieces such as "interfaceNumber":1, "id":"B" and "epsonQueueDetected":true, so changing
// those values here breaks the replacements there.
HardwareInspection sample() {
    HardwareInspection r;
    r.generated_at = "2026-12-18T02:00:00.123+00:00";
    r.os_version = "Debian GNU/Linux 12 (bookworm)";
    r.os_build = "6.1.0-18-amd64";
    r.architecture = "x86_64";
    r.model_identifier = "OptiPlex 7070";
    UsbDeviceDetail d;
    // The values follow the member order: vendor id, product id, manufacturer, product, serial,
    // location and the vendor flag. The serial is left absent so that a null also takes part in
    // the round trip.
    d.info = {"0x04B8", "0x002A", "EPSON", "EPSON L800", std::nullopt, "1-1", true};
    d.device_class = "0x00 (per-interface)";
    d.interfaces = {{0, "0x07 (Printer)", "0x01", "0x02", {}},
                    {1, "0xFF (Vendor-specific)", "0xFF", "0xFF", {}}};
    d.likely_role = "USB_PRINTER_CLASS";
    r.usb_devices = {d};
    // One port with a chip and one without, so both forms of the optional member are written and
    // read back.
    r.serial_ports = {{"/dev/ttyUSB0", "CH340"}, {"/dev/ttyUSB1", std::nullopt}};
    r.printer_queues = {{{"L800", "usb://EPSON/L800?serial=X5", std::nullopt, "idle", "EPSON L800"},
                         {"PageSize/Media Size: *A4 Letter"},
                         "/etc/cups/ppd/L800.ppd"}};
    r.epson_queue_detected = true;
    // The two candidates differ in the flag and in whether the second evidence list is empty, so a
    // reader that swapped or dropped either would not give back an equal record.
    r.architecture_evidence = {{{"A", "a", {"for"}, {}, true}, {"B", "b", {"for"}, {"against"}, false}}, "c"};
    // The space after \x01 matters: a hex escape takes every hex digit that follows, so an "e"
    // directly behind it would become part of the character.
    r.notes = {"quote \" backslash \\ newline \n control \x01 end"};
    return r;
}

using testing::record_verdict;

// `text` with the first occurrence of `from` replaced by `to`.
std::string with(std::string text, const std::string& from, const std::string& to) {
    // A piece that is not found is reported and the text is returned unchanged. The check is an
    // EXPECT because an ASSERT returns without a value, which a function returning a string does
    // not allow. Without this report a refusal case could be tested against an unedited record.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(InspectionRecords, RoundTripsByteForByteInBothForms) {
    const HardwareInspection r = sample();
    const std::string compact = json::to_text(r);
    const auto back = json::from_text<HardwareInspection>(compact);
    // The value is dereferenced next, which is valid only when the read succeeded.
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, r);
    // Equal structs do not prove equal text, so the record is written again to pin key order,
    // spacing and escapes as well.
    EXPECT_EQ(json::to_text(*back), compact);
    // The two-character escapes for quote, backslash and newline, the six-character one for U+0001.
    EXPECT_NE(compact.find(R"("quote \" backslash \\ newline \n control \u0001 end")"), std::string::npos)
        << compact;

    const std::string pretty = json::to_pretty_text(r);
    // The second key is macosVersion although the member is os_version. The stored keys are a
    // format of their own, and renaming one would make records already written unreadable, since
    // each top-level key is required.
    EXPECT_TRUE(
        pretty.starts_with("{\n  \"generatedAt\": \"2026-12-18T02:00:00.123+00:00\",\n  \"macosVersion\": "))
        << pretty;
    // An empty list stays on one line even in the indented form. Ten spaces are five levels of
    // two: the record's keys, the device, its keys, the interface, its keys. No comma follows
    // because endpoints is the last key of an interface.
    EXPECT_NE(pretty.find("\n          \"endpoints\": []\n"), std::string::npos) << pretty;
    // The text ends with the closing brace, so a caller that wants a final newline has to add it.
    EXPECT_FALSE(pretty.ends_with("\n"));
    const auto pretty_back = json::from_text<HardwareInspection>(pretty);
    ASSERT_TRUE(pretty_back) << pretty_back.error();
    EXPECT_EQ(*pretty_back, r);

    HardwareInspection empty;
    // A default record still writes each of its keys: empty strings, empty lists and false are
    // spelled out rather than left off, which the reader relies on.
    EXPECT_EQ(json::to_text(empty),
              R"({"generatedAt":"","macosVersion":"","macosBuild":"","architecture":"","modelIdentifier":"",)"
              R"("usbDevices":[],"serialPorts":[],"printerQueues":[],"epsonQueueDetected":false,)"
              R"("architectureEvidence":{"candidates":[],"conclusion":""},"notes":[]})");
    // The comparison is with the whole result, so a refused read fails here too, without a
    // separate check.
    EXPECT_EQ(json::from_text<HardwareInspection>(json::to_text(empty)), empty);
}

TEST(InspectionRecords, ReaderCases) {
    const std::string full = json::to_text(sample());
    // The keys stand in the order in which the writer puts them, so the text can serve both as
    // input and as the expected answer after "ok ".
    const std::string itf =
        R"({"interfaceNumber":0,"classCode":"0x07","subclass":"0x01","protocol":"0x02","endpoints":[]})";
    const std::string ep = R"({"address":"0x81","direction":"IN","transferType":"BULK","maxPacketSize":512})";
    struct Case {
        // The verdict is computed while the table is built: "ok " and the record written again
        // when the reader accepts, the refusal's text when it does not.
        std::string what;
        std::string verdict;  // the reader's answer contains this
    };
    // The largest accepted interface number is 4294967295, which is 2^32 - 1; one more is refused
    // at column 29. That is the number's last digit: the brace, the 17 characters of the quoted
    // key and the colon fill columns 1 to 19, and ten digits follow. The array form is stricter
    // than the object form about optional members: {"path":...} alone reads as a port without a
    // chip, but a one-element array is refused, so null must be written in its place. Too many
    // values are refused as well, as trailing characters.
    const std::vector<Case> cases{
        // Extra keys at any level are skipped, keys in any order read the same.
        {record_verdict<HardwareInspection>(with(
             with(
                 with(with(full, R"({"interfaceNumber":1,)", R"({"speed":{"x":[1,{}]},"interfaceNumber":1,)"),
                      R"({"id":"B",)", R"({"new":null,"id":"B",)"),
                 R"("ppdPath")", R"("extra":[],"ppdPath")"),
             R"("notes")", R"("later":true,"notes")")),
         "ok " + full},
        {record_verdict<UsbInterfaceInfo>(
             R"({"endpoints":[],"protocol":"0x02","subclass":"0x01","classCode":"0x07","interfaceNumber":0})"),
         "ok " + itf},
        {record_verdict<UsbInterfaceInfo>(with(itf, "\"endpoints\":[]", "\"endpoints\":[" + ep + "]")),
         R"("maxPacketSize":512}]})"},
        // Optional members: null or missing are absent, written as null.
        {record_verdict<SerialPortInfo>(R"({"path":"/dev/ttyUSB0"})"),
         R"(ok {"path":"/dev/ttyUSB0","likelyChip":null})"},
        {record_verdict<PrinterQueueDetail>(R"({"queue":{"name":"Q","deviceUri":"u"},"capabilities":[]})"),
         R"(ok {"queue":{"name":"Q","deviceUri":"u","description":null,"state":null,"driver":null},"capabilities":[],"ppdPath":null})"},
        {record_verdict<UsbDeviceDetail>(
             R"({"info":{"vendorId":"v","productId":"p","epsonVendor":false},"deviceClass":null,"interfaces":[],"likelyRole":"HUB"})"),
         R"("deviceClass":null,"interfaces":[],"likelyRole":"HUB"})"},
        // The number bounds of an unsigned 32-bit integer.
        {record_verdict<UsbInterfaceInfo>(
             with(itf, "\"interfaceNumber\":0", "\"interfaceNumber\":4294967295")),
         "ok "},
        {record_verdict<UsbInterfaceInfo>(
             with(itf, "\"interfaceNumber\":0", "\"interfaceNumber\":4294967296")),
         "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
        {record_verdict<UsbInterfaceInfo>(with(itf, "\"interfaceNumber\":0", "\"interfaceNumber\":-1")),
         "invalid value: integer `-1`, expected u32"},
        {record_verdict<UsbInterfaceInfo>(with(itf, "\"interfaceNumber\":0", "\"interfaceNumber\":1.5")),
         "invalid type: floating point `1.5`, expected u32"},
        {record_verdict<UsbEndpointInfo>(with(ep, "512", "-1")), "expected u32"},
        {record_verdict<UsbEndpointInfo>(with(ep, "512", "4294967296")), "expected u32"},
        // Refusals name the key.
        {record_verdict<HardwareInspection>(with(full, R"("notes":)", R"("notes":[],"notes":)")),
         "duplicate field `notes`"},
        {record_verdict<UsbDeviceDetail>(
             R"({"info":{"vendorId":"v","epsonVendor":false},"interfaces":[],"likelyRole":"HUB"})"),
         "missing field `productId`"},
        {record_verdict<ArchitectureCandidate>(
             R"({"id":"A","description":"d","evidenceFor":[],"evidenceAgainst":[]})"),
         "missing field `plausible`"},
        {record_verdict<HardwareInspection>(full + " x"), "trailing characters"},
        {record_verdict<HardwareInspection>(R"("a record")"),
         "invalid type: string \"a record\", expected struct HardwareInspection"},
        {record_verdict<HardwareInspection>(
             with(full, R"("epsonQueueDetected":true)", R"("epsonQueueDetected":1)")),
         "invalid type: integer `1`, expected a boolean"},
        // The array form, with exactly each type's count of values.
        {record_verdict<HardwareInspection>(R"(["t","v","b","x86_64","m",[],[],[],false,[[],"c"],[]])"),
         R"(ok {"generatedAt":"t","macosVersion":"v","macosBuild":"b","architecture":"x86_64","modelIdentifier":"m",)"},
        {record_verdict<HardwareInspection>(R"(["t","v","b","x86_64","m",[],[],[],false,[[],"c"]])"),
         "struct HardwareInspection with 11 elements"},
        {record_verdict<UsbDeviceDetail>(
             R"([["v","p",null,null,null,null,false],null,[[3,"0x07","0x01","0x02",[["0x81","IN","BULK",64]]]],"U"])"),
         R"("interfaces":[{"interfaceNumber":3,"classCode":"0x07","subclass":"0x01","protocol":"0x02","endpoints":[{"address":"0x81","direction":"IN","transferType":"BULK","maxPacketSize":64}]}])"},
        {record_verdict<UsbDeviceDetail>(R"([["v","p",null,null,null,null,false],null,[]])"),
         "struct UsbDeviceDetail with 4 elements"},
        {record_verdict<UsbInterfaceInfo>(R"([3,"0x07","0x01","0x02"])"),
         "struct UsbInterfaceInfo with 5 elements"},
        {record_verdict<UsbEndpointInfo>(R"(["0x81","IN","BULK"])"),
         "struct UsbEndpointInfo with 4 elements"},
        {record_verdict<UsbEndpointInfo>(R"(["0x81","IN","BULK",64,1])"), "trailing characters"},
        {record_verdict<SerialPortInfo>(R"(["/dev/ttyUSB0",null])"), "ok "},
        {record_verdict<SerialPortInfo>(R"(["/dev/ttyUSB0"])"), "struct SerialPortInfo with 2 elements"},
        {record_verdict<PrinterQueueDetail>(R"([["Q","u",null,null,null],[]])"),
         "struct PrinterQueueDetail with 3 elements"},
        {record_verdict<ArchitectureEvidence>(R"([[]])"), "struct ArchitectureEvidence with 2 elements"},
        {record_verdict<ArchitectureCandidate>(R"(["A","d",[],[]])"),
         "struct ArchitectureCandidate with 5 elements"},
        {record_verdict<ArchitectureCandidate>(R"(["A","d",["x"],[],true])"),
         R"(ok {"id":"A","description":"d","evidenceFor":["x"],"evidenceAgainst":[],"plausible":true})"},
    };
    // The rows have no names, so a failure gives the index, counted from zero in table order.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_NE(cases[i].what.find(cases[i].verdict), std::string::npos)
            << "case " << i << ": " << cases[i].what << "\n  expected: " << cases[i].verdict;
    }
}

TEST(InspectionRecords, EveryTopLevelKeyIsRequiredAndNamed) {
    // The record is parsed into a generic value so that the keys come from the writer itself and a
    // new field is covered without a list to maintain here.
    const json::Value whole = json::Value::parse(json::to_text(sample()));
    for (const auto& [key, value] : whole.items()) {
        SCOPED_TRACE(key);
        // Each round erases from a fresh copy, because the loop is still walking the original and
        // the other ten keys have to be present for the refusal to name this one.
        json::Value without = whole;
        without.erase(key);
        const auto read = json::from_text<HardwareInspection>(json::write(without));
        ASSERT_FALSE(read);
        // The column depends on the length of the remaining text, so the check stops just before
        // it.
        EXPECT_TRUE(read.error().starts_with("missing field `" + key + "` at line 1 column "))
            << read.error();
    }
    // Guards the loop against passing because too few keys were written. The same count appears in
    // the refusal of the short array in ReaderCases, so a new top-level field changes both.
    EXPECT_EQ(whole.size(), 11u);
}

}  // namespace quorvex::discovery::inspection_records_tests
