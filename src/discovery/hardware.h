#pragma once
// The records of the print hardware around the machine: USB devices and their interfaces, CUPS
// queues, and the read-only hardware inspection with its architecture candidates. Every member is
// always written (absent texts as null), so stored reports read back to equal records.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "discovery/host_facts.h"
#include "printer/adapter.h"

namespace quorvex::discovery {

struct UsbDeviceInfo {
    std::string vendor_id;  // "0x" and at least four upper-case hex digits
    std::string product_id;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial_number;
    std::optional<std::string> location_id;
    bool epson_vendor = false;

    bool operator==(const UsbDeviceInfo&) const = default;
};

struct UsbEndpointInfo {
    std::string address;
    std::string direction;
    std::string transfer_type;
    std::uint32_t max_packet_size = 0;

    bool operator==(const UsbEndpointInfo&) const = default;
};

struct UsbInterfaceInfo {
    std::uint32_t interface_number = 0;
    std::string class_code;  // "0x" then hex digits, the first two the interface class
    std::string subclass;
    std::string protocol;
    std::vector<UsbEndpointInfo> endpoints;

    bool operator==(const UsbInterfaceInfo&) const = default;
};

struct UsbDeviceDetail {
    UsbDeviceInfo info;
    std::optional<std::string> device_class;
    std::vector<UsbInterfaceInfo> interfaces;
    std::string likely_role;  // such as "VENDOR_SPECIFIC"

    bool operator==(const UsbDeviceDetail&) const = default;
};

struct CupsQueueInfo {
    std::string name;
    std::string device_uri;
    std::optional<std::string> description;
    std::optional<std::string> state;   // "idle", "printing", "disabled", "unknown", or the queue's own words
    std::optional<std::string> driver;  // the driver's make and model

    bool operator==(const CupsQueueInfo&) const = default;
};

struct ArchitectureCandidate {
    std::string id;  // one letter
    std::string description;
    std::vector<std::string> evidence_for;
    std::vector<std::string> evidence_against;
    bool plausible = false;

    bool operator==(const ArchitectureCandidate&) const = default;
};

// One print queue of the hardware inspection: the queue, its option lines as `lpoptions -l` gives
// them (at most 200; none when the listing failed) and its PPD file when one is on disk.
struct PrinterQueueDetail {
    CupsQueueInfo queue;
    std::vector<std::string> capabilities;
    std::optional<std::string> ppd_path;

    bool operator==(const PrinterQueueDetail&) const = default;
};

// The six candidate control architectures of the flatbed, A to F, and what they add up to.
struct ArchitectureEvidence {
    std::vector<ArchitectureCandidate> candidates;
    std::string conclusion;

    bool operator==(const ArchitectureEvidence&) const = default;
};

// One read-only inspection of this computer. The keys "macosVersion" and "macosBuild" are the
// stored format's (the OS version and the kernel release here): the compatibility report and the
// front end read them by those names. Stored compact as the setting "last_hardware_inspection".
struct HardwareInspection {
    std::string generated_at;
    std::string os_version;
    std::string os_build;
    std::string architecture;
    std::string model_identifier;
    std::vector<UsbDeviceDetail> usb_devices;
    std::vector<SerialPortInfo> serial_ports;  // sorted by path, bytes compared
    std::vector<PrinterQueueDetail> printer_queues;
    bool epson_queue_detected = false;
    ArchitectureEvidence architecture_evidence;
    std::vector<std::string> notes;

    bool operator==(const HardwareInspection&) const = default;
};

// The report's capability verdicts share the adapters' five states.
using printer::CapabilityState;

struct HardwareCapabilityEntry {
    std::string name;
    CapabilityState state = CapabilityState::Unverified;
    std::string detail;  // the evidence behind the verdict, or what evidence is still needed

    bool operator==(const HardwareCapabilityEntry&) const = default;
};

struct PrinterEntry {
    std::string name;
    std::optional<std::string> queue;
    std::optional<std::string> make_model;
    std::optional<std::string> serial;
    std::string connection;            // "plugged-in", "not-plugged-in", "network" or "unknown"
    std::optional<std::string> model;  // "<label> — has white ink" / "<label> — CMYK only, no white"
    bool needs_model = false;
    bool can_add_queue = false;

    bool operator==(const PrinterEntry&) const = default;
};

// One discovery: what was seen, the likely print engine and its queue, the capability verdicts,
// the operator's notes and one entry per printer. Stored whole as the setting
// "last_hardware_report"; a report stored without candidates or printers reads back with none.
struct HardwareReport {
    std::string generated_at;
    std::vector<UsbDeviceInfo> usb_devices;
    std::vector<CupsQueueInfo> cups_queues;
    std::optional<UsbDeviceInfo> candidate_device;
    std::optional<CupsQueueInfo> candidate_queue;
    std::vector<HardwareCapabilityEntry> capabilities;
    std::vector<std::string> notes;
    std::vector<PrinterEntry> printers;

    bool operator==(const HardwareReport&) const = default;
};

}  // namespace quorvex::discovery

template <>
struct quorvex::json::RecordTraits<quorvex::discovery::HardwareCapabilityEntry> {
    using R = quorvex::discovery::HardwareCapabilityEntry;
    static constexpr std::string_view name = "HardwareCapabilityEntry";
    static constexpr auto fields =
        std::make_tuple(field("name", &R::name), field("state", &R::state), field("detail", &R::detail));
};

