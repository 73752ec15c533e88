#include "protocol/mat_target.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace quorvex::protocol {

namespace {

std::uint32_t picture_side(std::uint64_t page) {
    const double side = std::trunc(static_cast<double>(page) * 0.35);
    const auto limited = static_cast<std::uint32_t>(std::clamp(side, 0.0, 4294967295.0));
    return limited < 65 ? 64 : limited;
}

}  // namespace

TargetGeometry target_geometry(const PlatenGeometry& platen, std::uint32_t dpi) {
    TargetGeometry g;
    g.page_w = std::uint64_t{dpi} * platen.width / 600;
    g.page_h = std::uint64_t{dpi} * platen.height / 600;
    g.width = picture_side(g.page_w);
    g.height = picture_side(g.page_h);
    return g;
}

void draw_target_rows(std::span<std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                      std::uint32_t first_row, std::uint32_t end_row) {
    const std::int64_t w = width, h = height;
    const std::int64_t top = first_row, bottom = std::min<std::int64_t>(end_row, h) - 1;
    if (top > bottom) return;
    std::fill(rgb.begin() + 3 * top * w, rgb.begin() + 3 * (bottom + 1) * w, std::uint8_t{255});
    auto fill = [&](std::int64_t row0, std::int64_t row1, std::int64_t col0, std::int64_t col1) {
        row0 = std::max(row0, top);
        col0 = std::max<std::int64_t>(col0, 0);
        row1 = std::min(row1, bottom);
        col1 = std::min(col1, w - 1);
        for (std::int64_t y = row0; y <= row1; ++y)
            if (col0 <= col1)
                std::fill_n(rgb.begin() + 3 * (y * w + col0), 3 * (col1 - col0 + 1), std::uint8_t{96});
    };
    const std::int64_t a = w / 10, t = w / 12;
    if (h > 2 * a) fill(a, h - a - 1, a, a + t - 1);                     // stem of the F
    if (w - 2 * a >= 2) fill(a, a + t - 1, a, a + (w - 2 * a) / 2 - 1);  // top arm
    if (t > 0 && w - 2 * a >= 4) {                                       // middle arm
        const std::int64_t m = a + (h - 2 * a) / 2 - t / 2;
        fill(m, m + t - 1, a, a + (2 * ((w - 2 * a) / 2)) / 3 - 1);
    }
    if (t > 0) fill(0, 2 * t - 1, w - 2 * t, w - 1);  // block
}

MatBytes draw_target_picture(std::uint32_t width, std::uint32_t height) {
    MatBytes rgb(std::size_t{width} * height * 3);
    draw_target_rows(rgb, width, height, 0, height);
    return rgb;
}

