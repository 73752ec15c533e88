#pragma once
// The `printer` module, file by file (its tier and uses are in src/README.md): the printer adapter interface
// (`adapter`), the simulated flatbed (`simulator`), the flatbed printer board's adapter (`zuzur`) and the
// garment printer's identity-only adapter (`brother_gt3`), each opening its printer through a link opener,
// the device-ID parser (`device_id`), the read-only IEEE 1284.4 status session (`probe_session`) on a clock
// tests own (`probe_clock`), its scripted twin and preview (`probe_mock`) and the board's rate-limited status
// read with its ink levels (`board_status`), the one USB printer opening with the hardware switch and the
// bulk transport (`usb_printer`) above the thin libusb seam that tests script (`usb_backend`), the
// `AdapterManager` with its locks (`manager`) and the transport log with its entry builders
// (`transport_log`); knows nothing of the database.
//
// The one interface behind which every directly driven printer sits, and the records that cross
// it. An adapter is owned by the AdapterManager for the whole run; every operation but `info` is
// called with the adapter's own lock held (see printer/manager.h), so implementations keep no
// locks of their own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "base/app_error.h"
#include "base/json.h"
#include "base/record.h"
#include "models/ink.h"
#include "models/job.h"

namespace quorvex::printer {

struct AdapterInfo {
    std::string id;  // the `adapterId` of connect_printer
    std::string name;
    std::string transport;  // "SIMULATOR" or "USB_RAW"
    std::string description;
    bool is_simulation = false;
    // Whether it is the connected adapter when the list was taken: a page loaded again learns
    // from it what the back end still holds.
    bool connected = false;

    bool operator==(const AdapterInfo&) const = default;
};

enum class CapabilityState : std::uint8_t { Verified, Detected, Emulated, Unsupported, Unverified };

struct AdapterCapability {
    std::string name;
    CapabilityState state = CapabilityState::Unverified;
    std::string detail;

    bool operator==(const AdapterCapability&) const = default;
};

enum class PrinterState : std::uint8_t { Ready, Busy, Printing, Paused, Offline, Error, Disconnected };

struct InkLevel {
    models::InkRole channel = models::InkRole::Unassigned;
    double level = 0.0;  // fraction of full
    std::string source;

    bool operator==(const InkLevel&) const = default;
};

struct PrinterStatus {
    PrinterState state = PrinterState::Disconnected;
    std::string message;
    std::optional<double> progress;  // 0..1 while a print runs or is paused
    bool is_simulation = false;
    std::vector<std::string> alerts;
    std::optional<std::vector<InkLevel>> ink_levels;
    std::optional<std::uint64_t> cached_reading_age_ms;

    bool operator==(const PrinterStatus&) const = default;
};

// The status reported while no adapter is connected.
PrinterStatus disconnected_status();
std::string printer_state_name(PrinterState state);

// A refusal of one of the adapter's device operations.
struct AdapterError {
    enum class Kind : std::uint8_t { Unsupported, VerificationRequired, InvalidInput };
    Kind kind = Kind::Unsupported;
    std::string message;
};
template <typename T>
using AdapterResult = tl::expected<T, AdapterError>;
using AdapterStatus = tl::expected<void, AdapterError>;

// Unsupported → Unsupported, VerificationRequired → Hardware verification required,
// InvalidInput → Invalid input; the text passes through unchanged.
AppError to_app_error(const AdapterError& error);

// The planes of one raster handed to `send_raster`: one byte per pixel per channel.
struct RasterPayload {
    std::vector<models::InkRole> channels;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    double dpi = 0.0;
    std::vector<std::uint8_t> planes;
};

class PrinterAdapter {
public:
    virtual ~PrinterAdapter() = default;

    virtual AdapterInfo info() const = 0;
    virtual Status connect() = 0;
    virtual Status disconnect() = 0;
    virtual std::vector<AdapterCapability> capabilities() const = 0;
    virtual Result<PrinterStatus> status() = 0;
    virtual AdapterStatus configure_job(const models::JobData& job) = 0;
    virtual AdapterStatus send_raster(const RasterPayload& raster) = 0;
    virtual AdapterStatus cancel() = 0;
    virtual AdapterStatus nozzle_check() = 0;
    virtual AdapterStatus head_clean() = 0;
    virtual AdapterResult<std::vector<InkLevel>> ink_levels() = 0;
    virtual AdapterResult<std::vector<std::string>> maintenance_state() = 0;
    virtual AdapterStatus move_bed(double position_mm) = 0;
    virtual AdapterStatus set_origin(double x_mm, double y_mm) = 0;
    virtual AdapterStatus set_print_height(double height_mm) = 0;
    virtual AdapterResult<json::Value> evidence_report() = 0;
};

}  // namespace quorvex::printer

namespace quorvex::json {

template <>
struct RecordTraits<printer::AdapterInfo> {
    using A = printer::AdapterInfo;
    static constexpr std::string_view name = "AdapterInfo";
    static constexpr auto fields =
        std::make_tuple(field("id", &A::id), field("name", &A::name), field("transport", &A::transport),
                        field("isSimulation", &A::is_simulation), field("description", &A::description),
                        field("connected", &A::connected, default_if_missing));
};

template <>
struct EnumTraits<printer::CapabilityState> {
    static constexpr std::array<std::string_view, 5> names{"VERIFIED", "DETECTED", "EMULATED", "UNSUPPORTED",
                                                           "UNVERIFIED"};
};

template <>
struct RecordTraits<printer::AdapterCapability> {
    using C = printer::AdapterCapability;
    static constexpr std::string_view name = "AdapterCapability";
    static constexpr auto fields =
        std::make_tuple(field("name", &C::name), field("state", &C::state), field("detail", &C::detail));
};

template <>
struct EnumTraits<printer::PrinterState> {
    static constexpr std::array<std::string_view, 7> names{"READY",   "BUSY",  "PRINTING",    "PAUSED",
                                                           "OFFLINE", "ERROR", "DISCONNECTED"};
};

template <>
struct RecordTraits<printer::InkLevel> {
    using I = printer::InkLevel;
    static constexpr std::string_view name = "InkLevel";
    static constexpr auto fields = std::make_tuple(field("channel", &I::channel), field("level", &I::level),
                                                   field("source", &I::source));
};

template <>
struct RecordTraits<printer::PrinterStatus> {
    using P = printer::PrinterStatus;
    static constexpr std::string_view name = "PrinterStatus";
    static constexpr auto fields = std::make_tuple(
        field("state", &P::state), field("message", &P::message), field("progress", &P::progress),
        field("isSimulation", &P::is_simulation), field("alerts", &P::alerts),
        field("inkLevels", &P::ink_levels), field("cachedReadingAgeMs", &P::cached_reading_age_ms));
};

}  // namespace quorvex::json
