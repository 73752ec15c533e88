// The hardware inspection's text report, as golden texts: a small record with every optional
// field, and one with each of them absent.
#include "discovery/inspection_text.h"

#include <gtest/gtest.h>

namespace quorvex::discovery::inspection_text_tests {

// The whole report is compared as one text, so a change to any label, space or heading in the
// renderer has to be repeated here and in the next test.
TEST(InspectionText, ASmallRecordInFull) {
    HardwareInspection r;
    r.generated_at = "2026-12-18T02:00:00+00:00";
    r.os_version = "Debian GNU/Linux 12 (bookworm)";
    r.os_build = "6.1.0-18-amd64";
    r.architecture = "x86_64";
    r.model_identifier = "OptiPlex 7070";
    UsbDeviceDetail d;
    // Device texts are written as they stand, controls and replaced bytes included.
    d.info = {"0x04B8", "0x002A", "EPSON\x01", "EPSON L800 \xEF\xBF\xBD", "SN1", "1-1", true};
    d.device_class = "0x00 (per-interface)";
    // The first interface has no endpoints and the second has one, so the report must show both
    // the explanation for a missing endpoint list and a real endpoint line.
    d.interfaces = {{0, "0x07 (Printer)", "0x01", "0x02", {}},
                    {1, "0xFF (Vendor-specific)", "0xFF", "0xFF", {{"0x81", "IN", "BULK", 512}}}};
    // The role is printed with a reminder that it is only a label taken from descriptors; the
    // record itself holds just the bare word.
    d.likely_role = "USB_PRINTER_CLASS";
    r.usb_devices = {d};
    // A port without a chip is printed as its path alone, with no empty "likely chip" label.
    r.serial_ports = {{"/dev/ttyUSB0", "CH340"}, {"/dev/ttyS9", std::nullopt}};
    // The queue's members are name, device URI, description, state and driver, while the report
    // prints the description after the driver. Values that differ from each other make a mix-up
    // visible.
    r.printer_queues = {{{"L800", "usb://EPSON/L800?serial=SN1", "Front", "idle", "EPSON L800"},
                         {"PageSize/Media Size: *A4 Letter", "Resolution: *720dpi"},
                         "/etc/cups/ppd/L800.ppd"}};
    // Set by hand, because this test renders a finished record and does not run the weighing that
    // would set the flag.
    r.epson_queue_detected = true;
    // Each candidate has one filled and one empty list, in opposite places, so both "no
    // observation" texts appear. Further entries line up under the first dash. The verdicts are
    // padded to 15 characters, 9 plus 6 for PLAUSIBLE and 13 plus 2 for "not plausible", so that
    // the descriptions start in the same column.
    r.architecture_evidence = {
        {{"A", "Stock engine.", {"one", "two"}, {}, true}, {"B", "Queue path.", {}, {"x", "y"}, false}},
        "Exactly A."};
    r.notes = {"n1", "n2"};
    // Escapes are not processed inside a raw literal, so the replacement character and the control
    // byte are spliced in as ordinary literals; the compiler joins neighbouring literals into one
    // text. The raw part after each splice opens with a newline, which ends the line that the
    // spliced bytes belong to. The headings end in one column, so a longer title gets fewer
    // dashes.
    EXPECT_EQ(render_hardware_inspection_text(r),
              R"(==============================================================
 Quorvex Redozu Vizera — ZUZUR Hardware Evidence Report
==============================================================
Generated: 2026-12-18T02:00:00+00:00

This report contains ONLY what this computer exposed at scan time.
Unknown items name the evidence still needed. Nothing was
probed, guessed, or fabricated.

-- SYSTEM ----------------------------------------------------
  OS version        : Debian GNU/Linux 12 (bookworm)
  Kernel release    : 6.1.0-18-amd64
  CPU architecture  : x86_64
  Model identifier  : OptiPlex 7070

-- USB DEVICES (1) -------------------------------------------
  [1] EPSON L800 )"
              "\xEF\xBF\xBD"
              R"(
      vendor id     : 0x04B8
      product id    : 0x002A
      manufacturer  : EPSON)"
              "\x01"
              R"(
      serial        : SN1
      location      : 1-1
      device class  : 0x00 (per-interface)
      epson vendor  : yes (VID 0x04B8)
      likely role   : USB_PRINTER_CLASS (descriptor label, not a verified capability)
      interfaces:
        #0 class 0x07 (Printer)  subclass 0x01  protocol 0x02
           endpoints: not exposed by the OS registry — read when the device is opened
        #1 class 0xFF (Vendor-specific)  subclass 0xFF  protocol 0xFF
           endpoint 0x81 IN BULK maxPacket 512

-- SERIAL PORTS (2) ------------------------------------------
  /dev/ttyUSB0  likely chip: CH340
  /dev/ttyS9

-- PRINTER QUEUES (1) ----------------------------------------
  Epson-compatible  : yes — at least one queue matches the Epson/L1800 heuristic
  [1] L800
      device uri    : usb://EPSON/L800?serial=SN1
      state         : idle
      driver        : EPSON L800
      description   : Front
      PPD file      : /etc/cups/ppd/L800.ppd
      capabilities  (2 lines):
        PageSize/Media Size: *A4 Letter
        Resolution: *720dpi

-- ARCHITECTURE EVIDENCE -------------------------------------
  [A] PLAUSIBLE      Stock engine.
      for     : - one
                - two
      against : (no contradicting observation)
  [B] not plausible  Queue path.
      for     : (no supporting observation)
      against : - x
                - y

