/*
 * Stands in for printers whose USB path is not built: it describes them, can check that one is
 * present and free, and otherwise answers with an error. The descriptor's id decides which device
 * the opener looks for, and its name goes into the error texts.
 */
#include "printer/usb_adapters.h"

#include <fmt/format.h>

namespace quorvex::printer {

// Any id other than "brother-gt3-usb" gets the recorded printer's ids, so renaming it in
// brother_gt3_info alone would make that adapter open the wrong device. info is copied, not moved,
// into the first argument because the second still reads info.id and the evaluation order is
// unspecified.
UsbPendingAdapter::UsbPendingAdapter(AdapterInfo info)
    : UsbPendingAdapter(info, info.id == "brother-gt3-usb"
                                  ? usb_link_opener(libusb_backend(), GT3_PRINTER_VID, GT3_PRINTER_PID)
                                  : usb_link_opener(libusb_backend(), RECORDED_PRINTER_VID, RECORDED_PRINTER_PID)) {}

AdapterInfo UsbPendingAdapter::zuzur_info() {
    return {"zuzur-usb", "ZUZUR A3 / Epson L800 board (USB — status read verified, printing unverified)", "USB_RAW",
            "Live USB link to the ZUZUR A3's Epson L800 print board (VID 0x04B8 / PID 0x002A). This build has no USB "
            "link to it yet: connecting needs the hardware path, and every operation is refused.",
            false};
}

AdapterInfo UsbPendingAdapter::brother_gt3_info() {
    return {"brother-gt3-usb",
            "Brother GT-3xx garment printer (USB — identity read only; the MAT command set is undecoded, so every "
            "operation is refused)",
            "USB_RAW",
            "Live USB link to a Brother garment printer (VID 0x04F9 / PID 0x5002). This build has no USB link to it "
            "yet: connecting needs the hardware path, and every operation is refused.",
            false};
}

AdapterError UsbPendingAdapter::refusal(std::string_view what) const {
    return {AdapterError::Kind::VerificationRequired,
            fmt::format("{} on {} needs the USB hardware path, which this build does not have", what, info_.name)};
}

Status UsbPendingAdapter::connect() {
    // The device must be there and its printer interface free; the link is then given back at
    // once, because nothing past the open is in this build.
    auto link = opener_();
    // A missing printer keeps its own error kind, so callers can tell it from one that is there
    // but could not be opened.
    if (!link) {
        std::string text = display_usb_printer_error(link.error());
        return fail(link.error().is_not_found() ? AppError::not_found(std::move(text))
                                                : AppError::message(std::move(text)));
    }
    (*link)->release();
    // release() acts on the link and reset() on the handle that owns it, so the order matters:
    // after reset() there is no link left to release.
    link->reset();
    return fail(AppError::hardware_verification_required(
        fmt::format("Connecting {} needs the USB hardware path, which this build does not have. The printer was opened and released again; nothing was sent.",
                    info_.name)));
}

Result<PrinterStatus> UsbPendingAdapter::status() {
    return fail(AppError::hardware_verification_required(
        fmt::format("Reading the status of {} needs the USB hardware path, which this build does not have",
                    info_.name)));
}

}  // namespace quorvex::printer
