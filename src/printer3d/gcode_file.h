#pragma once
// A G-code file as supervised control streams it and as its heat plan reads it: one bounded read,
// the commands (each line cut at its first ";" and trimmed, empty ones left out) kept in one
// buffer, and the heater commands with the temperatures they set.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"

namespace quorvex::printer3d {

// The largest file a stream or a heat plan reads.
inline constexpr std::uint64_t gcode_stream_cap = 268435456;

// The file's text: "could not read {path}: …" for a missing, unreadable, oversized or non-UTF-8
// file.
Result<std::string> read_gcode_text(const std::string& path);

// The command of one line: the text before its first ";", trimmed of Unicode white space.
std::string_view gcode_command_of(std::string_view line);

// The commands of a file in order, packed end to end in one buffer.
class GcodeCommands {
public:
    // Takes the file's text and packs its commands in place.
    explicit GcodeCommands(std::string text);
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t i) const {
        const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(buffer_).substr(begin, ends_[i] - begin);
    }
    // The first command that cannot go out as one framed line, with the file's 1-based line
    // number and why; nothing when every command can.
    struct Unsendable {
        std::uint64_t line = 0;
        std::string why;
    };
    std::optional<Unsendable> first_unsendable() const { return unsendable_; }

private:
    std::string buffer_;
    std::vector<std::uint32_t> ends_;
    std::optional<Unsendable> unsendable_;
};

// The last component of a path, or "" when it ends in none ("/", ".."); invalid UTF-8 replaced.
std::string gcode_file_name(std::string_view path);

struct HeaterCommand {
    std::uint64_t line = 0;
    std::string code;
    std::optional<double> celsius;
    bool waits = false;
    bool bed = false;
    bool chamber = false;
    bool operator==(const HeaterCommand&) const = default;
};

struct HeatPlan {
    std::string file_name;
    std::uint64_t command_count = 0;
    std::optional<double> hotend_max_c;
    std::optional<double> bed_max_c;
    std::vector<HeaterCommand> heater_commands;
    std::uint64_t heater_command_count = 0;
    std::uint64_t unreadable_heater_commands = 0;
    std::optional<double> chamber_max_c;
    bool operator==(const HeatPlan&) const = default;
};

// At most this many heater commands are listed; all are counted.
inline constexpr std::size_t heat_plan_listed = 12;

// The heater command of one line, if it is one.
std::optional<HeaterCommand> read_heater_command(std::string_view line, std::uint64_t line_number);
HeatPlan heat_plan_of_text(std::string_view path, std::string_view text);
Result<HeatPlan> read_heat_plan(const std::string& path);

}  // namespace quorvex::printer3d

namespace quorvex::json {

template <>
struct RecordTraits<printer3d::HeaterCommand> {
    using T = printer3d::HeaterCommand;
    static constexpr std::string_view name = "HeaterCommand";
    static constexpr auto fields =
        std::make_tuple(field("line", &T::line), field("code", &T::code), field("celsius", &T::celsius),
                        field("waits", &T::waits), field("bed", &T::bed), field("chamber", &T::chamber));
};
template <>
struct RecordTraits<printer3d::HeatPlan> {
    using T = printer3d::HeatPlan;
    static constexpr std::string_view name = "HeatPlan";
    static constexpr auto fields = std::make_tuple(
        field("fileName", &T::file_name), field("commandCount", &T::command_count),
        field("hotendMaxC", &T::hotend_max_c), field("bedMaxC", &T::bed_max_c),
        field("heaterCommands", &T::heater_commands), field("heaterCommandCount", &T::heater_command_count),
        field("unreadableHeaterCommands", &T::unreadable_heater_commands),
        field("chamberMaxC", &T::chamber_max_c));
};

}  // namespace quorvex::json