  Conclusion:
    Exactly A.

-- NOTES -----------------------------------------------------
  - n1
  - n2
)");
}

TEST(InspectionText, EveryOptionalFieldAbsentAndNoNotes) {
    HardwareInspection r;
    r.generated_at = "t";
    // The renderer has no special case to show for this text: it prints the three facts as they
    // stand, and the reason for a missing fact belongs in the notes.
    r.os_version = r.os_build = r.model_identifier = "(unavailable)";
    r.architecture = "x86_64";
    UsbDeviceDetail d;
    // Only the two ids and the vendor flag are set, the least a device has; the name then falls
    // back to "(unnamed device)".
    d.info = {"0x1234", "0x0001", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false};
    d.likely_role = "UNKNOWN";
    r.usb_devices = {d};
    r.serial_ports = {{"/dev/ttyACM0", std::nullopt}};
    r.printer_queues = {
        {{"Plain", "file:///dev/null", std::nullopt, std::nullopt, std::nullopt}, {}, std::nullopt}};
    // Both evidence lists are empty, so both placeholder lines appear under one candidate.
    r.architecture_evidence = {{{"F", "None.", {}, {}, false}}, "Not observed."};
    // The NOTES heading is printed even without notes and nothing follows it, unlike the device,
    // port and queue lists, which say when they are empty.
    EXPECT_EQ(render_hardware_inspection_text(r),
              R"(==============================================================
 Quorvex Redozu Vizera — ZUZUR Hardware Evidence Report
==============================================================
Generated: t

This report contains ONLY what this computer exposed at scan time.
Unknown items name the evidence still needed. Nothing was
probed, guessed, or fabricated.

-- SYSTEM ----------------------------------------------------
  OS version        : (unavailable)
  Kernel release    : (unavailable)
  CPU architecture  : x86_64
  Model identifier  : (unavailable)

-- USB DEVICES (1) -------------------------------------------
  [1] (unnamed device)
      vendor id     : 0x1234
      product id    : 0x0001
      epson vendor  : no
      likely role   : UNKNOWN (descriptor label, not a verified capability)
      interfaces    : none exposed by the kernel's USB device list

-- SERIAL PORTS (1) ------------------------------------------
  /dev/ttyACM0

-- PRINTER QUEUES (1) ----------------------------------------
  Epson-compatible  : no matching queue detected
  [1] Plain
      device uri    : file:///dev/null
      PPD file      : not found on disk
      capabilities  : none reported by lpoptions -l

-- ARCHITECTURE EVIDENCE -------------------------------------
  [F] not plausible  None.
      for     : (no supporting observation)
      against : (no contradicting observation)

  Conclusion:
    Not observed.

-- NOTES -----------------------------------------------------
)");

    // Nothing seen at all: each list says so.
    const std::string empty = render_hardware_inspection_text(HardwareInspection{});
    // Each piece runs from the heading through the line that reports the empty list, so the text
    // must follow directly. For queues the compatibility line stands in between and is printed
    // even with no queue at all.
    for (const char* part :
         {"-- USB DEVICES (0) -------------------------------------------\n  (none observed)\n",
          "-- SERIAL PORTS (0) ------------------------------------------\n  (none observed)\n",
          "-- PRINTER QUEUES (0) ----------------------------------------\n  Epson-compatible  : no matching "
          "queue detected\n  (none configured)\n"}) {
        EXPECT_NE(empty.find(part), std::string::npos) << part;
    }
}

}  // namespace quorvex::discovery::inspection_text_tests
