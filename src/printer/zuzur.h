#pragma once
// The ZUZUR A3 flatbed's print board, an Epson L800 engine seen as a USB printer (0x04B8/0x002A).
// It does what has been verified on this board — claiming the printer interface, the device-ID
// check, the read-only status session with its ink counters — and refuses everything else with the
// evidence still missing. The only bytes it sends are GET_DEVICE_ID and the status session.
#include <memory>
#include <optional>

#include "printer/adapter.h"
#include "printer/board_status.h"
#include "printer/device_id.h"
#include "printer/probe_clock.h"
#include "printer/usb_printer.h"

namespace quorvex::printer {

inline constexpr std::string_view RECORDED_MDL = "L800";
inline constexpr std::string_view RECORDED_CMD = "ESCPL2,BDC,D4,D4PX";

class ZuzurAdapter final : public PrinterAdapter {
public:
    explicit ZuzurAdapter(UsbLinkOpener opener, ProbeClock& clock = steady_probe_clock())
        : opener_(std::move(opener)), clock_(clock) {}
    ~ZuzurAdapter() override { (void)disconnect(); }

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
    ProbeClock& clock_;
    std::optional<DeviceIdReply> identity_;
    BoardStatusCache cache_;
    std::unique_ptr<UsbPrinterLink> link_;
};

// "{} is refused: it is strongly indicated to live on the machine's ONBOARD controller, …" for one function.
std::string zuzur_onboard_only_text(std::string_view function);

}  // namespace quorvex::printer
