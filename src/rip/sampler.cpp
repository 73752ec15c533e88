#include "rip/sampler.h"
#include "base/cpu_features.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <fmt/format.h>
#include <vips/vips8>

#include "base/file_read.h"
#include "base/huge_pages.h"
#include "base/text.h"
#include "image/decode.h"
#include "image/vips_profile.h"
#include "rip/common.h"

namespace quorvex::rip {
namespace {

double mm_to_px_real(double mm, double dpi) {
    return mm / 25.4 * dpi;
}

void sampler_ensure_vips() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The program name only labels libvips's own messages.
        if (VIPS_INIT("quorvex") != 0) vips_error_clear();
    });
}

// The loader for a file name's extension; the format is never sniffed from the content.
const char* loader_for(const std::filesystem::path& path) {
    const std::string ext = ascii_lower(path.extension().string());
    if (ext == ".png") return "pngload";
    if (ext == ".jpg" || ext == ".jpeg") return "jpegload";
    if (ext == ".tif" || ext == ".tiff") return "tiffload";
    if (ext == ".webp") return "webpload";
    if (ext == ".gif") return "gifload";
    if (ext == ".bmp") return "magickload";
    return nullptr;
}

// The picture format of a file name's extension, for decoding the file's bytes.
std::optional<image::ImageFormat> format_for(const std::filesystem::path& path) {
    const std::string ext = ascii_lower(path.extension().string());
    if (ext == ".png") return image::ImageFormat::Png;
    if (ext == ".jpg" || ext == ".jpeg") return image::ImageFormat::Jpeg;
    if (ext == ".tif" || ext == ".tiff") return image::ImageFormat::Tiff;
    if (ext == ".webp") return image::ImageFormat::WebP;
    if (ext == ".gif") return image::ImageFormat::Gif;
    if (ext == ".bmp") return image::ImageFormat::Bmp;
    return std::nullopt;
}

// libvips's message; when it gave none, what failed in the file at `path` (its data ends early,
// or it could not be decoded).
std::string take_vips_error(const std::filesystem::path& path) {
    std::string text = vips_error_buffer();
    vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.empty()) return text;
    const auto format = format_for(path);
    auto bytes = read_file_bytes(path);
    if (!format || !bytes) return "the picture could not be decoded";
    return image::decode_failure_text(*bytes, *format);
}

// One output pixel from the four source pixels around (x0 + fx, y0 + fy): a bilinear blend
// weighted by alpha, so that transparent neighbours lend no colour. Neighbours outside the raster
// or of zero weight are skipped; under half a unit of alpha the pixel stays as it is
// (transparent). Shared by sample_row and RowSampler, whose bytes must agree exactly.
inline void blend_pixel(const RgbaRaster& raster, std::int64_t x0, std::int64_t y0, double fx, double fy,
                        std::uint8_t* o) {
    const std::int64_t sw = raster.width;
    const std::int64_t sh = raster.height;
    const std::uint8_t* src = raster.pixels.data();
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
    if (a_sum < 0.5) return;
    o[0] = round_to_u8(r_sum / a_sum);
    o[1] = round_to_u8(g_sum / a_sum);
    o[2] = round_to_u8(b_sum / a_sum);
    o[3] = round_to_u8(a_sum);
}

#if defined(__x86_64__)
// round_to_u8 of four lanes, as 32-bit integers. Every step is exact on these values.
__attribute__((target("avx2"))) inline __m128i round_u8_avx2(__m256d v) {
    const __m256d t = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(v));
    const __m256d up = _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(v, t), _mm256_set1_pd(0.5), _CMP_GE_OQ),
                                     _mm256_set1_pd(1.0));
    __m256d r = _mm256_and_pd(_mm256_add_pd(t, up), _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_GT_OQ));
    r = _mm256_blendv_pd(r, _mm256_set1_pd(255.0), _mm256_cmp_pd(v, _mm256_set1_pd(254.5), _CMP_GE_OQ));
    return _mm256_cvttpd_epi32(r);
}

__attribute__((target("avx2"))) inline __m256d real_avx2(__m128i v) {
    return _mm256_cvtepi32_pd(v);
}

