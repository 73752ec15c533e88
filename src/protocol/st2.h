/*
 * Holds the records that the two status parsers fill, and the traits that give those records their
 * JSON shape. Decoded values sit next to the raw bytes they came from, because several bytes can
 * share one meaning and unlisted ones fall into a catch-all. Enumerators, their names in the
 * traits and the display words in the source file are tied together by position alone, so a change
 * to one list has to be made in all. Equality is defined on each record, down to the smallest, so
 * that a stored status can be compared with the one read back.
 */
#pragma once
// The printer's status replies: the binary ST2 reply (a marker, a little-endian payload length and
// type-length-value fields) and the older "@BDC ST" text reply, each parsed into its record, and
// the hex preview kept of a reply that neither reads. Pure functions of the reply bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "protocol/d4.h"

namespace quorvex::protocol {

// The values are positions, not printer bytes: CLEANING is 5 here but arrives as 0x07, so a raw
// byte must go through st2_printer_state and not a cast. ERROR doubles as the catch-all.
enum class St2PrinterState {
    ERROR,
    SELF_PRINTING,
    BUSY,
    WAITING,
    IDLE,
    CLEANING,
    FACTORY_SHIPMENT,
    SHUTDOWN
};

// One value can stand for several bytes, as COVER_OPEN does for 0x02 and 0x25, while some similar
// conditions stay apart: 0x06 is PAPER_OUT and 0x57 is PAPER_OUT57. st2_error_display uses the
// position as an index, so a new enumerator needs an entry at the same place there and in
// EnumTraits.
enum class St2ErrorCode {
    FATAL,
    INTERFACE,
    COVER_OPEN,
    PAPER_JAM,
    INK_OUT,
    PAPER_OUT,
    CDR_GUIDE_OPEN,
    SIZE_TYPE_PATH,
    SERVICE_REQUEST,
    ANY,
    DOUBLE_FEED,
    INK_COVER_OPEN,
    NO_TRAY,
    CARD_LOADING,
    CDR_GUIDE_OR_CD_CONFIG,
    CARTRIDGE_OVERFLOW,
    BATTERY,
    SHUTOFF,
    NOT_INITIAL_FILL,
    PRINT_PACK_END,
    SCANNER_OR_COVER_OPEN,
    TRAY_OR_CDR_GUIDE,
    CDR_GUIDE_OPEN44,
    CDR_EXIST_MAINTENANCE,
    TRAY_CLOSE,
    BLACK_PRINT_INK_OUT,
    FEEDER_GROUP,
    MEDIA3D,
    INTERRUPT_BY_INK_END,
    PAPER_OUT57,
    BATTERY_DETAIL,
    GENERAL,
};

enum class St2WarningCode { INK_LOW, DISABLE_CLEAN, RANGE71, UNKNOWN };

// The first sixteen, BLACK to WHITE, must stay at 0 to 15, because ink_slot_color casts the colour
// code straight to this type. The last three have no such tie to a code; new colours can't be put
// in before COMPOSITE without shifting the name lists too.
enum class InkSlotColor {
    BLACK,
    CYAN,
    MAGENTA,
    YELLOW,
    LIGHT_CYAN,
    LIGHT_MAGENTA,
    LIGHT_YELLOW,
    DARK_YELLOW,
    LIGHT_BLACK,
    RED,
    VIOLET,
    CLEAR,
    LIGHT_LIGHT_BLACK,
    ORANGE,
    GREEN,
    WHITE,
    COMPOSITE,
    MATTE_BLACK,
    UNKNOWN,
};

// NORMAL covers the bytes that name no condition, so it says nothing about how full the slot is;
// level_percent does that.
enum class InkSlotStatus { FAIL, NOT_PRESENT, NO_READ, NOT_AVAILABLE, END, NORMAL };

// The default pair agrees with the decoder, which also turns byte 0 into ERROR.
struct St2StateInfo {
    std::uint8_t raw = 0;
    St2PrinterState state = St2PrinterState::ERROR;
    bool operator==(const St2StateInfo&) const = default;
};

// Unlike the state, the default pair is not a decoded one: byte 0 from a printer gives FATAL, not
// GENERAL.
struct St2ErrorInfo {
    std::uint8_t raw = 0;
    St2ErrorCode error = St2ErrorCode::GENERAL;
    bool operator==(const St2ErrorInfo&) const = default;
};

// One record per byte of a warning field, so a single field holding 10 51 produces two: INK_LOW
// and DISABLE_CLEAN.
struct St2Warning {
    std::uint8_t raw = 0;
    St2WarningCode kind = St2WarningCode::UNKNOWN;
    bool operator==(const St2Warning&) const = default;
};

// One entry of an ink field. The colour depends on both cartridge_raw and color_code, and
// status_raw feeds both status and level_percent, so change these members together.
struct InkSlot {
    std::uint8_t cartridge_raw = 0;
    std::uint8_t color_code = 0;
    InkSlotColor color = InkSlotColor::UNKNOWN;
    std::uint8_t status_raw = 0;
    InkSlotStatus status = InkSlotStatus::NORMAL;
    // Set only when status_raw is 1 to 100. It is empty for a finished cartridge (status_raw 0) as
    // well as for the named fault conditions, so check status before treating a missing level as
    // unknown.
    std::optional<std::uint8_t> level_percent;
    // The entry as received, starting with the three raw bytes above and including any further
    // bytes of a longer entry.
    std::vector<std::uint8_t> raw;
    bool operator==(const InkSlot&) const = default;
};

// A field the parser does not decode, kept whole; written as [type, [value bytes]].
struct St2UnknownField {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> value;
    bool operator==(const St2UnknownField&) const = default;
};

// The outcome of one successful binary parse. Nothing in it is mandatory: a reply with an empty
// payload gives a record with all members at their defaults.
struct St2Status {
    // Empty when the reply had no state field with a value, which is different from a state that
    // was sent and decoded to ERROR.
    std::optional<St2StateInfo> printer_state;
    std::vector<St2ErrorInfo> errors;
    std::vector<St2Warning> warnings;
    std::vector<InkSlot> ink_slots;
    // True only if the last non-empty 0x13 field started with 0x81; false also covers a reply
    // without that field.
    bool cancel_requested = false;
    // In order of arrival. Besides unlisted types it holds known ones that could not be read, such
    // as a state field without a value or an ink field whose entry size is below 3.
    std::vector<St2UnknownField> unknown_fields;
    bool operator==(const St2Status&) const = default;
};

struct OldFormatStatus {
    // The whole reply, including anything before the marker, after conversion to UTF-8. Bytes that
    // were not valid text can't be recovered from it.
    std::string text;
    // Empty if the key is absent or its value is not a decimal number up to 255; text still shows
    // which of the two it was.
    std::optional<std::uint8_t> st;
    std::optional<std::uint8_t> er;
    // The trimmed value as sent. A key with nothing after it gives an empty string, not an empty
    // optional.
    std::optional<std::string> iq_raw;
    // Derived from iq_raw, two hex digits per level: "6432" gives 100 and 50. The values are not
    // limited to 100, so "FF" gives 255.
    std::vector<std::uint8_t> iq_levels;
    bool operator==(const OldFormatStatus&) const = default;
};

// The decoding tables; a byte no row names decodes to the catch-all value.
St2PrinterState st2_printer_state(std::uint8_t raw);
St2ErrorCode st2_error_code(std::uint8_t raw);
St2WarningCode st2_warning_code(std::uint8_t raw);
// The argument order matters and the compiler can't check it, as both are plain bytes: (0x0B,
// 0x00) is MATTE_BLACK, (0x00, 0x0B) is CLEAR.
InkSlotColor ink_slot_color(std::uint8_t cartridge_raw, std::uint8_t color_code);
InkSlotStatus ink_slot_status(std::uint8_t status_raw);

// The words shown where a code is named in a message ("CoverOpen", "InkLow", "MatteBlack", "Normal").
std::string_view st2_error_display(St2ErrorCode code);
std::string_view st2_warning_display(St2WarningCode code);
std::string_view ink_slot_color_display(InkSlotColor color);
std::string_view ink_slot_status_display(InkSlotStatus status);

// The ST2 reply from the first "ST2" marker on; fails with TooShort or Malformed.
tl::expected<St2Status, D4PacketError> parse_st2_status(std::span<const std::uint8_t> reply);
// The old "@BDC ST" CR LF text reply, or nothing when the reply is not one.
std::optional<OldFormatStatus> parse_old_text_status(std::span<const std::uint8_t> reply);
// Lower-case hex of the first 512 bytes, no separators.
std::string reply_hex_preview(std::span<const std::uint8_t> reply);

// Counts reply bytes, not characters; the hex text is twice as long.
inline constexpr std::size_t reply_preview_bytes = 512;
// Upper limit for the entries taken from one ink field; further entries in that field are dropped.
inline constexpr std::size_t st2_max_ink_slots = 20;

}  // namespace quorvex::protocol

