/*
 * Turns a printer's reply bytes into records. For the binary form, parse_st2_status finds the
 * marker, checks the lengths and walks the fields, handing each to decode_field, which fills one
 * St2Status with the help of the code tables. The text form is split at semicolons into an
 * OldFormatStatus. Structural damage fails the whole binary parse, while an unlisted state, error,
 * warning or ink code still yields a catch-all value next to its raw byte. No state outlives a
 * call, so the parsers can be tried in either order.
 */
#include "protocol/st2.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.h"

namespace quorvex::protocol {

// Two bytes, 0x02 and 0x0D, share BUSY, and an unlisted byte such as 0x05 becomes ERROR. The
// result alone can't be turned back into the byte, which is why decode_field stores both.
St2PrinterState st2_printer_state(std::uint8_t raw) {
    using S = St2PrinterState;
    switch (raw) {
        case 0x01:
            return S::SELF_PRINTING;
        case 0x02:
            return S::BUSY;
        case 0x03:
            return S::WAITING;
        case 0x04:
            return S::IDLE;
        case 0x07:
            return S::CLEANING;
        case 0x08:
            return S::FACTORY_SHIPMENT;
        case 0x0A:
            return S::SHUTDOWN;
        case 0x0D:
            return S::BUSY;
        default:
            return S::ERROR;
    }
}

St2ErrorCode st2_error_code(std::uint8_t raw) {
    using E = St2ErrorCode;
    switch (raw) {
        case 0x00:
            return E::FATAL;
        case 0x01:
            return E::INTERFACE;
        case 0x02:
        case 0x25:
            return E::COVER_OPEN;
        case 0x04:
            return E::PAPER_JAM;
        case 0x05:
            return E::INK_OUT;
        case 0x06:
            return E::PAPER_OUT;
        case 0x09:
            return E::CDR_GUIDE_OPEN;
        case 0x0A:
        case 0x0C:
        case 0x17:
            return E::SIZE_TYPE_PATH;
        case 0x10:
            return E::SERVICE_REQUEST;
        case 0x11:
        case 0x1E:
            return E::ANY;
        case 0x12:
            return E::DOUBLE_FEED;
        case 0x1A:
            return E::INK_COVER_OPEN;
        case 0x29:
            return E::NO_TRAY;
        case 0x2A:
            return E::CARD_LOADING;
        case 0x2B:
            return E::CDR_GUIDE_OR_CD_CONFIG;
        case 0x2C:
            return E::CARTRIDGE_OVERFLOW;
        case 0x2F:
        case 0x30:
        case 0x31:
            return E::BATTERY;
        case 0x32:
            return E::SHUTOFF;
        case 0x33:
            return E::NOT_INITIAL_FILL;
        case 0x34:
            return E::PRINT_PACK_END;
        case 0x37:
            return E::SCANNER_OR_COVER_OPEN;
        case 0x38:
            return E::TRAY_OR_CDR_GUIDE;
        case 0x44:
            return E::CDR_GUIDE_OPEN44;
        case 0x45:
            return E::CDR_EXIST_MAINTENANCE;
        case 0x46:
            return E::TRAY_CLOSE;
        case 0x47:
            return E::BLACK_PRINT_INK_OUT;
        case 0x4C:
        case 0x4D:
        case 0x4E:
            return E::FEEDER_GROUP;
        case 0x55:
            return E::MEDIA3D;
        case 0x56:
            return E::INTERRUPT_BY_INK_END;
        case 0x57:
            return E::PAPER_OUT57;
        default:
            // Six neighbouring codes, 0x5D to 0x62, share one value and are tested as a range.
            // Whatever is still unmatched, 0x03 for example, becomes GENERAL, so a new case has to
            // be added above to be told apart.
            return raw >= 0x5D && raw <= 0x62 ? E::BATTERY_DETAIL : E::GENERAL;
    }
}

// Both ends of each range count: 0x1A is still INK_LOW, while 0x1B falls through to UNKNOWN.
St2WarningCode st2_warning_code(std::uint8_t raw) {
    if (raw >= 0x10 && raw <= 0x1A) return St2WarningCode::INK_LOW;
    if (raw >= 0x51 && raw <= 0x5A) return St2WarningCode::DISABLE_CLEAN;
    if (raw >= 0x71 && raw <= 0x7A) return St2WarningCode::RANGE71;
    return St2WarningCode::UNKNOWN;
}

InkSlotColor ink_slot_color(std::uint8_t cartridge_raw, std::uint8_t color_code) {
    // The cartridge byte is tested before the colour code and wins over it: cartridge 0x0B with
    // colour 0x00 gives MATTE_BLACK, not BLACK.
    if (cartridge_raw == 0x0B) return InkSlotColor::MATTE_BLACK;
    if (color_code <= 0x0F) return static_cast<InkSlotColor>(color_code);  // BLACK … WHITE in code order
    if (color_code == 0x40) return InkSlotColor::COMPOSITE;
    return InkSlotColor::UNKNOWN;
}

// The byte carries either a fill level or a condition. The named conditions other than 0x00 lie
// above 100 (0x67 is 103), so they can't collide with a level from 1 to 100. An unlisted byte
// above 100, such as 0x65, also reads as NORMAL, but decode_ink_field gives it no level.
InkSlotStatus ink_slot_status(std::uint8_t status_raw) {
    switch (status_raw) {
        case 0x00:
            return InkSlotStatus::END;
        case 0x67:
            return InkSlotStatus::NOT_AVAILABLE;
        case 0x69:
            return InkSlotStatus::NO_READ;
        case 0x6E:
            return InkSlotStatus::NOT_PRESENT;
        case 0x72:
        case 0x77:
            return InkSlotStatus::FAIL;
        default:
            return InkSlotStatus::NORMAL;
    }
}

// The enumerator's position is the index, so this list must keep the order and length of
// St2ErrorCode. A swapped pair would compile and show the wrong word, and an enumerator added
// without a name here would index past the end.
std::string_view st2_error_display(St2ErrorCode code) {
    static constexpr std::array<std::string_view, 32> names{"Fatal",
                                                            "Interface",
                                                            "CoverOpen",
                                                            "PaperJam",
                                                            "InkOut",
                                                            "PaperOut",
                                                            "CdrGuideOpen",
                                                            "SizeTypePath",
                                                            "ServiceRequest",
                                                            "Any",
                                                            "DoubleFeed",
                                                            "InkCoverOpen",
                                                            "NoTray",
                                                            "CardLoading",
                                                            "CdrGuideOrCdConfig",
                                                            "CartridgeOverflow",
                                                            "Battery",
                                                            "Shutoff",
                                                            "NotInitialFill",
                                                            "PrintPackEnd",
                                                            "ScannerOrCoverOpen",
                                                            "TrayOrCdrGuide",
                                                            "CdrGuideOpen44",
                                                            "CdrExistMaintenance",
                                                            "TrayClose",
                                                            "BlackPrintInkOut",
                                                            "FeederGroup",
                                                            "Media3d",
                                                            "InterruptByInkEnd",
                                                            "PaperOut57",
                                                            "BatteryDetail",
                                                            "General"};
    return names[static_cast<std::size_t>(code)];
}

std::string_view st2_warning_display(St2WarningCode code) {
    static constexpr std::array<std::string_view, 4> names{"InkLow", "DisableClean", "Range71", "Unknown"};
    return names[static_cast<std::size_t>(code)];
}

// Indexed by position as well: the sixteen colours that have a direct code come first, then
// Composite, MatteBlack and Unknown at 16, 17 and 18.
std::string_view ink_slot_color_display(InkSlotColor color) {
    static constexpr std::array<std::string_view, 19> names{
        "Black",      "Cyan",       "Magenta",   "Yellow",     "LightCyan", "LightMagenta",    "LightYellow",
        "DarkYellow", "LightBlack", "Red",       "Violet",     "Clear",     "LightLightBlack", "Orange",
        "Green",      "White",      "Composite", "MatteBlack", "Unknown"};
    return names[static_cast<std::size_t>(color)];
}

std::string_view ink_slot_status_display(InkSlotStatus status) {
    static constexpr std::array<std::string_view, 6> names{"Fail",         "NotPresent", "NoRead",
                                                           "NotAvailable", "End",        "Normal"};
    return names[static_cast<std::size_t>(status)];
}

namespace {

// The first byte gives the size of one entry and the entries follow back to back. For 03 01 00 32
// 01 03 6E the size is 3 and (7 - 1) / 3 = 2 entries: a black slot at 50 percent (0x32), then a
// yellow one that is NOT_PRESENT and has no level.
void decode_ink_field(std::span<const std::uint8_t> v, St2Status& status) {
    const std::size_t n = v.size();
    // An empty field has no size byte to read; treating its size as 0 sends it to the unknown
    // fields below.
    const std::size_t size = n == 0 ? 0 : v[0];
    // An entry needs at least cartridge, colour and status, so a smaller size, or a field too
    // short to hold three bytes after the size byte, is kept undecoded. This also keeps the
    // division below away from zero.
    if (n <= 3 || size < 3) {
        status.unknown_fields.push_back({0x0F, {v.begin(), v.end()}});
        return;
    }
    if (size > n - 1) return;  // not even one entry: ignored
    // The division rounds down, so a partial entry at the end is dropped: 8 bytes at size 3 give 2
    // slots. The cap applies to one field, and a second ink field appends its slots to the same
    // list.
    const std::size_t count = std::min((n - 1) / size, st2_max_ink_slots);
    for (std::size_t j = 0; j < count; ++j) {
        const auto e = v.subspan(1 + j * size, size);
        InkSlot slot;
        slot.cartridge_raw = e[0];
        slot.color_code = e[1];
        slot.status_raw = e[2];
        slot.color = ink_slot_color(e[0], e[1]);
        slot.status = ink_slot_status(e[2]);
        // Only 1 to 100 is a percentage. An empty cartridge (0) has status END and no level, so a
        // caller must not look for a level of 0.
        if (e[2] >= 1 && e[2] <= 100) slot.level_percent = e[2];
        // The full entry is kept because an entry size above 3 brings bytes that are not decoded
        // here.
        slot.raw.assign(e.begin(), e.end());
        status.ink_slots.push_back(std::move(slot));
    }
}

// Repeated fields act by type: errors, warnings and ink slots pile up in order of arrival, whereas
// the printer state and the cancel flag take the last value seen.
void decode_field(std::uint8_t type, std::span<const std::uint8_t> v, St2Status& status) {
    const bool decoded_single = type == 0x01 || type == 0x02 || type == 0x13;
    // These three types read v[0], so a field without a value must be turned away first. It goes
    // to the unknown fields and leaves a trace of having been sent. Warnings need no such check,
    // since their loop simply adds nothing.
    if (decoded_single && v.empty()) {
        status.unknown_fields.push_back({type, {}});
        return;
    }
    switch (type) {
        case 0x01:
            status.printer_state = St2StateInfo{v[0], st2_printer_state(v[0])};
            return;
        case 0x02:
            status.errors.push_back({v[0], st2_error_code(v[0])});
            return;
        case 0x04:
            for (std::uint8_t code : v) status.warnings.push_back({code, st2_warning_code(code)});
            return;
        case 0x0F:
            decode_ink_field(v, status);
            return;
        case 0x13:
            // Any other value clears the flag, even if an earlier field in the same reply had set
            // it.
            status.cancel_requested = v[0] == 0x81;
            return;
        default:
            status.unknown_fields.push_back({type, {v.begin(), v.end()}});
            return;
    }
}

}  // namespace

tl::expected<St2Status, D4PacketError> parse_st2_status(std::span<const std::uint8_t> reply) {
    static constexpr std::array<std::uint8_t, 3> marker{0x53, 0x54, 0x32};
    // Bytes in front of the marker are skipped. Only the first marker is tried: if what follows it
    // is damaged, the parse fails without looking for a later one.
    const auto found = std::search(reply.begin(), reply.end(), marker.begin(), marker.end());
    if (found == reply.end()) return tl::unexpected(D4PacketError::malformed("no ST2 marker in reply"));
    const auto p = static_cast<std::size_t>(found - reply.begin());
    // The header takes seven bytes: three of marker, two that are not examined, and two of length.
    // The needed size is counted from the start of the reply, hence p + 7.
    if (reply.size() - p < 7) return tl::unexpected(D4PacketError::too_short(p + 7, reply.size()));
    // Low byte first: 0C 01 gives 0x0C + 0x01 * 256 = 268 payload bytes.
    const std::size_t length = reply[p + 5] | (static_cast<std::size_t>(reply[p + 6]) << 8);
    if (reply.size() - p < 7 + length)
        return tl::unexpected(D4PacketError::too_short(p + 7 + length, reply.size()));
    // Whatever follows the declared length is left out of the payload and ignored.
    const auto payload = reply.subspan(p + 7, length);

    St2Status status;
    std::size_t o = 0;
    // Each field is a type byte, a length byte and that many value bytes. In 01 01 04 the type is
    // 0x01 and the value 0x04, giving IDLE, and o moves on by 3. Even an empty value moves o by 2,
    // so the loop ends. An empty payload is a success with a default status.
    while (o < length) {
        if (o + 2 > length) return tl::unexpected(D4PacketError::malformed("TLV field header truncated"));
        const std::uint8_t type = payload[o];
        const std::size_t n = payload[o + 1];
        // The check comes before subspan, which requires the range to lie inside the payload. On
        // failure the fields decoded so far are discarded with the local status.
        if (o + 2 + n > length) {
            return tl::unexpected(
                D4PacketError::malformed(fmt::format("TLV field 0x{:02X} overruns ST2 payload", type)));
        }
        decode_field(type, payload.subspan(o + 2, n), status);
        o += 2 + n;
    }
    return status;
}

namespace {

std::string_view st2_trim(std::string_view s) {
    return trim_unicode_whitespace(s);
}

// Accepts one optional plus sign and decimal digits for 0 to 255: "+04" gives 4, while "", "+",
// "-1", "0A" and "256" give nothing.
std::optional<std::uint8_t> read_small_decimal(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Testing after every digit keeps value small, so a long run of digits can't overflow it.
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<OldFormatStatus> parse_old_text_status(std::span<const std::uint8_t> reply) {
    OldFormatStatus status;
    status.text = lossy_utf8({reinterpret_cast<const char*>(reply.data()), reply.size()});
    // The views below point into status.text, so it must stay unchanged until parsing is done;
    // iq_raw is copied out as a string of its own.
    const std::string_view text = status.text;
    const auto at = text.find("@BDC ST");
    if (at == std::string_view::npos) return std::nullopt;
    // Seven is the length of the marker just found. The line break must follow it directly,
    // otherwise the reply is not taken as this form.
    const std::string_view after = text.substr(at + 7);
    if (!after.starts_with("\r\n")) return std::nullopt;
    std::string_view rest = after.substr(2);
    // After the line break, "ST:04;ER:05;IQ:6432;" gives st 4, er 5 and levels 100 and 50. Pieces
    // with other keys are skipped, and a repeated key replaces the earlier value, even with
    // nothing if the new one is not a valid number.
    while (true) {
        const auto semi = rest.find(';');
        const std::string_view piece = st2_trim(rest.substr(0, semi));
        if (piece.size() >= 3) {
            const std::string_view key = piece.substr(0, 3);
            const std::string_view value = st2_trim(piece.substr(3));
            if (key == "ST:") status.st = read_small_decimal(value);
            if (key == "ER:") status.er = read_small_decimal(value);
            if (key == "IQ:") status.iq_raw = std::string(value);
        }
        // The last piece needs no semicolon: it has been handled above before the loop stops here.
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    if (status.iq_raw && status.iq_raw->size() >= 2) {
        const std::string& iq = *status.iq_raw;
        // Two hex digits make one level. A pair with a non-hex character is left out, so "640G32"
        // gives 100 and 50 and later levels move up one place. An odd last digit is ignored.
        for (std::size_t i = 0; i + 1 < iq.size(); i += 2) {
            const int high = hex_digit(iq[i]);
            const int low = hex_digit(iq[i + 1]);
            if (high >= 0 && low >= 0) status.iq_levels.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
    }
    return status;
}

std::string reply_hex_preview(std::span<const std::uint8_t> reply) {
    static constexpr char digits[] = "0123456789abcdef";
    // Taking the smaller size satisfies first(), which must not be asked for more than the span
    // holds. The text is at most 1024 characters and doesn't show whether the reply was longer.
    const auto shown = reply.first(std::min(reply.size(), reply_preview_bytes));
    std::string out;
    out.reserve(shown.size() * 2);
    for (std::uint8_t b : shown) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

}  // namespace quorvex::protocol
