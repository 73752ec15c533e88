/*
 * Opens a USB garment printer far enough to confirm who it is, and answers requests to operate it
 * with an error that lists the evidence still needed. connect takes a link from the opener,
 * narrows it to the identity read, parses the device id and checks maker and command set; only
 * then are link_ and identity_ stored, as a pair. disconnect clears the pair, and connect runs it
 * first. The operations look at neither member, so they refuse in the same words whether or not a
 * printer is connected. Of the reports, only evidence_report reads that shared state; the
 * capability list is fixed.
 */
#include "printer/brother_gt3.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"

namespace quorvex::printer {

using namespace std::chrono_literals;

namespace {

// Used only to fill in messages. connect compares neither number itself, so which device gets
// opened is up to the opener, and editing these texts changes no matching.
constexpr std::string_view vid_text = "0x04F9";
constexpr std::string_view pid_text = "0x5002";
// The maker and command set are the two values connect insists on, compared as whole strings with
// case respected. The family below them only triggers a warning when it differs. All three also
// appear in the refusal text, so a change here alters both the gate and the wording.
constexpr std::string_view recorded_mfg = "Brother";
constexpr std::string_view recorded_cmd = "MAT";
constexpr std::string_view recorded_family = "GT-3xx";
constexpr std::string_view first_contact_on = "2026-08-29";
constexpr std::string_view first_contact_record = "the printer's first contact with this app";

// The evidence texts from here on are sentence fragments: they start in lower case and end without
// a full stop. refusal_text joins them with "; " and adds the final stop, and capabilities sets
// them inside "Needs {}." in the same way. A fragment with its own closing stop would read wrongly
// in both places.
constexpr std::string_view g1_raster =
    "the MAT raster payload encoding, decoded far enough that every byte this app would send traces back to "
    "a byte Brother's own encoder produced. The container is already decoded — record framing, platen, "
    "resolution, page size and the colour/white ink flag all parse (protocol::mat, checked against streams "
    "from Brother's own driver filter) — and the streams to decode the rest from can be regenerated at will "
    "with that filter, without the printer. What no stream has yet told us is how PIXELS are encoded, so a "
    "composed job would still be guesswork where it matters most";
constexpr std::string_view g2_white =
    "the MAT white-channel raster encoding. Brother-authored WHITE-INK streams now EXIST for this format — "
    "generated on 2026-08-29 from Brother's own encoder at ArInk=WhiteOnly and ArInk=WhiteColor — and the "
    "job-level flag that selects them is decoded (preamble byte 12: 0x10 colour, 0x02 white, 0x12 both). "
    "What is NOT decoded is how the white raster itself is laid out, nor how the driver decides WHERE white "
    "goes: a fully black page produces no white ink at all, which rules out the obvious reading of 'white "
    "under every non-white pixel' and means a naive underbase would waste white ink and garments. Brother's "
    "own software documents this unit's stated model, the GT-361 (the device reports only the generic "
    "GT-3xx), as six heads, CMYK + white — so two white heads — and which physical slot is which remains a "
    "placeholder that a channel-map calibration print has to replace";
constexpr std::string_view g3_status =
    "a decoded MAT status exchange — WHAT the host asks and HOW the printer frames the answer. The "
    "bidirectional pipe is real (interface 0 alt 0, bulk OUT 0x02, bulk IN 0x86, printer-class protocol "
    "0x02, observed 2026-08-29), but a pipe is not a protocol and nothing has ever been asked over it";
// Says what does not count as evidence, unlike its neighbours, which name something to collect.
// status() is its only user, and it is left out of the remainingEvidence list for that reason.
constexpr std::string_view g4_not_board_probe =
    "specifically NOT the read-only D4 status probe this app runs against the ZUZUR: that ladder is "
    "ESC/P2-family (it opens an EPSON-CTRL socket and parses an @BDC ST2 reply), this printer advertises "
    "neither D4 nor BDC, and sending it here would be inventing a protocol for a machine whose language we "
    "do not know — \"it is only a read\" does not make an unknown byte sequence safe";
constexpr std::string_view g5_ink =
    "a decoded MAT consumable/ink reply with its fields identified. No field of any MAT message has ever "
    "been identified, so any number reported here would trace to nothing the printer said";
constexpr std::string_view g6_maintenance =
    "a captured maintenance exchange from Brother's own GT-3 Maintenance application "
    "(/Applications/GT3Mainte.app) driving THIS machine's firing/nozzle check and head cleaning";
constexpr std::string_view g7_cancel =
    "a captured MAT cancel/abort exercised against a real accepted job — nothing has ever been sent to this "
    "printer, so there has never been a job to cancel";
// Shared by the bed, origin and height refusals, because each of them first needs to know whether
// the host may move anything at all.
constexpr std::string_view g8_motion =
    "a decoded MAT motion verb, AND a statement of whether the GT-3 accepts platen motion, print height or "
    "origin from the host at all. The documented GT-3 workflow is driven from the machine's own panel, but "
    "this project has verified NOTHING either way and does not claim a host path is absent — it claims only "
    "that none has ever been observed";
// Added only where a position across the bed is asked for. With a bed of 0 x 0 mm in the profile
// there is no range to check such a position against.
constexpr std::string_view g9_extent =
    "this machine's actual printable extent, measured or read off its spec plate — the seeded GT-361 profile "
    "(named for the owner's statement; the device reports only GT-3xx) leaves the bed 0 x 0 mm on purpose "
    "because nothing available to this project states it, so a position in millimetres could not even be "
    "bounds-checked today";
constexpr std::string_view g10_counters =
    "decoded MAT maintenance counters (waste ink, head life) — a status reply that merely parses is not the "
    "same as one whose counter fields are known, and this adapter will not guess at fields";

// The encoder lives on the project's evidence machine, not necessarily on the computer running this program.
std::string refusal_text(std::string_view operation, std::initializer_list<std::string_view> evidence) {
    // The placeholders are filled by position: the operation, then maker, command set, family, the
    // two contact texts and the joined evidence. Moving a placeholder in the text means moving its
    // argument too. The operation opens the sentence, so callers pass a capitalised phrase such as
    // "Cancelling a job on this printer"; with {g1_raster, g7_cancel} the message then ends in the
    // first fragment, "; ", the second and a full stop.
    return fmt::format(
        "{} is not available on this printer yet. Its command set (MAT) has not been decoded far enough to "
        "send anything safely, so the app will not guess.\n\nWHY. This printer advertises exactly ONE "
        "command set, CMD:MAT (device id SERN:…;MFG:{};CMD:{};MDL:{};CLS:PRINTER;, observed {}, {}). MAT is "
        "Brother's proprietary GT-series language and NO public reference for it is known to this project. "
        "That is the decisive difference from the ZUZUR adapter in this same module: the ZUZUR advertises "
        "ESCPL2, and ESC/P2 has two independent GPL implementations this project could read, so its streams "
        "were transcribed from documented sources. There is no such source here — nothing to transcribe from "
        "and nothing to check a guess against, which would make a plausible-looking guess unfalsifiable. "
        "What this project has instead is Brother's OWN encoder, installed on the project's evidence machine "
        "and runnable on demand, which produces real MAT streams for any settings we choose — so the missing "
        "knowledge is being measured rather than guessed, and no byte will be sent that did not come from "
        "one of those streams.\n\nRequired evidence: {}.",
        operation, recorded_mfg, recorded_cmd, recorded_family, first_contact_on, first_contact_record,
        fmt::join(evidence, "; "));
}

// Puts the text into the error type that the adapter operations return. status() reports through
// AppError instead and therefore calls refusal_text directly.
AdapterError refusal(std::string_view operation, std::initializer_list<std::string_view> evidence) {
    return {AdapterError::Kind::VerificationRequired, refusal_text(operation, evidence)};
}

// Two digits for each byte, zero-padded so that byte borders stay readable: 0x00 0x0a becomes
// "000a". It serves the reply that failed to parse, for which no DeviceIdReply with its own
// raw_hex exists. An empty reply gives an empty string.
std::string hex_lower(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

}  // namespace

// Static, so the adapter can be described without an instance or a printer; info() returns the
// same value. The id in the first entry is written out again in evidence_report, and a rename has
// to touch both.
AdapterInfo BrotherGt3Adapter::description() {
    return {"brother-gt3-usb",
            "Brother GT-3xx garment printer (USB — identity read only; the MAT command set is undecoded, so "
            "every operation is refused)",
            "USB_RAW",
            fmt::format(
                "Live USB link to a Brother garment printer (VID {} / PID {}, product string \"Garment "
                "Printer\"). WHAT WORKS: opening and claiming the printer-class interface and the read-only "
                "GET_DEVICE_ID identity check, which must answer MFG:{} with CMD:{} ({}, {}). WHAT IS "
                "REFUSED: everything else — status, ink, configuring or sending a job, cancelling, nozzle "
                "check, cleaning, bed motion, print height and origin. WHY: MAT is the only command set this "
                "printer advertises, it is Brother's proprietary GT-series language, and no public reference "
                "for it is known to this project — so unlike the ZUZUR's ESCPL2 (two independent GPL "
                "implementations to read) there is nothing to transcribe from and nothing may be composed. "
                "WHAT HAS CHANGED: Brother's own encoder is installed on the project's evidence machine and "
                "runs on demand, so MAT streams — including white-ink ones — can be generated and compared a "
                "variable at a time. The container format is decoded from that; the raster payload encoding "
                "is not, and it is what unblocks nearly all of the above. Note this adapter has no byte pipe "
                "at all: it cannot send anything, by construction.",
                vid_text, pid_text, recorded_mfg, recorded_cmd, first_contact_on, first_contact_record),
            false};
}

// Can be called at any time and any number of times: without a link it only clears the identity,
// and it reports success in either case. Both connect and the destructor ignore its result.
Status BrotherGt3Adapter::disconnect() {
    if (link_) {
        // The release has to come first, since the reset destroys the object it is called on.
        // IdentityOnlyLink has no destructor of its own that would call release.
        link_->release();
        link_.reset();
    }
    // Cleared along with the link, so that evidence_report does not show the id of a printer that
    // is no longer held.
    identity_.reset();
    return {};
}

// Drops the present link before trying for a new one, so a failed reconnect leaves the adapter
// disconnected instead of falling back to the earlier link. Nothing is stored in the members until
// the last check has passed.
Status BrotherGt3Adapter::connect() {
    (void)disconnect();
    // The opener runs anew on each attempt; no link is kept over from an earlier one.
    auto opened = opener_();
    if (!opened) {
        // A printer that was not found gets its own error kind, which lets a caller tell it apart
        // from one that is there but could not be opened. The wording is the same function's
        // output in both cases.
        std::string text = display_usb_printer_error(opened.error());
        return fail(opened.error().is_not_found() ? AppError::not_found(std::move(text))
                                                  : AppError::message(std::move(text)));
    }
    // Wrapped at once, so the rest of this method can reach only the id read, the description and
    // the release. It stays a local until the end, which keeps a half-checked link out of link_.
    IdentityOnlyLink link(std::move(*opened));
    // Each failing return below has to call this, because destroying the local wrapper does not
    // itself call release. The message is built before the call, while the link can still describe
    // itself. It refers to the local link, so it must not run once that link has been moved into
    // the member.
    auto drop = [&link] { link.release(); };
    // Waits at most two seconds. A failed transfer ends in a plain message, while an answer that
    // arrives but is unsuitable ends in a hardware-verification error.
    auto reply = link.get_device_id_transfer(2s);
    if (!reply) {
        std::string text = fmt::format(
            "claimed the printer interface ({}) but the printer-class GET_DEVICE_ID request failed: {}. "
            "Refusing to report a connection whose identity was never confirmed.",
            link.description(), reply.error().message);
        drop();
        return fail(AppError::message(std::move(text)));
    }
    // Parsing fails only below two bytes, so this branch handles an empty or one-byte reply. A
    // reply of just 00 02 parses well, with no fields, and is turned away by the maker and command
    // set check instead.
    auto parsed = parse_device_id_reply(*reply);
    if (!parsed) {
        std::string text = fmt::format(
            "the device answered GET_DEVICE_ID but the reply did not parse as an IEEE-1284 device id: {}; "
            "raw bytes (hex): {}",
            parsed.error(), hex_lower(*reply));
        drop();
        return fail(AppError::hardware_verification_required(std::move(text)));
    }
    // The lookup ignores the case of keys and accepts the long key names, but the values come back
    // as sent. So "cmd:MAT" passes the check below, while "CMD:mat" and "CMD:MAT,X" do not.
    const auto mfg = device_id_field(parsed->fields, "MFG");
    const auto cmd = device_id_field(parsed->fields, "CMD");
    // Absence is tested before each value is read, as an empty optional must not be dereferenced.
    // A missing field refuses the connection just as a wrong one does, and the message shows it as
    // "(absent)".
    if (!mfg || *mfg != recorded_mfg || !cmd || *cmd != recorded_cmd) {
        std::string text = fmt::format(
            "the device on VID {} / PID {} answered GET_DEVICE_ID with MFG:{} / CMD:{} — not the recorded "
            "MFG:{} with CMD:{} this adapter's evidence covers ({}, {}). Full id as returned: {}. Refusing "
            "to connect: nothing recorded for the enumerated printer carries over to a different one.",
            vid_text, pid_text, mfg ? *mfg : std::string("(absent)"), cmd ? *cmd : std::string("(absent)"),
            recorded_mfg, recorded_cmd, first_contact_record, first_contact_on, parsed->text);
        drop();
        return fail(AppError::hardware_verification_required(std::move(text)));
    }
    auto logger = log::get("quorvex::printer::brother_gt3");
    // Read after the gate, so this warning can only concern a device whose maker and command set
    // already matched.
    const auto model = device_id_field(parsed->fields, "MDL");
    if (!model || *model != recorded_family) {
        logger->warn(
            "Brother GT-3 device id reports MDL:{} — the recorded enumeration said MDL:{}. Connecting anyway "
            "(MDL is not a gate here because the family string identifies no specific model), but the "
            "evidence document {} should be revisited.",
            model ? *model : std::string("(absent)"), recorded_family, first_contact_record);
    }
    // A length mismatch does not end the connection. If the prefix declares 80 bytes and 64
    // arrive, the two required fields may still be among the 64; the raw bytes go to the log so
    // the reply can be compared later.
    if (!parsed->length_matches) {
        logger->warn(
            "Brother GT-3 GET_DEVICE_ID reply length is inconsistent — the identity below may be TRUNCATED "
            "and is being accepted on the MFG and CMD fields alone: {} (raw hex: {})",
            parsed->text, parsed->raw_hex);
    }
    // Logged before the two moves below, because the id text and the link are both read here and
    // are empty shells afterwards.
    logger->info(
        "Brother GT-3 adapter connected: {} ({}). Identity only — no operation is available on this printer "
        "until MAT is decoded from a capture.",
        parsed->text, link.description());
    // The point where the connection takes effect. The two members are set one after the other
    // with no return between them, so a connected adapter has an identity as well. The local
    // wrapper then owns nothing, and its destruction leaves the stored link alone.
    identity_ = std::move(*parsed);
    link_.emplace(std::move(link));
    return {};
}

// Built from constants alone, so the list is the same before and after connect. Detected stands
// for the recorded observation, not for a printer attached at this moment; whether a link is held
// is told by evidence_report.
std::vector<AdapterCapability> BrotherGt3Adapter::capabilities() const {
    using S = CapabilityState;
    // The first two rows are Detected and the other ten Unverified. Arguments follow the order of
    // the placeholders, which is why the family appears twice in the first row: its text names MDL
    // in two places. The white ink, status and ink rows name their own gap first and the raster
    // encoding as the step before it.
    return {
        {"Printer Presence and Identity", S::Detected,
         fmt::format(
             "DETECTED {}: a device on VID {} / PID {} enumerated with product string \"Garment Printer\" "
             "and answered the IEEE 1284 device id SERN:…;MFG:{};CMD:{};MDL:{};CLS:PRINTER; ({}). WHAT THAT "
             "MEANS: the machine is on the bus, it is the unit enumerated on that date, and it declares its "
             "command language to be MAT. WHAT IT DOES NOT MEAN: it is not a test of anything. The device id "
             "is a string the printer publishes about itself; no command has been sent, no reply has been "
             "read from the bulk pipe, and no capability whatsoever follows from it. It also does not "
             "identify the model — MDL:{} is generic to the GT-341 / GT-361 / GT-381 family, and \"GT-361\" "
             "is a person's statement, not the device's.",
             first_contact_on, vid_text, pid_text, recorded_mfg, recorded_cmd, recorded_family,
             first_contact_record, recorded_family)},
        {"Bidirectional Printer Interface", S::Detected,
         fmt::format(
             "DETECTED {} by a read-only libusb descriptor read (claims no interface, sends nothing): one "
             "configuration, one interface, interface 0 alt 0, class 0x07 PRINTER subclass 0x01 protocol "
             "0x02 (bidirectional), bulk OUT endpoint 0x02 and bulk IN endpoint 0x86, 512-byte max packet "
             "({}). WHAT THAT MEANS: the transport question is settled — a status channel physically EXISTS, "
             "the app's descriptor-driven `transport::usb` resolves these endpoints without change, and "
             "there is no vendor-specific interface to reverse. WHAT IT DOES NOT MEAN: a pipe is not a "
             "protocol. Nothing here says what to send, what to ask, or how a reply is framed. The transport "
             "is solved and MAT is the entire remaining unknown.",
             first_contact_on, first_contact_record)},
        {"Command Set (MAT)", S::Unverified,
         fmt::format("Unverified, and it is the blocker for every entry below. The printer declares CMD:{} "
                     "and nothing else. MAT is Brother's proprietary GT-series language with no public "
                     "reference known to this project, so — unlike the ZUZUR's ESCPL2, which has two "
                     "independent GPL implementations to read — there is no source to transcribe from and no "
                     "reference to check a guess against. Needs {}.",
                     recorded_cmd, g1_raster)},
        {"Print Interface", S::Unverified,
         fmt::format("Unverified. Enumerating as a printer is not a print path: this app has never sent this "
                     "machine a byte and could not compose one. Needs {}.",
                     g1_raster)},
        {"Raster Acceptance", S::Unverified,
         fmt::format("Unverified — nothing establishes how MAT carries image data, or even whether a GT-3 "
                     "job is a byte stream rather than a prepared file. This project has verified none of "
                     "that and will not assume it. Needs {}.",
                     g1_raster)},
        {"White Ink Control", S::Unverified,
         fmt::format("Unverified — needs {}; and before that, {}.", g2_white, g1_raster)},
        {"Status Interface", S::Unverified,
         fmt::format("Unverified — needs {}; and before that, {}.", g3_status, g1_raster)},
        {"Ink Telemetry", S::Unverified,
         fmt::format("Unverified — needs {}; and before that, {}.", g5_ink, g1_raster)},
        {"Maintenance Control", S::Unverified, fmt::format("Unverified — needs {}.", g6_maintenance)},
        {"Job Cancellation", S::Unverified, fmt::format("Unverified — needs {}.", g7_cancel)},
        {"Bed Motion", S::Unverified, fmt::format("Unverified — needs {}; and {}.", g8_motion, g9_extent)},
        {"Print Height Control", S::Unverified, fmt::format("Unverified — needs {}.", g8_motion)},
    };
}

// The one refusal that returns an AppError, as its result type differs from that of the other
// operations. It also adds the fragment that rules out the other printer's status probe.
Result<PrinterStatus> BrotherGt3Adapter::status() {
    return fail(AppError::hardware_verification_required(
        refusal_text("Reading printer status", {g1_raster, g3_status, g4_not_board_probe})));
}
// The job is not examined, so a valid and an invalid one get the same answer. White ink evidence
// is listed because a garment job may need that channel as well as colour.
AdapterStatus BrotherGt3Adapter::configure_job(const models::JobData&) {
    return tl::unexpected(refusal("Configuring a print job on this printer", {g1_raster, g2_white}));
}
AdapterStatus BrotherGt3Adapter::send_raster(const RasterPayload&) {
    return tl::unexpected(refusal("Sending raster data to this printer", {g1_raster, g2_white}));
}
// Refuses even when no job exists, so a caller cannot read the result as a job having been
// stopped.
AdapterStatus BrotherGt3Adapter::cancel() {
    return tl::unexpected(refusal("Cancelling a job on this printer", {g1_raster, g7_cancel}));
}
// Shares its evidence with head_clean: one captured maintenance exchange is meant to cover both.
AdapterStatus BrotherGt3Adapter::nozzle_check() {
    return tl::unexpected(
        refusal("Running a nozzle/firing check on this printer", {g1_raster, g6_maintenance}));
}
AdapterStatus BrotherGt3Adapter::head_clean() {
    return tl::unexpected(refusal("Running a head cleaning on this printer", {g1_raster, g6_maintenance}));
}
// Returns an error and not an empty list, which could be taken for a printer that has no ink
// slots.
AdapterResult<std::vector<InkLevel>> BrotherGt3Adapter::ink_levels() {
    return tl::unexpected(refusal("Reading ink levels from this printer", {g1_raster, g5_ink}));
}
// Has its own evidence text for the counters, since the maintenance exchange named for nozzle
// check and cleaning is about actions, not readings.
AdapterResult<std::vector<std::string>> BrotherGt3Adapter::maintenance_state() {
    return tl::unexpected(
        refusal("Reading maintenance state (waste-ink and head-life counters) from this printer",
                {g1_raster, g10_counters}));
}
// The position is ignored, without a range check, and the extent is among the evidence for just
// that reason.
AdapterStatus BrotherGt3Adapter::move_bed(double) {
    return tl::unexpected(refusal("Moving the platen from the host", {g1_raster, g8_motion, g9_extent}));
}
AdapterStatus BrotherGt3Adapter::set_origin(double, double) {
    return tl::unexpected(
        refusal("Setting the print origin from the host", {g1_raster, g8_motion, g9_extent}));
}
// Leaves out the bed extent that the bed and origin refusals ask for; the height depends only on
// the motion evidence.
AdapterStatus BrotherGt3Adapter::set_print_height(double) {
    return tl::unexpected(refusal("Setting the print height from the host", {g1_raster, g8_motion}));
}

// Succeeds with or without a printer. Only the connected flag, the device id entries and the
// endpoints follow the present state; the other entries are constants.
AdapterResult<json::Value> BrotherGt3Adapter::evidence_report() {
    json::Value report = json::Value::object();
    report["adapterId"] = "brother-gt3-usb";
    report["advertisedCommandSet"] = "MAT";
    report["commandSetDecoded"] = false;
    report["connected"] = link_.has_value();
    // Writes four keys, all null until a connect has succeeded. As identity_ and link_ are set and
    // cleared together, these nulls go with connected being false.
    put_device_id_evidence(report, identity_);
    // Both branches are made json::Value by hand, because a string and nullptr have no common type
    // for the conditional.
    report["endpoints"] = link_ ? json::Value(link_->description()) : json::Value(nullptr);
    report["hostMotionVerified"] = false;
    report["isSimulation"] = false;
    report["note"] =
        "REFUSING SKELETON. Identity only: this adapter can open the printer, claim the printer-class "
        "interface and read its IEEE 1284 device id, and that is the complete list of what it does. Every "
        "other operation is refused because the printer advertises exactly one command set, MAT, which is "
        "Brother's proprietary GT-series language with no public reference known to this project — there is "
        "nothing to transcribe from, so nothing may be composed. It has no byte pipe at all and cannot send "
        "anything, by construction. The refusals assert no ABSENCE: this machine certainly prints (Brother's "
        "own driver prints to it) and its interface is bidirectional, so a status channel exists. What is "
        "missing is knowledge, which is why everything reads UNVERIFIED. A USB capture of Brother's GT-3 "
        "software driving this machine, ideally including a white-ink job, unblocks nearly all of it.";
    // The raster encoding comes first, as several of the later items depend on it. The views are
    // copied into strings for the report.
    json::Value remaining = json::Value::array();
    for (auto text :
         {g1_raster, g3_status, g2_white, g5_ink, g6_maintenance, g7_cancel, g8_motion, g9_extent}) {
        remaining.push_back(std::string(text));
    }
    report["remainingEvidence"] = std::move(remaining);
    // These three flags describe what the adapter has been shown to do, not the current session,
    // so the identity flag is true even while disconnected.
    report["verifiedIdentityPath"] = true;
    report["verifiedPrintPath"] = false;
    report["verifiedStatusPath"] = false;
    return report;
}

}  // namespace quorvex::printer
