/*
 * Finds, opens and claims a USB printer, moves bytes over its two bulk endpoints, and turns
 * failures into the texts a user reads. open_usb_printer walks from the environment switch through
 * the device list and the descriptors to the claim, and each step that fails ends the walk with
 * its own kind of UsbPrinterError. A UsbPrinter exists only once the claim is held, and from then
 * on it owns the handle. Transfer failures take a separate path and become an IoError instead. The
 * backend is held by reference, so it must outlive the printers and openers made with it.
 */
#include "printer/usb_printer.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>
#include <limits>

#include "base/text.h"
#include "base/utf8.h"
#include "printer/manager.h"

namespace quorvex::printer {

namespace {

// True means that hardware is forbidden. An unset, badly encoded or blank variable gives false,
// which leaves hardware allowed. " Off " is trimmed and lowered to "off" and gives false, while
// "1" or any other word gives true.
bool variable_switches_off(const char* name) {
    const char* raw = std::getenv(name);
    if (!raw) return false;
    const std::string_view value(raw);
    if (!is_valid_utf8(value)) return false;
    const std::string word = ascii_lower(trim_unicode_whitespace(value));
    return !word.empty() && word != "0" && word != "no" && word != "off" && word != "false";
}

// Adds the prefix that open, claim and transfer errors carry; enumeration and descriptor errors
// use the bare description. Code -6 gives "libusb: Resource busy".
std::string libusb_text(int code) {
    return fmt::format("libusb: {}", libusb_error_description(code));
}

// Sorts a libusb code into the few kinds that callers can tell apart. A device that is gone and an
// entity that is not found both count as NotConnected; a code without a case here, such as a pipe
// error, stays Other and is told apart only by its message.
IoError io_error(int code) {
    IoError::Kind kind = IoError::Kind::Other;
    if (code == usb_error_timeout) kind = IoError::Kind::TimedOut;
    if (code == usb_error_access) kind = IoError::Kind::PermissionDenied;
    if (code == usb_error_no_device || code == usb_error_not_found) kind = IoError::Kind::NotConnected;
    return {kind, libusb_text(code)};
}

// A format string with one slot for the variable's name, filled in by open_usb_printer.
constexpr std::string_view switch_refusal =
    "USB access to the printer is disabled by the {} environment variable (or its pre-Quorvex compatibility "
    "alias). Nothing was opened, claimed or sent. Unset it to allow this app to talk to the machine.";

// Where a refused claim usually comes from on Linux, and how to free the interface.
constexpr std::string_view linux_holder =
    "Otherwise, on Linux the kernel printer driver (usblp) or a CUPS queue printing through it usually holds "
    "the interface (this app never detaches a kernel driver).";
constexpr std::string_view release_hint =
    "To release it: pause the printer's CUPS queue and drop its jobs (`cupsdisable <queue>` and `cancel "
    "-a`), unload the kernel printer driver (`sudo modprobe -r usblp`, or blacklist usblp so it stays "
    "unloaded), unplug/replug the USB cable, then retry.";

// Kept apart because both claim texts begin with it but continue differently: one tells the user
// to check this app first, the other rules its adapter out.
std::string claim_first_part(const UsbPrinterError::ClaimFailed& e) {
    return fmt::format("could not claim printer interface {}: {}", e.interface_number, e.detail);
}

// Vendor and product must match as a pair. A recorded vendor id with another product id is "not a
// recorded identity".
std::string identity_note(std::uint16_t vendor_id, std::uint16_t product_id) {
    if (vendor_id == RECORDED_PRINTER_VID && product_id == RECORDED_PRINTER_PID)
        return "the recorded ZUZUR identity";
    if (vendor_id == GT3_PRINTER_VID && product_id == GT3_PRINTER_PID)
        return "the recorded Brother GT-3 identity";
    return "not a recorded identity";
}

// One entry of the "Interfaces observed" list. fmt prints 8-bit values as numbers, so class 7,
// subclass 1, protocol 2 on interface 0 reads "interface 0 alt 0: class 0x07 subclass 0x01
// protocol 0x02".
std::string describe_alt_setting(const UsbAltSettingDescriptor& alt) {
    return fmt::format("interface {} alt {}: class 0x{:02X} subclass 0x{:02X} protocol 0x{:02X}",
                       alt.interface_number, alt.alternate_setting, alt.interface_class,
                       alt.interface_subclass, alt.interface_protocol);
}

}  // namespace

// Either variable is enough to forbid access, so setting the first to "0" does not cancel a "1" in
// the second.
bool hardware_disabled_by_env() {
    return variable_switches_off("QUORVEX_NO_HARDWARE") || variable_switches_off("DROVANELLE_NO_HARDWARE");
}

// Tries the alternatives one by one and treats what remains as ClaimFailed. A new alternative in
// the variant needs its own branch before that point, because std::get throws on any other type.
std::string display_usb_printer_error(const UsbPrinterError& error) {
    using E = UsbPrinterError;
    if (const auto* e = std::get_if<E::EnumerationFailed>(&error.value)) {
        return fmt::format("USB enumeration failed: {}", e->detail);
    }
    if (const auto* e = std::get_if<E::NotFound>(&error.value)) {
        // Ids are printed as four hex digits, the form that common USB tools show, so a user can
        // compare them.
        return fmt::format(
            "printer not found on USB: no device with VID 0x{:04X} / PID 0x{:04X} ({}) is attached. Check "
            "the cable and that the printer is powered on.",
            e->vendor_id, e->product_id, identity_note(e->vendor_id, e->product_id));
    }
    if (const auto* e = std::get_if<E::DescriptorsUnreadable>(&error.value)) {
        return fmt::format("device found but its USB descriptors could not be read: {}", e->detail);
    }
    if (const auto* e = std::get_if<E::NoPrinterInterface>(&error.value)) {
        return fmt::format(
            "device found but it exposes no bidirectional printer-class interface (class 0x07, subclass "
            "0x01, protocol 0x02) with bulk IN + OUT endpoints. Interfaces observed: [{}]",
            fmt::join(e->observed, "; "));
    }
    if (const auto* e = std::get_if<E::OpenFailed>(&error.value)) {
        return fmt::format("failed to open the USB device: {}", e->detail);
    }
    const auto& claim = std::get<E::ClaimFailed>(error.value);
    return fmt::format(
        "{}. CHECK THIS APP FIRST: the claim is exclusive, so it is held while the ZUZUR adapter is "
        "connected here (press Disconnect) and for the duration of a read-only probe from the Inspector "
        "(wait for it to finish). {} {}",
        claim_first_part(claim), linux_holder, release_hint);
}

// Only a refused claim depends on the state of the manager; the other errors pass straight to
// display_usb_printer_error.
std::string usb_printer_error_message(const AdapterManager& manager, const UsbPrinterError& error) {
    const auto* claim = std::get_if<UsbPrinterError::ClaimFailed>(&error.value);
    if (!claim) return display_usb_printer_error(error);
    // The claim is exclusive, so a connected adapter of this app explains the refusal and the
    // advice starts with Disconnect. With any other adapter connected, or none, the second text is
    // used, so the user is not sent to press Disconnect for nothing.
    if (manager.connected_adapter_id() == "zuzur-usb") {
        return "THIS APP is holding the printer interface: its ZUZUR USB adapter is connected in this "
               "session, and the claim is exclusive. Press Disconnect in the app, then run this probe again "
               "— no CUPS or cable work is needed for this. If the claim still fails after disconnecting, "
               "the usual Linux cause follows: " +
               display_usb_printer_error(error);
    }
    return fmt::format(
        "{}. NOT THIS APP'S ADAPTER: this app's ZUZUR USB adapter is not connected in this session, so it is "
        "not the holder and pressing Disconnect would change nothing. (One in-app holder is still possible: "
        "a read-only probe already running in the Inspector claims the interface for its duration — if one "
        "is in flight, let it finish and retry.) {} {}",
        claim_first_part(*claim), linux_holder, release_hint);
}

// ---- the opened printer -----------------------------------------------------------------------

unsigned usb_timeout_ms(std::chrono::nanoseconds timeout) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    if (ms <= 0) return 0;
    // Clamps instead of letting the cast wrap around, which would turn a very long time-out into a
    // short one. Where unsigned has 32 bits the limit is 4294967295 ms, about 49 days.
    if (static_cast<unsigned long long>(ms) > std::numeric_limits<unsigned>::max()) {
        return std::numeric_limits<unsigned>::max();
    }
    return static_cast<unsigned>(ms);
}

