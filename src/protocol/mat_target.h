#pragma once
// The registration target: a grey letter F and a solid block at the raster origin of a measured
// platen, composed as a GT-3 job so that one print on scrap shows where raster (0,0) lands,
// whether an axis is mirrored and whether rows run along the other axis. Pure: the caller passes
// the timestamp and writes the file.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "protocol/mat.h"
#include "protocol/mat_compose.h"

namespace quorvex::protocol {

inline constexpr std::string_view target_job_name = "Quorvex registration target";

// The page in device pixels and the picture on it (35% of the page each way, at least 64 × 64
// where the page is smaller).
struct TargetGeometry {
    std::uint64_t page_w = 0;
    std::uint64_t page_h = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
TargetGeometry target_geometry(const PlatenGeometry& platen, std::uint32_t dpi);

// RGB8, width × height: white ground, the F and the block in (96, 96, 96).
MatBytes draw_target_picture(std::uint32_t width, std::uint32_t height);
// Rows first_row … end_row − 1 of that picture into `rgb`, which holds the whole picture.
void draw_target_rows(std::span<std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                      std::uint32_t first_row, std::uint32_t end_row);

struct TargetJob {
    MatBytes bytes;
    TargetGeometry geometry;
};

// The target's job for the platen label (exact), dpi and machine ("GT341", "GT361", "GT381"),
// options ArMachineMode, ArInk=ColorOnly and ArResolution=dpi, one copy. Fails with the platen,
// machine or composer text.
tl::expected<TargetJob, MatComposeError> compose_target_job(std::string_view platen, std::uint32_t dpi,
                                                            std::string_view machine, std::uint32_t timestamp,
                                                            unsigned threads = 0);

// "registration-target-{platen}-{dpi}dpi-{machine}.mat"
std::string target_file_name(std::string_view platen, std::uint32_t dpi, std::string_view machine);

// What to record after printing: eleven lines joined by line feeds.
std::string target_expectation(std::string_view platen, std::uint32_t dpi, const TargetGeometry& geometry);

// What the file is and is not. With the built-in synthetic tables it says the dots will not
// match the vendor filter's; with supplied tables that carry the vendor's reference rows it says
// only that, and that identity with the vendor's output has not been checked.
std::string target_disclaimer(bool tables_match_reference);

}  // namespace quorvex::protocol
