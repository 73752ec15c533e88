// The serial port layer: the command-line checks, the opener's refusals in order, and the link on
// real pseudo-terminals against scripted peers (line assembly, raw 8N1 at any rate, exclusive use,
// a peer that stops reading, a peer that hangs up).
#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/log_capture.h"
#include "machine/serial.h"
#include "testing/pty_peer.h"
#include "testing/temp_dir.h"

namespace quorvex::machine {
namespace {

using testing::PtyPeer;
using Lines = std::vector<std::string>;

// Only these tests reach a device, and only pseudo-terminals they made: the switch is off for
// their own process while each runs.
class HardwareAllowed : public ::testing::Test {
protected:
    // The third argument makes setenv replace a value that is already set, which is needed because
    // the suite runs with the switch on. The value "0" counts as off, so the variable need not be
    // removed.
    void SetUp() override { ::setenv("QUORVEX_NO_HARDWARE", "0", 1); }
    // Puts back the fixed value "1", not whatever was there before. A test outside this fixture
    // that runs later in the same process therefore still meets the refusal that
    // TheSwitchRefusesFirst expects.
    void TearDown() override { ::setenv("QUORVEX_NO_HARDWARE", "1", 1); }
};

TEST(GrblCommandLine, ChecksEveryByte) {
    struct Case {
        std::string line;
        const char* refusal;  // nullptr: accepted
    };
    // Byte positions in the messages count from zero and count bytes, not characters: in "G1 X1é"
    // the five bytes G, 1, space, X, 1 take 0 to 4, so the é starts at 5. The last row holds 0x18,
    // which is both a control character and a real-time command, and pins that the real-time
    // message wins. Its position 4 refers to the raw line, not to the escaped form that the
    // message quotes.
    const Case cases[] = {
        {"", nullptr},
        {"G0 X1 Y2 F3000", nullptr},
        {"G0 X1\n",
         "Invalid input: a GRBL command line may not contain a line terminator (write_line appends exactly "
         "one '\\n'); refusing to send \"G0 X1\\n\" because it would be received as more than one command "
         "and desynchronise the stream's ok-accounting"},
        {"G0\rX1",
         "Invalid input: a GRBL command line may not contain a line terminator (write_line appends exactly "
         "one '\\n'); refusing to send \"G0\\rX1\" because it would be received as more than one command and "
         "desynchronise the stream's ok-accounting"},
        {"$X?",
         "Invalid input: byte 2 of \"$X?\" (0x3F) is a GRBL real-time command; GRBL strips those out of the "
         "byte stream before the line buffer, so the controller would receive this line with that character "
         "missing. Send it with write_realtime instead."},
        {"G1 X1é", "Invalid input: a GRBL command line must be ASCII; byte 5 of \"G1 X1é\" is not"},
        {"G1\tX1",
         "Invalid input: byte 2 of \"G1\\tX1\" (0x09) is a control character and is not valid G-code"},
        {std::string("M3\x1b"),
         "Invalid input: byte 2 of \"M3\\u{1b}\" (0x1B) is a control character and is not valid G-code"},
        {std::string("G0\x7f"),
         "Invalid input: byte 2 of \"G0\\u{7f}\" (0x7F) is a control character and is not valid G-code"},
        {std::string("a\"b\\\x18"),
         "Invalid input: byte 4 of \"a\\\"b\\\\\\u{18}\" (0x18) is a GRBL real-time command; GRBL strips "
         "those out of the byte stream before the line buffer, so the controller would receive this line "
         "with that character missing. Send it with write_realtime instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Status checked = validate_grbl_command_line(c.line);
        if (!c.refusal) {
            EXPECT_TRUE(checked);
        } else {
            // Stops here if the line was accepted, since the next line reads an error that would
            // not exist.
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().message(), c.refusal);
        }
    }
}

TEST(OpenSerialPort, TheSwitchRefusesFirst) {
    // The suite runs with the switch on.
    for (const auto& [path, baud] :
         std::vector<std::pair<std::string, std::uint32_t>>{{"", 0}, {"/dev/null", 9600}}) {
        // The first pair has an empty path and a zero rate, both of which have refusals of their
        // own. Getting the switch's message for it shows that the switch is looked at before
        // either argument.
        const auto opened = open_serial_port(path, baud);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message(),
                  "Unsupported: serial access to the controller is disabled by the QUORVEX_NO_HARDWARE "
                  "environment variable (or its pre-Quorvex compatibility alias). Nothing was opened and "
                  "nothing was sent. Unset it to allow this app to talk to the machine; the Virtual ACMER "
                  "remains available either way.");
    }
}

// Builds the text shared by the failures of the open itself. The path goes in byte for byte,
// including leading spaces or an embedded NUL, and callers append any extra hint after the result.
std::string open_failure(const std::string& path, std::uint32_t baud, const std::string& reason) {
    return "could not open serial port " + path + " at " + std::to_string(baud) + " baud: " + reason +
           ". Check that the controller is plugged in and powered, that no other program (LightBurn, a "
           "serial monitor, another copy of this app) already holds the port, and that the path is the "
           "controller's serial device (/dev/ttyUSB*, /dev/ttyACM* or a link in /dev/serial/by-id).";
}

TEST_F(HardwareAllowed, RefusalsInOrder) {
    testing::TempDir dir;
    const std::string file = (dir.path() / "plain-file").string();
    std::ofstream(file) << "not a port";
    PtyPeer peer({});
    struct Case {
        std::string path;
        std::uint32_t baud;
        std::string text;
    };
    // The rows follow the order of the checks. A blank path with rate 0 gets the path message, so
    // the path is judged before the rate. A path of spaces counts as blank, yet a real path with a
    // leading space is used untrimmed and so is not found. The plain file does open and fails only
    // when it is treated as a terminal. The NUL row passes its length, 9 + 1 + 1 = 11 bytes,
    // because the string would otherwise end at the NUL.
    const std::vector<Case> cases{
        {"   ", 115200,
         "Invalid input: no serial port path was given; pick one from list_serial_ports (or connect the "
         "Virtual ACMER instead)"},
        {"   ", 0,
         "Invalid input: no serial port path was given; pick one from list_serial_ports (or connect the "
         "Virtual ACMER instead)"},
        {peer.path(), 0,
         "Invalid input: baud rate must be greater than zero (GRBL boards are normally 115200)"},
        {"/dev/quorvex-no-such-port", 115200,
         open_failure("/dev/quorvex-no-such-port", 115200, "No such file or directory")},
        {" " + peer.path(), 115200, open_failure(" " + peer.path(), 115200, "No such file or directory")},
        {file, 115200, open_failure(file, 115200, "Inappropriate ioctl for device")},
        {dir.path().string(), 115200, open_failure(dir.path().string(), 115200, "Is a directory")},
        {std::string("/dev/pts/\0x", 11), 115200,
         open_failure(std::string("/dev/pts/\0x", 11), 115200, "Invalid argument")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto opened = open_serial_port(c.path, c.baud);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message(), c.text);
    }
    // None of the refused attempts, including the two that name this peer's path, may have put a
    // byte on the wire.
    EXPECT_EQ(peer.received(), "");
}

TEST_F(HardwareAllowed, APermissionRefusalNamesTheDialoutGroup) {
    // Root bypasses file permission bits, so mode 0 would not stop the open and the expected
    // refusal would never come.
    if (::geteuid() == 0) GTEST_SKIP() << "root opens any node";
    testing::TempDir dir;
    const std::string file = (dir.path() / "locked").string();
    std::ofstream(file) << "";
    ::chmod(file.c_str(), 0);
    const auto opened = open_serial_port(file, 115200);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(),
              open_failure(file, 115200, "Permission denied") +
                  " On Linux the port belongs to the dialout group: add this user to it and log in again.");
}

