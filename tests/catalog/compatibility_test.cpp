// The compatibility report: the matrix as one table of inputs, its text form, and the gathering
// of its inputs from a real database.
#include "catalog/compatibility.h"

#include <gtest/gtest.h>

#include "base/record.h"
#include "db/lookups.h"
#include "db/open.h"
#include "db/printer_profile_repo.h"
#include "db/settings.h"
#include "discovery/evidence_text.h"
#include "native_print/observations.h"
#include "printer/brother_gt3.h"
#include "printer/manager.h"
#include "printer/simulator.h"
#include "state/app_ctx.h"
#include "testing/temp_dir.h"

namespace quorvex::catalog::compatibility_tests {
namespace {

using discovery::ProbeEvidenceSummary;
using discovery::ProbeRunRecord;
using discovery::UsbDeviceDetail;
using models::ObservedInk;
using native_print::SlotBasis;

// The fixed part of the expected evidence list, in report order. evidence() leaves items out by
// index, so the USB descriptor capture has to stay at 2 and the vendor package item at 3;
// inserting a line above them would drop the wrong item.
const std::vector<std::string> base_evidence{
    "Photo of the printer's model/serial label (usually on the rear panel).",
    "Photo of the controller board inside the printer, with board markings legible (Hoson / BYHX / other).",
    "Powered-on USB descriptor capture via this Hardware Inspector with the printer connected.",
    "Contents of the vendor USB stick / driver disc — run the Vendor Package Inspector on it.",
    "AcroRIP profiles, curves and preset files (from the vendor package or a working Windows install).",
    "Screenshots of working Windows RIP settings (channel layout, resolution, port selection).",
    "Answer to the bed-motion wiring question: does the Epson paper-feed motor drive the bed, or does a "
    "separate motion controller?",
};

// `hexes` goes into the sentence as given, so callers pass the colorbytes already joined, such as
// "0x00, 0x02", in the order the report lists them.
std::string slot_item(const std::string& hexes) {
    return "Single-channel identity print on DARK media for colorbyte(s) " + hexes +
           " — one slot at a time, recording which fluid appears. This is the only evidence that can "
           "identify which lines carry white; two white lines are confirmed to exist physically, but not "
           "which slots address them.";
}

// The evidence list from the fixed items, leaving out the printer capture or the vendor package
// when those are settled, and ending with the slots item when `slots` is given.
std::vector<std::string> evidence(bool printer_seen, bool vendor, const std::string& slots = "") {
    // Built by skipping, so the remaining items keep their relative order. evidence(true, true)
    // gives items 0, 1, 4, 5 and 6, and the tests compare the whole list, order included.
    std::vector<std::string> items;
    for (std::size_t i = 0; i < base_evidence.size(); ++i) {
        if ((i == 2 && printer_seen) || (i == 3 && vendor)) continue;
        items.push_back(base_evidence[i]);
    }
    // An empty string means that no slot is waiting for a print, or that no channel rows were
    // given at all; the expected list then ends with the bed-motion question.
    if (!slots.empty()) items.push_back(slot_item(slots));
    return items;
}

// The `epson` flag and the role are set by hand and not worked out from `vid`, so a case can vary
// the ids, the vendor flag and the USB class separately. Unless a case says otherwise the role is
// "UNKNOWN", which does not count as a printer.
UsbDeviceDetail device(std::string vid, std::string pid, bool epson, std::string role = "UNKNOWN") {
    UsbDeviceDetail d;
    d.info.vendor_id = std::move(vid);
    d.info.product_id = std::move(pid);
    d.info.epson_vendor = epson;
    d.likely_role = std::move(role);
    return d;
}

// The queues are default-constructed entries that serve for their count alone. Whether one of them
// belongs to an Epson device is the separate `epson_queue` flag, so a case can have queues without
// an Epson one.
discovery::HardwareInspection inspection_with(std::vector<UsbDeviceDetail> devices, std::size_t queues = 0,
                                              bool epson_queue = false) {
    discovery::HardwareInspection i;
    i.usb_devices = std::move(devices);
    i.printer_queues.resize(queues);
    i.epson_queue_detected = epson_queue;
    return i;
}

// A probe run that carries a device identity but no ST2 status. Without a `cmd` it stands for a
// printer that named no command set.
ProbeRunRecord identity_run(std::string ran_at, std::string mdl, std::optional<std::string> cmd) {
    ProbeRunRecord r;
    r.ran_at = std::move(ran_at);
    // Has to come before `mdl` is moved into the record on the next line; after the move the
    // parameter's text can no longer be relied on.
    r.device_id_raw = "MFG:EPSON;MDL:" + mdl + ";";
    r.mdl = std::move(mdl);
    r.cmd = std::move(cmd);
    return r;
}

// A run with an ST2 status but no device identity. The ink slots are left at their defaults
// because the cases check how many records the reply carried, not what they say; zero slots and an
// empty state are both valid inputs.
ProbeRunRecord st2_run(std::string ran_at, std::size_t inks, std::optional<protocol::St2PrinterState> state) {
    ProbeRunRecord r;
    r.ran_at = std::move(ran_at);
    protocol::St2Status st2;
    st2.ink_slots.resize(inks);
    r.status = protocol::ProbeStatusSt2{st2};
    r.printer_state = state;
    return r;
}

// Medium and time are fixed so that the MEASURED sentence can be compared word for word. The id
// uses the decimal value, so colorbyte 0x12 becomes "obs-18". `other` carries the free text that
// goes with ObservedInk::Other.
models::ChannelObservation observed(std::uint8_t colorbyte, ObservedInk ink,
                                    std::optional<std::string> other = {}) {
    models::ChannelObservation o;
    o.id = "obs-" + std::to_string(colorbyte);
    o.colorbyte = colorbyte;
    o.observed_ink = ink;
    o.observed_other = std::move(other);
    o.media = "black card";
    o.observed_at = "2026-09-02T09:00:00+00:00";
    return o;
}

// One observation for each of the six addressable slots, in the order the report names them. Two
// differ from the firmware label on purpose: 0x12 is labelled Light Cyan but gave white, and 0x11
// uses Other, whose text "milky white" must appear in the report in place of an ink name.
std::vector<models::ChannelObservation> all_slots_observed() {
    return {observed(0x00, ObservedInk::Black),
            observed(0x02, ObservedInk::Cyan),
            observed(0x12, ObservedInk::White),
            observed(0x01, ObservedInk::Magenta),
            observed(0x11, ObservedInk::Other, "milky white"),
            observed(0x04, ObservedInk::Yellow)};
}

// The first letter of each row's status, in row order.
std::string statuses(const CompatibilityReport& r) {
    // An empty status becomes '?' so that the string keeps one character per row and its positions
    // still match the row numbers. Only the initial is kept, so UNVERIFIED and UNSUPPORTED both
    // read as U, and VERIFIED and VIA_EPSON_DRIVER both as V.
    std::string out;
    for (const auto& e : r.entries) out += e.status.empty() ? '?' : e.status[0];
    return out;
}

// Row 0 when there is neither an inspection nor a usable identity. The texts from here on are
// spelled out instead of being taken from the code under test, so a change of wording there has to
// be repeated here.
const std::string fresh_discovery =
    "No hardware inspection has been run yet. Evidence needed: run the Hardware Inspector — with the printer "
    "connected and powered for a descriptor capture.";
// The opening of row 4, which stays in place whatever is known. The simulator sentence, the INF
// ids and the note on an ST2 session are added behind it.
const std::string transport_start =
    "No transport path to the real printer exists. Evidence needed: a powered-on USB capture via this "
    "inspector while the vendor's Windows RIP prints, plus a controller-board photo to identify the "
    "receiving controller.";
// Begins with a space because it is joined directly to the sentence before it; the same goes for
// the other continuation texts below.
const std::string simulator_sentence =
    " (The simulator consumes rasters — see 'Simulated end-to-end workflow' — which proves nothing about "
    "hardware.)";
// The opening of row 5, present in both the measured and the unmeasured forms of the row.
const std::string channel_start =
    "The vendor-claimed layout for ZUZUR A3 is CMYK + White + White2 with no varnish channel (retail listing "
    "— itself unverified). The actual slot order requires a channel-map calibration print on the physical "
    "machine: one ESC i colorbyte printed alone on dark media, with a human recording which fluid appeared.";
const std::string acro =
    " AcroRIP channel settings (profiles/curves or Windows RIP settings screenshots) would corroborate, but "
    "cannot substitute for the print.";
// Expected when there are no channel rows, and also when a row is marked MEASURED without an
// observation to show. It is gone once all six slots have a recorded result.
const std::string every_slot_needed =
    " Evidence needed: a single-channel print on DARK media for every addressable slot, recorded in Channel "
    "map. Build those streams in OPERATE → Maintenance → Channel map (build-only; nothing is sent).";
// Named when a device on the bus has exactly this vendor and product id, whatever the case of the
// hex digits. Another Epson product, such as 0x0005, counts as a printer seen but does not bring
// in this text.
const std::string zuzur_match =
    "this project's ZUZUR unit (Epson VID 0x04B8 / PID 0x002A, recorded in Windows Device Manager on "
    "2026-08-23)";
const std::string brother_match =
    "this project's Brother garment printer (Brother VID 0x04F9 / PID 0x5002, recorded at its first contact "
    "over USB on 2026-08-29)";

// `count` is the number of devices enumerated, not of those that matched: the Brother case has two
// devices on the bus and names one. `match` is a complete sentence, either the recorded identity
// or the statement that none was found.
std::string seen_detail(std::size_t count, const std::string& match) {
    return "Software-side observation: the Hardware Inspector captured USB descriptors of an Epson-VID or "
           "USB-printer-class device on this machine (" +
           std::to_string(count) + " device(s) enumerated). " + match +
           " This verifies descriptor-level discovery only — it implies nothing about any command protocol, "
           "and nothing about which machine was seen beyond what is named here.";
}

// Each case starts from empty inputs, sets a few facts and compares the status letters, chosen row
// details and the whole evidence list. Rows are addressed by position: 0 discovery, 1 queues, 4
// transport, 5 channel mapping, 8 ink telemetry, 11 status reporting, 13 simulated workflow.
TEST(CompatibilityMatrix, RowsAndEvidenceFollowTheStoredFacts) {
    struct Check {
        std::size_t row;
        std::string detail;  // the whole detail, or with a leading "…" its ending, or "+" a part of it
    };
    // `set` receives inputs that hold just the profile name, so whatever it leaves alone counts as
    // unknown. `checks` may name the same row twice, to test a middle part and the ending
    // separately.
    struct Case {
        const char* what;
        std::function<void(CompatibilityInputs&)> set;
        std::string statuses;
        std::vector<Check> checks;
        std::vector<std::string> evidence;
    };
    const std::vector<Case> cases{
        {"fresh installation",
         [](CompatibilityInputs&) {},
         "UUUUUUUUUUUUUU",
         {{0, fresh_discovery},
          {1,
           "No hardware inspection has been run yet. Evidence needed: run the Hardware Inspector to scan "
           "this host's print queues (CUPS)."},
          {4, transport_start},
          {5, channel_start + every_slot_needed + acro},
          {13,
           "The simulator adapter is not registered in this build, so even the simulated workflow is "
           "unavailable. No hardware evidence applies to this software-only function — restore the built-in "
           "simulator adapter."}},
         evidence(false, false)},
        {"simulator only",
         [](CompatibilityInputs& in) { in.simulator_registered = true; },
         "UUUUUUUUEUUEEE",
         {{4, transport_start + simulator_sentence},
          {13,
           "The full import → RIP → print workflow runs locally against the ZUZUR simulator, clearly "
           "labelled as SIMULATION. No hardware is involved at any step."}},
         evidence(false, false)},
        {"rasters with the simulator",
         [](CompatibilityInputs& in) {
             // The simulator alone moves rows 8, 11, 12 and 13 to the status starting with E. The
             // stored rasters add V on rows 2 and 3, raster and white underbase generation, since
             // those are software facts; the transport row stays U.
             in.simulator_registered = true;
             in.rasters_exist = true;
         },
         "UUVVUUUUEUUEEE",
         {{13,
           "The full import → RIP → print workflow runs locally against the ZUZUR simulator, clearly "
           "labelled as SIMULATION. Real rasters have been produced on this machine (software-verified). No "
           "hardware is involved at any step."}},
         evidence(false, false)},
        {"L800 identity with its command set",
         [](CompatibilityInputs& in) {
             // The identity run is the second member and the ST2 run the third; the last is the
             // number of runs. An L800 identity verifies row 0 without an inspection, with the
             // timestamp cut to its date. It does not settle the USB descriptor item, which is
             // still asked for.
             in.probe_evidence =
                 ProbeEvidenceSummary{{}, identity_run("2026-08-23T10:00:00+00:00", "L800", "ESCPL2"), {}, 1};
         },
         "VUUUUUUUUUUUUU",
         {{0,
           discovery::describe_device_id_evidence({"MFG:EPSON;MDL:L800;", "L800", "2026-08-23", "ESCPL2"})}},
         evidence(false, false)},
        {"an L1800 identity falls back to the inspection",
         [](CompatibilityInputs& in) {
             // This identity, model L1800 without a command set, does not verify row 0. The row is
             // then written from the inspection as if no run existed.
             in.probe_evidence =
                 ProbeEvidenceSummary{{}, identity_run("2026-08-23T10:00:00+00:00", "L1800", {}), {}, 1};
             // A hub is neither Epson nor printer class, so the scan counts as done with one
             // device observed and no printer among them. The wording therefore differs from that
             // of a host where no inspection has been run.
             in.inspection = inspection_with({device("0x1D6B", "0x0002", false, "HUB")});
         },
         "UUUUUUUUUUUUUU",
         {{0,
           "USB enumeration ran (1 device(s) observed) but no Epson-VID or USB-printer-class device was "
           "among them — the ZUZUR/L1800 has never been observed by this app, and neither has the Brother "
           "GT-3xx. Evidence needed: a powered-on USB descriptor capture via this inspector with the printer "
           "connected."},
          {1,
           "The print queue scan ran (0 queue(s) found, none identified as Epson). Evidence needed: connect "
           "the printer and let CUPS (or the Epson driver) create a queue, then re-run the Hardware "
           "Inspector."}},
         evidence(false, false)},
        {"the ZUZUR unit with its product id in capitals, and an Epson queue",
         [](CompatibilityInputs& in) {
             // The "0X" prefix and the "A" are capitals here, and the unit must still be
             // recognised. The two queues and the Epson flag verify row 1, and the device seen
             // drops the descriptor capture from the evidence list.
             in.inspection = inspection_with({device("0x04B8", "0X002A", true)}, 2, true);
         },
         "VVUUUUUUUUUUUU",
         {{0,
           seen_detail(1, "Recorded-identity match on this bus: " + zuzur_match + ". Identity match only.")},
          {1,
           "Software-side observation: a host print queue for an Epson device was detected on CUPS (2 "
           "queue(s) inspected). This verifies queue detection only — whether printing through that queue "
           "drives this flatbed correctly is a separate, unverified question."}},
         evidence(true, false)},
        {"the Brother device beside a printer-class device",
         [](CompatibilityInputs& in) {
             // The vendor id is in lower case and must still match. The second device is an Epson
             // but not the recorded unit, so it adds to the count of 2 while the sentence names
             // the Brother printer alone.
             in.inspection = inspection_with(
                 {device("0x04f9", "0x5002", false, "USB_PRINTER_CLASS"), device("0x04B8", "0x0005", true)});
         },
         "VUUUUUUUUUUUUU",
         {{0, seen_detail(
                  2, "Recorded-identity match on this bus: " + brother_match + ". Identity match only.")}},
         evidence(true, false)},
        {"the Brother ids alone are not a printer seen",
         [](CompatibilityInputs& in) {
             // Same ids as the case above, but with a vendor-specific role and no Epson flag. Row
             // 0 goes by class or Epson vendor first and looks up recorded identities after that,
             // so this device is merely one of those observed.
             in.inspection = inspection_with({device("0x04F9", "0x5002", false, "VENDOR_SPECIFIC")});
         },
         "UUUUUUUUUUUUUU",
         {{0, "+USB enumeration ran (1 device(s) observed)"}},
         evidence(false, false)},
        {"a printer-class device that is no recorded unit",
         [](CompatibilityInputs& in) {
             // The first device verifies the row by its class. The second has product id 0x50021,
             // which begins with the Brother's 0x5002, and shows that ids are compared whole and
             // not by prefix.
             in.inspection = inspection_with({device("0x03F0", "0x1234", false, "USB_PRINTER_CLASS"),
                                              device("0x04F9", "0x50021", false)});
         },
         "VUUUUUUUUUUUUU",
         {{0, seen_detail(2,
                          "No device on the bus matched a printer identity this project has recorded, so the "
                          "match is by descriptor class alone and names no unit.")}},
         evidence(true, false)},
        {"vendor INF ids, deduplicated and truncated, and the ink layout finding",
         [](CompatibilityInputs& in) {
             // The finding about ink-channel layout keywords adds the closing sentence of row 5,
             // and the presence of a report removes the vendor package from the evidence list.
             // Neither changes a status letter: a vendor's files say what was intended, not what
             // was observed.
             inspection::VendorPackageReport v;
             v.interop_findings = {"driver names usb\\vid_04b8&pid_002a",
                                   "ink-channel layout keywords in a.ini"};
             v.entries.resize(2);
             // The first line gives two ids. The second gives none, because "ZZZZ" is not
             // hexadecimal and "PID_00" has fewer than four digits.
             v.entries[0].details = {"HW: USB\\VID_04B8&PID_002A and USB\\VID_04B8&PID_0005",
                                     "USB\\VID_ZZZZ&PID_0001 USB\\VID_04B8&PID_00"};
             // Lower-case digits and an interface suffix: put into capitals and cut after the
             // product id, this becomes USB\VID_04B8&PID_0005, which is already listed. The row
             // therefore names two ids, in the order they were first met.
             v.entries[1].details = {"USB\\VID_04b8&PID_0005&MI_00"};
             in.vendor_report = v;
         },
         "UUUUUUUUUUUUUU",
         {{4, transport_start + " Vendor driver INF evidence names the transport target: "
                                "USB\\VID_04B8&PID_002A, USB\\VID_04B8&PID_0005."},
          {5, "…" + acro +
                  " The inspected vendor package contains file(s) referencing ink-channel layout keywords — "
                  "see the Vendor Package Report for the exact lines."}},
         evidence(false, true)},
        {"ST2 run written with Z, a state and ink records",
         [](CompatibilityInputs& in) {
             // Real evidence outranks the simulator: the ST2 run turns rows 8 and 11 from E to V,
             // while rows 12 and 13 keep the E. Row 4 stays U even so, because a status session
             // carries no raster data.
             in.simulator_registered = true;
             in.probe_evidence = ProbeEvidenceSummary{
                 {}, {}, st2_run("2026-09-01T10:00:00Z", 6, protocol::St2PrinterState::IDLE), 1};
         },
         "UUUUUUUUVUUVEE",
         {{4, "…" + simulator_sentence +
                  " A read-only D4 status session DID complete with this board on 2026-09-01 — but that "
                  "session carries only query/reply bytes. Not one raster byte has ever been sent, so raster "
                  "acceptance remains entirely unproven."},
          {8, "+on 2026-09-01 the printer's @BDC ST2 reply carried 6 per-slot ink record(s)"},
          {11, discovery::describe_st2_evidence("2026-09-01", 6, "IDLE")}},
         evidence(false, false)},
        {"ST2 run without state or ink records",
         [](CompatibilityInputs& in) {
             // This time has a space where the others have a "T", and it is shown whole instead of
             // being cut to a date. Without ink records row 8 stays unverified, though the reply
             // itself is enough for row 11.
             in.probe_evidence = ProbeEvidenceSummary{{}, {}, st2_run("2026-09-01 10:00", 0, {}), 1};
         },
         "UUUUUUUUUUUVUU",
         {{8,
           "No ink telemetry path exists. Evidence needed: a powered USB capture while a driver or vendor "
           "utility reads ink status."},
          {11, discovery::describe_st2_evidence("2026-09-01 10:00", 0, std::nullopt)}},
         evidence(false, false)},
        {"every slot measured",
         [](CompatibilityInputs& in) {
             // With a result for each of the six slots row 5 becomes V, and the request for more
             // prints, the AcroRIP hint and the slots item all disappear.
             in.channel_rows = native_print::channel_map_from(all_slots_observed());
         },
         "UUUUUVUUUUUUUU",
         {{5, channel_start +
                  " MEASURED so far: 0x00 (firmware label \"Black\") answered with Black on black card "
                  "(2026-09-02T09:00:00+00:00); 0x02 (firmware label \"Cyan\") answered with Cyan on black "
                  "card (2026-09-02T09:00:00+00:00); 0x12 (firmware label \"Light Cyan\") answered with "
                  "White on black card (2026-09-02T09:00:00+00:00); 0x01 (firmware label \"Magenta\") "
                  "answered with Magenta on black card (2026-09-02T09:00:00+00:00); 0x11 (firmware label "
                  "\"Light Magenta\") answered with milky white on black card (2026-09-02T09:00:00+00:00); "
                  "0x04 (firmware label \"Yellow\") answered with Yellow on black card "
                  "(2026-09-02T09:00:00+00:00). Every addressable slot on this head has a recorded "
                  "single-channel result, so the channel map is a MEASURED fact rather than a claim."}},
         evidence(false, false)},
        {"a measured slot without its observation",
         [](CompatibilityInputs& in) {
             // Starts from the complete map and takes the observation away from the first row
             // while leaving its MEASURED basis. Row 5 must then say so and fall back to U. The
             // evidence list still has no slots item, since that one names unmeasured slots and
             // this row does not count as one.
             in.channel_rows = native_print::channel_map_from(all_slots_observed());
             in.channel_rows[0].latest_observation.reset();
         },
         "UUUUUUUUUUUUUU",
         {{5,
           "+ MEASURED so far: 0x00 (firmware label \"Black\") is marked MEASURED but carries no observation "
           "— the measurement cannot be shown and this row should not be read as one; 0x02"},
          {5,
           "…every addressable slot, recorded in Channel map. Build those streams in OPERATE → Maintenance → "
           "Channel map (build-only; nothing is sent)." +
               acro}},
         evidence(false, false)},
        {"nothing measured: the white hypothesis and every slot",
         [](CompatibilityInputs& in) { in.channel_rows = native_print::channel_map_from({}); },
         "UUUUUUUUUUUUUU",
         {{5,
           "+the known-good Windows capture addresses the two light-ink slots 0x12 (firmware \"Light Cyan\") "
           "and 0x11 (firmware \"Light Magenta\"). None of that shows"},
          {5, "+for each of the 6 unmeasured slot(s) (0x00, 0x02, 0x12, 0x01, 0x11, 0x04), recorded"}},
         evidence(false, false, "0x00, 0x02, 0x12, 0x01, 0x11, 0x04")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // New inputs for each case, so that facts set by one cannot leak into the next. The
        // profile name is set before `set` runs, which could therefore replace it.
        CompatibilityInputs in;
        in.printer_profile = "ZUZUR A3";
        c.set(in);
        const CompatibilityReport r = build_compatibility_matrix(in, "2026-09-03T00:00:00+00:00");
        EXPECT_EQ(r.generated_at, "2026-09-03T00:00:00+00:00");
        EXPECT_EQ(r.printer_profile, "ZUZUR A3");
        // Stops the test here on a wrong row count, because the status strings and the row numbers
        // below mean nothing unless there are 14 rows.
        ASSERT_EQ(r.entries.size(), 14u);
        EXPECT_EQ(statuses(r), c.statuses);
        for (const auto& check : c.checks) {
            const std::string& detail = r.entries.at(check.row).detail;
            // The marker is cut off by its size in bytes, as "…" takes more than one char in
            // UTF-8; removing a single char would leave part of it in the expected text. The "+"
            // below is one byte.
            if (check.detail.starts_with("…")) {
                EXPECT_TRUE(detail.ends_with(check.detail.substr(std::string("…").size()))) << detail;
            } else if (check.detail.starts_with("+")) {
                EXPECT_NE(detail.find(check.detail.substr(1)), std::string::npos) << detail;
            } else {
                EXPECT_EQ(detail, check.detail) << "row " << check.row;
            }
        }
        EXPECT_EQ(r.evidence_needed, c.evidence);
    }
}

// The other tests address rows by number, so this one ties the numbers to the names. A row added
// or moved here means shifting the status strings and the `checks` rows as well.
TEST(CompatibilityMatrix, RowNamesInOrder) {
    const auto r = build_compatibility_matrix({}, "t");
    std::vector<std::string> names;
    for (const auto& e : r.entries) names.push_back(e.function);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Printer discovery (USB descriptors)", "Print queue detection (CUPS)",
                                        "Raster generation (RIP)", "White underbase generation",
                                        "Raster transport to printer", "Channel mapping", "Bed/platen motion",
                                        "Print height control", "Ink level telemetry", "UV lamp control",
                                        "Maintenance commands (nozzle check/clean)", "Status reporting",
                                        "Job cancellation at printer", "Simulated end-to-end workflow"}));
}

