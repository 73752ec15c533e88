/*
 * Makes the inputs of the print page tests and reads their results back. A test writes a synthetic
 * PNG, adds a CUPS queue whose jobs land in a file, and decodes that file into pixels and
 * resolution for comparison. PNG encoding and decoding errors are thrown as std::runtime_error, so
 * they surface in the test that caused them.
 */
#include "support.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <png.h>

#include "image/composite.h"
#include "image/dpi.h"
#include "testing/cups_bench.h"
#include "testing/temp_dir.h"

namespace quorvex::driver_print::testing {

void write_artwork(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h, std::uint8_t r,
                   std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    image::RgbaRaster raster{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Rows are packed without padding, 4 bytes a pixel: at width 40, pixel (3, 2) starts
            // at (2 × 40 + 3) × 4 = 332.
            std::uint8_t* p = &raster.pixels[(std::size_t{y} * w + x) * 4];
            const bool left = x < w / 2;
            p[0] = left ? r : 0;
            p[1] = left ? g : 0;
            p[2] = left ? b : 0;
            p[3] = left ? a : 255;
        }
    }
    auto png = image::encode_rgba_png(raster);
    if (!png) throw std::runtime_error(png.error().message());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
}

Picture decode_png(std::span<const std::uint8_t> png) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        throw std::runtime_error(image.message);
    // Reading the header fills in the size and the file's own format; RGBA has to replace that
    // format before PNG_IMAGE_SIZE, which works out the buffer from it.
    image.format = PNG_FORMAT_RGBA;
    Picture out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    if (auto dpi = image::read_embedded_dpi(png, image::ImageFormat::Png)) {
        out.dpi_x = dpi->x;
        out.dpi_y = dpi->y;
    }
    return out;
}

Picture decode_png_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives no bytes, which decode_png turns into an exception.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decode_png(bytes);
}

models::PlatenData area(double width_mm, double height_mm) {
    models::PlatenData p;
    p.id = "platen-test";
    p.name = "Test platen";
    p.width_mm = width_mm;
    p.height_mm = height_mm;
    return p;
}

void add_file_queue(quorvex::testing::CupsBench& cups, const std::string& name,
                    const std::filesystem::path& out) {
    std::ifstream in(quorvex::testing::fixture_path("cups/brother-gt3.ppd"));
    std::string ppd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string filter = "*cupsFilter2: \"image/png application/vnd.cups-raw 0 -\"";
    const auto at = ppd.find(filter);
    if (at == std::string::npos)
        throw std::runtime_error("the GT-3 fixture PPD has no pass-through filter line");
    ppd.replace(at, filter.size(), "*cupsFilter2: \"image/png application/vnd.cups-raw 0 gziptoany\"");
    const auto ppd_path = cups.root() / (name + "-file.ppd");
    // The stream is a temporary, closed at the end of the statement, so lpadmin reads a complete
    // PPD.
    std::ofstream(ppd_path) << ppd;
    // The filter runs as the scheduler's unprivileged user and writes the file.
    std::filesystem::permissions(out.parent_path(), std::filesystem::perms(0777));
    // After -p, -E enables the queue and makes it accept jobs; placed before it, the same flag
    // asks for encryption.
    cups.run("lpadmin", {"-p", name, "-v", "file://" + out.string(), "-P", ppd_path.string(), "-E"});
}

}  // namespace quorvex::driver_print::testing
