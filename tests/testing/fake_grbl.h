#pragma once
// A GRBL controller on the master side of a pseudo-terminal, timed like the real one: the serial
// wire takes each byte in 10 bit times at the set baud rate (a pty itself ignores the rate), the
// bytes land in GRBL's 128-byte receive ring (127 usable; a byte arriving at a full ring is
// dropped and counted), the main loop moves them into its line buffer and hands each complete
// line to a planner of 16 blocks, acknowledging the line with "ok" as it enters. A motion line
// occupies one block for a set time; other lines are acknowledged at once. The real-time bytes
// "?", "!", "~" and 0x18 are taken out of the stream on arrival, as GRBL's serial interrupt does.
// Replies end in CR LF.
//
// It records every line it received, the most bytes it ever held unanswered, the bytes it
// dropped, and how busy its wire and its planner were, so a run can be measured against the
// controller's own capacity.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvex::testing {

class FakeGrbl {
public:
    struct Options {
        std::uint32_t baud = 115200;
        std::chrono::microseconds block_time{5000};
        std::size_t planner_blocks = 16;
        std::size_t rx_ring = 128;
        std::string greeting = "Grbl 1.1h ['$' for help]";
        double travel_x_mm = 400;
        double travel_y_mm = 300;
        // After this many job lines (lines not starting with '$') the controller resets as if its
        // reset button were pressed: everything buffered is lost and `reset_greeting` is sent.
        std::optional<std::size_t> reset_after_lines;
        std::string reset_greeting = "Grbl 1.1h ['$' for help]";
        // After this many job lines the device vanishes: the master is closed.
        std::optional<std::size_t> vanish_after_lines;
        // After this many job lines the main loop stops taking lines (a controller stuck mid-job).
        std::optional<std::size_t> stall_after_lines;
        // Lines are taken and never acknowledged, while the status stays Idle (a silent controller).
        bool silent = false;
        // This line is answered "error:{reject_code}" and not executed.
        std::optional<std::string> reject_line;
        int reject_code = 22;
        // "$H" runs a homing cycle this long (state Home), acknowledged when it ends; none: at once.
        std::optional<std::chrono::milliseconds> homing_time;
        // After this many job lines the controller is held at the machine (its own feed hold).
        std::optional<std::size_t> hold_after_lines;
        // False: lines and bytes are counted but not kept (a long run whose memory is measured).
        bool keep_lines = true;
    };

    struct Usage {
        double elapsed_s = 0;       // from the first job byte's start on the wire to the last event
        double wire_busy_s = 0;     // job bytes times a byte's time on the wire
        double planner_busy_s = 0;  // blocks run times the block time
        std::size_t blocks = 0;
    };

    explicit FakeGrbl(Options options);
    ~FakeGrbl();
    FakeGrbl(const FakeGrbl&) = delete;
    FakeGrbl& operator=(const FakeGrbl&) = delete;

    const std::string& path() const { return path_; }

    // Every complete line received, in order ("$" commands included).
    std::vector<std::string> lines() const;
    // The job lines received (those not starting with '$'), in order.
    std::vector<std::string> job_lines() const;
    std::size_t max_unanswered_bytes() const;
    std::size_t dropped_bytes() const;
    // Every byte that came off the wire, real-time bytes aside (dropped ones included).
    std::size_t received_bytes() const;
    // Every byte that came off the wire, real-time bytes included, in arrival order.
    std::string wire_bytes() const;
    // Waits until `byte` came off the wire; false after `limit`.
    bool wait_byte(char byte, std::chrono::seconds limit = std::chrono::seconds(30)) const;
    bool vanished() const;
    // Waits until `count` job lines arrived; false after `limit`.
    bool wait_job_lines(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60)) const;
    // Waits until the planner ran dry after at least `count` blocks; false after `limit`.
    bool wait_blocks_done(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(600)) const;
    // When the latest soft reset (0x18) was read off the pseudo-terminal (before its time on the
    // emulated wire); none since `forget_reset_byte`.
    std::optional<std::chrono::steady_clock::time_point> reset_byte_read_at() const;
    void forget_reset_byte();
    // Starts measuring afresh: the next job byte opens the measured span.
    void reset_usage();
    Usage usage() const;
    // CPU time the controller's own thread has used, in seconds.
    double cpu_seconds() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Arrival {
        Clock::time_point at;
        char byte;
    };

    void run();
    void arrive(char byte, Clock::time_point at, std::string& out);
    void take_lines_from_ring(Clock::time_point at, std::string& out);
    bool enter_line(const std::string& line, Clock::time_point at, std::string& out);
    void finish_block(std::string& out);
    void reset(std::string& out);
    void hold(Clock::time_point at);
    void release(Clock::time_point at);
    void hang_up();

    Options options_;
    int master_ = -1;
    int slave_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::string path_;
    std::chrono::nanoseconds byte_time_;

    // Owned by the controller's thread.
    std::vector<Arrival> wire_;
    std::size_t wire_head_ = 0;
    Clock::time_point wire_free_at_{};
    std::string ring_;
    std::string line_buffer_;
    std::optional<std::string> waiting_line_;  // a complete motion line waiting for a free block
    std::size_t queued_blocks_ = 0;
    Clock::time_point head_block_end_{};
    bool flushed_ = false;
    bool held_ = false;
    std::optional<Clock::time_point> homing_end_;
    Clock::duration held_block_left_{};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::size_t job_line_count_ = 0;
    std::size_t max_unanswered_ = 0;
    std::size_t dropped_ = 0;
    std::size_t received_ = 0;
    std::string wire_log_;
    std::optional<Clock::time_point> reset_read_at_;
    std::size_t blocks_done_ = 0;
    bool vanished_ = false;
    bool stalled_ = false;
    std::optional<Clock::time_point> measure_start_;
    Clock::time_point measure_end_{};
    std::size_t measured_bytes_ = 0;
    std::size_t measured_blocks_ = 0;
    std::thread thread_;
};

}  // namespace quorvex::testing