TEST(CompatibilityText, GroupsByStatusInTheFixedOrder) {
    // Passed "T" and "P" as time and profile, the renderer prints them unchanged. The head is the
    // same for every case, even when there are no entries.
    const std::string head =
        "ZUZUR A3 UV19-L1800 COMPATIBILITY REPORT\n========================================\n\nGenerated:    "
        "   T\nPrinter profile: P\n\nStatuses follow the Step-15 taxonomy. VERIFIED entries are "
        "locally-proven\nSOFTWARE facts only — nothing in this report claims hardware behaviour that\nhas "
        "not been observed.\n\n";
    // An empty evidence list still gets its heading, followed by "(none)" in place of the dashed
    // items.
    const std::string tail_none = "EVIDENCE STILL NEEDED\n---------------------\n(none)\n";
    struct Case {
        const char* what;
        std::vector<CompatibilityEntry> entries;
        std::vector<std::string> evidence;
        std::string body;  // between the head and the evidence section
        std::string tail;
    };
    // Headings come out as VERIFIED, VIA_EPSON_DRIVER, UNVERIFIED whatever the order of the
    // entries, and a status without entries gets no heading. Inside a group the input order holds:
    // A before D. The entry with status "MAYBE" does not appear in the text, and an empty detail
    // leaves a line of four spaces.
    const std::vector<Case> cases{
        {"no entries", {}, {}, "", tail_none},
        {"a single UNSUPPORTED entry",
         {{"F", "UNSUPPORTED", "d"}},
         {"x"},
         "UNSUPPORTED\n-----------\n* F\n    d\n\n",
         "EVIDENCE STILL NEEDED\n---------------------\n- x\n"},
        {"statuses interleaved, an empty detail and an unknown status",
         {{"A", "UNVERIFIED", "a"},
          {"B", "VERIFIED", ""},
          {"C", "MAYBE", "c"},
          {"D", "UNVERIFIED", "d"},
          {"E", "VIA_EPSON_DRIVER", "e"}},
         {"one", "two"},
         "VERIFIED\n--------\n* B\n    \n\nVIA_EPSON_DRIVER\n----------------\n* E\n    "
         "e\n\nUNVERIFIED\n----------\n* A\n    a\n* D\n    d\n\n",
         "EVIDENCE STILL NEEDED\n---------------------\n- one\n- two\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render_compatibility_report_text({"T", "P", c.entries, c.evidence}),
                  head + c.body + c.tail);
    }
}

