/*
 * Composes artwork over a white page and encodes it as PNG in memory, one row at a time. The
 * renderer checks resolution, platen and pixel size first, then works out where the artwork lands,
 * loads it, and for each page row samples, blends and passes the result to the encoder. Every size
 * in pixels goes through the same rounding helper, so the resolution search and the renderer agree
 * on what fits. The encoder has a fixed order of calls: start once, then the rows from top to
 * bottom, then finish once.
 */
#include "driver_print/page.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <limits>

#include <fmt/format.h>
#include <png.h>

#include "image/png_chunks.h"
#include "rip/sampler.h"

namespace quorvex::driver_print {

namespace {

constexpr double mm_per_inch = 25.4;
// Slack for the overlap test, so artwork that merely shares an edge with the printable area does
// not count as touching it.
constexpr double tolerance_mm = 1e-6;

// A PNG written row by row into memory: 8-bit RGBA with a pHYs chunk, so the encoder never needs
// the whole page at once.
class PngRowEncoder {
public:
    // Registers this object as libpng's error pointer, which lets the static on_error reach
    // error_. A constructor has no Status to return, so a failed allocation leaves a null pointer
    // that start reports.
    PngRowEncoder() {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &PngRowEncoder::on_error, nullptr);
        if (png_) info_ = png_create_info_struct(png_);
    }
    // Runs on the early error returns as well, so a half-written PNG needs no other cleanup. Null
    // is passed for whatever was not created.
    ~PngRowEncoder() { png_destroy_write_struct(png_ ? &png_ : nullptr, info_ ? &info_ : nullptr); }
    // libpng keeps the address of this object for its callbacks, and the destructor frees both
    // structs, so a copy would share pointers it must not own.
    PngRowEncoder(const PngRowEncoder&) = delete;
    PngRowEncoder& operator=(const PngRowEncoder&) = delete;