// Expects a handle that is already open with the interface already claimed, since claimed_ starts
// as true. The object takes over both and gives them back in its destructor.
UsbPrinter::UsbPrinter(UsbBackend& backend, UsbBackend::Handle handle, std::uint8_t interface_number,
                       std::uint8_t alternate_setting, std::uint8_t bulk_in, std::uint8_t bulk_out)
    : backend_(backend),
      handle_(handle),
      interface_number_(interface_number),
      alternate_setting_(alternate_setting),
      bulk_in_(bulk_in),
      bulk_out_(bulk_out) {}

// The claim goes first because releasing it still needs the open handle. If release was called
// earlier, only the close is left to do.
UsbPrinter::~UsbPrinter() {
    release();
    backend_.close(handle_);
}

// claimed_ is cleared even when the backend reports an error, so the release is tried once and
// later calls do nothing. The handle stays open until destruction.
void UsbPrinter::release() {
    if (claimed_) (void)backend_.release_interface(handle_, interface_number_);
    claimed_ = false;
}

std::string UsbPrinter::description() const {
    return fmt::format("interface {} alt {}, bulk IN 0x{:02X}, bulk OUT 0x{:02X}", interface_number_,
                       alternate_setting_, bulk_in_, bulk_out_);
}

// Shared by both directions; the endpoint address decides which way the bytes go. The result may
// be smaller than `length`, so a caller with more to move has to call again.
IoResult<std::size_t> UsbPrinter::transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                                           std::chrono::nanoseconds timeout) {
    // The seam counts in int, so a longer buffer is cut to 2147483647 bytes and the returned count
    // tells how far it got.
    const int capped = static_cast<int>(std::min<std::size_t>(length, std::numeric_limits<int>::max()));
    int transferred = 0;
    const int rc =
        backend_.bulk_transfer(handle_, endpoint, data, capped, transferred, usb_timeout_ms(timeout));
    if (rc == usb_success) return static_cast<std::size_t>(std::max(transferred, 0));
    // A time-out or interruption after some bytes arrived still delivered them.
    if ((rc == usb_error_timeout || rc == usb_error_interrupted) && transferred > 0) {
        return static_cast<std::size_t>(transferred);
    }
    return tl::unexpected(io_error(rc));
}

