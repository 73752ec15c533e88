#pragma once
// The Brother GT-3xx garment printer (0x04F9/0x5002): identity only. It opens the printer, claims
// its printer-class interface and checks the device id; its only command set, MAT, is undecoded,
// so it has no byte pipe at all and refuses every other operation with the evidence that would
// unblock it.
#include <memory>
#include <optional>

#include "printer/adapter.h"
#include "printer/device_id.h"
#include "printer/usb_printer.h"

namespace quorvex::printer {

// The garment printer's claimed interface seen through the identity read, its description and
// release only: nothing here can send a byte to the printer.
class IdentityOnlyLink {
public:
    explicit IdentityOnlyLink(std::unique_ptr<UsbPrinterLink> link) : link_(std::move(link)) {}
    IoResult<std::vector<std::uint8_t>> get_device_id_transfer(std::chrono::nanoseconds timeout) {
        return link_->get_device_id_transfer(timeout);
    }
    std::string description() const { return link_->description(); }
    void release() { link_->release(); }

private:
    std::unique_ptr<UsbPrinterLink> link_;
};

class BrotherGt3Adapter final : public PrinterAdapter {
public:
    explicit BrotherGt3Adapter(UsbLinkOpener opener) : opener_(std::move(opener)) {}
    ~BrotherGt3Adapter() override { (void)disconnect(); }

    static AdapterInfo description();

    AdapterInfo info() const override { return description(); }
    Status connect() override;
    Status disconnect() override;
    std::vector<AdapterCapability> capabilities() const override;
    Result<PrinterStatus> status() override;
    AdapterStatus configure_job(const models::JobData& job) override;
    AdapterStatus send_raster(const RasterPayload& raster) override;
    AdapterStatus cancel() override;
    AdapterStatus nozzle_check() override;
    AdapterStatus head_clean() override;
    AdapterResult<std::vector<InkLevel>> ink_levels() override;
    AdapterResult<std::vector<std::string>> maintenance_state() override;
    AdapterStatus move_bed(double position_mm) override;
    AdapterStatus set_origin(double x_mm, double y_mm) override;
    AdapterStatus set_print_height(double height_mm) override;
    AdapterResult<json::Value> evidence_report() override;

private:
    UsbLinkOpener opener_;
    std::optional<DeviceIdReply> identity_;
    std::optional<IdentityOnlyLink> link_;
};

}  // namespace quorvex::printer