tl::expected<TargetJob, MatComposeError> compose_target_job(std::string_view platen_label, std::uint32_t dpi,
                                                            std::string_view machine, std::uint32_t timestamp,
                                                            unsigned threads) {
    const PlatenGeometry* platen = find_platen(platen_label);
    if (!platen) {
        return tl::unexpected(
            MatComposeError{fmt::format("PageSize {} is not in the platen table; only 7x8, 10x12, 14x16 and "
                                        "16x18 were measured, and a platen's "
                                        "SIGNED origin is not a function of its inch dimensions (7x8's two "
                                        "axes differ, 16x18's are both negative) "
                                        "so it cannot be computed. This app carries geometry only for the "
                                        "platens it has measured; a platen's "
                                        "origin is not derivable from its inch size.",
                                        platen_label)});
    }
    if (machine != "GT341" && machine != "GT361" && machine != "GT381") {
        return tl::unexpected(
            MatComposeError{fmt::format("Unknown machine mode \"{}\" — expected GT341, GT361 or GT381. It "
                                        "selects the white-head count and the pass "
                                        "plan, so there is no safe default to fall back on.",
                                        machine)});
    }
    const std::vector<JobOption> options{{"ArMachineMode", std::string(machine)},
                                         {"ArInk", std::string("ColorOnly")},
                                         {"ArResolution", std::int64_t{dpi}}};
    // The options first: a resolution they refuse is refused before a picture is drawn for it, so
    // an absurd dpi never sizes a buffer. The composer checks them again, with the same outcome.
    if (auto validated = validate_filter_options(options); !validated)
        return tl::unexpected(validated.error());

    TargetJob job;
    job.geometry = target_geometry(*platen, dpi);
    const std::uint32_t w = job.geometry.width, h = job.geometry.height;
    // About 30 MB at 14x16: drawn in bands of rows on as many threads as the halftone gets, into
    // memory that is written once.
    const std::size_t size = std::size_t{w} * h * 3;
    const std::unique_ptr<std::uint8_t[]> picture(new std::uint8_t[size]);
    const std::span<std::uint8_t> rgb(picture.get(), size);
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t bands =
        threads == 1 || size < (1u << 20) ? 1 : std::min<std::size_t>(threads == 0 ? cores : threads, 8);
    std::vector<std::thread> pool;
    auto band = [&](std::size_t k) {
        draw_target_rows(rgb, w, h, static_cast<std::uint32_t>(h * k / bands),
                         static_cast<std::uint32_t>(h * (k + 1) / bands));
    };
    for (std::size_t k = 1; k < bands; ++k) {
        try {
            pool.emplace_back(band, k);
        } catch (const std::system_error&) {
            band(k);
        }
    }
    band(0);
    for (auto& thread : pool) thread.join();
    auto bytes = compose_mat_job(rgb, w, h, *platen, options, target_job_name, 1, timestamp, threads);
    if (!bytes) return tl::unexpected(bytes.error());
    job.bytes = std::move(*bytes);
    return job;
}

std::string target_file_name(std::string_view platen, std::uint32_t dpi, std::string_view machine) {
    return fmt::format("registration-target-{}-{}dpi-{}.mat", platen, dpi, machine);
}

std::string target_expectation(std::string_view platen, std::uint32_t dpi, const TargetGeometry& g) {
    return fmt::format(
        "REGISTRATION TARGET — {} platen at {} dpi.\n"
        "Artwork {}x{} device pixels on a {}x{} page, placed at the raster origin (the composer offers no "
        "offset, "
        "deliberately: the halftone is position-dependent).\n"
        "\n"
        "THE ARTWORK, in stream coordinates: an upright letter F occupying the left half, and a solid square "
        "block "
        "hard against the TOP-RIGHT corner.\n"
        "\n"
        "WHAT TO RECORD after printing on scrap:\n"
        "1. Which corner of the PLATEN does the solid block sit in? That names where raster (0,0) physically "
        "lands — "
        "the answer this print exists for.\n"
        "2. Does the F read FORWARDS or MIRRORED? Mirrored means an axis is flipped between the stream and "
        "the platen, "
        "which no amount of decoding would have shown.\n"
        "3. Is the F upright, or rotated 90 degrees? Rotation means the stream's rows run along the platen's "
        "other "
        "axis.\n"
        "\n"
        "Photograph the result beside the platen and record the three answers in the maintenance log. "
        "Until they "
        "are recorded, this app must not place artwork for a real job by coordinate — it can compose a "
        "correct stream "
        "and still print it in the wrong place, which is the one failure a byte-exact encoder cannot protect "
        "against.",
        platen, dpi, g.width, g.height, g.page_w, g.page_h);
}

std::string target_disclaimer(bool tables_match_reference) {
    if (tables_match_reference) {
        return "This is a FILE, not a print. Nothing was sent to any printer and no port was opened. Its "
               "records follow "
               "the GT-3 job format and its halftone tables match the vendor's reference rows, but identity "
               "with "
               "Brother's own filter has not been checked against captured output. Where it lands on the "
               "platen is "
               "exactly what has never been measured, which is why this particular file exists.";
    }
    return "This is a FILE, not a print. Nothing was sent to any printer and no port was opened. Its records "
           "follow the "
           "GT-3 job format, but its halftone dots come from substitute tables built into this version, not "
           "from "
           "Brother's filter, so they will not match what Brother's own filter produces for these inputs. "
           "Where it "
           "lands on the platen is exactly what has never been measured, which is why this particular file "
           "exists.";
}

}  // namespace quorvex::protocol