// The JSON names stand in enumerator order, one for each. They end up in stored status rows, so
// renaming one changes how existing rows read.
template <>
struct quorvex::json::EnumTraits<quorvex::protocol::St2PrinterState> {
    static constexpr std::array<std::string_view, 8> names{
        "ERROR", "SELF_PRINTING", "BUSY", "WAITING", "IDLE", "CLEANING", "FACTORY_SHIPMENT", "SHUTDOWN"};
};

template <>
struct quorvex::json::EnumTraits<quorvex::protocol::St2ErrorCode> {
    // Same order as St2ErrorCode, and separate from the words of st2_error_display: COVER_OPEN is
    // the stored form and "CoverOpen" the one for messages.
    static constexpr std::array<std::string_view, 32> names{"FATAL",
                                                            "INTERFACE",
                                                            "COVER_OPEN",
                                                            "PAPER_JAM",
                                                            "INK_OUT",
                                                            "PAPER_OUT",
                                                            "CDR_GUIDE_OPEN",
                                                            "SIZE_TYPE_PATH",
                                                            "SERVICE_REQUEST",
                                                            "ANY",
                                                            "DOUBLE_FEED",
                                                            "INK_COVER_OPEN",
                                                            "NO_TRAY",
                                                            "CARD_LOADING",
                                                            "CDR_GUIDE_OR_CD_CONFIG",
                                                            "CARTRIDGE_OVERFLOW",
                                                            "BATTERY",
                                                            "SHUTOFF",
                                                            "NOT_INITIAL_FILL",
                                                            "PRINT_PACK_END",
                                                            "SCANNER_OR_COVER_OPEN",
                                                            "TRAY_OR_CDR_GUIDE",
                                                            "CDR_GUIDE_OPEN44",
                                                            "CDR_EXIST_MAINTENANCE",
                                                            "TRAY_CLOSE",
                                                            "BLACK_PRINT_INK_OUT",
                                                            "FEEDER_GROUP",
                                                            "MEDIA3D",
                                                            "INTERRUPT_BY_INK_END",
                                                            "PAPER_OUT57",
                                                            "BATTERY_DETAIL",
                                                            "GENERAL"};
};

