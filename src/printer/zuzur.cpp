/*
 * Turns a board link into printer status and ink levels, and answers job, maintenance and motion
 * requests with refusals that name the evidence still needed. connect() takes a link from the
 * opener, checks the device id on it, and stores link and identity together once that has passed;
 * disconnect() clears both along with the status cache. status() and ink_levels() go through
 * read_board_status with the same cache, link and clock. The refusals, the capability list and the
 * evidence report draw on the same text constants, so they give the same reasons.
 */
#include "printer/zuzur.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <limits>

#include "base/log.h"

namespace quorvex::printer {

using namespace std::chrono_literals;

namespace {

// Message text: the adapter's own check in connect() compares the MDL field, and finding the
// device is left to the opener, so changing these two strings changes what is printed and not
// which board is accepted.
constexpr std::string_view zuzur_vid_text = "0x04B8";
constexpr std::string_view zuzur_pid_text = "0x002A";
constexpr std::string_view verified_on = "2026-08-22";
constexpr std::string_view panel_test_on = "2026-08-23";
constexpr std::string_view first_connection_record = "the board's first connection to this app";
constexpr std::string_view session_record = "the first read-only status session";
constexpr std::string_view panel_record = "observed at the machine's own panel";
constexpr std::string_view device_manager_record = "observed in Windows Device Manager";

// The evidence fragments are spliced into several sentences, such as "Unverified — needs {}." and
// "Required evidence: {}.", so they have to stay noun phrases without a closing full stop; the
// template adds it.
constexpr std::string_view e1_raster =
    "an ESC/P2 raster this board accepts AND RENDERS. Acceptance is settled: on 2026-08-23 all 1622 bytes of "
    "a composed raster were taken by the bulk OUT endpoint with no stall and the head executed a print pass "
    "(observed at the machine). What is still missing is RENDERING — no ink landed on that run, and running "
    "a pass is not the same as marking media";
constexpr std::string_view e2_channel_map =
    "the channel-mapping test bars (one channel at a time) that establish which physical ink answers which "
    "colour byte — the firmware's LightCyan/LightMagenta slots are expected to carry WHITE on this "
    "conversion, and that is unconfirmed";
constexpr std::string_view e3_maintenance =
    "a first maintenance stream (head clean / nozzle check) this board accepts — both streams are built but "
    "neither has ever been sent";
constexpr std::string_view e4_cancel =
    "a cancel exercised against a real accepted job (nothing has ever been printed, so there has never been "
    "a job to cancel)";
constexpr std::string_view e5_waste =
    "a decoded maintenance/waste-counter field — the verified @BDC ST2 reply carries ink, error and warning "
    "fields only, and this adapter will not guess at the undecoded ones";

constexpr std::string_view not_connected_text =
    "the ZUZUR USB adapter is not connected — connect it (which opens and identifies the board) before "
    "asking for live status or ink levels";

// Joins the fragments with "; " in the order given. Cancelling, for example, yields "Cancelling a
// job on the real printer is not verified on this board. Required evidence: ", then e4_cancel, a
// semicolon, e1_raster and a full stop.
AdapterError zuzur_refusal(std::string_view operation, std::initializer_list<std::string_view> evidence) {
    return {AdapterError::Kind::VerificationRequired,
            fmt::format("{} is not verified on this board. Required evidence: {}.", operation,
                        fmt::join(evidence, "; "))};
}

// Wraps the same text that capabilities() shows for the motion and lamp entries, so a refused call
// and the capability report can't give different reasons.
AdapterError onboard_refusal(std::string_view function) {
    return {AdapterError::Kind::VerificationRequired, zuzur_onboard_only_text(function)};
}

std::string zuzur_hex_lower(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

// Narrows the firmware's states to the app's smaller set. IDLE is the one state that becomes
// Ready; a board in FACTORY_SHIPMENT counts as Error although the firmware has a separate state
// for errors.
PrinterState status_state(protocol::St2PrinterState state) {
    using S = protocol::St2PrinterState;
    switch (state) {
        case S::ERROR:
            return PrinterState::Error;
        case S::SELF_PRINTING:
            return PrinterState::Printing;
        case S::BUSY:
        case S::WAITING:
        case S::CLEANING:
            return PrinterState::Busy;
        case S::IDLE:
            return PrinterState::Ready;
        case S::FACTORY_SHIPMENT:
            return PrinterState::Error;
        case S::SHUTDOWN:
            return PrinterState::Offline;
    }
    // Reached when the value matches no case above, for instance a raw number cast to the enum; it
    // is reported as Error, so an unknown state can't pass as Ready.
    return PrinterState::Error;
}

// Cuts to whole milliseconds: 1,999,999 ns gives 1. A negative age becomes 0 first, because the
// cast to unsigned would otherwise turn it into a huge number.
std::uint64_t whole_ms(std::chrono::nanoseconds age) {
    if (age.count() < 0) return 0;
    return static_cast<std::uint64_t>(age.count()) / 1'000'000u;
}

}  // namespace

// The function name becomes the subject of "is refused", so callers pass a phrase such as
// "Host-commanded UV lamp control". The wording stops at unverified, and capabilities() lists the
// matching entries as Unverified to agree with it.
std::string zuzur_onboard_only_text(std::string_view function) {
    return fmt::format(
        "{} is refused: it is strongly indicated to live on the machine's ONBOARD controller, and no host "
        "command path for it has ever been verified. STRONG INDICATION — a no-USB panel test on a test unit "
        "({}): the machine was powered with the USB cable DISCONNECTED and the panel still jogged the platen "
        "({}); and Windows Device Manager shows this board exposing exactly ONE USB function, the Epson "
        "printer-class device, with no COM/LPT port ({}). WHAT THAT DOES NOT SHOW: it proves an onboard path "
        "EXISTS, not that a host path is ABSENT — a machine can have both, and neither observation rules out "
        "a vendor command carried over the printer-class pipe itself. So this reads UNVERIFIED, not "
        "UNSUPPORTED, exactly as it does in the Hardware and Compatibility reports. Required evidence to "
        "settle it: a full USB INTERFACE listing for this board (not the device-level identity we already "
        "hold) showing the printer-class function is its only interface, AND a vendor statement or a capture "
        "of the vendor's own tooling driving this machine in which no host motion or lamp verb appears. "
        "Until then, use the machine's own touch panel.",
        function, panel_test_on, panel_record, device_manager_record);
}

AdapterInfo ZuzurAdapter::description() {
    return {
        "zuzur-usb", "ZUZUR A3 / Epson L800 board (USB — status read verified, printing unverified)",
        "USB_RAW",
        fmt::format(
            "Live USB link to the ZUZUR A3's Epson L800 print board (VID {} / PID {}). VERIFIED and working "
            "({}): claiming the printer-class interface, the GET_DEVICE_ID identity check (MDL:{}), and the "
            "read-only IEEE 1284.4 status session that returns real printer state and real per-slot ink "
            "counters. NOT VERIFIED, so refused: sending an ESC/P2 raster, configuring or cancelling a job, "
            "white-ink / channel control, and maintenance (nozzle check, head clean). ALSO REFUSED, and "
            "strongly indicated to be ONBOARD-ONLY: bed motion, print height, origin and the UV lamp — the "
            "machine's own panel jogged the platen with the USB cable disconnected ({}), which shows an "
            "onboard path exists rather than proving a host one is absent, so these read UNVERIFIED. Ink "
            "numbers are the board's cartridge counters, not measured fluid.",
            zuzur_vid_text, zuzur_pid_text, verified_on, RECORDED_MDL, panel_test_on),
        false};
}

// Can be called twice or before a connection, since each step leaves an already empty member as it
// is; connect() and the destructor both rely on this.
Status ZuzurAdapter::disconnect() {
    if (link_) {
        link_->release();
        link_.reset();
    }
    identity_.reset();
    // A reading belongs to the board it came from. With the old cache kept, a status call soon
    // after reconnecting could show the former board's state and ink.
    cache_ = BoardStatusCache{};
    return {};
}

// Works in three stages on a local link: open, ask for the device id, compare the model. link_ and
// identity_ are assigned at the very end, so a failure at any stage leaves the adapter
// disconnected, even if it was connected before the call, because the old link is dropped first.
Status ZuzurAdapter::connect() {
    (void)disconnect();
    auto opened = opener_();
    if (!opened) {
        std::string text = display_usb_printer_error(opened.error());
        return fail(opened.error().is_not_found() ? AppError::not_found(std::move(text))
                                                  : AppError::message(std::move(text)));
    }
    std::unique_ptr<UsbPrinterLink> link = std::move(*opened);
    // Gives the interface back on the failure paths below. It refers to the local link, so it must
    // not run once that has been moved into link_: the pointer would then be null.
    auto drop = [&link] {
        link->release();
        link.reset();
    };
    auto reply = link->get_device_id_transfer(2s);
    if (!reply) {
        // The text is built before drop(), since link->description() needs the link still in
        // place.
        std::string text = fmt::format(
            "claimed the printer interface ({}) but the printer-class GET_DEVICE_ID request failed: {}. "
            "Refusing to report a connection whose identity was never confirmed.",
            link->description(), reply.error().message);
        drop();
        return fail(AppError::message(std::move(text)));
    }
    auto parsed = parse_device_id_reply(*reply);
    if (!parsed) {
        std::string text = fmt::format(
            "the device answered GET_DEVICE_ID but the reply did not parse as an IEEE-1284 device id: {}; "
            "raw bytes (hex): {}",
            parsed.error(), zuzur_hex_lower(*reply));
        drop();
        return fail(AppError::hardware_verification_required(std::move(text)));
    }
    const auto model = device_id_field(parsed->fields, "MDL");
    // The model has to be present and equal to the recorded one, character for character: a
    // lower-case "l800" or an id without MDL is refused. The other methods speak of the recorded
    // board and don't check the model again.
    if (!model || *model != RECORDED_MDL) {
        std::string text = fmt::format(
            "the device on VID {} / PID {} answered GET_DEVICE_ID with MDL:{} — not the recorded MDL:{} this "
            "adapter's evidence covers ({}, {}). Full id as returned: {}. Refusing to connect: nothing "
            "verified for the recorded board carries over to a different one.",
            zuzur_vid_text, zuzur_pid_text, model ? *model : std::string("(absent)"), RECORDED_MDL,
            first_connection_record, verified_on, parsed->text);
        drop();
        return fail(AppError::hardware_verification_required(std::move(text)));
    }
    auto logger = log::get("quorvex::printer::zuzur");
    // A wrong length is logged and not refused: the MDL field was found and matched above, while
    // fields after it may have been cut off.
    if (!parsed->length_matches) {
        logger->warn(
            "ZUZUR GET_DEVICE_ID reply length is inconsistent — the identity below may be TRUNCATED and is "
            "being accepted on the MDL field alone: {} (raw hex: {})",
            parsed->text, parsed->raw_hex);
    }
    logger->info("ZUZUR USB adapter connected: {} ({})", parsed->text, link->description());
    identity_ = std::move(*parsed);
    link_ = std::move(link);
    return {};
}

// Built from constants, so the list is the same whether or not a board is connected. Verified
// marks what was shown on the recorded board, not what this session has done; the three Verified
// entries correspond to connect(), status() and ink_levels().
std::vector<AdapterCapability> ZuzurAdapter::capabilities() const {
    using S = CapabilityState;
    return {
        {"Print Interface", S::Verified,
         fmt::format("VERIFIED {}: the board answered the USB printer-class GET_DEVICE_ID with "
                     "\"MFG:EPSON;CMD:{};MDL:{};CLS:PRINTER;DES:EPSON L800;CID:EpsonStd2;\" and the app "
                     "claimed interface 0 alt 0 (bulk OUT 0x04, bulk IN 0x85) on VID {} / PID {} ({}). This "
                     "verifies the USB printer-class transport and the board's identity ONLY — the board has "
                     "never been asked to render an ESC/P2 raster.",
                     verified_on, RECORDED_CMD, RECORDED_MDL, zuzur_vid_text, zuzur_pid_text,
                     first_connection_record)},
        {"Status Interface", S::Verified,
         fmt::format(
             "VERIFIED {}: a complete read-only IEEE 1284.4 session — EnterIEEE acknowledged with the "
             "Epson-strict `00 00 00 08 01 00 C5 00`, Init, GetSocketID(\"EPSON-CTRL\") -> control socket "
             "0x02, OpenChannel granting 64/512 with host send credit 0, CreditRequest, then the `st` query "
             "— returned an @BDC ST2 reply that parsed: printer state IDLE, no errors, no warnings ({}). "
             "READ path only; no print, motion or ink command has ever been sent.",
             verified_on, session_record)},
        {"Ink Telemetry", S::Verified,
         fmt::format(
             "VERIFIED {}: the same @BDC ST2 reply carried six per-slot ink records — firmware slots "
             "Black/Cyan/Magenta/LightCyan/LightMagenta at 100 and Yellow at 99 (raw block `05 03 63 02`) "
             "({}). These are the BOARD'S OWN CARTRIDGE COUNTERS, not measured fluid in the bulk/CISS tanks, "
             "and the slot names are the firmware's: the LightCyan/LightMagenta slots are expected to carry "
             "WHITE on this conversion, which stays unverified until the channel-map bars run.",
             verified_on, session_record)},
        {"Raster Acceptance", S::Unverified, fmt::format("Unverified — needs {}.", e1_raster)},
        {"White Ink Control", S::Unverified, fmt::format("Unverified — needs {}.", e2_channel_map)},
        {"Maintenance Control", S::Unverified, fmt::format("Unverified — needs {}.", e3_maintenance)},
        {"Flatbed Controller", S::Unverified,
         zuzur_onboard_only_text("Host control of the flatbed controller")},
        {"Bed Motion", S::Unverified, zuzur_onboard_only_text("Host-commanded bed/platen motion")},
        {"UV Lamp Control", S::Unverified, zuzur_onboard_only_text("Host-commanded UV lamp control")},
    };
}

// Reports a reading that may be fresh or cached. read_board_status gives one of three results: no
// connection, an account of a failed probe, or a reading. The first two leave as errors; a reading
// is turned into a state, one message, alerts and ink levels.
Result<PrinterStatus> ZuzurAdapter::status() {
    BoardStatusResult read = read_board_status(cache_, link_.get(), clock_);
    if (std::holds_alternative<BoardNotConnected>(read))
        return fail(AppError::invalid_input(std::string(not_connected_text)));
    if (auto* text = std::get_if<std::string>(&read)) return fail(AppError::message(std::move(*text)));
    // The two returns above leave BoardReading as the alternative that remains. reading and st2
    // are references into read, so read has to outlive their last use.
    const BoardReading& reading = std::get<BoardReading>(read);
    const protocol::St2Status& st2 = reading.status;

    PrinterStatus out;
    std::string first;
    if (st2.printer_state) {
        first = fmt::format(
            "Board reports firmware state {} (ST2 field 0x01, raw 0x{:02X}) over the verified read-only "
            "status path. Status and ink counters only — this transport has never printed, and bed motion, "
            "height and the UV lamp belong to the machine's onboard panel.",
            json::enum_name(st2.printer_state->state), st2.printer_state->raw);
        // A reported error outranks the state field: IDLE with one entry in errors becomes Error,
        // not Ready.
        out.state = st2.errors.empty() ? status_state(st2.printer_state->state) : PrinterState::Error;
    } else {
        first =
            "The board's @BDC ST2 reply carried no ST field (0x01), so its state is UNKNOWN. Not reporting "
            "ready on a reply that did not say so.";
        out.state = PrinterState::Error;
    }
    const auto limit = STATUS_RATE_LIMIT.count();
    // An age is present when the reading came from the cache and absent when the board answered
    // this call. The same limit fills both texts, and in the cached case it is also the longest
    // wait announced before a change shows up.
    const std::string provenance =
        reading.age
            ? fmt::format(
                  "CACHED READING, {:.1f}s old — the board was NOT queried for this poll. Status sessions "
                  "are rate-limited to one per {}s, so anything that changed at the machine since then (ink "
                  "end, a jam, the power going off) is not reflected above and can take up to {}s to appear.",
                  age_seconds(*reading.age), limit, limit)
            : fmt::format(
                  "This reading is LIVE: the board answered this query just now (status sessions are "
                  "rate-limited to one per {}s).",
                  limit);
    out.message = first + " " + provenance;
    for (const auto& error : st2.errors) {
        out.alerts.push_back(fmt::format("Firmware error field (ST2 0x02) raw 0x{:02X} — decoded as {}",
                                         error.raw, protocol::st2_error_display(error.error)));
    }
    for (const auto& warning : st2.warnings) {
        out.alerts.push_back(fmt::format("Firmware warning field (ST2 0x04) raw 0x{:02X} — decoded as {}",
                                         warning.raw, protocol::st2_warning_display(warning.kind)));
    }
    if (st2.cancel_requested)
        out.alerts.emplace_back("The printer's own cancel button was pressed (ST2 field 0x13 = 0x81)");
    // A slot without a usable level becomes an alert, so it doesn't vanish silently from the ink
    // display. Slots with a level are skipped here and left to ink_levels_from_st2 below.
    for (const auto& slot : st2.ink_slots) {
        if (ink_slot_reading(slot)) continue;
        out.alerts.push_back(
            fmt::format("Ink slot {} (colour code 0x{:02X}) reported status {} (raw 0x{:02X}) instead of a "
                        "level — no level is being shown for it",
                        protocol::ink_slot_color_display(slot.color), slot.color_code,
                        protocol::ink_slot_status_display(slot.status), slot.status_raw));
    }
    auto levels = ink_levels_from_st2(st2.ink_slots, reading.age);
    // An empty list leaves out.ink_levels unset, so a reader can tell "no levels" from a list of
    // levels.
    if (!levels.empty()) out.ink_levels = std::move(levels);
    if (reading.age) out.cached_reading_age_ms = whole_ms(*reading.age);
    out.is_simulation = false;
    return out;
}

// This and the other refusing methods return without looking at link_ or sending anything, so the
// answer is the same with or without a board.
AdapterStatus ZuzurAdapter::configure_job(const models::JobData&) {
    return tl::unexpected(
        zuzur_refusal("Configuring a print job on the real printer", {e1_raster, e2_channel_map}));
}
AdapterStatus ZuzurAdapter::send_raster(const RasterPayload&) {
    return tl::unexpected(
        zuzur_refusal("Sending raster data to the real printer", {e1_raster, e2_channel_map}));
}
AdapterStatus ZuzurAdapter::cancel() {
    return tl::unexpected(zuzur_refusal("Cancelling a job on the real printer", {e4_cancel, e1_raster}));
}
AdapterStatus ZuzurAdapter::nozzle_check() {
    return tl::unexpected(zuzur_refusal("Running a nozzle check on the real printer", {e3_maintenance}));
}
AdapterStatus ZuzurAdapter::head_clean() {
    return tl::unexpected(zuzur_refusal("Running a head cleaning on the real printer", {e3_maintenance}));
}
AdapterResult<std::vector<std::string>> ZuzurAdapter::maintenance_state() {
    return tl::unexpected(zuzur_refusal("Reading real maintenance state (waste-ink and head-life counters)",
                                        {e5_waste, e3_maintenance}));
}
// The position is ignored, as are the values in the two methods below, so no range check is
// needed: the call is refused whatever the value.
AdapterStatus ZuzurAdapter::move_bed(double) {
    return tl::unexpected(onboard_refusal("Moving the flatbed from the host"));
}
AdapterStatus ZuzurAdapter::set_origin(double, double) {
    return tl::unexpected(onboard_refusal("Setting the print origin from the host"));
}
AdapterStatus ZuzurAdapter::set_print_height(double) {
    return tl::unexpected(onboard_refusal("Setting the print height from the host"));
}

// Uses the same read path as status(), with other error kinds: a missing link is InvalidInput,
// while a failed probe or a reply without levels is VerificationRequired.
AdapterResult<std::vector<InkLevel>> ZuzurAdapter::ink_levels() {
    BoardStatusResult read = read_board_status(cache_, link_.get(), clock_);
    if (std::holds_alternative<BoardNotConnected>(read)) {
        return tl::unexpected(AdapterError{
            AdapterError::Kind::InvalidInput,
            fmt::format("Reading real ink levels needs a live connection: {}", not_connected_text)});
    }
    if (const auto* text = std::get_if<std::string>(&read)) {
        return tl::unexpected(AdapterError{
            AdapterError::Kind::VerificationRequired,
            fmt::format(
                "Reading real ink levels requires a successful read-only status probe; this attempt did not "
                "produce one. Required evidence: a repeat of the verified {} session. Probe account: {}",
                verified_on, *text)});
    }
    const BoardReading& reading = std::get<BoardReading>(read);
    auto levels = ink_levels_from_st2(reading.status.ink_slots, reading.age);
    // An empty list is an error here, whereas status() just omits the levels. The slot count in
    // the text separates the two causes: 0 means the reply held no ink records, and 6 means six
    // came in but none gave a level.
    if (levels.empty()) {
        return tl::unexpected(
            AdapterError{AdapterError::Kind::VerificationRequired,
                         fmt::format("Reading real ink levels requires an @BDC ST2 reply carrying ink field "
                                     "0x0F with at least one readable level. This read parsed but carried {} "
                                     "slot record(s) with no level. Required evidence: {}.",
                                     reading.status.ink_slots.size(), e2_channel_map)});
    }
    return levels;
}

// Works without a connection too. identity_ and link_ are set and cleared together, so the
// identity part and the connected flag describe the same connection. The verified flags are fixed
// statements about the recorded board, not results of this session.
AdapterResult<json::Value> ZuzurAdapter::evidence_report() {
    json::Value report = json::Value::object();
    report["adapterId"] = "zuzur-usb";
    report["connected"] = link_ != nullptr;
    put_device_id_evidence(report, identity_);
    report["endpoints"] = link_ ? json::Value(link_->description()) : json::Value(nullptr);
    report["hostMotionVerified"] = false;
    report["isSimulation"] = false;
    report["note"] =
        "Identity, the read-only status session and per-slot ink counters are hardware-verified on this "
        "board (2026-08-22). Printing, white-ink/channel control and maintenance are NOT verified and are "
        "refused. Bed motion, print height, origin and the UV lamp are refused as UNVERIFIED: a test unit's "
        "no-USB panel test (2026-08-23) and Windows Device Manager show an ONBOARD path EXISTS, which is not "
        "proof that a host path is ABSENT — no host motion or lamp path has ever been verified, and this "
        "adapter attempts none. Ink numbers are firmware cartridge counters, not measured fluid.";
    report["remainingEvidence"] = json::Value::array({std::string(e1_raster), std::string(e2_channel_map),
                                                      std::string(e3_maintenance), std::string(e4_cancel)});
    report["verifiedIdentityAndStatusPath"] = true;
    report["verifiedPrintPath"] = false;
    return report;
}

}  // namespace quorvex::printer