// RowSampler's blend of four columns at a time, one per lane of a vector of four doubles, for
// the columns [0, width − width % 4); returns how many it did. Each lane makes the operations of
// the scalar loop in RowSampler::sample in the same order (multiplications and additions, no
// fused multiply-add: the target names AVX2 alone), so the bytes are the same.
template <typename Column>
__attribute__((target("avx2"))) std::uint32_t blend_columns4(const Column* columns, std::uint32_t width,
                                                             const std::uint8_t* top,
                                                             const std::uint8_t* bottom, double w_top,
                                                             double w_bottom, std::uint8_t* o) {
    const __m256d top_w = _mm256_set1_pd(w_top);
    const __m256d bottom_w = _mm256_set1_pd(w_bottom);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d zero = _mm256_setzero_pd();
    // A lane of 32 bits for each covered column, by the four bits of the coverage.
    alignas(16) static constexpr std::uint32_t keep[16][4] = {
        {0, 0, 0, 0},     {~0u, 0, 0, 0},     {0, ~0u, 0, 0},     {~0u, ~0u, 0, 0},
        {0, 0, ~0u, 0},   {~0u, 0, ~0u, 0},   {0, ~0u, ~0u, 0},   {~0u, ~0u, ~0u, 0},
        {0, 0, 0, ~0u},   {~0u, 0, 0, ~0u},   {0, ~0u, 0, ~0u},   {~0u, ~0u, 0, ~0u},
        {0, 0, ~0u, ~0u}, {~0u, 0, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, ~0u},
    };
    const __m128i byte = _mm_set1_epi32(0xFF);
    const auto pixel = [](const std::uint8_t* row, std::size_t offset) {
        std::int32_t v;
        std::memcpy(&v, row + offset, 4);
        return v;
    };
    std::uint32_t i = 0;
    for (; i + 4 <= width; i += 4, o += 16) {
        const Column& c0 = columns[i];
        const Column& c1 = columns[i + 1];
        const Column& c2 = columns[i + 2];
        const Column& c3 = columns[i + 3];
        // The four taps of the four columns, a pixel per 32-bit lane.
        const __m128i taps[4] = {
            _mm_setr_epi32(pixel(top, c0.left), pixel(top, c1.left), pixel(top, c2.left),
                           pixel(top, c3.left)),
            _mm_setr_epi32(pixel(top, c0.right), pixel(top, c1.right), pixel(top, c2.right),
                           pixel(top, c3.right)),
            _mm_setr_epi32(pixel(bottom, c0.left), pixel(bottom, c1.left), pixel(bottom, c2.left),
                           pixel(bottom, c3.left)),
            _mm_setr_epi32(pixel(bottom, c0.right), pixel(bottom, c1.right), pixel(bottom, c2.right),
                           pixel(bottom, c3.right)),
        };
        const __m256d w_left = _mm256_setr_pd(c0.w_left, c1.w_left, c2.w_left, c3.w_left);
        const __m256d w_right = _mm256_setr_pd(c0.w_right, c1.w_right, c2.w_right, c3.w_right);
        const auto channel = [&](int t, int k) {
            return _mm_and_si128(_mm_srli_epi32(taps[t], 8 * k), byte);
        };
        const __m256d wa0 = _mm256_mul_pd(_mm256_mul_pd(w_left, top_w), real_avx2(channel(0, 3)));
        const __m256d wa1 = _mm256_mul_pd(_mm256_mul_pd(w_right, top_w), real_avx2(channel(1, 3)));
        const __m256d wa2 = _mm256_mul_pd(_mm256_mul_pd(w_left, bottom_w), real_avx2(channel(2, 3)));
        const __m256d wa3 = _mm256_mul_pd(_mm256_mul_pd(w_right, bottom_w), real_avx2(channel(3, 3)));
        const __m256d a_sum =
            _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_add_pd(zero, wa0), wa1), wa2), wa3);
        const int covered = _mm256_movemask_pd(_mm256_cmp_pd(a_sum, half, _CMP_GE_OQ));  // a_sum is never NaN
        if (covered == 0) {
            std::memset(o, 0, 16);
            continue;
        }
        __m128i out = _mm_slli_epi32(round_u8_avx2(a_sum), 24);
        for (int k = 0; k < 3; ++k) {
            const __m128i v0 = channel(0, k);
            const __m128i v1 = channel(1, k);
            const __m128i v2 = channel(2, k);
            const __m128i v3 = channel(3, k);
            __m128i value;
            // Four equal taps give their value (see RowSampler::sample).
            const __m128i same = _mm_and_si128(
                _mm_and_si128(_mm_cmpeq_epi32(v0, v1), _mm_cmpeq_epi32(v0, v2)), _mm_cmpeq_epi32(v0, v3));
            if (_mm_movemask_epi8(same) == 0xFFFF) {
                value = v0;
            } else {
                const __m256d sum = _mm256_add_pd(
                    _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(zero, _mm256_mul_pd(wa0, real_avx2(v0))),
                                                _mm256_mul_pd(wa1, real_avx2(v1))),
                                  _mm256_mul_pd(wa2, real_avx2(v2))),
                    _mm256_mul_pd(wa3, real_avx2(v3)));
                value = round_u8_avx2(_mm256_div_pd(sum, a_sum));
            }
            out = _mm_or_si128(out, _mm_slli_epi32(value, 8 * k));
        }
        out = _mm_and_si128(out, _mm_load_si128(reinterpret_cast<const __m128i*>(keep[covered])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), out);
    }
    return i;
}
#endif

}  // namespace