// ---- gathering from a real database ----------------------------------------------------------------

class Gathering : public ::testing::Test {
protected:
    // Declared before `db` because the database file's path comes from it, and members are built
    // in the order of declaration. They are destroyed in reverse, so the database goes before its
    // folder.
    testing::TempDir dir;
    // Opened in a lambda called on the spot, which lets the member initialiser report the error
    // text. EXPECT is used because an ASSERT returns without a value and would not compile here.
    db::Database db{[&] {
        auto conn = db::open_database(dir.path() / "quorvex.db");
        EXPECT_TRUE(conn) << conn.error().message();
        return std::move(*conn);
    }()};
    // Shared by all gatherings of one test, so a test can check at its end which lines they wrote,
    // or that they wrote none.
    state::ActivityLog log;
    // A registry without the simulated flatbed: only the garment printer's identity adapter.
    printer::AdapterManager no_adapters{[] {
        // Filled with push_back because an initialiser list would have to copy its elements, and a
        // unique_ptr cannot be copied.
        std::vector<std::unique_ptr<printer::PrinterAdapter>> adapters;
        adapters.push_back(std::make_unique<printer::BrotherGt3Adapter>(printer::gt3_link_opener()));
        return adapters;
    }()};

    // Returns an empty report after recording the failure, since a helper with a return value
    // cannot use ASSERT. Tests that expect gathering to fail call gather_compatibility_inputs
    // directly.
    CompatibilityReport gather(const printer::AdapterManager& printers) {
        auto r = gather_compatibility_inputs({db, printers, log});
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : CompatibilityReport{};
    }
    // An ASSERT in here ends the helper and marks the test as failed, but the calling test goes on
    // with its next line.
    void exec(const std::string& sql) {
        auto ok = db.lock()->execute_batch(sql);
        ASSERT_TRUE(ok) << ok.error().message();
    }
    void set(std::string_view key, const std::string& value) {
        ASSERT_TRUE(db::write_setting(db, key, value));
    }
};

