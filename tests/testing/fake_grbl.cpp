/*
 * Plays a GRBL motion controller on a pseudo-terminal, with serial-line timing and a bounded
 * motion queue. One thread runs run(): it stamps each byte read with the moment it would leave the
 * wire, then works through due bytes and finished blocks in time order. A byte goes through
 * arrive() into the ring, take_lines_from_ring() cuts lines from it, and enter_line() answers or
 * refuses them. Replies gather in one string, written at the end of a pass. The motion and buffer
 * state belongs to that thread; the counters and logs that tests read are guarded by mutex_, with
 * changed_ waking the waits.
 */
#include "testing/fake_grbl.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace quorvex::testing {

namespace {

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// An axis letter is what costs a planner slot: "G1 X10" counts, while "M3 S200" is answered at
// once.
bool is_motion(const std::string& line) {
    return line.find_first_of("XYZxyz") != std::string::npos;
}

std::string travel(double mm) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", mm);
    return text;
}

}  // namespace

// A byte takes ten bit times on the line: at 115200 baud byte_time_ is 10,000,000,000 / 115200 =
// 86,805 ns, rounded down. A baud of 0 is treated as 1 to avoid dividing by zero.
FakeGrbl::FakeGrbl(Options options)
    : options_(std::move(options)),
      byte_time_(std::chrono::nanoseconds(10'000'000'000LL / std::max<std::uint32_t>(options_.baud, 1))) {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    path_ = name;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    int on = 1;
    // In packet mode each read from the master begins with a status byte, which is how run()
    // learns that the client flushed its port.
    if (::ioctl(master_, TIOCPKT, &on) != 0) throw std::runtime_error("TIOCPKT failed");
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    thread_ = std::thread([this] { run(); });
}

// The byte in the stop pipe wakes ppoll(). The descriptors are closed only after the join, since
// the thread uses them until then.
FakeGrbl::~FakeGrbl() {
    if (thread_.joinable()) {
        const char b = 1;
        (void)!::write(stop_pipe_[1], &b, 1);
        thread_.join();
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

std::vector<std::string> FakeGrbl::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> FakeGrbl::job_lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_) {
        if (!line.starts_with('$')) out.push_back(line);
    }
    return out;
}

std::size_t FakeGrbl::max_unanswered_bytes() const {
    std::lock_guard lock(mutex_);
    return max_unanswered_;
}

std::size_t FakeGrbl::received_bytes() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::optional<std::chrono::steady_clock::time_point> FakeGrbl::reset_byte_read_at() const {
    std::lock_guard lock(mutex_);
    return reset_read_at_;
}

void FakeGrbl::forget_reset_byte() {
    std::lock_guard lock(mutex_);
    reset_read_at_.reset();
}

std::string FakeGrbl::wire_bytes() const {
    std::lock_guard lock(mutex_);
    return wire_log_;
}

// wire_log_ is filled only when keep_lines is set; without it this waits out the limit and returns
// false. A byte that came before the call also counts.
bool FakeGrbl::wait_byte(char byte, std::chrono::seconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return wire_log_.find(byte) != std::string::npos; });
}

std::size_t FakeGrbl::dropped_bytes() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

bool FakeGrbl::vanished() const {
    std::lock_guard lock(mutex_);
    return vanished_;
}

bool FakeGrbl::wait_job_lines(std::size_t count, std::chrono::seconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return job_line_count_ >= count; });
}

bool FakeGrbl::wait_blocks_done(std::size_t count, std::chrono::seconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return blocks_done_ >= count; });
}

void FakeGrbl::reset_usage() {
    std::lock_guard lock(mutex_);
    measure_start_.reset();
    measure_end_ = {};
    measured_bytes_ = 0;
    measured_blocks_ = 0;
}

