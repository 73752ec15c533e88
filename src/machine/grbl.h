#pragma once
// The GRBL 1.1 replies as this program reads them: the grammar of one received line
// (`parse_grbl_reply`, pure, never fails: what fits no kind is Other), the status report inside
// it, the error and alarm texts the user reads, and `apply_grbl_replies`, which brings a machine
// entry up to date from a batch of lines.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/registry.h"

namespace quorvex::machine {

// The content of one status line "<State:n|MPos:…|WPos:…|WCO:…|F:…|FS:…|…>".
struct StatusReport {
    std::string state;
    std::optional<std::uint8_t> sub_state;
    std::optional<double> feed;
    std::optional<double> laser;
    std::optional<std::vector<double>> machine_position;
    std::optional<std::vector<double>> work_position;
    std::string raw;
    std::optional<std::vector<double>> work_offset;  // WCO, when this report carries it
    bool operator==(const StatusReport&) const = default;
};

struct GrblReply {
    enum class Kind {
        Empty,
        Ok,
        Error,        // number
        Alarm,        // number
        Status,       // status
        Banner,       // text: the version; line: the whole line
        StartupLine,  // number, text: the block after '='
        Setting,      // number, text: the value after '='
        Message,      // text: the body of [MSG:…]
        GcodeState,   // [GC:…]
        Version,      // [VER:…]
        Options,      // [OPT:…]
        Probe,        // [PRB:…]
        Feedback,     // tag, text: the body, line: the whole line
        Other,        // text: the trimmed line
    };
    Kind kind = Kind::Empty;
    std::uint16_t number = 0;
    std::string text;
    std::string tag;
    std::string line;
    StatusReport status;
    bool operator==(const GrblReply&) const = default;
};

GrblReply parse_grbl_reply(std::string_view line);

// The second word of the trimmed line when its first word is "grbl" in any case.
std::optional<std::string> parse_grbl_banner_version(std::string_view line);

// "GRBL error:{n} — {text}" / "GRBL ALARM:{n} — {text}", with the unknown-code sentence for a
// number outside the GRBL 1.1 tables.
std::string grbl_error_message(std::uint16_t code);
std::string grbl_alarm_message(std::uint8_t code);

// Settings 130 and 131 read as numbers (trimmed), or none when either is missing or unreadable.
std::optional<WorkAreaMm> work_area_from_settings(const std::map<std::uint16_t, std::string>& settings);

// The entry's status as a report gives it (the first three position values become x, y, z).
MachineStatus machine_status_from_report(const StatusReport& report);

// Applies a batch in order (status, settings, firmware, options; errors and alarms become the
// batch's message), then recomputes the work area. A status report's work offset is kept, and a
// report with neither a work position nor an offset takes its work position from the machine
// position less the last offset kept, as GRBL's clients do. Returns the batch's last error or alarm text,
// which also becomes the entry's last error; without one the last error is left as it was.
// The caller holds the entry's lock.
std::optional<std::string> apply_grbl_replies(MachineEntry& entry, const std::vector<std::string>& lines);

}  // namespace quorvex::machine