PixelFrame placement_pixel_frame(const models::Placement& p, bool mirrored, double dpi, double area_w,
                                 double area_h) {
    const double theta = p.rotation_deg * models::radians_per_degree;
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
    f.box = p;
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
    f.width_px = nx;
    f.height_px = ny;
    f.mirrored = mirrored;
    return f;
}

namespace {

// The picture the import stores for a file whose colours are converted through its own profile,
// or which is turned upright: decoded whole by the same decoder, so that the print and the
// import's measurements, thumbnail and preview read one picture, as 8-bit RGBA in memory.
Result<vips::VImage> decoded_rgba_image(const std::filesystem::path& path, std::uint8_t orientation) {
    const auto format = format_for(path);
    if (!format) return fail(AppError::image(fmt::format("unsupported image format for {}", path.string())));
    auto bytes = read_file_bytes(path);
    if (!bytes) return fail(bytes.error());
    auto decoded = image::decode_image_bytes(*bytes, *format);
    if (!decoded) {
        return fail(
            AppError::image(fmt::format("cannot decode {}: {}", path.string(), decoded.error().payload())));
    }
    *bytes = {};
    auto upright = image::turn_upright(std::move(*decoded), orientation);
    if (!upright) {
        return fail(
            AppError::image(fmt::format("cannot decode {}: {}", path.string(), upright.error().payload())));
    }
    const std::vector<std::uint8_t> rgba = image::to_rgba8(*upright);
    VipsImage* memory = vips_image_new_from_memory_copy(rgba.data(), rgba.size(), int(upright->width()),
                                                        int(upright->height()), 4, VIPS_FORMAT_UCHAR);
    if (!memory) {
        return fail(
            AppError::image(fmt::format("cannot decode {}: {}", path.string(), take_vips_error(path))));
    }
    memory->Type = VIPS_INTERPRETATION_sRGB;
    return vips::VImage(memory);
}

// The decoded picture as libvips's lazy pipeline to 8-bit RGBA (nothing decoded yet beyond the
// header), turned upright from `orientation`. A picture the decoder converts through its own
// profile, or one to turn, is decoded whole instead (see decoded_rgba_image).
Result<vips::VImage> open_rgba_image(const std::filesystem::path& path, std::uint8_t orientation) {
    // A folder, FIFO or device is refused here, before the decoder could block on it.
    if (auto probe = open_regular_file(path); !probe) return fail(probe.error());
    const char* loader = loader_for(path);
    if (!loader) {
        return fail(AppError::image(fmt::format("unsupported image format for {}", path.string())));
    }
    sampler_ensure_vips();
    VipsImage* raw = nullptr;
    // A truncated or damaged file is an error, not a picture whose missing part prints blank.
    if (vips_call(loader, path.c_str(), &raw, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                  VIPS_FAIL_ON_TRUNCATED, nullptr) != 0 ||
        !raw) {
        return fail(
            AppError::image(fmt::format("cannot decode {}: {}", path.string(), take_vips_error(path))));
    }
    vips::VImage image(raw);
    if (image.width() <= 0 || image.height() <= 0) {
        return fail(
            AppError::invalid_input(fmt::format("Artwork {} has zero pixel dimensions", path.string())));
    }
    if ((orientation > 1 && orientation <= 8) || image::embedded_srgb_conversion(raw))
        return decoded_rgba_image(path, orientation);
    try {
        // libvips's standard conversion: any interpretation and depth to 8-bit sRGB, then alpha.
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
        if (image.bands() == 3) image = image.bandjoin_const({255.0});
        if (image.bands() > 4) image = image.extract_band(0, vips::VImage::option()->set("n", 4));
        if (image.bands() != 4) {
            return fail(AppError::image(fmt::format("cannot convert {} to RGBA", path.string())));
        }
        return image;
    } catch (const vips::VError& e) {
        vips_error_clear();
        std::string text = e.what();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        if (text.empty()) text = take_vips_error(path);
        return fail(AppError::image(fmt::format("cannot decode {}: {}", path.string(), text)));
    }
}

}  // namespace