IoResult<std::size_t> UsbPrinter::write_bulk(std::span<const std::uint8_t> bytes,
                                             std::chrono::nanoseconds timeout) {
    // Bit 0x80 marks an IN endpoint. libusb takes the direction from the address, so without this
    // check such an address would make it write into the caller's const buffer.
    if (bulk_out_ & 0x80)
        return tl::unexpected(IoError{IoError::Kind::Other, libusb_text(usb_error_invalid_param)});
    // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
    return transfer(bulk_out_, const_cast<std::uint8_t*>(bytes.data()), bytes.size(), timeout);
}

IoResult<std::size_t> UsbPrinter::read_bulk(std::span<std::uint8_t> buffer,
                                            std::chrono::nanoseconds timeout) {
    // The mirror of the check in write_bulk: an OUT address here would send the buffer's content
    // instead of filling it.
    if (!(bulk_in_ & 0x80))
        return tl::unexpected(IoError{IoError::Kind::Other, libusb_text(usb_error_invalid_param)});
    return transfer(bulk_in_, buffer.data(), buffer.size(), timeout);
}

// Uses a control request, not the bulk endpoints, so it does not disturb data waiting there. The
// bytes come back as received, with any length prefix the device sent still in front.
IoResult<std::vector<std::uint8_t>> UsbPrinter::get_device_id_transfer(std::chrono::nanoseconds timeout) {
    std::vector<std::uint8_t> buffer(1024, 0);
    // The printer class expects the interface number in the high byte and the alternate setting in
    // the low byte: interface 1 with setting 2 gives 0x0102.
    const auto index = static_cast<std::uint16_t>((interface_number_ << 8) | alternate_setting_);
    const int rc =
        backend_.control_transfer(handle_, 0xA1, 0, 0, index, buffer.data(),
                                  static_cast<std::uint16_t>(buffer.size()), usb_timeout_ms(timeout));
    if (rc < 0) return tl::unexpected(io_error(rc));
    // Cuts the zero-filled tail, so the size of the result is the number of bytes received. A
    // reply of 0 bytes gives an empty vector, not an error.
    buffer.resize(std::min<std::size_t>(static_cast<std::size_t>(rc), buffer.size()));
    return buffer;
}

