#pragma once
// The hardware report: a fresh look at the USB bus and the CUPS queues, weighed with the stored
// probe evidence, into the likely print engine and its queue, seven capability verdicts, the
// operator's notes and one entry per printer. The assembly never fails: what cannot be scanned is
// said in the report's notes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "discovery/cups.h"
#include "discovery/hardware.h"
#include "discovery/probe_evidence.h"

namespace quorvex::discovery {

// What the three scans saw: the USB bus, the CUPS queues and the USB printers `lpinfo` lists.
struct HardwareScans {
    Result<std::vector<UsbDeviceInfo>> usb;
    Result<std::vector<CupsQueueInfo>> cups;
    LpinfoScan lpinfo;
};

// Runs the three scans in that order; blocks on the CUPS tools. The USB bus is read from
// `settings.usb_devices_root`.
HardwareScans scan_hardware(const CupsSettings& settings);

// The report of these scans at `generated_at`; without evidence every row keeps its default.
HardwareReport assemble_hardware_report(const HardwareScans& scans, const ProbeEvidenceSummary* evidence,
                                        std::string generated_at);

// Scans, then assembles with the time taken after the scans.
HardwareReport build_hardware_report(const CupsSettings& settings, const ProbeEvidenceSummary* evidence);

// The value of `key` ("MFG", "MDL") in an IEEE 1284 device id: the first ";"-piece whose part
// before its first ":", trimmed, is exactly the key gives the rest, trimmed (possibly empty).
std::optional<std::string> device_id_key_value(std::string_view device_id, std::string_view key);

}  // namespace quorvex::discovery