Result<RgbaRaster> load_artwork_rgba(const std::filesystem::path& path, std::uint8_t orientation) {
    auto image = open_rgba_image(path, orientation);
    if (!image) return fail(image.error());
    RgbaRaster out;
    out.width = static_cast<std::uint32_t>(image->width());
    out.height = static_cast<std::uint32_t>(image->height());
    reserve_with_huge_pages(out.pixels, static_cast<std::size_t>(out.width) * out.height * 4);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    // Written straight into the raster: a picture of this size costs a noticeable time when it
    // is first written to a libvips buffer and then copied.
    VipsImage* target = vips_image_new_from_memory(out.pixels.data(), out.pixels.size(), image->width(),
                                                   image->height(), 4, VIPS_FORMAT_UCHAR);
    if (!target)
        return fail(
            AppError::image(fmt::format("cannot decode {}: {}", path.string(), take_vips_error(path))));
    const int rc = vips_image_write(image->get_image(), target);
    g_object_unref(target);
    if (rc != 0)
        return fail(
            AppError::image(fmt::format("cannot decode {}: {}", path.string(), take_vips_error(path))));
    // libvips read a cut interlaced PNG whole in some runs, its missing rows blank: what it let
    // through is refused here as it refuses the file in the others.
    if (format_for(path) == image::ImageFormat::Png) {
        auto bytes = read_file_bytes(path);
        if (!bytes) return fail(bytes.error());
        if (image::png_ends_early(*bytes)) {
            vips_error_clear();
            return fail(AppError::image(
                fmt::format("cannot decode {}: the picture's data ends early", path.string())));
        }
    }
    return out;
}

ArtworkStream::~ArtworkStream() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

Status ArtworkStream::wait_rows(std::uint32_t rows) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return ready_ >= std::min(rows, raster_.height) || done_; });
    if (error_) return fail(*error_);
    return {};
}