template <>
struct quorvex::json::RecordTraits<quorvex::discovery::PrinterEntry> {
    using R = quorvex::discovery::PrinterEntry;
    static constexpr std::string_view name = "PrinterEntry";
    static constexpr auto fields = std::make_tuple(
        field("name", &R::name), field("queue", &R::queue), field("makeModel", &R::make_model),
        field("serial", &R::serial), field("connection", &R::connection), field("model", &R::model),
        field("needsModel", &R::needs_model), field("canAddQueue", &R::can_add_queue));
};

template <>
struct quorvex::json::RecordTraits<quorvex::discovery::HardwareReport> {
    using R = quorvex::discovery::HardwareReport;
    static constexpr std::string_view name = "HardwareReport";
    static constexpr auto fields =
        std::make_tuple(field("generatedAt", &R::generated_at), field("usbDevices", &R::usb_devices),
                        field("cupsQueues", &R::cups_queues), field("candidateDevice", &R::candidate_device),
                        field("candidateQueue", &R::candidate_queue), field("capabilities", &R::capabilities),
                        field("notes", &R::notes), field("printers", &R::printers, default_if_missing));
};

template <>
struct quorvex::json::RecordTraits<quorvex::discovery::UsbDeviceInfo> {
    using R = quorvex::discovery::UsbDeviceInfo;
    static constexpr std::string_view name = "UsbDeviceInfo";
    static constexpr auto fields =
        std::make_tuple(field("vendorId", &R::vendor_id), field("productId", &R::product_id),
                        field("manufacturer", &R::manufacturer), field("product", &R::product),
                        field("serialNumber", &R::serial_number), field("locationId", &R::location_id),
                        field("epsonVendor", &R::epson_vendor));
};

template <>
struct quorvex::json::RecordTraits<quorvex::discovery::UsbEndpointInfo> {
    using R = quorvex::discovery::UsbEndpointInfo;
    static constexpr std::string_view name = "UsbEndpointInfo";
    static constexpr auto fields = std::make_tuple(
        field("address", &R::address), field("direction", &R::direction),
        field("transferType", &R::transfer_type), field("maxPacketSize", &R::max_packet_size));
};

template <>
struct quorvex::json::RecordTraits<quorvex::discovery::UsbInterfaceInfo> {
    using R = quorvex::discovery::UsbInterfaceInfo;
    static constexpr std::string_view name = "UsbInterfaceInfo";
    static constexpr auto fields = std::make_tuple(
        field("interfaceNumber", &R::interface_number), field("classCode", &R::class_code),
        field("subclass", &R::subclass), field("protocol", &R::protocol), field("endpoints", &R::endpoints));
};

template <>
struct quorvex::json::RecordTraits<quorvex::discovery::UsbDeviceDetail> {
    using R = quorvex::discovery::UsbDeviceDetail;
    static constexpr std::string_view name = "UsbDeviceDetail";
    static constexpr auto fields =
        std::make_tuple(field("info", &R::info), field("deviceClass", &R::device_class),
                        field("interfaces", &R::interfaces), field("likelyRole", &R::likely_role));
};

template <>
struct quorvex::json::RecordTraits<quorvex::discovery::CupsQueueInfo> {
    using R = quorvex::discovery::CupsQueueInfo;
    static constexpr std::string_view name = "CupsQueueInfo";
    static constexpr auto fields = std::make_tuple(
        field("name", &R::name), field("deviceUri", &R::device_uri), field("description", &R::description),
        field("state", &R::state), field("driver", &R::driver));
};

template <>
struct quorvex::json::RecordTraits<quorvex::discovery::ArchitectureCandidate> {
    using R = quorvex::discovery::ArchitectureCandidate;
    static constexpr std::string_view name = "ArchitectureCandidate";
    static constexpr auto fields = std::make_tuple(
        field("id", &R::id), field("description", &R::description), field("evidenceFor", &R::evidence_for),
        field("evidenceAgainst", &R::evidence_against), field("plausible", &R::plausible));
};

template <>
struct quorvex::json::RecordTraits<quorvex::discovery::PrinterQueueDetail> {
    using R = quorvex::discovery::PrinterQueueDetail;
    static constexpr std::string_view name = "PrinterQueueDetail";
    static constexpr auto fields = std::make_tuple(
        field("queue", &R::queue), field("capabilities", &R::capabilities), field("ppdPath", &R::ppd_path));
};

template <>
struct quorvex::json::RecordTraits<quorvex::discovery::ArchitectureEvidence> {
    using R = quorvex::discovery::ArchitectureEvidence;
    static constexpr std::string_view name = "ArchitectureEvidence";
    static constexpr auto fields =
        std::make_tuple(field("candidates", &R::candidates), field("conclusion", &R::conclusion));
};

template <>
struct quorvex::json::RecordTraits<quorvex::discovery::HardwareInspection> {
    using R = quorvex::discovery::HardwareInspection;
    static constexpr std::string_view name = "HardwareInspection";
    static constexpr auto fields =
        std::make_tuple(field("generatedAt", &R::generated_at), field("macosVersion", &R::os_version),
                        field("macosBuild", &R::os_build), field("architecture", &R::architecture),
                        field("modelIdentifier", &R::model_identifier), field("usbDevices", &R::usb_devices),
                        field("serialPorts", &R::serial_ports), field("printerQueues", &R::printer_queues),
                        field("epsonQueueDetected", &R::epson_queue_detected),
                        field("architectureEvidence", &R::architecture_evidence), field("notes", &R::notes));
};
