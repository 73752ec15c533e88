#pragma once
// What the gt3 commands work on: GT-3 job files the owner picks, read whole (up to 512 MiB),
// decoded and pictured, and the registration-target files it composes. Nothing is sent to a
// printer. Inspection and preview block on the file and belong on a blocking worker; calls may
// run at once, sharing only the transport log, which locks itself, and the halftone's tables,
// loaded once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "gt3/target.h"
#include "protocol/mat.h"

namespace quorvex::printer {
class AdapterManager;
class TransportLog;
}  // namespace quorvex::printer

namespace quorvex::gt3 {

// The largest file either command reads.
inline constexpr std::uint64_t mat_file_limit = 536'870'912;

// The coverage picture of a job file.
struct MatPreview {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string png_data_uri;           // "data:image/png;base64,…"
    std::vector<std::string> channels;  // codes of the channels with raster records, sorted
    std::string background;             // "dark" when the job uses white, else "white"
    std::string note;
};

class Gt3Service {
public:
    // The transport-log entries name the connected adapter of `printers`. Both must outlive the
    // service.
    Gt3Service(printer::TransportLog& transport_log, const printer::AdapterManager& printers,
               platform::DataLayout layout)
        : transport_log_(transport_log), printers_(printers), layout_(std::move(layout)) {}

    // The inspection report of the file; every outcome goes to the transport log ("mat_job_inspect").
    Result<protocol::MatJobReport> inspect_mat_job(const std::string& file_path) const;
    // The coverage picture; a success goes to the transport log ("mat_job_preview").
    Result<MatPreview> render_mat_preview(const std::string& file_path) const;
    // Composes the registration target and writes it (see compose_target_stream).
    Result<RegistrationTargetFile> compose_registration_target(const std::string& platen, std::uint32_t dpi,
                                                               const std::string& machine,
                                                               const std::optional<std::string>& dir) const;

private:
    printer::TransportLog& transport_log_;
    const printer::AdapterManager& printers_;
    platform::DataLayout layout_;
};

// 8-bit RGB pixels, row by row, as a PNG without alpha. Failure: Image error.
Result<std::vector<std::uint8_t>> encode_rgb8_png(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                                  std::uint32_t height);

}  // namespace quorvex::gt3

template <>
struct quorvex::json::RecordTraits<quorvex::gt3::MatPreview> {
    using T = quorvex::gt3::MatPreview;
    static constexpr std::string_view name = "MatPreview";
    static constexpr auto fields = std::make_tuple(
        field("width", &T::width), field("height", &T::height), field("pngDataUri", &T::png_data_uri),
        field("channels", &T::channels), field("background", &T::background), field("note", &T::note));
};