void ArtworkStream::decode(void* image, std::string name) {
    constexpr std::uint32_t strip = 64;
    const std::size_t row_bytes = static_cast<std::size_t>(raster_.width) * 4;
    // Sized here, off the caller's thread: zeroing a picture of this size takes a while, most of
    // it page faults, which 2 MiB pages cut to a few dozen (the rows' sampling reads it with
    // fewer TLB misses too). No row is read before wait_rows has seen it arrive, which is after
    // this.
    reserve_with_huge_pages(raster_.pixels, row_bytes * raster_.height);
    raster_.pixels.resize(row_bytes * raster_.height);
    VipsRegion* region = vips_region_new(static_cast<VipsImage*>(image));
    std::optional<AppError> error;
    for (std::uint32_t y = 0; y < raster_.height && !stop_.load(); y += strip) {
        const std::uint32_t n = std::min(strip, raster_.height - y);
        VipsRect rect{0, static_cast<int>(y), static_cast<int>(raster_.width), static_cast<int>(n)};
        if (vips_region_prepare(region, &rect) != 0) {
            error = AppError::image(fmt::format("cannot decode {}: {}", name, take_vips_error(name)));
            break;
        }
        for (std::uint32_t r = 0; r < n; ++r) {
            const auto* src =
                reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(region, 0, static_cast<int>(y + r)));
            std::copy(src, src + row_bytes, raster_.pixels.data() + (y + r) * row_bytes);
        }
        std::lock_guard lock(mutex_);
        ready_ = y + n;
        arrived_.notify_all();
    }
    g_object_unref(region);
    g_object_unref(image);
    std::lock_guard lock(mutex_);
    done_ = true;
    error_ = std::move(error);
    arrived_.notify_all();
}

Result<std::unique_ptr<ArtworkStream>> open_artwork_stream(const std::filesystem::path& path,
                                                           std::uint8_t orientation) {
    auto image = open_rgba_image(path, orientation);
    if (!image) return fail(image.error());
    auto stream = std::unique_ptr<ArtworkStream>(new ArtworkStream());
    stream->raster_.width = static_cast<std::uint32_t>(image->width());
    stream->raster_.height = static_cast<std::uint32_t>(image->height());
    ArtworkStream* s = stream.get();
    VipsImage* img = image->get_image();
    g_object_ref(img);
    s->thread_ = std::thread([s, img, name = path.string()]() mutable { s->decode(img, std::move(name)); });
    return stream;
}

std::uint32_t RowSampler::source_rows_for(std::uint32_t row) const {
    if (!axis_aligned_) return raster_.height;
    const double p = 25.4 / frame_.dpi;
    const double v = frame_.origin_y_mm + (row + 0.5) * p - frame_.centre_y_mm + frame_.box.height_mm / 2;
    const double sy = std::floor(v * (raster_.height / frame_.box.height_mm) - 0.5);
    // Rows y0 and y0 + 1 of the last output row, with a row to spare.
    if (!(sy + 3 < raster_.height)) return raster_.height;
    return sy + 3 <= 0 ? 0 : static_cast<std::uint32_t>(sy + 3);
}

void sample_row(const RgbaRaster& raster, const PixelFrame& frame, std::uint32_t row,
                std::span<std::uint8_t> out) {
    if (out.size() != static_cast<std::size_t>(frame.width_px) * 4) {
        std::fputs("sample_row buffer must be width_px*4 bytes\n", stderr);
        std::abort();
    }
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    if (frame.box.width_mm <= 0 || frame.box.height_mm <= 0 || frame.dpi <= 0 || frame.width_px == 0) return;
    const double p = 25.4 / frame.dpi;
    const double kx = raster.width / frame.box.width_mm;
    const double ky = raster.height / frame.box.height_mm;
    const double s = std::sin(frame.rotation_rad);
    const double c = std::cos(frame.rotation_rad);
    const double dy = frame.origin_y_mm + (row + 0.5) * p - frame.centre_y_mm;
    const double half_w = frame.box.width_mm / 2;
    const double half_h = frame.box.height_mm / 2;

    for (std::uint32_t i = 0; i < frame.width_px; ++i) {
        const double dx = frame.origin_x_mm + (i + 0.5) * p - frame.centre_x_mm;
        double u = c * dx + s * dy;
        double v = c * dy - s * dx;
        if (frame.mirrored) u = -u;
        u += half_w;
        v += half_h;
        if (u < 0 || v < 0 || u > frame.box.width_mm || v > frame.box.height_mm) continue;
        const double sx = u * kx - 0.5;
        const double sy = v * ky - 0.5;
        const double fx0 = std::floor(sx);
        const double fy0 = std::floor(sy);
        const auto x0 = static_cast<std::int64_t>(fx0);
        const auto y0 = static_cast<std::int64_t>(fy0);
        const double fx = sx - fx0;
        const double fy = sy - fy0;
        blend_pixel(raster, x0, y0, fx, fy, out.data() + static_cast<std::size_t>(i) * 4);
    }
}