template <>
struct quorvex::json::EnumTraits<quorvex::protocol::St2WarningCode> {
    static constexpr std::array<std::string_view, 4> names{"INK_LOW", "DISABLE_CLEAN", "RANGE71", "UNKNOWN"};
};

template <>
struct quorvex::json::EnumTraits<quorvex::protocol::InkSlotColor> {
    // Nineteen names for nineteen enumerators. The array size is fixed, so one name too many fails
    // to compile, but one too few leaves an empty name at the end.
    static constexpr std::array<std::string_view, 19> names{
        "BLACK",         "CYAN",         "MAGENTA",           "YELLOW",      "LIGHT_CYAN",
        "LIGHT_MAGENTA", "LIGHT_YELLOW", "DARK_YELLOW",       "LIGHT_BLACK", "RED",
        "VIOLET",        "CLEAR",        "LIGHT_LIGHT_BLACK", "ORANGE",      "GREEN",
        "WHITE",         "COMPOSITE",    "MATTE_BLACK",       "UNKNOWN"};
};

template <>
struct quorvex::json::EnumTraits<quorvex::protocol::InkSlotStatus> {
    static constexpr std::array<std::string_view, 6> names{"FAIL",          "NOT_PRESENT", "NO_READ",
                                                           "NOT_AVAILABLE", "END",         "NORMAL"};
};