TEST_F(Gathering, ReadsWhatIsStored) {
    // A fresh database: the built-in flatbed profile, no simulator registered.
    auto fresh = gather(no_adapters);
    // No inspection, report, probe run or observation is stored yet, so each row is unverified and
    // all six slots are still asked for, unlike the matrix case without channel rows.
    EXPECT_EQ(statuses(fresh), "UUUUUUUUUUUUUU");
    EXPECT_EQ(fresh.evidence_needed, evidence(false, false, "0x00, 0x02, 0x12, 0x01, 0x11, 0x04"));
    const std::string builtin_name = fresh.printer_profile;
    EXPECT_NE(builtin_name.find("ZUZUR"), std::string::npos) << builtin_name;

    // Stored records that read count; ones that do not are absent without a word.
    set("last_hardware_inspection",
        json::to_text(inspection_with({device("0x04B8", "0x002a", true)}, 1, true)));
    set("last_vendor_report", json::to_text(inspection::VendorPackageReport{}));
    auto stored = gather(no_adapters);
    // The product id was stored in lower case and the records went through their JSON form, so
    // this also covers reading them back. Rows 0 and 1 are verified and both settled items leave
    // the evidence list.
    EXPECT_EQ(statuses(stored), "VVUUUUUUUUUUUU");
    EXPECT_EQ(stored.evidence_needed, evidence(true, true, "0x00, 0x02, 0x12, 0x01, 0x11, 0x04"));
    set("last_hardware_inspection", "{\"generatedAt\":\"t\"}");
    set("last_vendor_report", "not json");
    // One text is valid JSON that lacks the fields of an inspection, the other is not JSON at all.
    // Both must count as nothing stored, which brings back the list of the fresh database.
    EXPECT_EQ(gather(no_adapters).evidence_needed, fresh.evidence_needed);

    // Probe runs and observations through their writers; the simulator through a real manager.
    discovery::persist_probe_run(db, log, [] {
        // The record carries an identity and no ST2 status, so it verifies row 0 on its own
        // although the stored inspection is unreadable by now.
        auto r = discovery::new_probe_run_record();
        r.ran_at = "2026-09-01T10:00:00Z";
        r.succeeded = true;
        r.device_id_raw = "MFG:EPSON;CMD:ESCPL2,BDC;MDL:L800;";
        r.mdl = "L800";
        r.cmd = "ESCPL2,BDC";
        return r;
    }());
    ASSERT_TRUE(native_print::record_channel_observation(db, {0x12, ObservedInk::White, {}, "black vinyl"}));
    // Built the same way as the fixture's registry, but with the simulator, which is what puts the
    // E on rows 8, 11, 12 and 13.
    std::vector<std::unique_ptr<printer::PrinterAdapter>> adapters;
    adapters.push_back(std::make_unique<printer::SimulatorAdapter>());
    const printer::AdapterManager with_simulator(std::move(adapters));
    auto evidence_run = gather(with_simulator);
    // Row 5 remains U: one slot of six has been measured, and the row needs all of them.
    EXPECT_EQ(statuses(evidence_run), "VUUUUUUUEUUEEE");
    EXPECT_NE(evidence_run.entries[0].detail.find(
                  "GET_DEVICE_ID returned MFG:EPSON;CMD:ESCPL2,BDC;MDL:L800; on 2026-09-01,"),
              std::string::npos);
    // The expected text stops at the opening bracket because the observation's time follows it,
    // and the test does not supply that time.
    EXPECT_NE(
        evidence_run.entries[5].detail.find(
            " MEASURED so far: 0x12 (firmware label \"Light Cyan\") answered with White on black vinyl ("),
        std::string::npos);
    // Slot 0x12 has its observation now and drops out; the other five keep their order. The slots
    // item is the last of the list.
    EXPECT_EQ(evidence_run.evidence_needed.back(), slot_item("0x00, 0x02, 0x01, 0x11, 0x04"));
    // Covers all three gatherings above: stored texts that cannot be read leave no line in the
    // log, unlike the probe and observation failures tested further down.
    EXPECT_TRUE(log.lines().empty());
}