// Busy times are computed from counts, not measured: 1000 bytes at 86,805 ns give about 0.087 s.
// Blocks count from the moment they are queued, and realtime bytes such as ? are left out.
FakeGrbl::Usage FakeGrbl::usage() const {
    std::lock_guard lock(mutex_);
    Usage u;
    if (measure_start_) u.elapsed_s = std::chrono::duration<double>(measure_end_ - *measure_start_).count();
    u.wire_busy_s = std::chrono::duration<double>(byte_time_).count() * static_cast<double>(measured_bytes_);
    u.planner_busy_s =
        std::chrono::duration<double>(options_.block_time).count() * static_cast<double>(measured_blocks_);
    u.blocks = measured_blocks_;
    return u;
}

double FakeGrbl::cpu_seconds() const {
    clockid_t clock{};
    if (::pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &clock) != 0) return 0;
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void FakeGrbl::hang_up() {
    ::close(master_);
    master_ = -1;
    {
        std::lock_guard lock(mutex_);
        vanished_ = true;
    }
    changed_.notify_all();
}

// Saves what is left of the running block so release() can resume it: a block due at 100 ms and
// held at 70 keeps 30, and a release at 500 lets it end at 530. A second hold changes nothing, or
// the remainder would be taken from a later moment.
void FakeGrbl::hold(Clock::time_point at) {
    if (held_) return;
    held_ = true;
    held_block_left_ = queued_blocks_ > 0 ? std::max(Clock::duration::zero(), head_block_end_ - at)
                                          : Clock::duration::zero();
}

void FakeGrbl::release(Clock::time_point at) {
    if (!held_) return;
    held_ = false;
    if (queued_blocks_ > 0) head_block_end_ = at + held_block_left_;
}

void FakeGrbl::reset(std::string& out) {
    held_ = false;
    homing_end_.reset();
    ring_.clear();
    line_buffer_.clear();
    waiting_line_.reset();
    queued_blocks_ = 0;
    out += options_.reset_greeting + "\r\n";
}

// Returns false only when a motion line finds the planner full; the line is then unanswered, and
// the caller must keep it and offer it again. That missing ok is what holds back a client that
// counts replies.
bool FakeGrbl::enter_line(const std::string& line, Clock::time_point at, std::string& out) {
    if (options_.silent) return true;
    if (line.starts_with('$')) {
        // The ok for homing is left to run(), which sends it when homing_end_ passes. Without a
        // homing_time the line falls through to the immediate ok.
        if (line == "$H" && options_.homing_time) {
            homing_end_ = at + *options_.homing_time;
            return true;
        }
        if (line == "$$") {
            out += "$130=" + travel(options_.travel_x_mm) + "\r\n";
            out += "$131=" + travel(options_.travel_y_mm) + "\r\n";
        } else if (line == "$I") {
            out += "[VER:1.1h.20190825:]\r\n[OPT:V,15,128]\r\n";
        }
        out += "ok\r\n";
        return true;
    }
    if (options_.reject_line && line == *options_.reject_line) {
        out += "error:" + std::to_string(options_.reject_code) + "\r\n";
        return true;
    }
    if (is_motion(line)) {
        if (queued_blocks_ >= options_.planner_blocks) return false;
        // Only a block entering an empty planner starts now; later ones start when the one before
        // ends, in finish_block(). With planner_blocks at 15, the sixteenth motion line waits for
        // that.
        if (queued_blocks_ == 0) head_block_end_ = at + options_.block_time;
        ++queued_blocks_;
        std::lock_guard lock(mutex_);
        ++measured_blocks_;
    }
    out += "ok\r\n";
    return true;
}