    Status start(std::uint32_t width, std::uint32_t height, std::uint32_t ppm) {
        if (!png_ || !info_) return fail(AppError::image("cannot start a PNG encoder"));
        // libpng reports errors by jumping here, where setjmp then returns non-zero. Each public
        // method sets its own jump point, because one set in a function that has already returned
        // must not be jumped to.
        if (setjmp(png_jmpbuf(png_))) return fail(AppError::image(error_));
        png_set_write_fn(png_, this, &PngRowEncoder::on_write, nullptr);
        png_set_IHDR(png_, info_, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Has to come before png_write_info, which writes out the header chunks, so that the
        // resolution stands ahead of the image data.
        png_set_pHYs(png_, info_, ppm, ppm, PNG_RESOLUTION_METER);
        // Pages are large and go straight to the spooler: fast compression with one cheap filter.
        png_set_compression_level(png_, 1);
        png_set_filter(png_, 0, PNG_FILTER_SUB);
        png_write_info(png_, info_);
        return {};
    }
    // Expects width × 4 bytes, and one call for each of the rows announced to start.
    Status row(const std::uint8_t* bytes) {
        if (setjmp(png_jmpbuf(png_))) return fail(AppError::image(error_));
        png_write_row(png_, bytes);
        return {};
    }
    Result<std::vector<std::uint8_t>> finish() {
        if (setjmp(png_jmpbuf(png_))) return fail(AppError::image(error_));
        png_write_end(png_, nullptr);
        // out_ is a member, so without the explicit move the whole PNG would be copied. The buffer
        // is given away, which is why finish is called once and last.
        return std::move(out_);
    }

private:
    static void on_write(png_structp png, png_bytep data, png_size_t length) {
        auto* self = static_cast<PngRowEncoder*>(png_get_io_ptr(png));
        self->out_.insert(self->out_.end(), data, data + length);
    }
    // libpng requires that an error handler does not return. The message is stored first, because
    // the method that is jumped back into builds its AppError from error_.
    static void on_error(png_structp png, png_const_charp message) {
        auto* self = static_cast<PngRowEncoder*>(png_get_error_ptr(png));
        self->error_ = message ? message : "PNG encoding failed";
        png_longjmp(png, 1);
    }

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::vector<std::uint8_t> out_;
    std::string error_;
};

// Compares the bounding box of the rotated placement with the area. A 100 × 50 mm placement at 0,0
// turned by 90° has its centre at 50,25 and half extents 25 and 50, so it spans 25 to 75 across
// and -25 to 75 down. The result just selects between two refusal messages.
bool touches_printable_area(const models::Placement& p, double width, double height) {
    const double r = p.rotation_deg * 0.017453292519943295;
    const double hw = p.width_mm / 2, hh = p.height_mm / 2;
    const double cx = p.x_mm + hw, cy = p.y_mm + hh;
    const double ex = std::abs(std::cos(r)) * hw + std::abs(std::sin(r)) * hh;
    const double ey = std::abs(std::sin(r)) * hw + std::abs(std::cos(r)) * hh;
    return cx - ex < width - tolerance_mm && cy + ey > tolerance_mm && cx + ex > tolerance_mm &&
           cy - ey < height - tolerance_mm;
}

}  // namespace

std::int64_t round_half_away(double value) {
    if (std::isnan(value)) return 0;
    // Adds the largest double below 0.5 rather than 0.5 itself: 0.49999999999999994 + 0.5 would
    // round up to 1.0 and give 1 instead of 0. True halves still go outwards, 2.5 to 3 and -2.5 to
    // -3.
    const double shifted = std::trunc(value + std::copysign(0.49999999999999994, value));
    // As a double this limit is 2^63, one more than the largest int64, so ">=" is needed.
    // Converting a value out of range would be undefined behaviour.
    if (shifted >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (shifted <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(shifted);
}

bool effective_mirroring(const models::Placement& placement, models::PrintMode mode) {
    // "!=" acts as an exclusive or: a mirrored placement on a DTF job comes out unmirrored, and in
    // other modes the placement's own flag stands.
    return placement.mirrored != (mode == models::PrintMode::Dtf);
}

double printable_width_mm(const models::PlatenData& platen) {
    return platen.width_mm - platen.margin_left_mm - platen.margin_right_mm;
}

double printable_height_mm(const models::PlatenData& platen) {
    return platen.height_mm - platen.margin_top_mm - platen.margin_bottom_mm;
}

std::optional<AppError> no_printable_area(const models::PlatenData& platen) {
    const double width = printable_width_mm(platen), height = printable_height_mm(platen);
    // A NaN size fails the "> 0" tests and is refused too. Margins that use up the platen exactly
    // give 0 and are refused as well.
    if (width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height)) return std::nullopt;
    return AppError::invalid_input(
        fmt::format("Platen \"{}\" has no printable area ({:.1f} × {:.1f} mm after margins) — nothing can be "
                    "rendered for it",
                    platen.name, width, height));
}

std::optional<double> page_render_dpi(double width_mm, double height_mm) {
    if (!(width_mm > 0) || !(height_mm > 0)) return std::nullopt;
    // 304800 = 12000 px × 25.4 mm: no resolution above it fits the longer side. An infinite side
    // starts at 0 and so fits none.
    const double longer = std::max(width_mm, height_mm);
    // For 400 × 500 mm, 304800 / 500 is 609.6, so the search starts at 609, where the long side
    // needs 11988 px and fits. A 300 mm side would allow 1016 and is capped at 720; a 5000 mm side
    // starts at 60, below the minimum, and gives none.
    for (double d = std::floor(std::min(304800.0 / longer, max_page_dpi)); d >= min_page_dpi; d -= 1) {
        if (round_half_away(width_mm / mm_per_inch * d) <= max_page_side_px &&
            round_half_away(height_mm / mm_per_inch * d) <= max_page_side_px) {
            return d;
        }
    }
    return std::nullopt;
}

std::optional<double> max_dpi_for_page(const models::PlatenData& platen) {
    return page_render_dpi(printable_width_mm(platen), printable_height_mm(platen));
}

Result<RenderedPage> render_spooler_page(const std::filesystem::path& artwork,
                                         const models::Placement& placement, const models::PlatenData& platen,
                                         models::PrintMode mode, double dpi, std::optional<FlatColour> flat,
                                         std::uint8_t orientation) {
    const bool mirrored = effective_mirroring(placement, mode);
    // Written as a negated range so that NaN, which fails both comparisons, is refused.
    if (!(dpi >= min_page_dpi && dpi <= max_page_dpi)) {
        return fail(AppError::invalid_input(
            fmt::format("Page render resolution must be between {} and {} dpi (got {})", 72, 720, dpi)));
    }
    // Comes before the pixel sizes are computed, so negative, infinite or NaN sizes do not reach
    // the rounding.
    if (auto refusal = no_printable_area(platen)) return fail(std::move(*refusal));
    const double width = printable_width_mm(platen), height = printable_height_mm(platen);
    const std::int64_t w = round_half_away(width / mm_per_inch * dpi);
    const std::int64_t h = round_half_away(height / mm_per_inch * dpi);
    // A positive but very thin page can still round away: 0.1 mm at 72 dpi is 0.28 px.
    if (w <= 0 || h <= 0) {
        return fail(AppError::invalid_input(
            fmt::format("A {:.1f} × {:.1f} mm page at {} dpi rounds to zero pixels", width, height, dpi)));
    }
    // Besides limiting the image, this bound makes the later casts of w and h to 32 bits lossless.
    if (w > max_page_side_px || h > max_page_side_px) {
        return fail(AppError::invalid_input(
            fmt::format("A {:.1f} × {:.1f} mm page at {} dpi would need a {} × {} px image, exceeding the {} "
                        "px limit — lower the render resolution",
                        width, height, dpi, w, h, max_page_side_px)));
    }
    const rip::PixelFrame frame = rip::placement_pixel_frame(placement, mirrored, dpi, width, height);
    if (frame.width_px == 0 || frame.height_px == 0) {
        // An empty frame has two explanations: artwork over the page but too small for a pixel, or
        // artwork wholly beside it. The overlap test picks the message that tells the user which.
        if (touches_printable_area(placement, width, height)) {
            return fail(AppError::invalid_input(
                fmt::format("Placement produces an empty image ({:.3f} × {:.3f} mm at {} dpi)",
                            placement.width_mm, placement.height_mm, dpi)));
        }
        return fail(AppError::invalid_input(
            fmt::format("The artwork is entirely outside the printable area, so there is nothing to print. "
                        "Its {:.1f}×{:.1f} mm footprint sits wholly beyond the {:.1f}×{:.1f} mm printable "
                        "area of \"{}\" — move it back over the platen.",
                        placement.width_mm, placement.height_mm, width, height, platen.name)));
    }
    // The origin is signed, because artwork that hangs over the left or top edge starts at a
    // negative page pixel.
    const std::int64_t ox = round_half_away(frame.origin_x_mm / mm_per_inch * dpi);
    const std::int64_t oy = round_half_away(frame.origin_y_mm / mm_per_inch * dpi);

    auto raster = rip::load_artwork_rgba(artwork, orientation);
    if (!raster) return fail(raster.error());
    const auto ppm = image::dpi_to_pixels_per_metre(dpi);
    if (!ppm)
        return fail(
            AppError::invalid_input(fmt::format("{} dpi cannot be written as PNG pixels per metre", dpi)));

    const auto page_w = static_cast<std::uint32_t>(w), page_h = static_cast<std::uint32_t>(h);
    PngRowEncoder encoder;
    if (auto started = encoder.start(page_w, page_h, *ppm); !started) return fail(started.error());

    const rip::RowSampler sampler(*raster, frame);
    std::vector<std::uint8_t> page_row(std::size_t{page_w} * 4);
    std::vector<std::uint8_t> sampled(std::size_t{frame.width_px} * 4);
    for (std::uint32_t y = 0; y < page_h; ++y) {
        // The row buffer is reused, so it is reset to opaque white each time; otherwise the
        // previous row's artwork would show through.
        std::fill(page_row.begin(), page_row.end(), std::uint8_t{255});
        // Converts a page row to a frame row. With oy at -10, page row 0 takes frame row 10; with
        // oy at 100, rows 0 to 99 stay white.
        const std::int64_t i = std::int64_t{y} - oy;
        if (i >= 0 && i < std::int64_t{frame.height_px}) {
            sampler.sample(static_cast<std::uint32_t>(i), sampled);
            for (std::uint32_t j = 0; j < frame.width_px; ++j) {
                const std::int64_t x = ox + j;
                // Pixels left of the page are skipped one by one, but the first one past the right
                // edge ends the loop, since x only grows.
                if (x < 0) continue;
                if (x >= std::int64_t{page_w}) break;
                const std::uint8_t* src = &sampled[std::size_t{j} * 4];
                const std::uint32_t a = src[3];
                if (a == 0) continue;
                std::uint8_t* dst = &page_row[static_cast<std::size_t>(x) * 4];
                // A flat colour replaces red, green and blue but not the alpha, so soft edges of
                // the artwork still fade into white.
                const std::uint8_t colour[3] = {flat ? flat->r : src[0], flat ? flat->g : src[1],
                                                flat ? flat->b : src[2]};
                for (int c = 0; c < 3; ++c) {
                    // Blends by alpha over the white row, with 127 added so the division rounds to
                    // nearest. Black at alpha 128 gives (0 + 255 × 127 + 127) / 255 = 127, and
                    // alpha 255 returns the colour exactly.
                    dst[c] = static_cast<std::uint8_t>((colour[c] * a + dst[c] * (255 - a) + 127) / 255);
                }
                dst[3] = 255;
            }
        }
        if (auto written = encoder.row(page_row.data()); !written) return fail(written.error());
    }
    auto png = encoder.finish();
    if (!png) return fail(png.error());
    // The sizes returned are those of the printable area, not of the artwork, and the flag is the
    // effective mirroring rather than the placement's own.
    return RenderedPage{std::move(*png), dpi, width, height, page_w, page_h, mirrored};
}

}  // namespace quorvex::driver_print
