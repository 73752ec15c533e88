#include "rip/sampler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include <fmt/format.h>
#include <vips/vips8>

#include "rip/common.h"

namespace quorvex::rip {
namespace {

double mm_to_px_real(double mm, double dpi) { return mm / 25.4 * dpi; }

void ensure_vips() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The program name only labels libvips's own messages.
        if (VIPS_INIT("quorvex") != 0) vips_error_clear();
    });
}

// The loader for a file name's extension; the format is never sniffed from the content.
const char* loader_for(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".png") return "pngload";
    if (ext == ".jpg" || ext == ".jpeg") return "jpegload";
    if (ext == ".tif" || ext == ".tiff") return "tiffload";
    if (ext == ".webp") return "webpload";
    if (ext == ".gif") return "gifload";
    if (ext == ".bmp") return "magickload";
    return nullptr;
}

std::string take_vips_error() {
    std::string text = vips_error_buffer();
    vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

PixelFrame placement_pixel_frame(const PlacementBox& p, bool mirrored, double dpi, double area_w, double area_h) {
    const double theta = p.rotation_deg * 0.017453292519943295;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    const double cx = p.x_mm + p.width_mm * 0.5;
    const double cy = p.y_mm + p.height_mm * 0.5;
    const double ex = std::abs(c) * p.width_mm / 2 + std::abs(s) * p.height_mm / 2;
    const double ey = std::abs(c) * p.height_mm / 2 + std::abs(s) * p.width_mm / 2;
    const double mx = cx - ex;
    const double my = cy - ey;
    const double sx = (cx + ex) - mx;
    const double sy = (cy + ey) - my;
    std::uint32_t nx = round_to_u32(mm_to_px_real(sx, dpi));
    std::uint32_t ny = round_to_u32(mm_to_px_real(sy, dpi));

    PixelFrame f;
    f.origin_x_mm = mx;
    f.origin_y_mm = my;
    if (std::isfinite(area_w) && std::isfinite(area_h) && area_w > 0 && area_h > 0) {
        const double fx = mx + nx / dpi * 25.4;
        const double fy = my + ny / dpi * 25.4;
        const double ax = std::max(mx, 0.0);
        const double ay = std::max(my, 0.0);
        const double bx = std::min(fx, area_w);
        const double by = std::min(fy, area_h);
        nx = round_to_u32(mm_to_px_real(std::max(bx - ax, 0.0), dpi));
        ny = round_to_u32(mm_to_px_real(std::max(by - ay, 0.0), dpi));
        f.origin_x_mm = ax;
        f.origin_y_mm = ay;
    }
    f.centre_x_mm = cx;
    f.centre_y_mm = cy;
    f.rotation_rad = theta;
    f.dpi = dpi;
    f.width_mm = p.width_mm;
    f.height_mm = p.height_mm;
    f.width_px = nx;
    f.height_px = ny;
    f.mirrored = mirrored;
    return f;
}

Result<RgbaRaster> load_artwork_rgba(const std::filesystem::path& path) {
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe) return fail(AppError::io_errno(errno));
    }
    const char* loader = loader_for(path);
    if (!loader) {
        return fail(AppError::image(fmt::format("unsupported image format for {}", path.string())));
    }
    ensure_vips();
    VipsImage* raw = nullptr;
    if (vips_call(loader, path.c_str(), &raw, "access", VIPS_ACCESS_SEQUENTIAL, nullptr) != 0 || !raw) {
        return fail(AppError::image(fmt::format("cannot decode {}: {}", path.string(), take_vips_error())));
    }
    vips::VImage image(raw);
    if (image.width() <= 0 || image.height() <= 0) {
        return fail(AppError::invalid_input(fmt::format("Artwork {} has zero pixel dimensions", path.string())));
    }
    try {
        // libvips's standard conversion: any interpretation and depth to 8-bit sRGB, then alpha.
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
        if (image.bands() == 3) image = image.bandjoin_const({255.0});
        if (image.bands() > 4) image = image.extract_band(0, vips::VImage::option()->set("n", 4));
        if (image.bands() != 4) {
            return fail(AppError::image(fmt::format("cannot convert {} to RGBA", path.string())));
        }
        std::size_t size = 0;
        void* mem = image.write_to_memory(&size);
        RgbaRaster out;
        out.width = static_cast<std::uint32_t>(image.width());
        out.height = static_cast<std::uint32_t>(image.height());
        const auto* bytes = static_cast<const std::uint8_t*>(mem);
        out.pixels.assign(bytes, bytes + size);
        g_free(mem);
        return out;
    } catch (const vips::VError& e) {
        vips_error_clear();
        std::string text = e.what();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return fail(AppError::image(fmt::format("cannot decode {}: {}", path.string(), text)));
    }
}

