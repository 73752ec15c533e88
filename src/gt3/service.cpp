/*
 * Reads Brother MAT job files and either reports on their records or draws their dot coverage as a
 * PNG preview; it also passes on requests for a registration target. Both readers load the whole
 * file through one helper with one size limit, and turn a read failure into an invalid-input
 * error. They differ in logging: an inspection records failures and successes in the transport
 * log, a preview only its success.
 */
#include "gt3/service.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <vips/vips8>

#include "base/base64.h"
#include "base/file_read.h"
#include "base/utf8.h"
#include "image/decode.h"
#include "printer/transport_log.h"

namespace quorvex::gt3 {

namespace {

using protocol::MatBytes;

constexpr const char* dark_note =
    "Pixel values are MEASURED dot coverage decoded from the job. Drawn on a dark ground so white ink is "
    "visible — that is a viewing choice, not the garment colour. Colours are an uncalibrated approximation "
    "and must not be used to judge colour accuracy.";
constexpr const char* white_note =
    "Pixel values are MEASURED dot coverage decoded from the job. Colours are an uncalibrated approximation "
    "and must not be used to judge colour accuracy.";

std::string system_text(int err) {
    return std::generic_category().message(err);
}

std::string cannot_read(const std::string& path, int err) {
    return fmt::format("Cannot read {}: {}", path, system_text(err));
}

// The job file whole. `limit_for` ends the too-large text (" for job inspection"); the
// inspection calls a folder "Not a file", the preview says the system's "Is a directory".
tl::expected<MatBytes, std::string> read_job_file(const std::string& path, std::string_view limit_for,
                                                  bool folder_is_not_a_file) {
    auto bytes = read_whole_file_bytes(path, mat_file_limit);
    if (bytes) return std::move(*bytes);
    const FileReadError& e = bytes.error();
    switch (e.kind) {
        case FileReadError::Kind::Folder:
            // The error number is supplied here, so the text does not depend on what the reader
            // stored for a folder.
            if (!folder_is_not_a_file) return tl::unexpected(cannot_read(path, EISDIR));
            [[fallthrough]];
        case FileReadError::Kind::NotRegular:
            return tl::unexpected(fmt::format("Not a file: {}", path));
        case FileReadError::Kind::TooLarge:
            return tl::unexpected(fmt::format("File is {} bytes, larger than the {}-byte limit{}.", e.size,
                                              mat_file_limit, limit_for));
        case FileReadError::Kind::Open:
        case FileReadError::Kind::Read:
            // These two kinds leave the switch for the return below, which words the system error
            // number they carry.
            break;
    }
    return tl::unexpected(cannot_read(path, e.error));
}

}  // namespace

Result<protocol::MatJobReport> Gt3Service::inspect_mat_job(const std::string& file_path) const {
    auto log = [&](std::string result) {
        printer::record_file_transport_event(transport_log_, printers_, "mat_job_inspect", std::move(result));
    };
    auto refuse = [&](std::string message) -> Result<protocol::MatJobReport> {
        // Logged first, because the next line moves the message into the error.
        log("ERROR: " + message);
        return tl::unexpected(AppError::invalid_input(std::move(message)));
    };
    const auto bytes = read_job_file(file_path, " for job inspection", true);
    if (!bytes) return refuse(bytes.error());
    auto report = protocol::decode_mat_job(file_path, display_file_name(file_path), bytes->size(), *bytes);
    // The decoder's error is returned as it is, not rewrapped as invalid input, so its kind
    // survives.
    if (!report) {
        log("ERROR: " + report.error().message());
        return report;
    }
    // A failed self-check is a finding, not an error: the entry still begins with "OK" and the
    // caller gets the full report.
    log(fmt::format("OK: {} records, self-check {}", report->total_records,
                    report->self_check_passed ? "passed" : "FAILED"));
    return report;
}

Result<MatPreview> Gt3Service::render_mat_preview(const std::string& file_path) const {
    auto refuse = [](std::string message) -> Result<MatPreview> {
        return tl::unexpected(AppError::invalid_input(std::move(message)));
    };
    const auto bytes = read_job_file(file_path, "", false);
    if (!bytes) return refuse(bytes.error());
    const auto stream = protocol::parse_mat_stream(*bytes);
    if (!stream) {
        return refuse(fmt::format("This does not parse as a Brother MAT job file: {}",
                                  protocol::display_d4_packet_error(stream.error())));
    }
    const auto geometry = protocol::mat_page_geometry(stream->records);
    if (!geometry) return refuse("Job does not state its page width");
    // The map is built directly at the preview size, not at the job's own dots. The same width and
    // height must go to the map, the colouring and the PNG, or the pixel count no longer fits.
    const auto [width, height] = protocol::mat_preview_size(geometry->width_dots(), geometry->height_lines());
    const auto map = protocol::build_coverage_map(stream->records, width, height);
    if (!map) {
        return refuse(
            fmt::format("Could not build a preview: {}", protocol::display_d4_packet_error(map.error())));
    }
    // Bit 0x02 of the ink mode selects the dark ground: a mode of 3 has it, a mode of 1 does not.
    // This one flag also picks the background name and the note, so the three agree.
    const bool dark = (stream->ink_mode & 0x02) != 0;
    const MatBytes rgb = protocol::render_coverage_rgb(*map, width, height, dark);
    auto png = encode_rgb8_png(rgb, width, height);
    if (!png) return tl::unexpected(std::move(png.error()));

    MatPreview preview;
    preview.width = width;
    preview.height = height;
    // A channel is listed only when the map holds a plane for it. The index is shared, so the
    // planes and the codes must stay in the same order.
    for (std::size_t c = 0; c < protocol::mat_channel_count; ++c)
        if (map->channels[c]) preview.channels.emplace_back(protocol::mat_channel_codes[c]);
    // Ordered by code, so the list does not depend on the channel index order.
    std::sort(preview.channels.begin(), preview.channels.end());
    printer::record_file_transport_event(
        transport_log_, printers_, "mat_job_preview",
        fmt::format("OK: {}x{}, {} channel(s)", width, height, preview.channels.size()));
    preview.png_data_uri = "data:image/png;base64," + base64_encode(*png);
    preview.background = dark ? "dark" : "white";
    preview.note = dark ? dark_note : white_note;
    return preview;
}

Result<RegistrationTargetFile> Gt3Service::compose_registration_target(
    const std::string& platen, std::uint32_t dpi, const std::string& machine,
    const std::optional<std::string>& dir) const {
    return compose_target_stream(layout_, platen, dpi, machine, dir);
}

Result<std::vector<std::uint8_t>> encode_rgb8_png(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                                  std::uint32_t height) {
    image::ensure_vips();
    // The width is widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits. An exact
    // match matters because libvips reads the pixels straight from this memory.
    if (rgb.size() != std::size_t{width} * height * 3 || width == 0 || height == 0)
        return tl::unexpected(AppError::image("the preview pixels do not match its size"));
    try {
        // libvips wraps the caller's pixels without copying them, so `rgb` must stay valid until
        // write_to_buffer has finished.
        const auto image = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(rgb.data()), rgb.size(),
                                                         static_cast<int>(width), static_cast<int>(height), 3,
                                                         VIPS_FORMAT_UCHAR);
        void* buffer = nullptr;
        std::size_t length = 0;
        image.write_to_buffer(".png", &buffer, &length, vips::VImage::option()->set("compression", 6));
        std::vector<std::uint8_t> png(static_cast<std::uint8_t*>(buffer),
                                      static_cast<std::uint8_t*>(buffer) + length);
        // The buffer was allocated by libvips and belongs to the caller, so it is released with
        // g_free once its bytes are in the vector.
        g_free(buffer);
        return png;
    } catch (const vips::VError& error) {
        std::string text = error.what();
        // libvips gathers error text in a shared buffer; clearing it keeps this failure out of the
        // next message.
        vips_error_clear();
        return tl::unexpected(
            AppError::image(text.empty() ? "the preview could not be encoded as PNG" : text));
    }
}

}  // namespace quorvex::gt3