TEST_F(HardwareAllowed, OpensRaw8N1AtAnyRateAndExclusively) {
    PtyPeer peer({});
    // 250000 has no Bxxx constant of its own in Linux, so it can be set only as a custom rate
    // through termios2.
    auto link = open_serial_port(peer.path(), 250000);
    ASSERT_TRUE(link) << link.error().message();
    ASSERT_TRUE(peer.wait_flushed());
    termios2 t{};
    // On Linux this request on the master side of a pseudo-terminal reports the settings of the
    // slave side, which is the side the link opened.
    ASSERT_EQ(::ioctl(peer.master(), TCGETS2, &t), 0);
    EXPECT_EQ(t.c_ospeed, 250000u);
    EXPECT_EQ(t.c_ispeed, 250000u);
    // BOTHER in the CBAUD bits tells the kernel to take the rate from c_ospeed; with a Bxxx
    // constant there, the number checked above would not be what selects the speed.
    EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    // With ICANON set, input would be held back until a line ended; with ECHO, the controller's
    // replies would be sent back to it as commands.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // IXON would consume the XON and XOFF bytes as flow control, and ICRNL would turn each
    // received CR into LF, so a CR LF ending would arrive as two line ends.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INPCK), 0u);
    // Output processing could expand LF to CR LF, so the peer would not get the bytes as written.
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ((*link)->describe(), "serial port " + peer.path() + " at 250000 baud");
    EXPECT_FALSE((*link)->is_simulation());

    // A second opener is refused while the first link lives (the lock, or the terminal's
    // exclusive mode for an unprivileged user), and admitted once it is gone.
    const auto second = open_serial_port(peer.path(), 250000);
    ASSERT_FALSE(second);
    const std::string text = second.error().message();
    EXPECT_TRUE(text ==
                    open_failure(peer.path(), 250000, "Unable to acquire exclusive lock on serial port") ||
                text == open_failure(peer.path(), 250000, "Device or resource busy"))
        << text;
    // The arrow goes through the result to the pointer it holds, so this destroys the link itself
    // and releases the port while the result object stays in scope.
    link->reset();
    EXPECT_TRUE(open_serial_port(peer.path(), 250000));
}