// ---- opening ----------------------------------------------------------------------------------

namespace {

// What the descriptor walk decides and the later open, claim and transfers need, copied out of the
// alternate setting.
struct Selection {
    std::uint8_t interface_number = 0;
    std::uint8_t alternate_setting = 0;
    std::uint8_t bulk_in = 0;
    std::uint8_t bulk_out = 0;
};

// Accepts a setting only if it has the bidirectional printer class triple and a bulk endpoint in
// each direction. If several bulk endpoints share a direction, the last one listed wins.
std::optional<Selection> qualifies(const UsbAltSettingDescriptor& alt) {
    if (alt.interface_class != 0x07 || alt.interface_subclass != 0x01 || alt.interface_protocol != 0x02) {
        return std::nullopt;
    }
    std::optional<std::uint8_t> in, out;
    for (const auto& ep : alt.endpoints) {
        // The low two bits hold the transfer type and 2 is bulk, so an interrupt endpoint with
        // attributes 0x03 is skipped. Address 0x81 then counts as IN and 0x01 as OUT.
        if ((ep.attributes & 0x03) != 0x02) continue;
        if (ep.address & 0x80) {
            in = ep.address;
        } else {
            out = ep.address;
        }
    }
    if (!in || !out) return std::nullopt;
    return Selection{alt.interface_number, alt.alternate_setting, *in, *out};
}

// Wraps one concrete failure into the variant, so the returns below stay short.
UsbPrinterError error(auto kind) {
    return UsbPrinterError{std::move(kind)};
}

// The device list and the reference on the chosen device, given back on every path.
struct ListGuard {
    UsbBackend& backend;
    UsbBackend::DeviceList list;
    UsbBackend::Device chosen = nullptr;
    // Freeing the list drops the references it took, so the chosen device lives on its own
    // reference until the second line. After a failed listing the list is null and `chosen` was
    // never set.
    ~ListGuard() {
        backend.free_device_list(list);
        if (chosen) backend.unref_device(chosen);
    }
};

}  // namespace

