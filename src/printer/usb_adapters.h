#pragma once
// The two USB adapters of the registry, the flatbed printer board and the garment printer, as
// this build has them: they describe themselves and open their device through their link opener
// on connect, but refuse every device operation because the rest of the USB link is not in this
// build. Their refusals use VerificationRequired, as every unproven hardware path does.
#include "printer/adapter.h"
#include "printer/usb_printer.h"

namespace quorvex::printer {

class UsbPendingAdapter final : public PrinterAdapter {
public:
    // Opens through libusb with the ids of the adapter named by `info.id` (the board's unless it is
    // the garment printer).
    explicit UsbPendingAdapter(AdapterInfo info);
    UsbPendingAdapter(AdapterInfo info, UsbLinkOpener opener) : info_(std::move(info)), opener_(std::move(opener)) {}

    // The flatbed printer board ("zuzur-usb") and the garment printer ("brother-gt3-usb").
    static AdapterInfo zuzur_info();
    static AdapterInfo brother_gt3_info();

    AdapterInfo info() const override { return info_; }
    Status connect() override;
    Status disconnect() override { return {}; }
    std::vector<AdapterCapability> capabilities() const override { return {}; }
    Result<PrinterStatus> status() override;
    AdapterStatus configure_job(const models::JobData&) override { return refuse("Configuring a job"); }
    AdapterStatus send_raster(const RasterPayload&) override { return refuse("Sending a raster"); }
    AdapterStatus cancel() override { return refuse("Cancelling a job"); }
    AdapterStatus nozzle_check() override { return refuse("A nozzle check"); }
    AdapterStatus head_clean() override { return refuse("A head cleaning"); }
    AdapterResult<std::vector<InkLevel>> ink_levels() override { return tl::unexpected(refusal("Reading ink levels")); }
    AdapterResult<std::vector<std::string>> maintenance_state() override {
        return tl::unexpected(refusal("Reading the maintenance state"));
    }
    AdapterStatus move_bed(double) override { return refuse("Moving the bed"); }
    AdapterStatus set_origin(double, double) override { return refuse("Setting the origin"); }
    AdapterStatus set_print_height(double) override { return refuse("Setting the print height"); }
    AdapterResult<json::Value> evidence_report() override { return tl::unexpected(refusal("An evidence report")); }

private:
    AdapterError refusal(std::string_view what) const;
    AdapterStatus refuse(std::string_view what) const { return tl::unexpected(refusal(what)); }

    AdapterInfo info_;
    UsbLinkOpener opener_;
};

}  // namespace quorvex::printer
