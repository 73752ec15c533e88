/*
 * Opens a controller's serial device for exclusive use as raw 8N1 and carries command lines,
 * single real-time bytes and reply lines over it. Opening runs its refusals first, then the open,
 * then configure; the descriptor ends up owned by a SerialPortHandle inside a SerialLink. A write
 * passes a content check, then write_bytes, then write_all_and_drain, which returns once the
 * kernel's output queue is empty. A read goes through take, which feeds chunks to the line
 * assembler and hands back the completed lines. A port failure marked gone sets the link's lost_
 * flag, and nothing here clears it, so a lost link is replaced by opening a new one.
 */
#include "machine/serial.h"

// Any rate, standard or not, needs the kernel's termios2 with BOTHER; <termios.h> would clash
// with these definitions, so this file speaks to the terminal through ioctl alone.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "base/log.h"
#include "base/utf8.h"
#include "printer/usb_printer.h"

namespace quorvex::machine {

namespace {

constexpr std::size_t chunk_bytes = 512;
// Bounds one take at 63 * 512 = 32256 bytes, so a device that sends without a pause cannot hold
// the caller in the read loop.
constexpr int max_reads_per_take = 63;

std::string errno_text(int err) {
    return std::strerror(err);
}

// These errors mean the device went away, not that one call failed. They set PortFailure::gone,
// which write_bytes and take turn into a lost link.
bool hangup_errno(int err) {
    return err == EIO || err == ENXIO || err == ENODEV;
}

PortFailure failure_from_errno(int err) {
    return {errno_text(err), hangup_errno(err)};
}

// Rounds up, so 0.3 ms left becomes a 1 ms poll; rounding down would give 0 and spin through the
// end of the wait. A deadline already past gives 0, because poll takes a negative time-out as
// waiting for ever.
int poll_ms(std::chrono::steady_clock::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}

std::string hex_byte(std::uint8_t b) {
    return fmt::format("{:02X}", b);
}

// Releases exclusive mode and closes; used on every failure after the open and by the handle.
void release_port(int fd) {
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

std::string open_failure(const std::string& path, std::uint32_t baud, const std::string& reason) {
    std::string text = fmt::format(
        "could not open serial port {} at {} baud: {}. Check that the controller is plugged in and powered, "
        "that no other program (LightBurn, a serial monitor, another copy of this app) already holds the "
        "port, and that the path is the controller's serial device (/dev/ttyUSB*, /dev/ttyACM* or a link in "
        "/dev/serial/by-id).",
        path, baud, reason);
    // The reason is compared as text because configure hands back only text. Both sides must
    // therefore come from errno_text.
    if (reason == errno_text(EACCES)) {
        text += " On Linux the port belongs to the dialout group: add this user to it and log in again.";
    }
    return text;
}

// The raw settings of the first apply: receiver on, modem lines ignored, no line editing,
// echo, signals or output processing.
void make_raw(termios2& t) {
    t.c_cflag |= CREAD | CLOCAL;
    // Any of these left on could alter the received bytes: ISTRIP clears the top bit, ICRNL turns
    // CR into LF, and IXON takes the flow control characters out of the input.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    // With output processing on, the kernel could turn the '\n' that ends a command into CR LF.
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // Without ICANON bytes are handed over as they arrive instead of at a line end, and without
    // ECHO the controller's replies are not sent back to it.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    // Reads never wait in the kernel: every wait is a poll of its own.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

// 8N1, no flow control, no parity checking, `baud` for both directions.
void frame_and_speed(termios2& t, std::uint32_t baud) {
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    // The input rate has its own copy of the CBAUD bits, shifted by IBSHIFT. Both copies must be
    // cleared before BOTHER goes in, or bits of the old rate code would mix with it. BOTHER in
    // both places makes the kernel take the rates from c_ispeed and c_ospeed.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
}

// The configuration steps after the open; the reason text of the first that fails.
tl::expected<void, std::string> configure(int fd, std::uint32_t baud) {
    // The two locks cover different cases: TIOCEXCL makes later opens of the device fail, while
    // flock finds a program that already has it open and holds the same kind of lock.
    if (::ioctl(fd, TIOCEXCL) != 0) return tl::unexpected(errno_text(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // LOCK_NB reports a lock held elsewhere as EWOULDBLOCK at once instead of waiting for its
        // holder.
        if (errno == EWOULDBLOCK)
            return tl::unexpected(std::string("Unable to acquire exclusive lock on serial port"));
        return tl::unexpected(errno_text(errno));
    }
    termios2 wanted{};
    // Starts from the device's present settings, so flags that make_raw does not name keep their
    // values.
    if (::ioctl(fd, TCGETS2, &wanted) != 0) return tl::unexpected(errno_text(errno));
    make_raw(wanted);
    if (::ioctl(fd, TCSETS2, &wanted) != 0) return tl::unexpected(errno_text(errno));
    // TCSETS2 can succeed although the driver took only part of the request, so the flags are read
    // back and compared before the requested rate goes in.
    termios2 applied{};
    if (::ioctl(fd, TCGETS2, &applied) != 0) return tl::unexpected(errno_text(errno));
    if (applied.c_iflag != wanted.c_iflag || applied.c_oflag != wanted.c_oflag ||
        applied.c_cflag != wanted.c_cflag || applied.c_lflag != wanted.c_lflag) {
        return tl::unexpected(std::string("Settings did not apply correctly"));
    }
    // Discards what is queued in both directions, so bytes left from before this open are not
    // taken for replies to it.
    if (::ioctl(fd, TCFLSH, TCIOFLUSH) != 0) return tl::unexpected(errno_text(errno));
    frame_and_speed(applied, baud);
    if (::ioctl(fd, TCSETS2, &applied) != 0) return tl::unexpected(errno_text(errno));
    return {};
}

void append_escaped(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\n':
            out += "\\n";
            return;
        default:
            break;
    }
    if (c < 0x20 || c == 0x7F) {
        out += fmt::format("\\u{{{:x}}}", c);
    } else {
        out += static_cast<char>(c);
    }
}

}  // namespace

// ---- the port handle ------------------------------------------------------------------------

SerialPortHandle::~SerialPortHandle() {
    release_port(fd_);
}

tl::expected<void, PortFailure> SerialPortHandle::write_all_and_drain(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return tl::unexpected(failure_from_errno(errno));
        // The descriptor is non-blocking, so a full output buffer shows up as EAGAIN and the wait
        // for room happens here. Each wait gets its own 50 ms, so a slow port that keeps taking
        // bytes is not cut off.
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(serial_wait.count()));
        if (ready < 0 && errno != EINTR) return tl::unexpected(failure_from_errno(errno));
        // A stall is not a hang-up: gone stays false and the link is not marked lost, although the
        // first `done` bytes have already been handed over.
        if (ready == 0) {
            return tl::unexpected(
                PortFailure{fmt::format("the port took no more bytes within {} ms ({} of {} written)",
                                        serial_wait.count(), done, bytes.size()),
                            false});
        }
        // When POLLOUT comes together with an error bit the loop goes back to write, whose errno
        // then gives the exact reason.
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLOUT)) {
            return tl::unexpected(PortFailure{"the device hung up", true});
        }
    }
    // tcdrain has no time-out; a wedged adapter must not hold its machine for ever. The bytes
    // need 10 bits each on the line.
    const auto line_time =
        std::chrono::microseconds(baud_ == 0 ? 0
                                             : static_cast<std::int64_t>(bytes.size()) * 10 * 1'000'000 /
                                                   static_cast<std::int64_t>(baud_));
    // For 100 bytes at 115200 baud the line time is 100 * 10 * 1000000 / 115200 = 8680
    // microseconds, so the drain may last about 58.7 ms.
    const auto deadline = std::chrono::steady_clock::now() + line_time + serial_wait;
    for (;;) {
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return tl::unexpected(failure_from_errno(errno));
        // Tested before the deadline, so a queue that empties during the last pause still counts
        // as success.
        if (queued <= 0) return {};
        if (std::chrono::steady_clock::now() >= deadline) {
            return tl::unexpected(PortFailure{
                fmt::format(
                    "{} byte(s) still waited to leave the port after {} ms", queued,
                    std::chrono::duration_cast<std::chrono::milliseconds>(line_time + serial_wait).count()),
                false});
        }
        // Looks again every millisecond, since POLLOUT tells of room in the queue, not of an empty
        // one.
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

tl::expected<std::size_t, PortFailure> SerialPortHandle::read_some(std::span<std::uint8_t> buffer) {
    const auto deadline = std::chrono::steady_clock::now() + serial_wait;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) {
            // A terminal in this mode answers 0 only when nothing is queued; a hung-up one keeps
            // answering 0 for ever, which poll tells apart below.
        } else if (errno != EAGAIN && errno != EINTR) {
            return tl::unexpected(failure_from_errno(errno));
        }
        // The deadline is fixed on entry, so a wake-up without data, such as a signal, uses up the
        // remaining wait instead of starting a new 50 ms.
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return 0;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, poll_ms(left));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(failure_from_errno(errno));
        }
        if (ready == 0) return 0;
        // POLLIN is looked at before the hang-up bits, so bytes that arrived just before the
        // device went away are still delivered.
        if (p.revents & POLLIN) {
            const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
            if (got > 0) return static_cast<std::size_t>(got);
            if (got < 0 && errno != EAGAIN && errno != EINTR)
                return tl::unexpected(failure_from_errno(errno));
            if (got == 0) return tl::unexpected(PortFailure{"the device hung up (end of file)", true});
            continue;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            return tl::unexpected(PortFailure{"the device hung up", true});
    }
}