template <>
struct quorvex::json::RecordTraits<quorvex::protocol::St2StateInfo> {
    using T = quorvex::protocol::St2StateInfo;
    static constexpr std::string_view name = "St2StateInfo";
    // Both the byte and its meaning are recorded, so a row keeps the exact code even where the
    // meaning is only a catch-all.
    static constexpr auto fields = std::make_tuple(field("raw", &T::raw), field("state", &T::state));
};

template <>
struct quorvex::json::RecordTraits<quorvex::protocol::St2ErrorInfo> {
    using T = quorvex::protocol::St2ErrorInfo;
    static constexpr std::string_view name = "St2ErrorInfo";
    static constexpr auto fields = std::make_tuple(field("raw", &T::raw), field("error", &T::error));
};

template <>
struct quorvex::json::RecordTraits<quorvex::protocol::St2Warning> {
    using T = quorvex::protocol::St2Warning;
    static constexpr std::string_view name = "St2Warning";
    static constexpr auto fields = std::make_tuple(field("raw", &T::raw), field("kind", &T::kind));
};

template <>
struct quorvex::json::RecordTraits<quorvex::protocol::InkSlot> {
    using T = quorvex::protocol::InkSlot;
    static constexpr std::string_view name = "InkSlot";
    // The keys are written in camel case, unlike the members. They belong to the stored format, so
    // a member can be renamed freely but its key can't.
    static constexpr auto fields = std::make_tuple(
        field("cartridgeRaw", &T::cartridge_raw), field("colorCode", &T::color_code),
        field("color", &T::color), field("statusRaw", &T::status_raw), field("status", &T::status),
        field("levelPercent", &T::level_percent), field("raw", &T::raw));
};

// [type, [value bytes]]
template <>
struct quorvex::json::Codec<quorvex::protocol::St2UnknownField> {
    // Describes the same two-element shape that write produces and read accepts; the three have to
    // change together.
    static constexpr std::string_view ts_type = "[number, number[]]";
    // Written by position, without keys: type 0x20 with value 01 02 becomes [32,[1,2]].
    static void write(Writer& w, const quorvex::protocol::St2UnknownField& v) {
        w.begin_array();
        Codec<std::uint8_t>::write(w, v.type);
        Codec<std::vector<std::uint8_t>>::write(w, v.value);
        w.end_array();
    }
    static ReadResult<quorvex::protocol::St2UnknownField> read(const Node& n, ReadCtx& ctx) {
        // The length is checked before the elements are reached, so a short array never gets to
        // element(1), and a longer one is refused instead of being cut.
        if (!n.is_array() || n.array_size() != 2) return invalid_type(ctx, n, "a [type, bytes] pair");
        auto type = Codec<std::uint8_t>::read(n.element(0), ctx);
        // An element's own error is passed on unchanged, and no half-filled field is returned.
        if (!type) return tl::unexpected(std::move(type.error()));
        auto value = Codec<std::vector<std::uint8_t>>::read(n.element(1), ctx);
        if (!value) return tl::unexpected(std::move(value.error()));
        return quorvex::protocol::St2UnknownField{*type, std::move(*value)};
    }
};

template <>
struct quorvex::json::RecordTraits<quorvex::protocol::St2Status> {
    using T = quorvex::protocol::St2Status;
    static constexpr std::string_view name = "St2Status";
    // The nested records and lists rely on the traits above, which therefore have to be declared
    // before this one is used.
    static constexpr auto fields = std::make_tuple(
        field("printerState", &T::printer_state), field("errors", &T::errors),
        field("warnings", &T::warnings), field("inkSlots", &T::ink_slots),
        field("cancelRequested", &T::cancel_requested), field("unknownFields", &T::unknown_fields));
};

template <>
struct quorvex::json::RecordTraits<quorvex::protocol::OldFormatStatus> {
    using T = quorvex::protocol::OldFormatStatus;
    static constexpr std::string_view name = "OldFormatStatus";
    // text is stored along with the values taken from it, so the original wording remains at hand
    // where st or er is empty.
    static constexpr auto fields =
        std::make_tuple(field("text", &T::text), field("st", &T::st), field("er", &T::er),
                        field("iqRaw", &T::iq_raw), field("iqLevels", &T::iq_levels));
};
