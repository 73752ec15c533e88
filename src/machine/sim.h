#pragma once
// The simulated GRBL 1.1 controller, the "Virtual ACMER S2": a `MachineLink` with no thread and no
// clock. Every byte written is interpreted at once and its replies queue until `take_lines`; every
// move completes as its line is accepted. Its welcome, version, option lines and `describe` all
// say it is a simulation. The link operations take a lock of the simulator's own, so a stop may
// write its real-time bytes while the entry's owner reads; `feed` alone is for one peer thread.
#include <cstdint>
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

class GrblSimLink : public MachineLink {
public:
    enum class State : std::uint8_t { Idle, Run, Hold, Home, Jog, Alarm };

    GrblSimLink();

    // The replies the bytes produced, in order (the controller's byte loop).
    std::vector<std::string> feed(std::string_view bytes);

    Status write_line(std::string_view line) override;
    Status write_marlin_line(std::string_view line) override { return write_line(line); }
    Status write_realtime(std::uint8_t byte) override;
    Result<std::vector<std::string>> take_lines() override;
    bool is_simulation() const override { return true; }
    std::string describe() const override { return "SIMULATION: simulated GRBL link"; }

    State state() const { return state_; }

private:
    void handle_line(const std::string& line, std::vector<std::string>& out);
    void handle_dollar(const std::string& line, std::vector<std::string>& out);
    void handle_jog(std::string_view words, std::vector<std::string>& out);
    void handle_gcode(const std::string& line, std::vector<std::string>& out);
    std::string status_report();

    std::string buffer_;
    double x_ = 0, y_ = 0, z_ = 0;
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
