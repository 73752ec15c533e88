/*
 * Builds a report that says, function by function, how far printer support is backed by stored
 * evidence. gather_compatibility_inputs reads the database and the adapter list into one input
 * struct, build_compatibility_matrix reduces that to a Facts value, and the row and evidence
 * builders choose their wording from the two together. render_compatibility_report_text then
 * prints the finished report grouped by status. Everything between gathering and rendering works
 * on the passed values alone, without touching the database or the clock.
 */
#include "catalog/compatibility.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <variant>

#include "base/text.h"
#include "base/time.h"
#include "db/lookups.h"
#include "db/settings.h"
#include "discovery/evidence_text.h"
#include "inspection/service.h"
#include "printer/manager.h"
#include "protocol/probe_status.h"
#include "state/app_ctx.h"

namespace quorvex::catalog {

namespace {

// The renderer selects entries by comparing these texts exactly with its own status list, so a
// spelling changed here has to change there too, or the rows with that status drop out of the
// printed report.
constexpr std::string_view verified = "VERIFIED";
constexpr std::string_view emulated = "EMULATED";
constexpr std::string_view unverified = "UNVERIFIED";

// The host's print system as the report names it.
constexpr std::string_view host_print_system = "CUPS";

// The ids inside these two sentences are prose. The comparisons that decide whether a sentence is
// used are in derive_facts and is_brother_gt3_usb_id, so an id has to be kept the same in both
// places.
constexpr std::string_view zuzur_match =
    "this project's ZUZUR unit (Epson VID 0x04B8 / PID 0x002A, recorded in Windows Device Manager on "
    "2026-08-23)";
constexpr std::string_view brother_match =
    "this project's Brother garment printer (Brother VID 0x04F9 / PID 0x5002, recorded at its first contact "
    "over USB on 2026-08-29)";

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

// The enum's numeric value is the index, so the names must stay in the order of the enumerators. A
// value past the last name makes at() throw instead of reading beyond the array.
std::string_view ink_display(models::ObservedInk ink) {
    static constexpr std::array<std::string_view, 8> names{"White", "Cyan",  "Magenta",        "Yellow",
                                                           "Black", "Clear", "NothingPrinted", "Other"};
    return names.at(static_cast<std::size_t>(ink));
}

// The ST2 run's three facts, when the newest ST2 run parsed as an ST2 reply.
struct St2Facts {
    std::string date;
    std::size_t inks = 0;
    // Empty when the run recorded no printer state; the status row is then worded without one.
    std::optional<std::string> state;
};

// Gives nothing as soon as one link is missing: no evidence, no ST2 run, a run without a parsed
// status, or a status of another reply kind. Just the newest run is looked at, so an older run
// that did parse does not stand in for it.
std::optional<St2Facts> st2_facts(const std::optional<discovery::ProbeEvidenceSummary>& evidence) {
    if (!evidence || !evidence->latest_st2 || !evidence->latest_st2->status) return std::nullopt;
    // get_if returns a null pointer when the variant holds another alternative, where std::get
    // would throw. The pointer refers into `evidence`, so what is needed from it is copied into
    // the result.
    const auto* st2 = std::get_if<protocol::ProbeStatusSt2>(&*evidence->latest_st2->status);
    if (st2 == nullptr) return std::nullopt;
    St2Facts facts{discovery::evidence_date(evidence->latest_st2->ran_at), st2->status.ink_slots.size(), {}};
    if (evidence->latest_st2->printer_state) {
        facts.state = std::string(json::enum_name(*evidence->latest_st2->printer_state));
    }
    return facts;
}

// What the rows and the evidence list are worded from, worked out once so that both draw the same
// conclusions. The three pointer lists refer to elements of the inputs' channel_rows: the inputs
// must outlive this value, and that vector must not be changed meanwhile.
struct Facts {
    std::optional<discovery::RecordedIdentity> identity;
    std::optional<St2Facts> st2;
    std::size_t usb_count = 0;
    std::size_t queue_count = 0;
    bool epson_queue = false;
    // Set by vendor id or by device class, so it can be true for a device that is none of the
    // recorded units.
    bool printer_seen = false;
    // Holds one sentence per recorded unit, not per device: two devices with the same ids add it
    // once, while both units on the bus add two.
    std::vector<std::string> recorded_matches;
    std::vector<std::string> vendor_ids;
    bool ink_layout_finding = false;
    // `measured` and `unmeasured` divide the channel rows between them by basis. `white` is chosen
    // by a separate flag, so a row in it is also in one of the other two.
    std::vector<const native_print::ChannelMapEntry*> measured;
    std::vector<const native_print::ChannelMapEntry*> unmeasured;
    std::vector<const native_print::ChannelMapEntry*> white;
    bool fully_measured = false;
};

// Each source is optional and leaves its fields at their defaults when absent. A zero count can
// therefore mean "nothing found" as well as "not inspected", which is why the row builders also
// look at in.inspection.
Facts derive_facts(const CompatibilityInputs& in) {
    Facts f;
    if (in.probe_evidence) f.identity = discovery::recorded_l800_identity(*in.probe_evidence);
    f.st2 = st2_facts(in.probe_evidence);
    if (in.inspection) {
        const auto& devices = in.inspection->usb_devices;
        f.usb_count = devices.size();
        f.queue_count = in.inspection->printer_queues.size();
        f.epson_queue = in.inspection->epson_queue_detected;
        f.printer_seen = std::any_of(devices.begin(), devices.end(), [](const auto& d) {
            return d.info.epson_vendor || d.likely_role == "USB_PRINTER_CLASS";
        });
        if (std::any_of(devices.begin(), devices.end(), [](const auto& d) {
                // The product id alone would not identify the unit, because each vendor numbers
                // its own products; the vendor flag has to hold for the same device.
                return d.info.epson_vendor && equals_ignoring_case(d.info.product_id, "0x002a");
            })) {
            f.recorded_matches.emplace_back(zuzur_match);
        }
        if (std::any_of(devices.begin(), devices.end(), is_brother_gt3_usb_id)) {
            f.recorded_matches.emplace_back(brother_match);
        }
    }
    if (in.vendor_report) {
        // Findings serve two purposes, hardware ids and the layout keyword, whereas the entry
        // details further down are searched for ids alone. The keyword is matched with its exact
        // case and hyphen.
        for (const auto& finding : in.vendor_report->interop_findings) {
            collect_usb_hardware_ids(f.vendor_ids, finding);
            if (finding.find("ink-channel layout") != std::string::npos) f.ink_layout_finding = true;
        }
        for (const auto& entry : in.vendor_report->entries) {
            for (const auto& line : entry.details) collect_usb_hardware_ids(f.vendor_ids, line);
        }
    }
    // Basis and observation are tracked separately, since a row can be marked measured and still
    // carry no observation.
    bool all_observed = true;
    for (const auto& row : in.channel_rows) {
        if (row.basis == native_print::SlotBasis::Measured) {
            f.measured.push_back(&row);
        } else {
            f.unmeasured.push_back(&row);
        }
        if (!row.latest_observation) all_observed = false;
        if (row.white_hypothesis) f.white.push_back(&row);
    }
    // The first condition matters because an empty row list would pass the other two, and a
    // channel map that could not be loaded would count as complete. With six measured rows of
    // which one lacks its observation, `unmeasured` is empty but the result is still false.
    f.fully_measured = !in.channel_rows.empty() && f.unmeasured.empty() && all_observed;
    return f;
}

// The strongest evidence wins: a stored device identity first, then a printer seen by the
// inspection, then an inspection that saw none, then no inspection at all. The first two give a
// verified row, the others name the evidence still needed.
CompatibilityEntry printer_discovery(const CompatibilityInputs& in, const Facts& f) {
    const std::string function = "Printer discovery (USB descriptors)";
    if (f.identity)
        return {function, std::string(verified), discovery::describe_device_id_evidence(*f.identity)};
    if (f.printer_seen) {
        // Without a recorded match the text must say that no particular unit was identified,
        // because printer_seen may rest on the device class alone.
        const std::string match =
            f.recorded_matches.empty()
                ? std::string(
                      "No device on the bus matched a printer identity this project has recorded, so the "
                      "match is by descriptor class alone and names no unit.")
                : fmt::format("Recorded-identity match on this bus: {}. Identity match only.",
                              join(f.recorded_matches, "; "));
        return {function, std::string(verified),
                fmt::format(
                    "Software-side observation: the Hardware Inspector captured USB descriptors of an "
                    "Epson-VID or USB-printer-class device on this machine ({} device(s) enumerated). {} "
                    "This verifies descriptor-level discovery only — it implies nothing about any command "
                    "protocol, and nothing about which machine was seen beyond what is named here.",
                    f.usb_count, match)};
    }
    // Getting here means the inspection ran without finding a printer, so the count can be zero or
    // cover unrelated devices.
    if (in.inspection) {
        return {
            function, std::string(unverified),
            fmt::format("USB enumeration ran ({} device(s) observed) but no Epson-VID or USB-printer-class "
                        "device was among them — the ZUZUR/L1800 has never been observed by this app, and "
                        "neither has the Brother GT-3xx. Evidence needed: a powered-on USB descriptor "
                        "capture via this inspector with the printer connected.",
                        f.usb_count)};
    }
    return {function, std::string(unverified),
            "No hardware inspection has been run yet. Evidence needed: run the Hardware Inspector — with the "
            "printer connected and powered for a descriptor capture."};
}

// Detecting a queue is all this row vouches for. The flag comes from the stored inspection, so the
// result describes the host as it was when that inspection ran.
CompatibilityEntry queue_detection(const CompatibilityInputs& in, const Facts& f) {
    const std::string function = "Print queue detection (CUPS)";
    if (f.epson_queue) {
        return {function, std::string(verified),
                fmt::format(
                    "Software-side observation: a host print queue for an Epson device was detected on {} "
                    "({} queue(s) inspected). This verifies queue detection only — whether printing through "
                    "that queue drives this flatbed correctly is a separate, unverified question.",
                    host_print_system, f.queue_count)};
    }
    // Separates a scan that found no matching queue from a scan that never ran; the two cases ask
    // the user for different steps.
    if (in.inspection) {
        return {function, std::string(unverified),
                fmt::format("The print queue scan ran ({} queue(s) found, none identified as Epson). "
                            "Evidence needed: connect the printer and let {} (or the Epson driver) create a "
                            "queue, then re-run the Hardware Inspector.",
                            f.queue_count, host_print_system)};
    }
    return {function, std::string(unverified),
            fmt::format("No hardware inspection has been run yet. Evidence needed: run the Hardware "
                        "Inspector to scan this host's print queues ({}).",
                        host_print_system)};
}

// Assembles the text in stages: the vendor's claim, the results so far, then either the statement
// that the map is complete or the white hypothesis with the prints still needed, and last the
// vendor package hint. Each added part starts with a space, because it is appended straight after
// a full stop.
std::string channel_mapping_detail(const CompatibilityInputs& in, const Facts& f) {
    std::string detail = fmt::format(
        "The vendor-claimed layout for {} is CMYK + White + White2 with no varnish channel (retail listing — "
        "itself unverified). The actual slot order requires a channel-map calibration print on the physical "
        "machine: one ESC i colorbyte printed alone on dark media, with a human recording which fluid "
        "appeared.",
        in.printer_profile);
    if (!f.measured.empty()) {
        std::vector<std::string> texts;
        for (const auto* row : f.measured) {
            // A measured row without an observation is listed with a warning instead of being left
            // out, so the contradiction shows in the report. The check also guards the dereference
            // that follows it.
            if (!row->latest_observation) {
                texts.push_back(
                    fmt::format("{} (firmware label \"{}\") is marked MEASURED but carries no observation — "
                                "the measurement cannot be shown and this row should not be read as one",
                                row->colorbyte_hex, row->firmware_name));
                continue;
            }
            const auto& obs = *row->latest_observation;
            // A free-text answer takes precedence over the enum name, so an operator's own
            // description of the fluid is shown rather than the word "Other".
            const std::string ink =
                obs.observed_other ? *obs.observed_other : std::string(ink_display(obs.observed_ink));
            texts.push_back(fmt::format("{} (firmware label \"{}\") answered with {} on {} ({})",
                                        row->colorbyte_hex, row->firmware_name, ink, obs.media,
                                        obs.observed_at));
        }
        detail += " MEASURED so far: " + join(texts, "; ") + ".";
    }
    if (f.fully_measured) {
        detail +=
            " Every addressable slot on this head has a recorded single-channel result, so the channel map "
            "is a MEASURED fact rather than a claim.";
    } else {
        // Skipped once the map is fully measured, since the recorded prints then take the place of
        // the hypothesis.
        if (!f.white.empty()) {
            std::vector<std::string> slots;
            for (const auto* row : f.white) {
                slots.push_back(fmt::format("{} (firmware \"{}\")", row->colorbyte_hex, row->firmware_name));
            }
            detail += fmt::format(
                " WHITE IS A HYPOTHESIS, NOT A FINDING: this machine is physically confirmed to carry two "
                "white lines (owner photograph 2026-08-27 — two white tubes, two white squares on the head "
                "label strip; the photograph itself is not kept by this program), the 2026-08-22 head clean "
                "dropped five of the six ink counters by one including BOTH light-ink candidates while "
                "Black's did not move (recorded on 2026-08-22), and the known-good Windows capture addresses "
                "the two light-ink slots {}. None of that shows which fluid is behind which slot — nobody "
                "has printed one channel alone and looked.",
                join(slots, " and "));
        }
        // This wording stays in two cases: no channel rows were loaded, or all rows are marked
        // measured but at least one has no observation. In both there is no list of unmeasured
        // slots to name, yet the map is not complete.
        std::string target = "every addressable slot";
        if (!f.unmeasured.empty()) {
            std::vector<std::string> hexes;
            for (const auto* row : f.unmeasured) hexes.push_back(row->colorbyte_hex);
            target =
                fmt::format("each of the {} unmeasured slot(s) ({})", f.unmeasured.size(), join(hexes, ", "));
        }
        detail += fmt::format(
            " Evidence needed: a single-channel print on DARK media for {}, recorded in Channel map. Build "
            "those streams in OPERATE → Maintenance → Channel map (build-only; nothing is sent).",
            target);
        detail +=
            " AcroRIP channel settings (profiles/curves or Windows RIP settings screenshots) would "
            "corroborate, but cannot substitute for the print.";
    }
    // Stands outside the branch above, so the hint appears whether or not the map is complete.
    if (f.ink_layout_finding) {
        detail +=
            " The inspected vendor package contains file(s) referencing ink-channel layout keywords — see "
            "the Vendor Package Report for the exact lines.";
    }
    return detail;
}

// The rows are added in a fixed order, and the renderer keeps that order within each status. The
// set of functions is the same for any input; the facts change just the status and the wording of
// a row.
std::vector<CompatibilityEntry> matrix_rows(const CompatibilityInputs& in, const Facts& f) {
    std::vector<CompatibilityEntry> rows;
    const bool sim = in.simulator_registered;
    rows.push_back(printer_discovery(in, f));
    rows.push_back(queue_detection(in, f));
    // Both raster rows hang on one flag, stored rasters existing. It does not tell whether one of
    // them was made with an underbase, so the two rows change status together.
    if (in.rasters_exist) {
        rows.push_back(
            {"Raster generation (RIP)", std::string(verified),
             "Verified SOFTWARE functionality: the RIP has produced real raster output on this machine (job "
             "rasters exist in the store). This says nothing about delivering that raster to hardware."});
        rows.push_back({"White underbase generation", std::string(verified),
                        "Verified SOFTWARE functionality: white-underbase raster generation runs as part of "
                        "the RIP (rasters exist in the store). Whether the white channel prints correctly ON "
                        "GARMENT is unverified until a hardware test print."});
    } else {
        rows.push_back({"Raster generation (RIP)", std::string(unverified),
                        "No raster has been produced yet on this machine. Evidence needed: RIP any job (a "
                        "software-only step — no hardware required)."});
        rows.push_back(
            {"White underbase generation", std::string(unverified),
             "No raster has been produced yet, so underbase generation is unexercised on this machine. "
             "Evidence needed: RIP any job with the underbase enabled (software-only step)."});
    }
    // The sentences added below lengthen this explanation but leave the status alone: the row is
    // pushed as unverified whatever ids, simulator or status session are known.
    std::string transport =
        "No transport path to the real printer exists. Evidence needed: a powered-on USB capture via this "
        "inspector while the vendor's Windows RIP prints, plus a controller-board photo to identify the "
        "receiving controller.";
    if (!f.vendor_ids.empty()) {
        transport += fmt::format(" Vendor driver INF evidence names the transport target: {}.",
                                 join(f.vendor_ids, ", "));
    }
    if (sim) {
        transport +=
            " (The simulator consumes rasters — see 'Simulated end-to-end workflow' — which proves nothing "
            "about hardware.)";
    }
    // A completed status session could be mistaken for a working data path, so the text says
    // outright that no raster data was part of it.
    if (f.st2) {
        transport += fmt::format(
            " A read-only D4 status session DID complete with this board on {} — but that session carries "
            "only query/reply bytes. Not one raster byte has ever been sent, so raster acceptance remains "
            "entirely unproven.",
            f.st2->date);
    }
    rows.push_back({"Raster transport to printer", std::string(unverified), std::move(transport)});
    rows.push_back({"Channel mapping", std::string(f.fully_measured ? verified : unverified),
                    channel_mapping_detail(in, f)});
    rows.push_back({"Bed/platen motion", std::string(unverified),
                    "It is unknown whether the Epson paper-feed motor drives the bed or a separate motion "
                    "controller does. Evidence needed: the bed-motion wiring answer (trace the platform "
                    "motor cabling) and a controller-board photo."});
    rows.push_back({"Print height control", std::string(unverified),
                    "The vendor claims 0-120 mm print height with infrared auto-measurement (unverified). "
                    "Evidence needed: a controller-board photo, the bed-motion wiring answer, and a powered "
                    "USB capture while the height adjust runs."});
    // Needs at least one ink slot, unlike the status row further down, which needs just a parsed
    // reply. A reply with zero slots therefore gives verified status reporting, while ink
    // telemetry falls through to emulated or unverified.
    if (f.st2 && f.st2->inks > 0) {
        rows.push_back(
            {"Ink level telemetry", std::string(verified),
             fmt::format("Stored read-only probe evidence: on {} the printer's @BDC ST2 reply carried {} "
                         "per-slot ink record(s), each with the firmware colour code and its raw "
                         "level/status byte. These are the BOARD'S OWN CARTRIDGE COUNTERS, not a measurement "
                         "of fluid — on a bulk-tank/CISS conversion they track what the firmware thinks it "
                         "dispensed. The firmware slot names are the firmware's, not the physical inks.",
                         f.st2->date, f.st2->inks)});
    } else if (sim) {
        // Simulated levels rank below a real reply: this branch is reached when no stored reply
        // carried ink slots, and its status keeps the two apart.
        rows.push_back({"Ink level telemetry", std::string(emulated),
                        "The simulator reports clearly-labelled simulated ink levels only. Real telemetry "
                        "from the L1800 engine is unverified. Evidence needed: a powered USB capture while a "
                        "driver or vendor utility reads ink status."});
    } else {
        rows.push_back({"Ink level telemetry", std::string(unverified),
                        "No ink telemetry path exists. Evidence needed: a powered USB capture while a driver "
                        "or vendor utility reads ink status."});
    }
    rows.push_back({"UV lamp control", std::string(unverified),
                    "No software path to the UV lamp exists (the simulator does not emulate it either). "
                    "Evidence needed: a controller-board photo, the wiring answer for the lamp circuit, and "
                    "a powered USB capture while vendor tooling toggles the lamp."});
    rows.push_back({"Maintenance commands (nozzle check/clean)", std::string(unverified),
                    "This app's maintenance log records OPERATOR actions only; no maintenance command is "
                    "ever sent to hardware. Evidence needed: a powered USB capture while the Epson/vendor "
                    "maintenance utility runs a nozzle check and a head clean."});
    if (f.st2) {
        // The view points into the string held by `f.st2`, which outlives the call. Without a
        // stored state an empty optional is passed on, not an empty text.
        const std::optional<std::string_view> state =
            f.st2->state ? std::optional<std::string_view>(*f.st2->state) : std::nullopt;
        rows.push_back({"Status reporting", std::string(verified),
                        discovery::describe_st2_evidence(f.st2->date, f.st2->inks, state)});
    } else if (sim) {
        rows.push_back({"Status reporting", std::string(emulated),
                        "Status states and alert scenarios work against the simulator (labelled SIMULATION "
                        "throughout). Real printer status is unverified. Evidence needed: a powered USB "
                        "capture of status traffic while the printer is used."});
    } else {
        rows.push_back({"Status reporting", std::string(unverified),
                        "No status path exists. Evidence needed: a powered USB capture of status traffic "
                        "while the printer is used."});
    }
    // With the simulator registered these two functions can be exercised locally, which earns them
    // the emulated status and never the verified one, even when real rasters exist.
    if (sim) {
        rows.push_back(
            {"Job cancellation at printer", std::string(emulated),
             "Cancellation works against the simulator only. Cancelling a print at the real printer is "
             "unverified. Evidence needed: a powered USB capture while a vendor-tool print is cancelled."});
        rows.push_back(
            {"Simulated end-to-end workflow", std::string(emulated),
             fmt::format("The full import → RIP → print workflow runs locally against the ZUZUR simulator, "
                         "clearly labelled as SIMULATION.{} No hardware is involved at any step.",
                         in.rasters_exist
                             ? " Real rasters have been produced on this machine (software-verified)."
                             : "")});
    } else {
        rows.push_back({"Job cancellation at printer", std::string(unverified),
                        "No cancellation path exists. Evidence needed: a powered USB capture while a "
                        "vendor-tool print is cancelled."});
        rows.push_back({"Simulated end-to-end workflow", std::string(unverified),
                        "The simulator adapter is not registered in this build, so even the simulated "
                        "workflow is unavailable. No hardware evidence applies to this software-only "
                        "function — restore the built-in simulator adapter."});
    }
    return rows;
}

// Starts from requests that are made whatever the inputs hold and adds those the facts have not
// yet answered. The texts are shown to the user in this order.
std::vector<std::string> evidence_needed(const CompatibilityInputs& in, const Facts& f) {
    std::vector<std::string> items{
        "Photo of the printer's model/serial label (usually on the rear panel).",
        "Photo of the controller board inside the printer, with board markings legible (Hoson / BYHX / "
        "other).",
    };
    // Goes by the last inspection alone: an identity known from stored probe evidence does not
    // remove this request.
    if (!f.printer_seen) {
        items.emplace_back(
            "Powered-on USB descriptor capture via this Hardware Inspector with the printer connected.");
    }
    if (!in.vendor_report) {
        items.emplace_back(
            "Contents of the vendor USB stick / driver disc — run the Vendor Package Inspector on it.");
    }
    items.emplace_back(
        "AcroRIP profiles, curves and preset files (from the vendor package or a working Windows install).");
    items.emplace_back(
        "Screenshots of working Windows RIP settings (channel layout, resolution, port selection).");
    items.emplace_back(
        "Answer to the bed-motion wiring question: does the Epson paper-feed motor drive the bed, or does a "
        "separate motion controller?");
    // Names the exact slots, so the list shrinks as prints are recorded. A row marked measured
    // without an observation is not named, because the basis decides here.
    if (!f.unmeasured.empty()) {
        std::vector<std::string> hexes;
        for (const auto* row : f.unmeasured) hexes.push_back(row->colorbyte_hex);
        items.push_back(fmt::format(
            "Single-channel identity print on DARK media for colorbyte(s) {} — one slot at a time, recording "
            "which fluid appears. This is the only evidence that can identify which lines carry white; two "
            "white lines are confirmed to exist physically, but not which slots address them.",
            join(hexes, ", ")));
    }
    return items;
}

// A stored record that does not read counts as absent; only a database failure is an error.
template <typename R>
Result<std::optional<R>> read_optional_record(db::Database& db, std::string_view setting) {
    // There are three outcomes to keep apart: a failed read is returned as an error, a setting
    // that was never stored gives an empty optional, and so does stored text that does not parse
    // as R. A damaged record thus looks to callers like one that was never made.
    auto stored = db::read_setting(db, setting);
    if (!stored) return fail(stored.error());
    if (!*stored) return std::optional<R>();
    auto record = json::from_text<R>(**stored);
    if (!record) return std::optional<R>();
    return std::optional<R>(std::move(*record));
}

}  // namespace

// Compares both ids, ignoring letter case, as text with the "0x" prefix. An id stored without that
// prefix, or with another number of digits, does not match.
bool is_brother_gt3_usb_id(const discovery::UsbDeviceDetail& device) {
    return equals_ignoring_case(device.info.vendor_id, "0x04f9") &&
           equals_ignoring_case(device.info.product_id, "0x5002");
}

// Appends to `ids` instead of returning a new list, so one list can gather the ids of many texts
// without duplicates, in the order of first appearance.
void collect_usb_hardware_ids(std::vector<std::string>& ids, std::string_view text) {
    std::string upper(text);
    // Folding the copy to upper case finds ids however they are written, and makes two spellings
    // of one id compare equal below. The ids are stored in this upper-case form.
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    constexpr std::string_view prefix = "USB\\VID_";
    // The length of one complete id: 8 for the prefix, 4 hex digits, 5 for "&PID_" and 4 more hex
    // digits. The offsets 8, 12 and 17 used below follow from these parts and must change along
    // with them.
    constexpr std::size_t candidate_size = 21;
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    std::size_t from = 0;
    while ((from = upper.find(prefix, from)) != std::string::npos) {
        // An id cut off at the end of the text is passed over; without this check substr would
        // return a shorter view and the iterator offsets would run past its end.
        if (from + candidate_size <= upper.size()) {
            const std::string_view candidate = std::string_view(upper).substr(from, candidate_size);
            const bool ok = std::all_of(candidate.begin() + 8, candidate.begin() + 12, hex) &&
                            candidate.substr(12, 5) == "&PID_" &&
                            std::all_of(candidate.begin() + 17, candidate.end(), hex);
            if (ok && std::find(ids.begin(), ids.end(), candidate) == ids.end()) ids.emplace_back(candidate);
        }
        // Moves on after accepted and rejected candidates alike, otherwise find would return the
        // same position forever. Stepping over the prefix alone, not the full 21 characters, still
        // finds an id that begins inside a malformed one.
        from += prefix.size();
    }
}

// The time comes in as text, so equal arguments give an equal report. `facts` points into
// `inputs`, which lives until the call returns, and the report keeps no such pointers, just copies
// and new strings.
CompatibilityReport build_compatibility_matrix(const CompatibilityInputs& inputs, std::string generated_at) {
    const Facts facts = derive_facts(inputs);
    return CompatibilityReport{std::move(generated_at), inputs.printer_profile, matrix_rows(inputs, facts),
                               evidence_needed(inputs, facts)};
}

// Sources differ in how a failure is handled. A database error while reading the two inspection
// records, the fallback profile list or the raster hashes ends the call, whereas unreadable probe
// evidence or channel observations are logged and left out, so a report is still produced with
// less evidence in it.
Result<CompatibilityReport> gather_compatibility_inputs(const CompatibilitySources& sources) {
    CompatibilityInputs in;
    auto hardware = read_optional_record<discovery::HardwareInspection>(
        sources.db, inspection::hardware_inspection_setting);
    if (!hardware) return fail(hardware.error());
    in.inspection = std::move(*hardware);
    auto vendor =
        read_optional_record<inspection::VendorPackageReport>(sources.db, inspection::vendor_report_setting);
    if (!vendor) return fail(vendor.error());
    in.vendor_report = std::move(*vendor);

    if (auto profile = db::get_printer_profile_row(sources.db, native_print::FLATBED_PROFILE_ID)) {
        in.printer_profile = profile->name;
    } else {
        // Any failure of the lookup, a missing row or a database error, falls back to the list.
        auto profiles = db::load_printer_profiles(sources.db);
        if (!profiles) return fail(profiles.error());
        // The list may be empty without being an error; the placeholder name then keeps front()
        // from being called on an empty list.
        in.printer_profile = profiles->empty() ? std::string(no_printer_profile) : profiles->front().name;
    }

    const auto adapters = sources.printers.clone_adapter_descriptors();
    // One simulated adapter among any number of others is enough; its connection state is not
    // looked at here.
    in.simulator_registered =
        std::any_of(adapters.begin(), adapters.end(), [](const auto& a) { return a.is_simulation; });

    auto hashes = db::list_raster_settings_hashes(sources.db);
    if (!hashes) return fail(hashes.error());
    in.rasters_exist = !hashes->empty();

    // On failure probe_evidence stays empty, so the rows read as if no probe had been stored, and
    // the log entry is what tells the two cases apart.
    if (auto evidence = discovery::load_probe_evidence(sources.db)) {
        in.probe_evidence = std::move(*evidence);
    } else {
        state::push_activity_log(sources.activity_log,
                                 "stored probe evidence unreadable: " + evidence.error().message());
    }
    // On failure channel_rows stays empty. derive_facts does not count an empty list as fully
    // measured, so the mapping row stays unverified.
    if (auto rows = native_print::build_channel_map(sources.db)) {
        in.channel_rows = std::move(*rows);
    } else {
        state::push_activity_log(sources.activity_log,
                                 "channel observation store unreadable: " + rows.error().message());
    }
    return build_compatibility_matrix(in, now_rfc3339());
}

// Goes through the entries once for each status, which groups them without sorting and keeps the
// matrix order inside a group. An entry whose status is not in the list below is not printed, so a
// new status has to be added here.
std::string render_compatibility_report_text(const CompatibilityReport& report) {
    static constexpr std::array<std::string_view, 7> status_order{
        "VERIFIED", "VIA_EPSON_DRIVER", "VIA_ZUZUR_CONTROLLER", "WINDOWS_BRIDGE_REQUIRED",
        "EMULATED", "UNVERIFIED",       "UNSUPPORTED"};
    std::string out = "ZUZUR A3 UV19-L1800 COMPATIBILITY REPORT\n" + std::string(40, '=') + "\n\n";
    out += "Generated:       " + report.generated_at + "\n";
    out += "Printer profile: " + report.printer_profile + "\n\n";
    out +=
        "Statuses follow the Step-15 taxonomy. VERIFIED entries are locally-proven\nSOFTWARE facts only — "
        "nothing in this report claims hardware behaviour that\nhas not been observed.\n\n";
    for (const std::string_view status : status_order) {
        // The heading is written when the first entry of a status turns up, so a status without
        // entries leaves neither a heading nor a blank line. The underline takes its length from
        // the status text.
        bool heading = false;
        for (const auto& entry : report.entries) {
            if (entry.status != status) continue;
            if (!heading) {
                out += std::string(status) + "\n" + std::string(status.size(), '-') + "\n";
                heading = true;
            }
            out += "* " + entry.function + "\n    " + entry.detail + "\n";
        }
        if (heading) out += "\n";
    }
    // Here the length is written by hand: 21 dashes for the 21 characters of the heading, like the
    // 40 signs under the title. A changed heading needs its number changed too.
    out += "EVIDENCE STILL NEEDED\n" + std::string(21, '-') + "\n";
    if (report.evidence_needed.empty()) out += "(none)\n";
    for (const auto& item : report.evidence_needed) out += "- " + item + "\n";
    return out;
}

}  // namespace quorvex::catalog
