#pragma once
// The serial port layer shared by the GRBL machines and the Marlin 3D printers: the one opener of
// a controller's serial device (`open_serial_port`: hardware switch, exclusive use, raw 8N1 at any
// rate), the link over it (`SerialLink`, a `MachineLink`), the check every GRBL command line passes
// before it is written, and the opener the machine registry installs for its real machines.
//
// Every wait on the device is a `poll` of at most 50 ms, so no operation blocks for longer than
// that per wait (a write's drain: the bytes' own time on the line plus 50 ms). A device that hangs
// up (unplugged cable, closed pseudo-terminal) makes every read and write fail, and the link
// reports itself lost. Not thread-safe: the owner keeps the link behind its own lock.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "base/app_error.h"
#include "machine/line_assembler.h"
#include "machine/link.h"

namespace quorvex::machine {

// How long each wait to read or to write lasts.
inline constexpr std::chrono::milliseconds serial_wait{50};

// Why a read or write on the device failed; `gone` when the device hung up (POLLHUP/POLLERR,
// EIO, ENXIO, ENODEV, end of file), after which it never works again.
struct PortFailure {
    std::string text;
    bool gone = false;
};

// One open serial device, owned: exclusive mode and the advisory lock are released and the
// descriptor closed when it goes away.
class SerialPortHandle {
public:
    SerialPortHandle(int fd, std::uint32_t baud) : fd_(fd), baud_(baud) {}
    SerialPortHandle(const SerialPortHandle&) = delete;
    SerialPortHandle& operator=(const SerialPortHandle&) = delete;
    ~SerialPortHandle();

    // Writes every byte (each wait for room at most 50 ms), then waits until the output has left
    // the port, for at most the bytes' time on the line (10 bits a byte) plus 50 ms.
    tl::expected<void, PortFailure> write_all_and_drain(std::span<const std::uint8_t> bytes);
    // Bytes read into `buffer`, returned as soon as any arrive; 0 when none came within 50 ms.
    tl::expected<std::size_t, PortFailure> read_some(std::span<std::uint8_t> buffer);
    // Bytes already received, without waiting; 0 when none are queued.
    tl::expected<std::size_t, PortFailure> read_ready(std::span<std::uint8_t> buffer);
    int fd() const { return fd_; }

private:
    int fd_;
    std::uint32_t baud_;
};

class SerialLink : public MachineLink {
public:
    SerialLink(std::string port_path, std::uint32_t baud, std::unique_ptr<SerialPortHandle> port)
        : port_path_(std::move(port_path)), port_(std::move(port)), baud_(baud) {}

    Status write_line(std::string_view line) override;
    Status write_marlin_line(std::string_view line) override;
    Status write_realtime(std::uint8_t byte) override;
    // Reads at most 63 chunks of 512 bytes; stops at an empty read, or at a short read once a
    // line is complete. CR and LF both end a line; empty lines are never returned; invalid UTF-8
    // becomes U+FFFD; a line over 4096 bytes is dropped whole (with a warning on machine::serial).
    Result<std::vector<std::string>> take_lines() override;
    // As take_lines, but takes only the bytes already received and never waits: a caller that
    // holds a lock others wait on waits for `port_fd` to become readable before it takes that lock.
    Result<std::vector<std::string>> take_ready_lines();
    // The open device, for a poll(2) on readability; owned by the link.
    int port_fd() const { return port_->fd(); }
    bool is_simulation() const override { return false; }
    // "serial port {path} at {baud} baud"
    std::string describe() const override;
    bool is_lost() const override { return lost_; }

    const std::string& port_path() const { return port_path_; }
    std::uint32_t baud() const { return baud_; }

private:
    Status write_bytes(std::string_view bytes, std::string_view what);
    Result<std::vector<std::string>> take(bool wait);

    std::string port_path_;
    LineAssembler lines_;  // the partial line, the discarded bytes and whether it is discarding
    std::unique_ptr<SerialPortHandle> port_;
    std::uint32_t baud_;
    std::atomic<bool> lost_{false};  // STOP writes real-time bytes from outside the owner's lock
};

// Opens `path` exactly as given (not trimmed) for exclusive use at `baud`, in the order: the
// hardware switch (unsupported), a blank path, a zero rate (invalid input), then the open itself
// ("could not open serial port …", naming the reason). Nothing is touched before the open.
Result<std::unique_ptr<SerialLink>> open_serial_port(const std::string& path, std::uint32_t baud);

// Nothing for a line that may be written as one GRBL command; otherwise invalid input naming the
// first offending byte (a line end anywhere, non-ASCII, a real-time byte, a control character).
Status validate_grbl_command_line(std::string_view line);

// `line` in double quotes with \" \\ \t \r \n escaped and other control characters as \u{..}.
std::string quote_command_line(std::string_view line);

// Opens a real machine's port: `open_serial_port`, boxed as a `MachineLink`.
using SerialOpener =
    std::function<Result<std::unique_ptr<MachineLink>>(const std::string& path, std::uint32_t baud)>;
SerialOpener serial_port_opener();

}  // namespace quorvex::machine