// Goes round again only after an interrupted call; the other outcomes return at once, which is
// what keeps this from waiting.
tl::expected<std::size_t, PortFailure> SerialPortHandle::read_ready(std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return tl::unexpected(failure_from_errno(errno));
        // Nothing queued, or a hung-up device answering 0 for ever: poll without waiting tells.
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(failure_from_errno(errno));
        }
        if (ready == 0) return 0;
        // Bytes may have arrived between the read and the poll: only a read that poll called ready
        // and that still answers 0 is the end of the line.
        if (p.revents & POLLIN) {
            const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
            if (got > 0) return static_cast<std::size_t>(got);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno != EAGAIN) return tl::unexpected(failure_from_errno(errno));
            if (got == 0) return tl::unexpected(PortFailure{"the device hung up (end of file)", true});
            return 0;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            return tl::unexpected(PortFailure{"the device hung up", true});
        return 0;
    }
}

// ---- the link -------------------------------------------------------------------------------

std::string SerialLink::describe() const {
    return fmt::format("serial port {} at {} baud", port_path_, baud_);
}

Status SerialLink::write_bytes(std::string_view bytes, std::string_view what) {
    auto written = port_->write_all_and_drain(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (written) return {};
    // Set before the error is returned, so a caller that sees the failure can already ask is_lost.
    // A time-out leaves the flag alone.
    if (written.error().gone) lost_ = true;
    return fail(AppError::message(fmt::format("{}: {} failed: {}", describe(), what, written.error().text)));
}

Status SerialLink::write_line(std::string_view line) {
    // Runs before any byte goes out, so a refused line leaves the controller's input as it was. An
    // empty line passes and sends a bare '\n'.
    if (auto ok = validate_grbl_command_line(line); !ok) return ok;
    std::string bytes(line);
    bytes += '\n';
    return write_bytes(bytes, "writing a command line");
}

Status SerialLink::write_marlin_line(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(line[i]);
        // Unlike the GRBL check, this lets '?', '!' and '~' through, since they are printable; a
        // tab or a line end is refused.
        if (b < 0x20 || b > 0x7E) {
            return fail(AppError::invalid_input(
                fmt::format("byte {} of {} (0x{}) is not printable ASCII; a Marlin command line cannot carry "
                            "it (write_line appends exactly one '\\n')",
                            i, quote_command_line(line), hex_byte(b))));
        }
    }
    std::string bytes(line);
    bytes += '\n';
    return write_bytes(bytes, "writing a command line");
}

