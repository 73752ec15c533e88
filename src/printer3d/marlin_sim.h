#pragma once
// The Virtual Super Racer: a Marlin 3D printer in software (an FLSUN Super Racer delta running
// Marlin bugfix-2.0.x). `MarlinSimulator` is its state machine on a simulated clock: line numbers
// and checksums with Marlin's error/resend replies, heaters, motion timing, homing, an SD card
// with two files, busy messages, waits, M108 and M112, and the report queries replayed from a
// capture of the real printer. `MarlinSimLink` serves it as a machine link; simulated time moves
// only when its owner takes lines.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/link.h"
#include "printer3d/clock.h"

namespace quorvex::printer3d {

// The read-only capture the report queries are answered from: 144 lines, each ended by LF.
extern const std::string_view super_racer_capture;

inline constexpr std::string_view marlin_sim_greeting =
    "echo:SIMULATION: Virtual Super Racer (Marlin Simulator)";
inline constexpr std::string_view marlin_sim_description =
    "SIMULATION: Virtual Super Racer (Marlin Simulator)";

// The lines after "## >>> {word}" in the capture up to and including the first "ok" line; empty
// when the capture has no such section.
std::vector<std::string> canned_marlin_reply(std::string_view word);

class MarlinSimulator {
public:
    // Steps 1.3 to 1.7 of receiving a line that already passed the printable-bytes check: the
    // replies given at once.
    std::vector<std::string> receive(std::string_view line);
    // Runs the simulated printer `elapsed_ms` forward in steps of at most 100 ms: the lines it
    // sends meanwhile.
    std::vector<std::string> advance(std::uint64_t elapsed_ms);

    double hotend_actual() const { return hotend_actual_; }
    double bed_actual() const { return bed_actual_; }
    std::uint64_t clock_ms() const { return clock_; }
    std::uint32_t last_line_number() const { return last_line_; }
    bool halted() const { return halted_; }

private:
    enum class Heater { hotend, bed };
    struct Pending {
        enum class Kind { nothing, deferred, heat_reach, heat_settle, user } kind = Kind::nothing;
        std::vector<std::string> lines;  // deferred lines
        std::uint64_t due = 0;
        Heater heater = Heater::hotend;
    };

    void handle(std::string_view line, std::vector<std::string>& out);
    void handle_command(std::string_view text, std::vector<std::string>& out);
    void settle(std::vector<std::string>& out);
    void emergency_stop(std::vector<std::string>& out);
    void busy_from_now();
    void move(std::string_view text);
    void position_report(std::vector<std::string>& out) const;
    std::string temperature_report() const;
    std::string sd_status() const;

    std::optional<std::size_t> selected_;
    std::deque<std::string> backlog_;
    Pending pending_;
    std::uint64_t clock_ = 0;
    double hotend_actual_ = 21.12, hotend_target_ = 0;
    double bed_actual_ = 21.65, bed_target_ = 0;
    double x_ = 0, y_ = 0, z_ = 320, e_ = 0;
    double feed_rate_ = 1500;
    std::uint64_t motion_end_ = 0;
    std::uint64_t next_auto_report_ = 1000;
    std::uint64_t next_heat_report_ = 0;
    std::uint64_t next_busy_ = 0;
    std::uint64_t sd_position_ = 0;
    std::uint32_t last_line_ = 0;
    bool halted_ = false;
    bool absolute_ = true;
    bool sd_printing_ = false;
};

class MarlinSimLink final : public machine::MachineLink {
public:
    explicit MarlinSimLink(Printer3dClock& clock);

    Status write_line(std::string_view line) override;
    Status write_marlin_line(std::string_view line) override;
    Status write_realtime(std::uint8_t byte) override;
    Result<std::vector<std::string>> take_lines() override;
    bool is_simulation() const override { return true; }
    std::string describe() const override { return std::string(marlin_sim_description); }

private:
    Printer3dClock& clock_;
    std::deque<std::string> outgoing_;
    Instant last_;
    std::mutex mutex_;
    std::unique_ptr<MarlinSimulator> sim_;  // behind mutex_
};

}  // namespace quorvex::printer3d