RowSampler::RowSampler(const RgbaRaster& raster, const PixelFrame& frame) : raster_(raster), frame_(frame) {
    if (frame.box.width_mm <= 0 || frame.box.height_mm <= 0 || frame.dpi <= 0 || frame.width_px == 0) return;
    // Without rotation u = c·dx + s·dy is dx itself (c is exactly 1, s·dy a zero whose sign the
    // following + half width removes), so u depends on the column alone.
    const double s = std::sin(frame.rotation_rad);
    const double c = std::cos(frame.rotation_rad);
    // The fast path reads its taps unconditionally, so it needs a pixel to read.
    if (!(s == 0.0 && c == 1.0) || raster.width == 0 || raster.height == 0) return;
    axis_aligned_ = true;
    const double p = 25.4 / frame.dpi;
    const double kx = raster.width / frame.box.width_mm;
    const double half_w = frame.box.width_mm / 2;
    columns_.resize(frame.width_px);
    for (std::uint32_t i = 0; i < frame.width_px; ++i) {
        double u = frame.origin_x_mm + (i + 0.5) * p - frame.centre_x_mm;
        if (frame.mirrored) u = -u;
        u += half_w;
        Column& col = columns_[i];
        if (u < 0 || u > frame.box.width_mm) continue;  // both weights 0
        const double sx = u * kx - 0.5;
        const double fx0 = std::floor(sx);
        const auto x0 = static_cast<std::int64_t>(fx0);
        const double fx = sx - fx0;
        const std::int64_t sw = raster.width;
        const auto offset = [sw](std::int64_t x) {
            return static_cast<std::size_t>(std::clamp<std::int64_t>(x, 0, sw - 1)) * 4;
        };
        col.left = offset(x0);
        col.right = offset(x0 + 1);
        col.w_left = x0 >= 0 && x0 < sw ? 1 - fx : 0.0;
        col.w_right = x0 + 1 >= 0 && x0 + 1 < sw ? fx : 0.0;
    }
}

void RowSampler::sample(std::uint32_t row, std::span<std::uint8_t> out) const {
    if (!axis_aligned_) {
        sample_row(raster_, frame_, row, out);
        return;
    }
    if (out.size() != static_cast<std::size_t>(frame_.width_px) * 4) {
        std::fputs("sample_row buffer must be width_px*4 bytes\n", stderr);
        std::abort();
    }
    const double p = 25.4 / frame_.dpi;
    const double ky = raster_.height / frame_.box.height_mm;
    const double v = frame_.origin_y_mm + (row + 0.5) * p - frame_.centre_y_mm + frame_.box.height_mm / 2;
    if (v < 0 || v > frame_.box.height_mm) {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        return;
    }
    const double sy = v * ky - 0.5;
    const double fy0 = std::floor(sy);
    const auto y0 = static_cast<std::int64_t>(fy0);
    const double fy = sy - fy0;
    // blend_pixel with the skipped neighbours given weight 0 instead: a skipped term adds +0 to
    // sums that are +0 or positive, which leaves them as they are, so the bytes are the same.
    const std::int64_t sh = raster_.height;
    const std::size_t row_bytes = static_cast<std::size_t>(raster_.width) * 4;
    const auto source_row = [&](std::int64_t y) {
        return raster_.pixels.data() +
               static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, sh - 1)) * row_bytes;
    };
    const std::uint8_t* top = source_row(y0);
    const std::uint8_t* bottom = source_row(y0 + 1);
    const double w_top = y0 >= 0 && y0 < sh ? 1 - fy : 0.0;
    const double w_bottom = y0 + 1 >= 0 && y0 + 1 < sh ? fy : 0.0;
    // Bytes as doubles by look-up: the same values as converting them, at a fraction of the cost.
    static const std::array<double, 256> real = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = i;
        return t;
    }();
    std::uint8_t* o = out.data();
    std::uint32_t i = 0;
#if defined(__x86_64__)
    if (cpu_has_avx2()) {
        i = blend_columns4(columns_.data(), frame_.width_px, top, bottom, w_top, w_bottom, o);
        o += std::size_t{i} * 4;
    }