// Takes lines until `count` arrived (each call waits at most 50 ms per read).
Lines take_until(MachineLink& link, std::size_t count) {
    Lines all;
    // The bound of 200 calls ends the loop when a line never comes; the caller's comparison then
    // fails on the short list. A batch is added whole, so the result can hold more than `count`
    // lines.
    for (int calls = 0; calls < 200 && all.size() < count; ++calls) {
        auto lines = link.take_lines();
        EXPECT_TRUE(lines) << lines.error().message();
        // EXPECT_TRUE records a failure but goes on, so this leaves before the missing value is
        // used.
        if (!lines) break;
        all.insert(all.end(), lines->begin(), lines->end());
    }
    return all;
}

TEST_F(HardwareAllowed, AssemblesLinesFromWhatThePeerSends) {
    PtyPeer peer({});
    auto opened = open_serial_port(peer.path(), 115200);
    ASSERT_TRUE(opened);
    SerialLink& link = **opened;
    ASSERT_TRUE(peer.wait_flushed());

    peer.send("ok\r\nok\n");
    EXPECT_EQ(take_until(link, 2), (Lines{"ok", "ok"}));

    // A status report cut in two is one line once its end arrives.
    peer.send("<Idle|MPos:0.000,");
    // The unfinished half must be kept inside the link between calls, not returned or dropped, for
    // the next check to see one joined line.
    EXPECT_EQ(*link.take_lines(), Lines{});
    peer.send("0.000,0.000|FS:0,0>\r\n");
    EXPECT_EQ(take_until(link, 1), Lines{"<Idle|MPos:0.000,0.000,0.000|FS:0,0>"});

    // Binary garbage and invalid UTF-8 become text with U+FFFD; empty lines are never returned.
    peer.send(std::string("\r\n\r\n\xff\x00\xc3(\x01ok\n", 12));
    // The input is 12 bytes, given with a length because of the NUL. After two empty lines, 0xFF
    // becomes U+FFFD, and 0xC3 does too, because the "(" after it cannot continue the sequence;
    // the "(" itself survives. NUL and 0x01 are valid UTF-8 and stay. That makes 3+1+3+1+1+2 = 11
    // bytes.
    EXPECT_EQ(take_until(link, 1), Lines{std::string("\xEF\xBF\xBD\x00\xEF\xBF\xBD(\x01ok", 11)});

    // 5000 bytes and then LF: dropped whole, the calls' warnings adding up to 5000; the next line
    // is intact.
    {
        db::fixture::LogCapture warnings("machine::serial");
        peer.send(std::string(5000, 'x') + "\nok\n");
        EXPECT_EQ(take_until(link, 1), Lines{"ok"});
        const std::string prefix = link.describe() + ": discarded ";
        std::uint64_t discarded = 0;
        for (const std::string& line : warnings.lines()) {
            // Ends the test on a foreign line, since the number is parsed from right after this
            // prefix; stoull stops at the space that follows the digits.
            ASSERT_TRUE(line.starts_with(prefix)) << line;
            EXPECT_TRUE(
                line.ends_with(" byte(s) of an un-terminated line longer than 4096 bytes — the link looks "
                               "out of sync (wrong baud rate, or the device is not a GRBL controller)"))
                << line;
            discarded += std::stoull(line.substr(prefix.size()));
        }
        // The sum is checked, not the number of warnings, because the reads may split the bytes
        // differently from run to run. The LF is not counted.
        EXPECT_EQ(discarded, 5000u);
    }

    // Bytes that never end a line (a wrong baud rate) stay capped at 4096.
    for (int i = 0; i < 5; ++i) {
        // The second round already passes the cap, at 8000 bytes. The LF sent afterwards ends the
        // junk, which must not show up as a line or stick to "after".
        peer.send(std::string(4000, 'z'));
        EXPECT_EQ(*link.take_lines(), Lines{});
    }
    peer.send("\nafter\n");
    EXPECT_EQ(take_until(link, 1), Lines{"after"});
}

