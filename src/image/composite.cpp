/*
 * Encodes raw pixel buffers as PNG files in memory through libpng's simplified API, and can add a
 * physical resolution to the result. Both public encoders share one routine and differ only in
 * pixel format and channel count. Stamping edits the finished PNG bytes, so the picture is
 * compressed once.
 */
#include "image/composite.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include <fmt/format.h>
#include <png.h>

#include "base/real_text.h"
#include "base/text.h"
#include "image/png_chunks.h"

namespace quorvex::image {

namespace {

// One pass into a buffer of libpng's bound on the file's size (asking for the size first would
// compress the picture twice). The buffer is left uninitialised, so only the pages the file fills
// are ever touched.
Result<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                             std::size_t channels, std::span<const std::uint8_t> pixels) {
    // libpng derives how much to read from the dimensions, so a shorter buffer would be read past
    // its end. A 100x50 RGBA raster needs exactly 20000 bytes. Widening `width` first keeps the
    // product out of 32-bit arithmetic.
    if (std::uint64_t{width} * height * channels != pixels.size()) {
        return fail(AppError::image(
            fmt::format("raster of {}x{} pixels holds {} bytes", width, height, pixels.size())));
    }
    png_image image;
    // libpng expects unused fields to be zero, the `opaque` pointer above all, and rejects a wrong
    // version.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]);
    if (!buffer) return fail(AppError::image(fmt::format("no memory for a PNG of up to {} bytes", size)));
    // `size` goes in as the buffer's capacity and comes back as the bytes written. The zero row
    // stride means tightly packed rows.
    if (!png_image_write_to_memory(&image, buffer.get(), &size, 0, pixels.data(), 0, nullptr)) {
        std::string text = image.message;
        png_image_free(&image);
        return fail(AppError::image(text));
    }
    return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_rgba_png(const RgbaRaster& raster) {
    return encode_png(raster.width, raster.height, PNG_FORMAT_RGBA, 4, raster.pixels);
}

Result<std::vector<std::uint8_t>> encode_rgb_png(std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> pixels) {
    return encode_png(width, height, PNG_FORMAT_RGB, 3, pixels);
}

Result<std::vector<std::uint8_t>> stamp_png_phys(const RgbaRaster& raster, double dpi) {
    auto encoded = encode_rgba_png(raster);
    if (!encoded) return fail(encoded.error());
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(dpi > 0)) {
        return fail(AppError::invalid_input(
            fmt::format("PNG physical resolution must be positive (got {} DPI)", real_text(dpi))));
    }
    const auto ihdr_end = leading_ihdr_end(*encoded);
    if (!ihdr_end) {
        return fail(AppError::message(
            "cannot stamp physical resolution: data is not a PNG with a leading IHDR chunk"));
    }
    if (encoded->size() < *ihdr_end) {
        return fail(AppError::message("cannot stamp physical resolution: truncated PNG IHDR chunk"));
    }
    // An infinite value passes the test above, so the conversion's empty result must be handled
    // too.
    const auto ppm = dpi_to_pixels_per_metre(dpi);
    if (!ppm) {
        return fail(AppError::invalid_input(
            fmt::format("{} DPI cannot be represented as PNG pixels-per-metre", real_text(dpi))));
    }
    // The same density on both axes means square pixels; 300 DPI is about 11811 per metre. PNG
    // requires pHYs before the image data, which a position right after IHDR ensures.
    return insert_phys_chunk(*encoded, static_cast<std::size_t>(*ihdr_end), *ppm, *ppm);
}

}  // namespace quorvex::image
