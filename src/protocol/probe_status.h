#pragma once
// The parsed status reply as stored evidence: which of the two reply forms was read (or the hex of
// a reply neither reads), as one internally tagged JSON object {"kind": …, "status"|"hex": …}.
// Stored rows are only ever appended, so whatever the writer produces reads back equal.
#include <string>
#include <string_view>
#include <variant>

#include "base/app_error.h"
#include "base/record.h"
#include "protocol/st2.h"

namespace quorvex::protocol {

struct ProbeStatusSt2 {
    St2Status status;
    bool operator==(const ProbeStatusSt2&) const = default;
};

struct ProbeStatusOldText {
    OldFormatStatus status;
    bool operator==(const ProbeStatusOldText&) const = default;
};

struct ProbeStatusUnparsed {
    std::string hex;  // reply_hex_preview of the reply
    bool operator==(const ProbeStatusUnparsed&) const = default;
};

using ProbeStatusParse = std::variant<ProbeStatusSt2, ProbeStatusOldText, ProbeStatusUnparsed>;

// The compact JSON text of the value ("kind" first, then its body member).
std::string probe_status_to_json(const ProbeStatusParse& status);
// Reads one stored cell back; a serialization error names what is wrong.
Result<ProbeStatusParse> probe_status_from_json(std::string_view text);

}  // namespace quorvex::protocol

template <>
struct quorvex::json::RecordTraits<quorvex::protocol::ProbeStatusSt2> {
    using T = quorvex::protocol::ProbeStatusSt2;
    static constexpr std::string_view name = "ProbeStatusSt2";
    static constexpr auto fields = std::make_tuple(field("status", &T::status));
};

template <>
struct quorvex::json::RecordTraits<quorvex::protocol::ProbeStatusOldText> {
    using T = quorvex::protocol::ProbeStatusOldText;
    static constexpr std::string_view name = "ProbeStatusOldText";
    static constexpr auto fields = std::make_tuple(field("status", &T::status));
};

template <>
struct quorvex::json::RecordTraits<quorvex::protocol::ProbeStatusUnparsed> {
    using T = quorvex::protocol::ProbeStatusUnparsed;
    static constexpr std::string_view name = "ProbeStatusUnparsed";
    static constexpr auto fields = std::make_tuple(field("hex", &T::hex));
};

template <>
struct quorvex::json::TaggedTraits<quorvex::protocol::ProbeStatusParse> {
    static constexpr std::string_view name = "ProbeStatusParse";
    static constexpr std::string_view tag = "kind";
    static constexpr std::array<std::string_view, 3> names{"ST2", "OLD_TEXT", "UNPARSED"};
};