// The built-in profile is looked for first. Without it the first stored profile gives the name,
// and with an empty table a placeholder does, so a missing profile does not stop the report.
TEST_F(Gathering, ProfileFallbackAndNoProfile) {
    exec("DELETE FROM printer_profiles WHERE id = 'zuzur-a3-l1800'");
    auto fallback = gather(no_adapters);
    auto profiles = db::load_printer_profiles(db);
    ASSERT_TRUE(profiles);
    if (!profiles->empty()) {
        EXPECT_EQ(fallback.printer_profile, profiles->front().name);
    }
    exec("DELETE FROM printer_profiles");
    EXPECT_EQ(gather(no_adapters).printer_profile, "(no printer profile)");
}

TEST_F(Gathering, UnreadableEvidenceIsLoggedAndTheReportStillBuilt) {
    discovery::persist_probe_run(db, log, [] {
        auto r = discovery::new_probe_run_record();
        r.ran_at = "2026-09-01T10:00:00+00:00";
        return r;
    }());
    // Damages the stored run after it was written properly, so the row is found but its status
    // cannot be decoded. The next line removes the observations table, a failure of the query
    // itself.
    exec("UPDATE probe_runs SET status_json = 'not json'");
    exec("DROP TABLE channel_observations");
    auto report = gather(no_adapters);
    EXPECT_EQ(report.entries.size(), 14u);
    // With the observations unreadable there are no channel rows, hence no slots item. That
    // differs from a readable but empty store, which asks for all six slots.
    EXPECT_EQ(report.evidence_needed, evidence(false, false));
    const auto lines = log.lines();
    // Two lines, one per failed source, in the order in which the sources are read: probe
    // evidence, then observations. The size is asserted first because both lines are indexed
    // below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" stored probe evidence unreadable: Serialization error: "), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(" channel observation store unreadable: Database error: "), std::string::npos)
        << lines[1];
}

// The counterpart to the test above: a failed read of the settings or of the raster hashes ends
// the gathering with an error, where unreadable evidence is logged and left out.
TEST_F(Gathering, DatabaseFailuresEndTheReport) {
    struct Case {
        const char* what;
        std::string sql;
    };
    const std::vector<Case> cases{
        {"settings", "DROP TABLE settings"},
        {"raster hashes", "DROP TABLE job_rasters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate database per case, so that the table dropped by one case is still there for
        // the next and the error comes from the table named.
        testing::TempDir other;
        auto conn = db::open_database(other.path() / "quorvex.db");
        ASSERT_TRUE(conn);
        db::Database fresh(std::move(*conn));
        // With foreign keys enforced, SQLite deletes a table's rows before dropping it, and rows
        // in other tables that refer to them could make the DROP fail. The lock is a temporary
        // that ends with this statement, before gathering uses the database.
        ASSERT_TRUE(fresh.lock()->execute_batch("PRAGMA foreign_keys = OFF; " + c.sql));
        auto r = gather_compatibility_inputs({fresh, no_adapters, log});
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().message().starts_with("Database error: ")) << r.error().message();
    }
}

}  // namespace
}  // namespace quorvex::catalog::compatibility_tests