#endif
#if defined(__SSE2__)
    // Two columns at a time, one per lane of a vector of two doubles: each lane makes the
    // operations of the loop below in the same order, so the bytes are the same.
    const __m128d top_w = _mm_set1_pd(w_top);
    const __m128d bottom_w = _mm_set1_pd(w_bottom);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d zero = _mm_setzero_pd();
    const __m128i zero_i = _mm_setzero_si128();
    // Channel k of a tap of both columns as doubles: [column i, column i + 1].
    struct Tap {
        __m128d c[4];
    };
    const auto load_tap = [&](const std::uint8_t* row, std::size_t first, std::size_t second) {
        std::uint32_t a, b;
        std::memcpy(&a, row + first, 4);
        std::memcpy(&b, row + second, 4);
        const __m128i bytes =
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b)));
        // r0 r1 g0 g1 b0 b1 a0 a1 as 16 bits, then as 32 bits in two halves.
        const __m128i words = _mm_unpacklo_epi8(bytes, zero_i);
        const __m128i rg = _mm_unpacklo_epi16(words, zero_i);
        const __m128i ba = _mm_unpackhi_epi16(words, zero_i);
        Tap t;
        t.c[0] = _mm_cvtepi32_pd(rg);
        t.c[1] = _mm_cvtepi32_pd(_mm_unpackhi_epi64(rg, rg));
        t.c[2] = _mm_cvtepi32_pd(ba);
        t.c[3] = _mm_cvtepi32_pd(_mm_unpackhi_epi64(ba, ba));
        return t;
    };
    // round_to_u8 of both lanes, as 32-bit integers in the low half.
    const __m128d top_edge = _mm_set1_pd(254.5);
    const __m128i full = _mm_set1_epi32(255);
    const auto round_u8 = [&](__m128d v) {
        const __m128i t = _mm_cvttpd_epi32(v);
        const __m128d frac = _mm_sub_pd(v, _mm_cvtepi32_pd(t));
        const __m128i up = _mm_castpd_si128(_mm_cmpge_pd(frac, half));
        // The comparison's lanes are 64 bits; their low 32 bits line up with t's after a shuffle.
        const __m128i up32 = _mm_shuffle_epi32(up, _MM_SHUFFLE(3, 3, 2, 0));
        __m128i r = _mm_sub_epi32(t, up32);  // t + 1 where the fraction reaches one half
        const __m128i positive =
            _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpgt_pd(v, zero)), _MM_SHUFFLE(3, 3, 2, 0));
        const __m128i top =
            _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpge_pd(v, top_edge)), _MM_SHUFFLE(3, 3, 2, 0));
        r = _mm_and_si128(r, positive);
        return _mm_or_si128(_mm_andnot_si128(top, r), _mm_and_si128(top, full));
    };
    for (; i + 2 <= frame_.width_px; i += 2, o += 8) {
        const Column& c0 = columns_[i];
        const Column& c1 = columns_[i + 1];
        const __m128d w_left = _mm_set_pd(c1.w_left, c0.w_left);
        const __m128d w_right = _mm_set_pd(c1.w_right, c0.w_right);
        const Tap t0 = load_tap(top, c0.left, c1.left);
        const Tap t1 = load_tap(top, c0.right, c1.right);
        const Tap t2 = load_tap(bottom, c0.left, c1.left);
        const Tap t3 = load_tap(bottom, c0.right, c1.right);
        const __m128d wa0 = _mm_mul_pd(_mm_mul_pd(w_left, top_w), t0.c[3]);
        const __m128d wa1 = _mm_mul_pd(_mm_mul_pd(w_right, top_w), t1.c[3]);
        const __m128d wa2 = _mm_mul_pd(_mm_mul_pd(w_left, bottom_w), t2.c[3]);
        const __m128d wa3 = _mm_mul_pd(_mm_mul_pd(w_right, bottom_w), t3.c[3]);
        const __m128d a_sum = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_add_pd(zero, wa0), wa1), wa2), wa3);
        const __m128d covered = _mm_cmpge_pd(a_sum, half);  // not a_sum < 0.5: a_sum is never NaN
        const int covered_mask = _mm_movemask_pd(covered);
        if (covered_mask == 0) {
            std::memset(o, 0, 8);
            continue;
        }
        __m128i channel[4];
        for (int k = 0; k < 3; ++k) {
            // Where the four taps of both columns share the channel's value c, the quotient is c
            // within a few units in the last place (weights and alphas are never negative, so
            // nothing cancels; a zero value sums to exactly 0), which rounds to c itself: the
            // division is skipped, as flat areas of a picture allow for most pixels.
            const __m128d same =
                _mm_and_pd(_mm_and_pd(_mm_cmpeq_pd(t0.c[k], t1.c[k]), _mm_cmpeq_pd(t0.c[k], t2.c[k])),
                           _mm_cmpeq_pd(t0.c[k], t3.c[k]));
            if (_mm_movemask_pd(same) == 3) {
                channel[k] = _mm_cvttpd_epi32(t0.c[k]);
                continue;
            }
            const __m128d sum = _mm_add_pd(
                _mm_add_pd(_mm_add_pd(_mm_add_pd(zero, _mm_mul_pd(wa0, t0.c[k])), _mm_mul_pd(wa1, t1.c[k])),
                           _mm_mul_pd(wa2, t2.c[k])),
                _mm_mul_pd(wa3, t3.c[k]));
            channel[k] = round_u8(_mm_div_pd(sum, a_sum));
        }
        channel[3] = round_u8(a_sum);
        // Lane 0's four bytes, then lane 1's, each only where covered.
        const __m128i rg = _mm_unpacklo_epi32(channel[0], channel[1]);  // r0 g0 r1 g1
        const __m128i ba = _mm_unpacklo_epi32(channel[2], channel[3]);  // b0 a0 b1 a1
        const __m128i px0 = _mm_unpacklo_epi64(rg, ba);                 // r0 g0 b0 a0
        const __m128i px1 = _mm_unpackhi_epi64(rg, ba);                 // r1 g1 b1 a1
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(px0, px1), zero_i);
        std::uint64_t bytes = static_cast<std::uint64_t>(_mm_cvtsi128_si64(packed));
        if (!(covered_mask & 1)) bytes &= 0xFFFFFFFF00000000ull;
        if (!(covered_mask & 2)) bytes &= 0x00000000FFFFFFFFull;
        std::memcpy(o, &bytes, 8);
    }