Status SerialLink::write_realtime(std::uint8_t byte) {
    // The byte goes out alone, without a '\n'. An ordinary character such as 'G' would stay in the
    // controller's line buffer and become the start of the next command.
    if (!(byte == '?' || byte == '~' || byte == '!' || byte == 0x18 || byte >= 0x80)) {
        return fail(AppError::invalid_input(fmt::format(
            "0x{} is not a GRBL real-time command (those are '?', '~', '!', 0x18 and the 0x80+ overrides); "
            "refusing to inject a bare byte into the command stream — use write_line for commands",
            hex_byte(byte))));
    }
    // The view below points at this local, which is enough because the write has finished with the
    // bytes when it returns.
    const char c = static_cast<char>(byte);
    return write_bytes(std::string_view(&c, 1), fmt::format("writing real-time byte 0x{}", hex_byte(byte)));
}

Result<std::vector<std::string>> SerialLink::take_lines() {
    return take(true);
}

Result<std::vector<std::string>> SerialLink::take_ready_lines() {
    return take(false);
}

// A waiting take on a quiet port costs one wait of 50 ms and returns an empty list, which is no
// error. A failed read returns the error alone, without lines completed earlier in the same call.
Result<std::vector<std::string>> SerialLink::take(bool wait) {
    std::vector<std::string> lines;
    std::uint8_t buffer[chunk_bytes];
    for (int reads = 0; reads < max_reads_per_take; ++reads) {
        auto got = wait ? port_->read_some(buffer) : port_->read_ready(buffer);
        if (!got) {
            if (got.error().gone) lost_ = true;
            return fail(
                AppError::message(fmt::format("{}: read failed: {}. The link is no longer usable; check the "
                                              "USB cable and that the controller is powered.",
                                              describe(), got.error().text)));
        }
        // Bytes without a line end stay in lines_ for the next call, so a reply split over two
        // reads is joined. If "ok\r\n" arrives alone, the read gives 4 bytes, less than 512, with
        // a line complete, and a waiting take stops there.
        lines_.feed(std::span(buffer, *got), lines);
        // A waiting take stops at the first short read that completed a line rather than wait again;
        // a take of what is ready drains it, so a flood is read in one step, not a chunk a step.
        if (*got == 0 || (wait && *got < chunk_bytes && !lines.empty())) break;
    }
    if (const std::uint64_t dropped = lines_.take_discarded(); dropped != 0) {
        log::get("machine::serial")
            ->warn(
                "{}: discarded {} byte(s) of an un-terminated line longer than {} bytes — the link looks out "
                "of sync (wrong baud rate, or the device is not a GRBL controller)",
                describe(), dropped, max_line_bytes);
    }
    return lines;
}