void FakeGrbl::take_lines_from_ring(Clock::time_point at, std::string& out) {
    std::size_t used = 0;
    while (!waiting_line_ && !stalled_ && !homing_end_ && used < ring_.size() && master_ >= 0) {
        const char c = ring_[used++];
        if (c != '\n' && c != '\r') {
            line_buffer_ += c;
            continue;
        }
        // Either terminator ends a line, so the second half of "\r\n" yields an empty line that is
        // skipped without an ok.
        if (line_buffer_.empty()) continue;
        std::string line = std::move(line_buffer_);
        line_buffer_.clear();
        std::size_t job_lines = 0;
        {
            std::lock_guard lock(mutex_);
            if (options_.keep_lines) lines_.push_back(line);
            if (!line.starts_with('$')) job_lines = ++job_line_count_;
        }
        changed_.notify_all();
        if (job_lines != 0 && options_.vanish_after_lines && job_lines >= *options_.vanish_after_lines) {
            ring_.erase(0, used);
            hang_up();
            return;
        }
        if (job_lines != 0 && options_.reset_after_lines && job_lines >= *options_.reset_after_lines) {
            // Cleared first so that the reset happens once. reset() empties the ring itself, so
            // the count in used no longer applies, and the line that triggered it gets no ok.
            options_.reset_after_lines.reset();
            reset(out);
            return;
        }
        if (!enter_line(line, at, out)) waiting_line_ = std::move(line);
        if (job_lines != 0 && options_.stall_after_lines && job_lines >= *options_.stall_after_lines) {
            stalled_ = true;
        }
        if (job_lines != 0 && options_.hold_after_lines && job_lines >= *options_.hold_after_lines) {
            options_.hold_after_lines.reset();
            hold(at);
        }
    }
    ring_.erase(0, used);
}

void FakeGrbl::arrive(char byte, Clock::time_point at, std::string& out) {
    const auto b = static_cast<unsigned char>(byte);
    if (options_.keep_lines) {
        {
            std::lock_guard lock(mutex_);
            wire_log_ += byte;
        }
        changed_.notify_all();
    }
    // Realtime bytes act on arrival, even in the middle of a line, and never take ring space, so
    // they still work while the ring is full.
    if (b == '?') {
        out += homing_end_                        ? "<Home|MPos:0.000,0.000,0.000|FS:0,0>\r\n"
               : held_                            ? "<Hold:0|MPos:0.000,0.000,0.000|FS:0,0>\r\n"
               : (queued_blocks_ > 0 || stalled_) ? "<Run|MPos:0.000,0.000,0.000|FS:0,0>\r\n"
                                                  : "<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n";
        return;
    }
    if (b == '!') {
        hold(at);
        return;
    }
    if (b == '~') {
        release(at);
        return;
    }
    if (b == 0x18) {
        reset(out);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        ++received_;
        if (!measure_start_) measure_start_ = at - byte_time_;
        ++measured_bytes_;
        measure_end_ = std::max(measure_end_, at);
        // The ring holds one byte less than its size: with rx_ring at 128, 127 bytes fit and the
        // next is lost, though still counted as received.
        if (ring_.size() >= options_.rx_ring - 1) {
            ++dropped_;
            return;
        }
    }
    ring_ += byte;
    // Everything taken in but not yet answered: 40 bytes in the ring, 5 of an unfinished line and
    // a waiting line of 11 plus its terminator make 57.
    const std::size_t held =
        ring_.size() + line_buffer_.size() + (waiting_line_ ? waiting_line_->size() + 1 : 0);
    {
        std::lock_guard lock(mutex_);
        max_unanswered_ = std::max(max_unanswered_, held);
    }
    take_lines_from_ring(at, out);
}

void FakeGrbl::finish_block(std::string& out) {
    // Uses the planned end and not the current time, so a late wake-up of the thread does not
    // stretch the following blocks.
    const Clock::time_point ended = head_block_end_;
    --queued_blocks_;
    if (queued_blocks_ > 0) head_block_end_ = ended + options_.block_time;
    {
        std::lock_guard lock(mutex_);
        ++blocks_done_;
        measure_end_ = std::max(measure_end_, ended);
    }
    changed_.notify_all();
    if (waiting_line_) {
        std::string line = std::move(*waiting_line_);
        waiting_line_.reset();
        if (!enter_line(line, ended, out)) waiting_line_ = std::move(line);
    }
    take_lines_from_ring(ended, out);
}

