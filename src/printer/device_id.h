#pragma once
// The IEEE 1284 device-ID reply that a printer-class device returns to GET_DEVICE_ID: a 2-byte
// big-endian length, then "KEY:value;" fields. The one parser of that format in the program; it
// never fails on what follows the length prefix, it only notes what looked wrong.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "base/record.h"

namespace quorvex::printer {

struct DeviceIdField {
    std::string key;
    std::string value;
    bool operator==(const DeviceIdField&) const = default;
};

struct DeviceIdReply {
    std::string raw_hex;  // every received byte, prefix included
    std::uint16_t declared_len = 0;
    std::uint32_t received_len = 0;
    bool length_matches = false;  // the declared length follows one of the two conventions
    std::string length_note;
    std::string text;
    std::vector<DeviceIdField> fields;
    bool operator==(const DeviceIdReply&) const = default;
};

// Fails only on a reply shorter than the 2-byte prefix.
tl::expected<DeviceIdReply, std::string> parse_device_id_reply(std::span<const std::uint8_t> reply);

// The value of the first field with the three-letter key, ASCII case ignored; for MFG, MDL and CMD
// the long keys MANUFACTURER, MODEL and COMMAND SET count when no short one is there.
std::optional<std::string> device_id_field(const std::vector<DeviceIdField>& fields, std::string_view key);

// The device id's entries of a USB adapter's evidence report ("deviceId", "deviceIdLengthMatches",
// "deviceIdLengthNote", "deviceIdRawHex"): the reply as read, or null before one was.
void put_device_id_evidence(json::Value& report, const std::optional<DeviceIdReply>& identity);

}  // namespace quorvex::printer

namespace quorvex::json {

template <>
struct RecordTraits<printer::DeviceIdField> {
    using T = printer::DeviceIdField;
    static constexpr std::string_view name = "DeviceIdField";
    static constexpr auto fields = std::make_tuple(field("key", &T::key), field("value", &T::value));
};

template <>
struct RecordTraits<printer::DeviceIdReply> {
    using T = printer::DeviceIdReply;
    static constexpr std::string_view name = "DeviceIdReply";
    static constexpr auto fields = std::make_tuple(
        field("rawHex", &T::raw_hex), field("declaredLen", &T::declared_len),
        field("receivedLen", &T::received_len), field("lengthMatches", &T::length_matches),
        field("lengthNote", &T::length_note), field("text", &T::text), field("fields", &T::fields));
};

}  // namespace quorvex::json
