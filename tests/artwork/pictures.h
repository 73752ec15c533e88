/*
 * Makes small pictures in memory, encodes them and moves bytes to and from disk, so the tests need
 * no picture files of their own. A picture usually goes from picture or constant, through at_dpi
 * if its resolution matters, to save and then write_file. DataDir supplies the other half: a
 * temporary folder with an open database, the application context and the artwork service built on
 * it.
 */
#pragma once
// Pictures made by the tests themselves through libvips, and a data directory with a real,
// migrated database.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <vips/vips8>

#include "artwork/service.h"
#include "db/connection.h"
#include "db/open.h"
#include "image/decode.h"
#include "state/app_ctx.h"
#include "testing/temp_dir.h"

namespace quorvex::artwork::testpics {

using Bytes = std::vector<std::uint8_t>;

// A w × h picture of `bands` channels: a gradient so resampling has something to do.
inline vips::VImage picture(int w, int h, int bands, VipsBandFormat format = VIPS_FORMAT_UCHAR) {
    // libvips must be started before the first operation.
    image::ensure_vips();
    vips::VImage x = vips::VImage::xyz(w, h)[0];
    // Spreads 0 to 255 over the width. For w = 5 the step is 63.75, so x = 1 gives 64.25, cut to
    // 64, and the last column 255. The max avoids a division by zero at width 1.
    vips::VImage channel = (x * (255.0 / std::max(1, w - 1)) + 0.5).cast(VIPS_FORMAT_UCHAR);
    vips::VImage img = channel;
    // Channel index 3 is alpha and fully opaque; the others repeat the gradient, so the picture is
    // grey.
    for (int b = 1; b < bands; ++b) img = img.bandjoin(b == 3 ? channel * 0 + 255 : channel);
    // 255 × 257 = 65535, so the full 16-bit range is used.
    if (format == VIPS_FORMAT_USHORT) img = (img.cast(VIPS_FORMAT_USHORT) * 257).cast(VIPS_FORMAT_USHORT);
    if (format == VIPS_FORMAT_FLOAT) img = img.cast(VIPS_FORMAT_FLOAT) / 255.0;
    // Float pictures are linear-light scRGB in libvips's terms, as float TIFFs load.
    const VipsInterpretation interp =
        bands >= 3 ? (format == VIPS_FORMAT_USHORT  ? VIPS_INTERPRETATION_RGB16
                      : format == VIPS_FORMAT_FLOAT ? VIPS_INTERPRETATION_scRGB
                                                    : VIPS_INTERPRETATION_sRGB)
                   : (format == VIPS_FORMAT_USHORT ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W);
    return img.copy(vips::VImage::option()->set("interpretation", interp));
}

// A constant picture (each channel `value`).
inline vips::VImage constant(int w, int h, std::vector<double> values) {
    image::ensure_vips();
    // The number of values sets the number of channels.
    vips::VImage img = vips::VImage::black(w, h, vips::VImage::option()->set("bands", int(values.size())));
    img = (img + values).cast(VIPS_FORMAT_UCHAR);
    return img.copy(vips::VImage::option()->set(
        "interpretation", values.size() >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
}

inline Bytes save(const vips::VImage& img, const char* suffix, vips::VOption* options = nullptr) {
    void* buf = nullptr;
    std::size_t len = 0;
    // libvips allocates the buffer, so it is copied out and released with g_free. The call also
    // deletes the options, which therefore cannot be used twice.
    img.write_to_buffer(suffix, &buf, &len, options);
    Bytes out(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
    g_free(buf);
    return out;
}

// libvips counts in pixels per millimetre: 150 dpi is about 5.91. Only the metadata changes, no
// pixel is resampled.
inline vips::VImage at_dpi(vips::VImage img, double dpi) {
    return img.copy(vips::VImage::option()->set("xres", dpi / 25.4)->set("yres", dpi / 25.4));
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as empty.
inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Width, height and channel count of a stored picture.
struct Shape {
    int width, height, bands;
    VipsBandFormat format;
};
inline Shape shape_of(const std::filesystem::path& path) {
    vips::VImage img = vips::VImage::new_from_file(path.c_str());
    return {img.width(), img.height(), img.bands(), img.format()};
}

// A data directory with a migrated database, as the start-up step leaves it.
struct DataDir {
    // The order matters: the service is built from the context, and the database lies in the
    // folder. Destruction runs backwards, so the service goes first and the folder last.
    testing::TempDir dir;
    std::unique_ptr<state::AppCtx> ctx;
    std::unique_ptr<ArtworkService> artwork;
    DataDir() {
        auto conn = db::open_database(dir.path() / "quorvex.db");
        if (!conn) throw std::runtime_error(conn.error().message());
        ctx = std::make_unique<state::AppCtx>(dir.path(), std::move(*conn));
        artwork =
            std::make_unique<ArtworkService>(ctx->db, platform::DataLayout(dir.path()), ctx->activity_log);
    }
    const platform::DataLayout& layout() const { return artwork->layout(); }
    std::filesystem::path store() const { return layout().artwork_store(); }
};

}  // namespace quorvex::artwork::testpics
