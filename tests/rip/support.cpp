/*
 * Writes and reads the small PNG files the RIP suites work on, and supplies solid test pictures,
 * raw file bytes and the output of shell commands. The two PNG functions drive libpng directly and
 * turn its errors into exceptions, after releasing the libpng structures and the open file. The
 * functions share no state, so they can be called in any order.
 */
#include "support.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <png.h>

namespace quorvex::rip::testing {

void write_rgba_png(const std::filesystem::path& path, const RgbaRaster& raster) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so this must be set before the first call that
    // may fail. Cleaning up and throwing from this frame also keeps the exception from having to
    // pass through C code.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw std::runtime_error("libpng failed writing " + path.string());
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, raster.width, raster.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < raster.height; ++y) {
        // Rows are packed without padding: with a width of 61, row 1 starts at byte 244. Widening
        // y first keeps the product out of 32-bit arithmetic.
        png_write_row(png, const_cast<png_bytep>(raster.pixels.data() +
                                                 static_cast<std::size_t>(y) * raster.width * 4));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

RgbaRaster solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                 std::uint8_t a) {
    RgbaRaster out{w, h, {}};
    out.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        out.pixels[i] = r;
        out.pixels[i + 1] = g;
        out.pixels[i + 2] = b;
        out.pixels[i + 3] = a;
    }
    return out;
}

GreyPicture read_grey_png(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path.string());
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Constructed before the jump point below, so a libpng error cannot skip its construction, and
    // the throw there destroys it normally.
    GreyPicture out;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        throw std::runtime_error("libpng refused " + path.string());
    }
    // Damaged CRCs are errors for every chunk, not only critical ones.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_init_io(png, f);
    png_read_info(png, info);
    // The buffer below holds one byte per pixel. Colour or 16-bit rows would be longer than that
    // and overrun it, so other formats are turned away before any row is read.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_GRAY || png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        throw std::runtime_error("not 8-bit grey: " + path.string());
    }
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y)
        png_read_row(png, out.pixels.data() + static_cast<std::size_t>(y) * out.width, nullptr);
    // Reading on to the end chunk brings the chunks after the picture data under the CRC check
    // too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return out;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns an empty string when the pipe cannot be opened. The exit status is not passed on, so
// callers judge by the text.
std::string run_command(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

}  // namespace quorvex::rip::testing