void sample_row(const RgbaRaster& raster, const PixelFrame& frame, std::uint32_t row, std::span<std::uint8_t> out) {
    if (out.size() != static_cast<std::size_t>(frame.width_px) * 4) {
        std::fputs("sample_row buffer must be width_px*4 bytes\n", stderr);
        std::abort();
    }
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    if (frame.width_mm <= 0 || frame.height_mm <= 0 || frame.dpi <= 0 || frame.width_px == 0) return;
    const double p = 25.4 / frame.dpi;
    const double kx = raster.width / frame.width_mm;
    const double ky = raster.height / frame.height_mm;
    const double s = std::sin(frame.rotation_rad);
    const double c = std::cos(frame.rotation_rad);
    const double dy = frame.origin_y_mm + (row + 0.5) * p - frame.centre_y_mm;
    const double half_w = frame.width_mm / 2;
    const double half_h = frame.height_mm / 2;
    const std::int64_t sw = raster.width;
    const std::int64_t sh = raster.height;
    const std::uint8_t* src = raster.pixels.data();

    for (std::uint32_t i = 0; i < frame.width_px; ++i) {
        const double dx = frame.origin_x_mm + (i + 0.5) * p - frame.centre_x_mm;
        double u = c * dx + s * dy;
        double v = c * dy - s * dx;
        if (frame.mirrored) u = -u;
        u += half_w;
        v += half_h;
        if (u < 0 || v < 0 || u > frame.width_mm || v > frame.height_mm) continue;
        const double sx = u * kx - 0.5;
        const double sy = v * ky - 0.5;
        const double fx0 = std::floor(sx);
        const double fy0 = std::floor(sy);
        const auto x0 = static_cast<std::int64_t>(fx0);
        const auto y0 = static_cast<std::int64_t>(fy0);
        const double fx = sx - fx0;
        const double fy = sy - fy0;
        const double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        const std::int64_t tx[4] = {x0, x0 + 1, x0, x0 + 1};
        const std::int64_t ty[4] = {y0, y0, y0 + 1, y0 + 1};
        double a_sum = 0, r_sum = 0, g_sum = 0, b_sum = 0;
        for (int t = 0; t < 4; ++t) {
            const double w = weights[t];
            if (w <= 0 || tx[t] < 0 || ty[t] < 0 || tx[t] >= sw || ty[t] >= sh) continue;
            const std::uint8_t* px = src + (static_cast<std::size_t>(ty[t]) * raster.width + tx[t]) * 4;
            const double wa = w * px[3];
            a_sum += wa;
            r_sum += wa * px[0];
            g_sum += wa * px[1];
            b_sum += wa * px[2];
        }
        if (a_sum < 0.5) continue;
        std::uint8_t* o = out.data() + static_cast<std::size_t>(i) * 4;
        o[0] = round_to_u8(r_sum / a_sum);
        o[1] = round_to_u8(g_sum / a_sum);
        o[2] = round_to_u8(b_sum / a_sum);
        o[3] = round_to_u8(a_sum);
    }
}

}  // namespace quorvex::rip
