#pragma once
// The flatbed board's status read through the status session, at most one session per 8 seconds
// (failures included) with the last reading served in between, and the ink slots of an ST2
// status as ink levels that say where each number came from. Only an ST2 reply counts as a status.
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "printer/adapter.h"
#include "printer/probe_clock.h"
#include "printer/usb_printer.h"
#include "protocol/st2.h"

namespace quorvex::printer {

inline constexpr std::chrono::seconds STATUS_RATE_LIMIT{8};

struct BoardStatusCache {
    struct Never {};
    struct Failed {
        std::string text;
    };
    struct Reading {
        protocol::St2Status status;
    };
    std::variant<Never, Failed, Reading> last = Never{};
    ProbeClock::time_point last_attempt{};
};

struct BoardReading {
    protocol::St2Status status;
    std::optional<std::chrono::nanoseconds> age;  // absent when the board answered this very call
};
struct BoardNotConnected {};
// A reading, no link, or the failure text.
using BoardStatusResult = std::variant<BoardReading, BoardNotConnected, std::string>;

// Runs a session over `link` unless the last attempt is less than 8 seconds old; `link` null means
// not connected (the cache is left alone).
BoardStatusResult read_board_status(BoardStatusCache& cache, ProbeTransport* link,
                                    ProbeClock& clock = steady_probe_clock());

// One slot as an ink level, or nothing when it carries no usable level.
std::optional<InkLevel> ink_slot_reading(const protocol::InkSlot& slot);
std::vector<InkLevel> ink_levels_from_st2(const std::vector<protocol::InkSlot>& slots,
                                          std::optional<std::chrono::nanoseconds> age);

// Seconds with one decimal, as the status texts show an age.
double age_seconds(std::chrono::nanoseconds age);

}  // namespace quorvex::printer
