#pragma once
// The simulated GRBL 1.1 controller, the "Virtual ACMER S2": a `MachineLink` with no thread of its
// own, timed by a clock it is given (the steady clock unless a test hands it one it moves). It takes
// the time a controller takes, so a job's running state, a feed hold and an abort can be practised:
// a complete line waits in the receive buffer until the planner (15 blocks) has room and is
// acknowledged as it enters; each motion block runs for its length at its feed (G0 and G28 at the
// axes' rapid rates, every feed capped by them) and a feed hold stops it where it is. Time is
// brought up to the clock's present on every write and read, and the status report shows Run, Jog,
// Hold or Idle with the position along the running move, and the work offset as GRBL reports it
// (in the first report, then every 10th while idle and every 30th while busy). Its welcome,
// version, option lines and `describe` all say it is a simulation. The link operations take a lock
// of the simulator's own, so a stop may write its real-time bytes while the entry's owner reads.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/link.h"

namespace quorvex::machine {

inline constexpr std::string_view grbl_sim_welcome =
    "Grbl 1.1-SIMULATOR ['$' for help] SIMULATION: Virtual ACMER S2 (no real hardware)";

struct SimWord {
    char letter;  // upper case
    double value;
    bool operator==(const SimWord&) const = default;
};

// Letters with their numbers; words without a readable number are dropped, everything else skipped.
std::vector<SimWord> parse_sim_gcode_words(std::string_view text);

// The simulator's present; tests hand in one they move.
using SimClock = std::function<std::chrono::steady_clock::time_point()>;

// The planner's blocks, as "[OPT:VL,15,128" announces.
inline constexpr std::size_t grbl_sim_planner_blocks = 15;

class GrblSimLink : public MachineLink {
public:
    enum class State : std::uint8_t { Idle, Run, Hold, Home, Jog, Alarm };

    explicit GrblSimLink(SimClock clock = {});

    // Takes the bytes as the controller's serial line does, then returns every reply queued so far
    // (the welcome line included until taken), in order: what a peer on a wire sends back.
    std::vector<std::string> feed(std::string_view bytes);

    Status write_line(std::string_view line) override;
    Status write_marlin_line(std::string_view line) override { return write_line(line); }
    Status write_realtime(std::uint8_t byte) override;
    Result<std::vector<std::string>> take_lines() override;
    bool is_simulation() const override { return true; }
    std::string describe() const override { return "SIMULATION: simulated GRBL link"; }

    // The state a status report would give now.
    State state();
    // Complete lines still waiting in the receive buffer and blocks in the planner.
    std::size_t waiting_lines();
    std::size_t planned_blocks();

private:
    struct Block {
        double from[3];
        double to[3];
        double seconds;
        bool jog;
    };

    void take_bytes(std::string_view bytes);
    void advance();
    void take_waiting_lines();
    void plan(const double target[3], double feed_mm_min, bool jog);
    void stop_motion();
    void where(double out[3]) const;
    State reported_state() const;
    void handle_line(const std::string& line, std::vector<std::string>& out);
    void handle_dollar(const std::string& line, std::vector<std::string>& out);
    void handle_jog(std::string_view words, std::vector<std::string>& out);
    void handle_gcode(const std::string& line, std::vector<std::string>& out);
    std::string status_report();

    SimClock clock_;
    std::chrono::steady_clock::time_point last_;
    std::string buffer_;
    std::deque<std::string> waiting_;  // complete lines the planner had no room for yet
    std::deque<Block> planner_;
    double into_block_ = 0;         // seconds the planner's first block has run
    int reports_to_offset_ = 0;     // status reports until the next one carries the work offset
    double x_ = 0, y_ = 0, z_ = 0;  // where the last planned move ends (the parser's position)
    int motion_mode_ = 0;
    double feed_ = 0;
    double power_ = 0;
    std::optional<int> laser_mode_;
    bool laser_on_ = false;
    bool absolute_ = true;
    bool metric_ = true;
    bool homing_pending_ = false;
    bool held_ = false;
    State state_ = State::Idle;
    std::vector<std::string> queue_;
    std::mutex mutex_;  // the link operations'
};

}  // namespace quorvex::machine
