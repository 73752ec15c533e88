#pragma once
// CUPS queue discovery through the CUPS command-line tools: which queues exist, with their
// device, description, state and driver, and the directly attached devices `lpinfo` offers.
// Everything here reads; nothing creates, changes or deletes a queue. All operations block on
// child processes: call them from worker threads.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_error.h"
#include "discovery/hardware.h"
#include "platform/process.h"

namespace quorvex::discovery {

// Where the CUPS layer finds what the host's CUPS keeps, and how long a tool may run. Tests point
// these at a private cupsd; the program uses the defaults.
struct CupsSettings {
    std::filesystem::path ppd_dir = "/etc/cups/ppd";  // one "<queue>.ppd" per queue
    std::chrono::milliseconds tool_time_limit{std::chrono::seconds(30)};
    // Searched after $PATH: lpadmin and lpinfo live in /usr/sbin.
    std::vector<std::filesystem::path> tool_fallback_dirs{"/usr/sbin", "/sbin"};
    std::filesystem::path usb_devices_root = "/sys/bus/usb/devices";  // the kernel's USB device list
};

// The sysfs root of this machine: $QUORVEX_SYSFS_ROOT when set (tests point it at a tree of
// their own), else "/sys".
std::filesystem::path sysfs_root_from_environment();

// The settings of this machine: the PPD folder under $CUPS_SERVERROOT when CUPS is told to use
// another configuration folder, else under /etc/cups; the USB bus under the sysfs root.
CupsSettings cups_settings_from_environment();

// The runner request for one CUPS tool under these settings.
platform::ProcessRequest cups_tool_request(const CupsSettings& settings, std::string tool,
                                           std::vector<std::string> args);

// Runs a tool and returns its standard output (lossy UTF-8, untrimmed); nothing when it could
// not start, failed, or outlived the time limit. A failure is logged at debug level.
std::optional<std::string> run_host_command(const CupsSettings& settings, const std::string& tool,
                                            const std::vector<std::string>& args);

// The queues in the order of `lpstat -v`. Never fails: missing data is absent, and a scheduler
// that does not answer gives no queue.
std::vector<CupsQueueInfo> list_cups_queues(const CupsSettings& settings);

// The same queues, telling "no queue" from "CUPS did not answer": `lpstat -v` ending with
// "No destinations added." is an empty list; it failing otherwise is "lpstat exited with
// {status}: {stderr}", and it not starting "failed to run lpstat: {error}".
Result<std::vector<CupsQueueInfo>> read_cups_queues(const CupsSettings& settings);

// The directly attached USB printers CUPS sees (`lpinfo -l --include-schemes usb -v`), with the
// note the hardware report carries when the list may be incomplete: "USB printer list
// unavailable: lpinfo failed to start: {error}", or, when it failed or outlived its time limit,
// "USB printer list unavailable: lpinfo exited with {status}: {stderr}" (what it printed is still
// read).
struct LpinfoScan {
    std::vector<std::pair<std::string, std::string>> devices;  // (device URI, IEEE 1284 id)
    std::optional<std::string> note;
};
LpinfoScan scan_lpinfo_usb_devices(const CupsSettings& settings);

// Readers of each tool's output, as list_cups_queues uses them.
// `lpstat -v`: (queue, device URI) pairs in line order.
std::vector<std::pair<std::string, std::string>> parse_lpstat_devices(std::string_view output);
// `lpstat -p`: queue name to state word; a later line for a name wins.
std::map<std::string, std::string> parse_lpstat_states(std::string_view output);
// `lpstat -l -p`: queue name to its non-empty "Description:".
std::map<std::string, std::string> parse_lpstat_descriptions(std::string_view output);
// `lpoptions -p <queue>`: the printer-make-and-model value, quoted or one word.
std::optional<std::string> parse_lpoptions_make_and_model(std::string_view output);

// The state word of the part of a `lpstat -p` line after the queue name and its space.
std::string parse_lpstat_printer_state(std::string_view text);

// (device URI, IEEE 1284 device id) of every directly attached device in `lpinfo -l -v` output.
std::vector<std::pair<std::string, std::string>> parse_lpinfo_devices(std::string_view output);

// The model part (before "?") and the serial of a "usb://" device URI: the first "serial="
// parameter of its query decides; an empty serial is none.
struct UsbUriSerial {
    std::string_view model;
    std::string_view serial;
};
std::optional<UsbUriSerial> usb_uri_serial(std::string_view uri);

// Whether the queue's device URI, description or driver names an Epson L800/L1800.
bool mentions_epson_l1800(const CupsQueueInfo& queue);

// The class a "0x…" class code names: the two characters after "0x" as hex, either case, any tail
// ("0x07 (Printer)") ignored; none for a shorter or other text.
std::optional<unsigned> interface_class(std::string_view code);

// A cursor over USB device details; each `next_…` call returns the next match and moves past it.
struct UsbDeviceCursor {
    const std::vector<UsbDeviceDetail>* devices = nullptr;
    std::size_t position = 0;
};
// A vendor-specific (class 0xFF) interface on an Epson device or one whose role is VENDOR_SPECIFIC.
const UsbDeviceDetail* next_vendor_specific_usb_device(UsbDeviceCursor& cursor);
// A composite device: a printer-class (0x07) interface next to an interface of another class.
const UsbDeviceDetail* next_printer_class_usb_device(UsbDeviceCursor& cursor);

ArchitectureCandidate make_architecture_candidate(std::string_view id, std::string_view description,
                                                  std::vector<std::string> evidence_for,
                                                  std::vector<std::string> evidence_against);

}  // namespace quorvex::discovery
