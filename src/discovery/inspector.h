#pragma once
// The read-only hardware inspection: what this computer exposes about the flatbed's possible
// control paths (host facts, the USB devices with their interfaces, the USB serial ports, the
// direct devices and queues CUPS knows), weighed against six candidate architectures. Nothing is
// opened, claimed or sent to a device and no CUPS setting changes. Blocks on child processes
// (each within the CUPS tools' time limit): call it from a worker thread.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "discovery/cups.h"
#include "discovery/hardware.h"

namespace quorvex::discovery {

// Where the inspection looks. Tests point these at a fake sysfs tree and a private scheduler.
struct InspectionSources {
    std::filesystem::path sysfs_root = "/sys";  // class/tty, class/dmi/id
    std::filesystem::path os_release = "/etc/os-release";
    CupsSettings cups;  // its `usb_devices_root` is the USB bus walked, its `ppd_dir` the PPD folder
};

// This machine's sources: the sysfs root of $QUORVEX_SYSFS_ROOT and the CUPS settings of the
// environment.
InspectionSources inspection_sources_from_environment();

// One inspection. Never fails: a source that cannot be read leaves a note and an empty list or
// "(unavailable)".
HardwareInspection collect_hardware_inspection(const InspectionSources& sources);

// The notes the USB scan earns: the recorded identities the devices match, then, when there is
// any device, what the scan leaves out (endpoints; interfaces when no device had any).
std::vector<std::string> usb_inspection_notes(const std::vector<UsbDeviceDetail>& devices);

// One note per direct device `lpinfo -l -v` listed, or the "reported no direct-print devices"
// sentence for a clean run that listed none.
std::vector<std::string> direct_device_notes(const std::vector<std::pair<std::string, std::string>>& devices);

// From the record's devices, ports and queues: fills `epson_queue_detected`, the six candidates
// A to F with their conclusion, and appends the closing notes.
void weigh_hardware_evidence(HardwareInspection& inspection);

}  // namespace quorvex::discovery