TEST_F(HardwareAllowed, WritesLinesAndRealtimeBytes) {
    PtyPeer peer({});
    auto opened = open_serial_port(peer.path(), 115200);
    ASSERT_TRUE(opened);
    SerialLink& link = **opened;
    ASSERT_TRUE(peer.wait_flushed());
    ASSERT_TRUE(link.write_line(""));
    ASSERT_TRUE(link.write_line("G0 X1"));
    ASSERT_TRUE(link.write_marlin_line("M117 ?"));
    ASSERT_TRUE(link.write_realtime(0x85));
    ASSERT_TRUE(link.write_realtime('?'));
    // Sixteen bytes: 1 for the empty line's LF, 6 for "G0 X1" and 7 for "M117 ?" with theirs, and
    // 2 real-time bytes, which get no LF.
    ASSERT_TRUE(peer.wait_received(16));
    EXPECT_EQ(peer.received(), "\nG0 X1\nM117 ?\n\x85?");

    const auto refused = link.write_realtime('A');
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().message(),
        "Invalid input: 0x41 is not a GRBL real-time command (those are '?', '~', '!', 0x18 and the 0x80+ "
        "overrides); refusing to inject a bare byte into the command stream — use write_line for commands");
    const auto marlin = link.write_marlin_line("M117 é");
    ASSERT_FALSE(marlin);
    EXPECT_EQ(marlin.error().message(),
              "Invalid input: byte 5 of \"M117 é\" (0xC3) is not printable ASCII; a Marlin command line "
              "cannot carry it (write_line appends exactly one '\\n')");
    // The same text went through write_marlin_line above; write_line refuses it because GRBL would
    // take the "?" out as a real-time command.
    EXPECT_FALSE(link.write_line("M117 ?"));
}

TEST_F(HardwareAllowed, APeerThatStopsReadingFailsTheWriteInsteadOfBlocking) {
    PtyPeer peer({.greeting = {}, .respond = {}, .read = false});
    auto opened = open_serial_port(peer.path(), 115200);
    ASSERT_TRUE(opened);
    SerialLink& link = **opened;
    const std::string line(8000, 'G');
    Status written;
    int writes = 0;
    // A default Status counts as success, which lets the loop start. Each write adds 8001 bytes
    // that nobody reads, so the buffer fills, and the limit of 1000 ends the test if it never
    // does.
    while (written && writes < 1000) {
        written = link.write_line(line);
        ++writes;
    }
    ASSERT_FALSE(written) << "the pty never filled";
    const std::string prefix =
        "serial port " + peer.path() +
        " at 115200 baud: writing a command line failed: the port took no more bytes within 50 ms";
    EXPECT_EQ(written.error().message().substr(0, prefix.size()), prefix) << written.error().message();
    // A timed-out write is reported but does not mark the link as lost, unlike the hang-up in the
    // next test.
    EXPECT_FALSE(link.is_lost());
}

TEST_F(HardwareAllowed, AHangUpFailsTheNextReadAndWrite) {
    PtyPeer peer({});
    auto opened = open_serial_port(peer.path(), 115200);
    ASSERT_TRUE(opened);
    SerialLink& link = **opened;
    peer.hang_up();
    const auto read = link.take_lines();
    ASSERT_FALSE(read);
    const std::string prefix = "serial port " + peer.path() + " at 115200 baud: read failed: ";
    // Only the start and the end of the message are compared; the cause between them is left open.
    EXPECT_EQ(read.error().message().substr(0, prefix.size()), prefix);
    EXPECT_TRUE(read.error().message().ends_with(
        ". The link is no longer usable; check the USB cable and that the controller is powered."));
    EXPECT_TRUE(link.is_lost());
    // Checked after the failed read has marked the link as lost, so a write must fail from then
    // on.
    EXPECT_FALSE(link.write_realtime('?'));
}

}  // namespace
}  // namespace quorvex::machine
