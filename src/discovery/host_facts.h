#pragma once
// Two small read-only probes of this computer: one fact read from a host tool or file, given as a
// line of text or "(unavailable)" with a note saying why, and the USB serial ports with a hint at
// the USB-serial chip behind each. Neither fails as a whole.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"

namespace quorvex::discovery {

inline constexpr std::string_view unavailable_fact = "(unavailable)";

struct HostFact {
    std::string fact;                 // the trimmed answer, or "(unavailable)"
    std::optional<std::string> note;  // why it is unavailable; none when it was read

    bool operator==(const HostFact&) const = default;
};

// Runs `program` (found on the search path) with `args` and takes its trimmed standard output.
// Notes: "{label} unavailable: failed to run {program}: {error}", "{label} unavailable: {program}
// [\"arg\", …] exited with {status}: {stderr}", "{label} was empty in {program} output".
HostFact read_host_fact(const std::string& program, const std::vector<std::string>& args,
                        std::string_view label);

// The OS version of an os-release file: PRETTY_NAME, else NAME and VERSION_ID joined by a space.
// Notes: "{label} unavailable: {error}" when the file cannot be read, "{label} was empty in
// {file name} output" when it names neither.
HostFact read_os_release_fact(const std::filesystem::path& os_release, std::string_view label);
// The first line of a one-value file such as /sys/class/dmi/id/product_name, with the same notes.
HostFact read_file_fact(const std::filesystem::path& file, std::string_view label);
// The value an os-release text gives for `key`, its quoting and escapes undone; none when absent.
std::optional<std::string> os_release_value(std::string_view text, std::string_view key);

// One serial port: its device path and the chip hint, if any.
struct SerialPortInfo {
    std::string path;
    std::optional<std::string> likely_chip;

    bool operator==(const SerialPortInfo&) const = default;
};

// The chip hint a macOS call-out device name gives ("cu.wchusbserial1410" → "CH340",
// "cu.SLAB_USBtoUART" → "CP210x", "cu.usbserial-…" → "Generic USB-serial", "cu.usbmodem…" →
// "CDC (USB modem)"), letter case ignored; none otherwise.
std::optional<std::string> serial_chip_hint_of_name(std::string_view name);
// A directory entry of "/dev" as a port: only call-out devices ("cu." and more) are ports.
std::optional<SerialPortInfo> serial_port_entry_of_name(std::string_view name);

// The chip hint a kernel USB serial driver gives: "ch341-uart" → "CH340", "cp210x" → "CP210x",
// "cdc_acm" → "CDC (USB modem)", any other driver → "Generic USB-serial".
std::string serial_chip_hint_of_driver(std::string_view driver);

// The ttys of <sys_root>/class/tty whose device is bound to a USB serial driver (a driver of the
// usb-serial bus, or cdc_acm), as "/dev/<name>" with the driver's hint, ordered by path (bytes
// compared). Other ttys, and entries that cannot be read, are skipped.
std::vector<SerialPortInfo> list_serial_port_infos(const std::filesystem::path& sys_root);
// The same, telling "no USB serial port" from a listing that failed: "{folder} unreadable:
// {error}" when <sys_root>/class/tty cannot be listed.
Result<std::vector<SerialPortInfo>> read_serial_port_infos(const std::filesystem::path& sys_root);

}  // namespace quorvex::discovery

template <>
struct quorvex::json::RecordTraits<quorvex::discovery::SerialPortInfo> {
    using R = quorvex::discovery::SerialPortInfo;
    static constexpr std::string_view name = "SerialPortInfo";
    static constexpr auto fields =
        std::make_tuple(field("path", &R::path), field("likelyChip", &R::likely_chip));
};