#endif
    for (; i < frame_.width_px; ++i, o += 4) {
        const Column& col = columns_[i];
        const std::uint8_t* p0 = top + col.left;
        const std::uint8_t* p1 = top + col.right;
        const std::uint8_t* p2 = bottom + col.left;
        const std::uint8_t* p3 = bottom + col.right;
        const double wa0 = (col.w_left * w_top) * real[p0[3]];
        const double wa1 = (col.w_right * w_top) * real[p1[3]];
        const double wa2 = (col.w_left * w_bottom) * real[p2[3]];
        const double wa3 = (col.w_right * w_bottom) * real[p3[3]];
        const double a_sum = (((0.0 + wa0) + wa1) + wa2) + wa3;
        if (a_sum < 0.5) {
            std::memset(o, 0, 4);  // transparent
            continue;
        }
        const double r_sum =
            (((0.0 + wa0 * real[p0[0]]) + wa1 * real[p1[0]]) + wa2 * real[p2[0]]) + wa3 * real[p3[0]];
        const double g_sum =
            (((0.0 + wa0 * real[p0[1]]) + wa1 * real[p1[1]]) + wa2 * real[p2[1]]) + wa3 * real[p3[1]];
        const double b_sum =
            (((0.0 + wa0 * real[p0[2]]) + wa1 * real[p1[2]]) + wa2 * real[p2[2]]) + wa3 * real[p3[2]];
        o[0] = round_to_u8(r_sum / a_sum);
        o[1] = round_to_u8(g_sum / a_sum);
        o[2] = round_to_u8(b_sum / a_sum);
        o[3] = round_to_u8(a_sum);
    }
}

}  // namespace quorvex::rip