// Nothing is opened until a suitable interface is known from the descriptors alone. When several
// attached devices share the ids, the first in the list is taken.
tl::expected<std::unique_ptr<UsbPrinter>, UsbPrinterError> open_usb_printer(UsbBackend& backend,
                                                                            std::uint16_t vendor_id,
                                                                            std::uint16_t product_id) {
    using E = UsbPrinterError;
    // Comes before any backend call, so with the switch on not even the libusb context is created.
    // The `true` lets callers tell this refusal from a real open failure.
    if (hardware_disabled_by_env()) {
        return tl::unexpected(
            error(E::OpenFailed{fmt::format(fmt::runtime(switch_refusal), "QUORVEX_NO_HARDWARE"), true}));
    }
    if (const int rc = backend.ensure_context(); rc != 0) {
        return tl::unexpected(error(E::EnumerationFailed{std::string(libusb_error_description(rc))}));
    }
    ListGuard guard{backend, {}};
    if (const int rc = backend.get_device_list(guard.list); rc < 0) {
        return tl::unexpected(error(E::EnumerationFailed{std::string(libusb_error_description(rc))}));
    }
    for (UsbBackend::Device device : guard.list.devices) {
        UsbDeviceDescriptor desc;
        // A device whose descriptor cannot be read is passed over, so one faulty neighbour does
        // not stop the search.
        if (backend.get_device_descriptor(device, desc) != 0) continue;
        if (desc.vendor_id == vendor_id && desc.product_id == product_id) {
            // The reference is taken before `chosen` is set, because the guard drops one whenever
            // `chosen` is not null.
            backend.ref_device(device);
            guard.chosen = device;
            break;
        }
    }
    if (!guard.chosen) return tl::unexpected(error(E::NotFound{vendor_id, product_id}));

    UsbConfigDescriptor config;
    if (const int rc = backend.get_active_config_descriptor(guard.chosen, config); rc != 0) {
        return tl::unexpected(error(E::DescriptorsUnreadable{std::string(libusb_error_description(rc))}));
    }
    std::vector<std::string> observed;
    std::optional<Selection> selected;
    for (const auto& iface : config.interfaces) {
        for (const auto& alt : iface.alt_settings) {
            // Each setting is recorded, even after one was selected, but the list is used only
            // when none qualifies. The first qualifying setting in descriptor order is kept.
            observed.push_back(describe_alt_setting(alt));
            if (!selected) selected = qualifies(alt);
        }
    }
    if (!selected) return tl::unexpected(error(E::NoPrinterInterface{std::move(observed)}));

    UsbBackend::Handle handle = nullptr;
    // libusb's handle keeps its own reference on the device, so the guard may drop its one when
    // this function returns.
    if (const int rc = backend.open(guard.chosen, handle); rc != 0) {
        return tl::unexpected(error(E::OpenFailed{libusb_text(rc)}));
    }
    if (const int rc = backend.claim_interface(handle, selected->interface_number); rc != 0) {
        // No UsbPrinter owns the handle yet, so the failure paths from here on have to close it
        // themselves.
        backend.close(handle);
        return tl::unexpected(error(E::ClaimFailed{selected->interface_number, libusb_text(rc)}));
    }
    // Has to follow the claim, since libusb changes the setting only on a claimed interface. A
    // selected setting of 0 sends no request.
    if (selected->alternate_setting != 0) {
        const int rc = backend.set_interface_alt_setting(handle, selected->interface_number,
                                                         selected->alternate_setting);
        if (rc != 0) {
            (void)backend.release_interface(handle, selected->interface_number);
            backend.close(handle);
            // Reported as ClaimFailed too, but the detail says that the claim itself worked. The
            // claim and the handle are both given back first, in that order.
            return tl::unexpected(error(E::ClaimFailed{
                selected->interface_number, fmt::format("claimed, but set_alternate_setting({}) failed: {}",
                                                        selected->alternate_setting, libusb_text(rc))}));
        }
    }
    // From here the UsbPrinter owns the handle and the claim, and its destructor returns both.
    return std::make_unique<UsbPrinter>(backend, handle, selected->interface_number,
                                        selected->alternate_setting, selected->bulk_in, selected->bulk_out);
}

// Captures the backend by reference and the ids by value. Each call of the opener runs the whole
// search again, so it sees a replugged device or a changed environment switch.
UsbLinkOpener usb_link_opener(UsbBackend& backend, std::uint16_t vendor_id, std::uint16_t product_id) {
    return [&backend, vendor_id,
            product_id]() -> tl::expected<std::unique_ptr<UsbPrinterLink>, UsbPrinterError> {
        auto printer = open_usb_printer(backend, vendor_id, product_id);
        if (!printer) return tl::unexpected(std::move(printer.error()));
        // The explicit conversion hands the concrete printer over as the interface type that
        // adapters hold; the virtual destructor still releases and closes it.
        return std::unique_ptr<UsbPrinterLink>(std::move(*printer));
    };
}

}  // namespace quorvex::printer
