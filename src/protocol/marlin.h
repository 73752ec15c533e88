#pragma once
// The lines a Marlin 3D printer sends over its serial line: the reply classifier, and the
// position (M114), SD progress (M27) and temperature (M105 or automatic) reports. Pure: each
// function takes one received line and never fails; what it cannot read is `Other`, an absent
// field or no result.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvex::protocol {

enum class HeaterKind : std::uint8_t {
    ACTIVE_HOTEND,    // "T"
    NUMBERED_HOTEND,  // "T0".."T255"
    BED,              // "B"
};

struct HeaterReading {
    HeaterKind kind = HeaterKind::ACTIVE_HOTEND;
    std::uint8_t index = 0;  // the tool number of a numbered hotend, else 0
    std::optional<double> actual;
    std::optional<double> target;
    bool operator==(const HeaterReading&) const = default;
};

struct TemperatureReport {
    std::vector<HeaterReading> heaters;                       // in line order
    std::vector<std::pair<std::string, std::string>> extras;  // every other token, as (name, value)
    std::string raw;                                          // the trimmed line
    bool operator==(const TemperatureReport&) const = default;
};

struct PositionReport {
    std::optional<double> x, y, z, e;
    std::string raw;  // the whole trimmed line, stepper counts included
    bool operator==(const PositionReport&) const = default;
};

struct SdNotPrinting {
    std::string raw;
    bool operator==(const SdNotPrinting&) const = default;
};
struct SdPrinting {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string raw;
    bool operator==(const SdPrinting&) const = default;
};
using SdProgress = std::variant<SdNotPrinting, SdPrinting>;

struct FirmwareInfo {
    std::vector<std::pair<std::string, std::string>> fields;  // keys exactly as received, in line order
    std::string raw;
    bool operator==(const FirmwareInfo&) const = default;
};

namespace marlin {
struct Ok {
    std::optional<std::uint32_t> line_number, planner_free, buffer_free;
    std::optional<TemperatureReport> temperatures;
    bool operator==(const Ok&) const = default;
};
struct Busy {
    std::string detail, raw;
    bool operator==(const Busy&) const = default;
};
struct Echo {
    std::string text;  // everything after "echo:"
    bool operator==(const Echo&) const = default;
};
struct Error {
    std::string message, raw;
    bool kill = false;  // a "!!" line
    bool operator==(const Error&) const = default;
};
struct Resend {
    std::uint32_t line = 0;
    std::string raw;
    bool operator==(const Resend&) const = default;
};
struct ResendUnparsed {
    std::string raw;
    bool operator==(const ResendUnparsed&) const = default;
};
struct Start {
    bool operator==(const Start&) const = default;
};
struct Temperatures {
    TemperatureReport report;
    bool operator==(const Temperatures&) const = default;
};
struct Firmware {
    FirmwareInfo info;
    bool operator==(const Firmware&) const = default;
};
struct Capability {
    std::string name;
    std::optional<bool> enabled;
    std::string raw;
    bool operator==(const Capability&) const = default;
};
struct Comment {
    std::string text;
    bool operator==(const Comment&) const = default;
};
struct Empty {
    bool operator==(const Empty&) const = default;
};
struct Other {
    std::string raw;
    bool operator==(const Other&) const = default;
};
}  // namespace marlin

using MarlinReply =
    std::variant<marlin::Ok, marlin::Busy, marlin::Echo, marlin::Error, marlin::Resend,
                 marlin::ResendUnparsed, marlin::Start, marlin::Temperatures, marlin::Firmware,
                 marlin::Capability, marlin::Comment, marlin::Empty, marlin::Other>;

MarlinReply parse_marlin_reply_line(std::string_view line);
std::optional<PositionReport> parse_position_report(std::string_view line);
std::optional<SdProgress> parse_sd_progress(std::string_view line);
std::optional<TemperatureReport> parse_temperature_report(std::string_view line);
// The heater a token's name before its colon stands for, with its tool index.
std::optional<std::pair<HeaterKind, std::uint8_t>> heater_from_name(std::string_view name);
// The M115 answer's keys and values, for any line (the classifier decides when it is one).
FirmwareInfo parse_firmware_info(std::string_view line);

// The five report-only queries, the only texts the status link ever writes to a printer.
inline constexpr std::string_view marlin_status_queries[] = {"M115", "M105", "M114", "M27", "M119"};
bool is_marlin_status_query(std::string_view text);  // byte for byte one of the five

}  // namespace quorvex::protocol