void FakeGrbl::run() {
    std::vector<char> buffer(8192);
    for (;;) {
        if (master_ < 0) return;
        // The next event: a byte arriving off the wire, or the running block ending.
        std::optional<Clock::time_point> next;
        if (wire_head_ < wire_.size()) next = wire_[wire_head_].at;
        if (queued_blocks_ > 0 && !stalled_ && !held_) {
            next = next ? std::min(*next, head_block_end_) : head_block_end_;
        }
        if (homing_end_) next = next ? std::min(*next, *homing_end_) : *homing_end_;
        timespec wait{0, 50'000'000};
        if (next) {
            // An overdue event gives a wait of zero. The timeout is kept in nanoseconds because a
            // byte can last well under a millisecond.
            const auto left = std::max(Clock::duration::zero(), *next - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        }
        pollfd fds[2] = {{stop_pipe_[0], POLLIN, 0}, {master_, POLLIN, 0}};
        if (::ppoll(fds, 2, &wait, nullptr) < 0 && errno != EINTR) return;
        if (fds[0].revents) return;
        std::string out;
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n > 0) {
                const auto status = static_cast<unsigned char>(buffer[0]);
                if (status != TIOCPKT_DATA) {
                    // A flush of the port by the client brings the greeting; flushed_ limits it to
                    // once.
                    if ((status & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) && !flushed_) {
                        flushed_ = true;
                        out += options_.greeting + "\r\n";
                    }
                } else {
                    const auto read_at = Clock::now();
                    // Noted when read, before the simulated wire delay; arrive() acts on the byte
                    // only at its arrival time.
                    if (std::memchr(buffer.data() + 1, 0x18, static_cast<std::size_t>(n - 1)) != nullptr) {
                        {
                            std::lock_guard lock(mutex_);
                            reset_read_at_ = read_at;
                        }
                        changed_.notify_all();
                    }
                    for (ssize_t i = 1; i < n; ++i) {
                        // Bytes queue behind each other: three read together arrive after one, two
                        // and three byte times, and a later batch starts no sooner than the last
                        // has left the wire.
                        wire_free_at_ = std::max(wire_free_at_, read_at) + byte_time_;
                        wire_.push_back({wire_free_at_, buffer[static_cast<std::size_t>(i)]});
                    }
                }
            }
        }
        const auto now = Clock::now();
        if (homing_end_ && *homing_end_ <= now) {
            const auto ended = *homing_end_;
            homing_end_.reset();
            out += "ok\r\n";
            take_lines_from_ring(ended, out);
        }
        for (;;) {
            const bool byte_due = wire_head_ < wire_.size() && wire_[wire_head_].at <= now;
            const bool block_due = queued_blocks_ > 0 && !stalled_ && !held_ && head_block_end_ <= now;
            if (!byte_due && !block_due) break;
            // The earlier event goes first, and at a tie the block does, so the slot it frees is
            // there for a line which that byte completes.
            if (block_due && (!byte_due || head_block_end_ <= wire_[wire_head_].at)) {
                finish_block(out);
            } else {
                const Arrival next_byte = wire_[wire_head_++];
                arrive(next_byte.byte, next_byte.at, out);
            }
            if (master_ < 0) return;
        }
        // Handled arrivals are erased in bulk, once they number over 4096 and make up more than
        // half of the vector, which keeps the cost of moving the rest small per byte.
        if (wire_head_ > 4096 && wire_head_ * 2 > wire_.size()) {
            wire_.erase(wire_.begin(), wire_.begin() + static_cast<std::ptrdiff_t>(wire_head_));
            wire_head_ = 0;
        }
        if (!out.empty()) write_all(master_, out);
    }
}

}  // namespace quorvex::testing