// ---- opening and checks ---------------------------------------------------------------------

Result<std::unique_ptr<SerialLink>> open_serial_port(const std::string& path, std::uint32_t baud) {
    if (printer::hardware_disabled_by_env()) {
        return fail(AppError::unsupported(
            "serial access to the controller is disabled by the QUORVEX_NO_HARDWARE environment variable (or "
            "its pre-Quorvex compatibility alias). Nothing was opened and nothing was sent. Unset it to "
            "allow this app to talk to the machine; the Virtual ACMER remains available either way."));
    }
    if (trim_unicode_whitespace(path).empty()) {
        return fail(
            AppError::invalid_input("no serial port path was given; pick one from list_serial_ports (or "
                                    "connect the Virtual ACMER instead)"));
    }
    if (baud == 0) {
        return fail(
            AppError::invalid_input("baud rate must be greater than zero (GRBL boards are normally 115200)"));
    }
    // A std::string can hold a NUL, but open stops at the first one and would open the device
    // named by the part before it.
    if (path.find('\0') != std::string::npos) {
        return fail(AppError::message(open_failure(path, baud, errno_text(EINVAL))));
    }
    // O_NOCTTY keeps the device from becoming the process's controlling terminal, O_CLOEXEC keeps
    // programs started later from inheriting it, and O_NONBLOCK keeps the open itself from waiting
    // for a carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(AppError::message(open_failure(path, baud, errno_text(errno))));
    // The descriptor stays non-blocking: every wait is a poll of its own, and a blocking write
    // could outlast its time-out once the device stops taking bytes.
    if (auto configured = configure(fd, baud); !configured) {
        // No handle owns the descriptor yet, so this path has to close it.
        release_port(fd);
        return fail(AppError::message(open_failure(path, baud, configured.error())));
    }
    return std::make_unique<SerialLink>(path, baud, std::make_unique<SerialPortHandle>(fd, baud));
}

// Escaping keeps a quoted command on one line in error messages and in the console's log entries,
// whatever control characters it holds.
std::string quote_command_line(std::string_view line) {
    std::string out = "\"";
    for (const char c : line) append_escaped(out, static_cast<unsigned char>(c));
    out += '"';
    return out;
}

Status validate_grbl_command_line(std::string_view line) {
    // Looked for across the whole line first, so a line end gets this message even when an earlier
    // byte is also unacceptable.
    if (line.find_first_of("\r\n") != std::string_view::npos) {
        return fail(AppError::invalid_input(
            fmt::format("a GRBL command line may not contain a line terminator (write_line appends exactly "
                        "one '\\n'); refusing to send {} because it would be received as more than one "
                        "command and desynchronise the stream's ok-accounting",
                        quote_command_line(line))));
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(line[i]);
        // This also covers the one-byte overrides from 0x80 up, which write_realtime accepts.
        if (b >= 0x80) {
            return fail(AppError::invalid_input(fmt::format(
                "a GRBL command line must be ASCII; byte {} of {} is not", i, quote_command_line(line))));
        }
        // Has to come before the control character test: 0x18 is also below 0x20 and would
        // otherwise be reported without the hint to use write_realtime.
        if (b == '?' || b == '!' || b == '~' || b == 0x18) {
            return fail(AppError::invalid_input(
                fmt::format("byte {} of {} (0x{}) is a GRBL real-time command; GRBL strips those out of the "
                            "byte stream before the line buffer, so the controller would receive this line "
                            "with that character missing. Send it with write_realtime instead.",
                            i, quote_command_line(line), hex_byte(b))));
        }
        if (b < 0x20 || b == 0x7F) {
            return fail(AppError::invalid_input(
                fmt::format("byte {} of {} (0x{}) is a control character and is not valid G-code", i,
                            quote_command_line(line), hex_byte(b))));
        }
    }
    return {};
}

SerialOpener serial_port_opener() {
    return [](const std::string& path, std::uint32_t baud) -> Result<std::unique_ptr<MachineLink>> {
        auto link = open_serial_port(path, baud);
        if (!link) return fail(link.error());
        return std::unique_ptr<MachineLink>(std::move(*link));
    };
}

}  // namespace quorvex::machine
