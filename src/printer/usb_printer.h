#pragma once
// The one way this program opens a USB printer, and the switch that forbids all hardware access.
// `open_usb_printer` finds the device by its ids, selects its bidirectional printer-class
// interface, opens it and claims that interface exclusively; it never detaches a kernel driver.
// Everything here runs above the `UsbBackend` seam.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "printer/usb_backend.h"

namespace quorvex::printer {

class AdapterManager;

// True when "QUORVEX_NO_HARDWARE" or its earlier name "DROVANELLE_NO_HARDWARE" is set to a value
// that, trimmed and lower-cased, is not empty and none of "0", "no", "off", "false". A value that is
// not valid UTF-8 counts as unset. Read anew at every call.
bool hardware_disabled_by_env();

// ---- byte transport -------------------------------------------------------------------------

struct IoError {
    enum class Kind { TimedOut, PermissionDenied, NotConnected, Other };
    Kind kind = Kind::Other;
    std::string message;
    bool operator==(const IoError&) const = default;
};

template <typename T>
using IoResult = tl::expected<T, IoError>;

// The status session's two-operation byte transport.
class ProbeTransport {
public:
    virtual ~ProbeTransport() = default;
    // Bytes the device accepted.
    virtual IoResult<std::size_t> write_bulk(std::span<const std::uint8_t> bytes,
                                             std::chrono::nanoseconds timeout) = 0;
    // Bytes received; 0 is a valid answer (a zero-length packet).
    virtual IoResult<std::size_t> read_bulk(std::span<std::uint8_t> buffer,
                                            std::chrono::nanoseconds timeout) = 0;
};

// What users of an opened printer need: the transport, the device-ID read, its description and
// endpoints, and an early release of the claim.
class UsbPrinterLink : public ProbeTransport {
public:
    // The IEEE 1284 device id: at most 1024 bytes, or "libusb: {}".
    virtual IoResult<std::vector<std::uint8_t>> get_device_id_transfer(std::chrono::nanoseconds timeout) = 0;
    // "interface 0 alt 0, bulk IN 0x81, bulk OUT 0x01"
    virtual std::string description() const = 0;
    virtual std::uint8_t bulk_in_endpoint() const = 0;
    virtual std::uint8_t bulk_out_endpoint() const = 0;
    virtual std::uint8_t interface_number() const = 0;
    virtual std::uint8_t alternate_setting() const = 0;
    // Releases the claim if still held; a failure to release is ignored.
    virtual void release() = 0;
};

// ---- opening --------------------------------------------------------------------------------

struct UsbPrinterError {
    struct EnumerationFailed {
        std::string detail;
        bool operator==(const EnumerationFailed&) const = default;
    };
    struct NotFound {
        std::uint16_t vendor_id = 0;
        std::uint16_t product_id = 0;
        bool operator==(const NotFound&) const = default;
    };
    struct DescriptorsUnreadable {
        std::string detail;
        bool operator==(const DescriptorsUnreadable&) const = default;
    };
    struct NoPrinterInterface {
        std::vector<std::string> observed;  // one text per alternate setting seen
        bool operator==(const NoPrinterInterface&) const = default;
    };
    struct OpenFailed {
        std::string detail;
        bool hardware_disabled = false;  // refused by the hardware switch: nothing was looked for
        bool operator==(const OpenFailed&) const = default;
    };
    struct ClaimFailed {
        std::uint8_t interface_number = 0;
        std::string detail;
        bool operator==(const ClaimFailed&) const = default;
    };

    std::variant<EnumerationFailed, NotFound, DescriptorsUnreadable, NoPrinterInterface, OpenFailed,
                 ClaimFailed>
        value;

    bool operator==(const UsbPrinterError&) const = default;
    // Enumeration failures and a missing printer: the connect reports them as Not found.
    bool is_not_found() const {
        return std::holds_alternative<EnumerationFailed>(value) || std::holds_alternative<NotFound>(value);
    }
};

// The text the user sees for the error itself.
std::string display_usb_printer_error(const UsbPrinterError& error);
// The user's text; for a refused claim it also says whether this program's own flatbed board
// adapter is the likely holder. Reads the connected adapter under the manager's state lock.
std::string usb_printer_error_message(const AdapterManager& manager, const UsbPrinterError& error);

// The opened printer: its interface claimed from a successful open until release or destruction.
class UsbPrinter final : public UsbPrinterLink {
public:
    UsbPrinter(UsbBackend& backend, UsbBackend::Handle handle, std::uint8_t interface_number,
               std::uint8_t alternate_setting, std::uint8_t bulk_in, std::uint8_t bulk_out);
    ~UsbPrinter() override;
    UsbPrinter(const UsbPrinter&) = delete;
    UsbPrinter& operator=(const UsbPrinter&) = delete;

    IoResult<std::size_t> write_bulk(std::span<const std::uint8_t> bytes,
                                     std::chrono::nanoseconds timeout) override;
    IoResult<std::size_t> read_bulk(std::span<std::uint8_t> buffer,
                                    std::chrono::nanoseconds timeout) override;
    IoResult<std::vector<std::uint8_t>> get_device_id_transfer(std::chrono::nanoseconds timeout) override;
    std::string description() const override;
    std::uint8_t bulk_in_endpoint() const override { return bulk_in_; }
    std::uint8_t bulk_out_endpoint() const override { return bulk_out_; }
    void release() override;

    std::uint8_t interface_number() const override { return interface_number_; }
    std::uint8_t alternate_setting() const override { return alternate_setting_; }
    bool claimed() const { return claimed_; }

private:
    IoResult<std::size_t> transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                                   std::chrono::nanoseconds timeout);

    UsbBackend& backend_;
    UsbBackend::Handle handle_;
    std::uint8_t interface_number_;
    std::uint8_t alternate_setting_;
    std::uint8_t bulk_in_;
    std::uint8_t bulk_out_;
    bool claimed_ = true;
};

// Whole milliseconds of a time-out, the remainder dropped (1.5 s → 1500).
unsigned usb_timeout_ms(std::chrono::nanoseconds timeout);

tl::expected<std::unique_ptr<UsbPrinter>, UsbPrinterError> open_usb_printer(UsbBackend& backend,
                                                                            std::uint16_t vendor_id,
                                                                            std::uint16_t product_id);

// What an adapter calls whenever it needs its device: `open_usb_printer` with its pair of ids.
using UsbLinkOpener = std::function<tl::expected<std::unique_ptr<UsbPrinterLink>, UsbPrinterError>()>;
UsbLinkOpener usb_link_opener(UsbBackend& backend, std::uint16_t vendor_id, std::uint16_t product_id);

// The flatbed printer board and the garment printer.
inline constexpr std::uint16_t RECORDED_PRINTER_VID = 0x04B8;
inline constexpr std::uint16_t RECORDED_PRINTER_PID = 0x002A;
inline constexpr std::uint16_t GT3_PRINTER_VID = 0x04F9;
inline constexpr std::uint16_t GT3_PRINTER_PID = 0x5002;

}  // namespace quorvex::printer
