// The host facts with real programs and files, and the serial port listing on fake sysfs trees
// laid out as the kernel lays them.
#include "discovery/host_facts.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/fake_sysfs.h"
#include "testing/temp_dir.h"

namespace quorvex::discovery::host_facts_tests {

namespace fs = std::filesystem;

// Runs real programs through read_host_fact and compares fact and note together, so a row fails
// both when a good answer carries a note and when a failure lacks its reason.
TEST(HostFacts, ReadHostFactWithRealPrograms) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        HostFact want;
    };
    // The doubled backslashes reach printf as its own escapes, so "14.5\\n" prints 14.5 and a
    // newline, and the fact comes back trimmed. Output of nothing but blanks counts as a failure
    // even though printf exits with 0. For a non-zero exit the note quotes the arguments as a list
    // with inner quotes escaped, then adds the trimmed stderr; false prints none, so its note ends
    // right after the colon and space.
    const Case cases[] = {
        {"printf", {"14.5\\n"}, {"14.5", std::nullopt}},
        {"printf", {" \\t\\n \\n"}, {"(unavailable)", "kernel release was empty in printf output"}},
        {"false",
         {"-r", "a\"b"},
         {"(unavailable)",
          R"(kernel release unavailable: false ["-r", "a\"b"] exited with exit status: 1: )"}},
        {"sh",
         {"-c", "echo ' broken tool ' >&2; exit 3"},
         {"(unavailable)",
          R"(kernel release unavailable: sh ["-c", "echo ' broken tool ' >&2; exit 3"] exited with exit status: 3: broken tool)"}},
        {"quorvex-no-such-tool",
         {},
         {"(unavailable)",
          "kernel release unavailable: failed to run quorvex-no-such-tool: No such file or directory"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(read_host_fact(c.program, c.args, "kernel release"), c.want);
    }
    // The inspection's own question on this machine.
    const auto kernel = read_host_fact("uname", {"-r"}, "kernel release");
    // The kernel release differs from machine to machine, so only the absence of a note and a
    // non-empty fact can be checked.
    EXPECT_EQ(kernel.note, std::nullopt);
    EXPECT_FALSE(kernel.fact.empty());
}

TEST(HostFacts, OsReleaseAndOneValueFiles) {
    testing::TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: the file is missing
        HostFact want;
    };
    // PRETTY_NAME wins when it holds more than blanks; otherwise NAME and VERSION_ID are joined
    // with a space, and a missing VERSION_ID adds nothing. Either kind of quote is stripped and
    // backslash escapes are undone. In the note of the empty file, "empty output" carries the
    // file's own name, which here is the case name.
    const Case cases[] = {
        {"pretty",
         "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         {"Debian GNU/Linux 12 (bookworm)", std::nullopt}},
        {"name-and-id", "# comment\nNAME=Fedora\nVERSION_ID='40'\n", {"Fedora 40", std::nullopt}},
        {"escapes", "PRETTY_NAME=\"Shop \\\"Linux\\\" \\$1\"\n", {"Shop \"Linux\" $1", std::nullopt}},
        {"blank-pretty", "PRETTY_NAME=\"  \"\nNAME=Arch\n", {"Arch", std::nullopt}},
        {"empty", "", {"(unavailable)", "OS version was empty in empty output"}},
        {"missing", std::nullopt, {"(unavailable)", "OS version unavailable: No such file or directory"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = dir.path() / c.name;
        // The stream is a temporary that closes at the end of the statement, so the content is on
        // disk before the reader opens the file.
        if (c.content) std::ofstream(p, std::ios::binary) << *c.content;
        auto got = read_os_release_fact(p, "OS version");
        // Cuts a system error number off the note so that the row compares only the wording. If
        // the note has no such tail, find gives npos and substr keeps the whole text.
        if (!c.content && got.note) got.note = got.note->substr(0, got.note->find(" (os error"));
        EXPECT_EQ(got, c.want);
    }
    std::ofstream(dir.path() / "product_name", std::ios::binary) << "OptiPlex 7090\n";
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(read_file_fact(dir.path() / "product_name", "hardware model"),
              (HostFact{"OptiPlex 7090", std::nullopt}));
    std::ofstream(dir.path() / "blank", std::ios::binary) << "\n";
    // A lone newline trims to nothing, and the word before "output" is again the file name.
    EXPECT_EQ(read_file_fact(dir.path() / "blank", "hardware model"),
              (HostFact{"(unavailable)", "hardware model was empty in blank output"}));
}

TEST(SerialPorts, TheCallOutNameRule) {
    struct Case {
        const char* name;
        std::optional<SerialPortInfo> want;
    };
    // The first name also contains "usbserial", so the more specific wch match has to win over the
    // generic one. The "cu." prefix decides whether there is an entry at all: "cu" lacks the dot
    // and is refused, "cu." passes with an empty rest and no chip, and a name with the byte 0xFF,
    // which is not valid UTF-8, is refused.
    const Case cases[] = {
        {"cu.wchusbserial1410", SerialPortInfo{"/dev/cu.wchusbserial1410", "CH340"}},
        {"cu.SLAB_USBtoUART", SerialPortInfo{"/dev/cu.SLAB_USBtoUART", "CP210x"}},
        {"cu.usbserial-110", SerialPortInfo{"/dev/cu.usbserial-110", "Generic USB-serial"}},
        {"cu.usbmodem14101", SerialPortInfo{"/dev/cu.usbmodem14101", "CDC (USB modem)"}},
        {"cu.Bluetooth-Incoming-Port", SerialPortInfo{"/dev/cu.Bluetooth-Incoming-Port", std::nullopt}},
        {"tty.usbserial-110", std::nullopt},
        {"cu", std::nullopt},
        {"cu.", SerialPortInfo{"/dev/cu.", std::nullopt}},
        {"cu.\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serial_port_entry_of_name(c.name), c.want);
    }
}

TEST(SerialPorts, UsbSerialTtysWithTheirDriversHint) {
    testing::FakeSysfs t;
    const std::string usb = "pci0000:00/0000:00:14.0/usb1/";
    // The ttys are added out of order so that the expected list proves the sorting.
    t.add_tty("ttyUSB2", usb + "1-3/1-3:1.0/ttyUSB2", "usb-serial", "ftdi_sio");
    t.add_tty("ttyUSB0", usb + "1-1/1-1:1.0/ttyUSB0", "usb-serial", "ch341-uart");
    t.add_tty("ttyUSB10", usb + "1-4/1-4:1.0/ttyUSB10", "usb-serial", "pl2303");
    t.add_tty("ttyUSB1", usb + "1-2/1-2:1.0/ttyUSB1", "usb-serial", "cp210x");
    t.add_tty("ttyACM0", usb + "1-5/1-5:1.0", "usb", "cdc_acm");
    // This tty has a driver but sits on the platform bus, so it must stay out of the USB list.
    t.add_tty("ttyS0", "platform/serial8250/ttyS0", "platform", "serial8250");
    t.add_tty("ttyX9", usb + "1-6/1-6:1.0", "usb", "usbfs");  // a USB interface, but not a serial driver
    t.add_tty("tty0", "virtual/tty/tty0", "", "");
    // The order is that of the path texts, not of the numbers: ttyUSB10 comes before ttyUSB2
    // because '1' sorts before '2'. Drivers without a chip label of their own, here ftdi_sio and
    // pl2303, share the generic one.
    EXPECT_EQ(list_serial_port_infos(t.root()), (std::vector<SerialPortInfo>{
                                                    {"/dev/ttyACM0", "CDC (USB modem)"},
                                                    {"/dev/ttyUSB0", "CH340"},
                                                    {"/dev/ttyUSB1", "CP210x"},
                                                    {"/dev/ttyUSB10", "Generic USB-serial"},
                                                    {"/dev/ttyUSB2", "Generic USB-serial"},
                                                }));
    // The plain listing turns a failed scan into an empty list, so a caller that must report the
    // failure needs the other form below.
    EXPECT_TRUE(list_serial_port_infos(t.root() / "nowhere").empty());
    // The failing form tells a folder that cannot be listed from one without USB serial ports.
    const auto missing = read_serial_port_infos(t.root() / "nowhere");
    // Stops the test here on a value, because error() may be read only when the result holds an
    // error.
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              (t.root() / "nowhere/class/tty").string() + " unreadable: No such file or directory");
}

}  // namespace quorvex::discovery::host_facts_tests
