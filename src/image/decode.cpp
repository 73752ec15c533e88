#include "image/decode.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include <fmt/format.h>
#include <vips/vips8>

#include "base/file_read.h"
#include "base/huge_pages.h"
#include "image/png_decode.h"
#include "image/vips_profile.h"

namespace quorvex::image {

struct DecodedImage::State {
    vips::VImage image;  // a memory image: every pixel already decoded
};

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// libvips's message, else `fallback`, else `last_resort` (some failures leave libvips's buffer
// and the exception's text both empty).
std::string take_vips_error(std::string_view fallback, std::string_view last_resort = {}) {
    std::string text = trimmed(vips_error_buffer());
    vips_error_clear();
    if (text.empty()) text = trimmed(std::string(fallback));
    return text.empty() ? std::string(last_resort) : text;
}

// Only the loader of the sniffed format runs. A truncated or damaged file is an error, not a
// partly grey picture.
int load_buffer(ImageFormat format, std::span<const std::uint8_t> bytes, VipsImage** out) {
    void* data = const_cast<std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    const VipsFailOn strict = VIPS_FAIL_ON_TRUNCATED;
    // Sequential: the picture is decoded once, straight into our memory image (see decode_to_memory).
    const VipsAccess seq = VIPS_ACCESS_SEQUENTIAL;
    switch (format) {
        case ImageFormat::Png:
            return vips_pngload_buffer(data, n, out, "fail_on", strict, "access", seq, nullptr);
        case ImageFormat::Jpeg:
            return vips_jpegload_buffer(data, n, out, "fail_on", strict, "access", seq, nullptr);
        case ImageFormat::Gif:
            return vips_gifload_buffer(data, n, out, "fail_on", strict, "access", seq, nullptr);
        case ImageFormat::WebP:
            return vips_webpload_buffer(data, n, out, "fail_on", strict, "access", seq, nullptr);
        case ImageFormat::Tiff:
            return vips_tiffload_buffer(data, n, out, "fail_on", strict, "access", seq, nullptr);
        // libvips has no BMP loader of its own; ImageMagick's is the one it offers.
        case ImageFormat::Bmp:
            return vips_magickload_buffer(data, n, out, "fail_on", strict, "access", seq, nullptr);
    }
    return -1;
}

std::size_t sample_bytes(VipsBandFormat f) {
    return vips_format_sizeof(f);
}

// Brings any decoded layout to 1-4 channels of uchar, ushort or float in sRGB/grey terms. A
// picture whose profile decoding converts (`profiled`) keeps its samples as the file holds them,
// CMYK with its alpha too; the conversion follows once they are in memory.
vips::VImage normalise(vips::VImage img, bool profiled) {
    if (profiled) return img;
    const VipsInterpretation interp = img.interpretation();
    // Colour spaces a PNG cannot hold become sRGB, an alpha band carried along. A CMYK picture
    // here carries no profile decoding can use: libvips's built-in CMYK profile stands in.
    if ((interp == VIPS_INTERPRETATION_CMYK && img.bands() >= 4) || interp == VIPS_INTERPRETATION_LAB ||
        interp == VIPS_INTERPRETATION_LABQ || interp == VIPS_INTERPRETATION_LABS ||
        interp == VIPS_INTERPRETATION_LCH || interp == VIPS_INTERPRETATION_XYZ ||
        interp == VIPS_INTERPRETATION_YXY) {
        img = img.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (img.bands() > 4) img = img.extract_band(0, vips::VImage::option()->set("n", 4));
    switch (img.format()) {
        case VIPS_FORMAT_UCHAR:
        case VIPS_FORMAT_USHORT:
        case VIPS_FORMAT_FLOAT:
            break;
        case VIPS_FORMAT_DOUBLE:
            img = img.cast(VIPS_FORMAT_FLOAT);
            break;
        case VIPS_FORMAT_CHAR:
            img = img.cast(VIPS_FORMAT_UCHAR);
            break;
        case VIPS_FORMAT_SHORT:
        case VIPS_FORMAT_INT:
        case VIPS_FORMAT_UINT:
            img = img.cast(VIPS_FORMAT_USHORT);
            break;
        default:
            throw vips::VError("unsupported sample format");
    }
    return img;
}

// The memory picture `in` with its samples converted to sRGB by `conversion`: in place when the
// layout stays, into a new memory image when CMYK becomes RGB. The file's profile no longer
// describes the samples, so it is dropped.
vips::VImage converted_to_srgb(vips::VImage in, const SrgbConversion& conversion) {
    VipsImage* raw = in.get_image();
    const auto width = static_cast<std::uint32_t>(in.width());
    const auto height = static_cast<std::uint32_t>(in.height());
    const std::size_t in_stride = VIPS_IMAGE_SIZEOF_LINE(raw);
    if (conversion.output_bands() == in.bands()) {
        auto* pixels = reinterpret_cast<std::uint8_t*>(VIPS_IMAGE_ADDR(raw, 0, 0));
        conversion.convert(pixels, in_stride, pixels, in_stride, width, height);
        vips_image_remove(raw, VIPS_META_ICC_NAME);
        return in;
    }
    VipsImage* out = vips_image_new_memory();
    vips::VImage result(out);  // owns `out`
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, raw, nullptr) != 0) throw vips::VError();
    out->Bands = conversion.output_bands();
    out->Type = in.format() == VIPS_FORMAT_USHORT ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB;
    if (vips_image_write_prepare(out) != 0) throw vips::VError();
    conversion.convert(reinterpret_cast<const std::uint8_t*>(VIPS_IMAGE_ADDR(raw, 0, 0)), in_stride,
                       reinterpret_cast<std::uint8_t*>(VIPS_IMAGE_ADDR(out, 0, 0)),
                       VIPS_IMAGE_SIZEOF_LINE(out), width, height);
    vips_image_remove(out, VIPS_META_ICC_NAME);
    return result;
}

template <typename T>
std::uint8_t to_u8(T v) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        return v;
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return static_cast<std::uint8_t>((std::uint32_t{v} + 128) / 257);
    } else {
        const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
        return static_cast<std::uint8_t>(std::lround(c * 255.0f));
    }
}

template <typename T>
void convert_row(const T* p, int bands, std::uint32_t width, std::uint8_t* out) {
    for (std::uint32_t x = 0; x < width; ++x, p += bands, out += 4) {
        switch (bands) {
            case 1:
                out[0] = out[1] = out[2] = to_u8(p[0]), out[3] = 255;
                break;
            case 2:
                out[0] = out[1] = out[2] = to_u8(p[0]), out[3] = to_u8(p[1]);
                break;
            case 3:
                out[0] = to_u8(p[0]), out[1] = to_u8(p[1]), out[2] = to_u8(p[2]), out[3] = 255;
                break;
            default:
                out[0] = to_u8(p[0]), out[1] = to_u8(p[1]), out[2] = to_u8(p[2]), out[3] = to_u8(p[3]);
                break;
        }
    }
}

template <typename T>
bool any_alpha_below(const vips::VImage& img, T full) {
    VipsImage* raw = img.get_image();
    const int bands = img.bands();
    const int w = img.width(), h = img.height();
    for (int y = 0; y < h; ++y) {
        const T* row = reinterpret_cast<const T*>(VIPS_IMAGE_ADDR(raw, 0, y));
        for (int x = 0; x < w; ++x) {
            if (row[static_cast<std::ptrdiff_t>(x) * bands + bands - 1] < full) return true;
        }
    }
    return false;
}

std::uint32_t fit_side(std::uint32_t side, double s, std::uint32_t max_side) {
    double v = std::round(side * s);
    v = std::clamp(v, 0.0, 4294967295.0);
    auto out = static_cast<std::uint32_t>(v);
    if (out == 0) out = 1;
    if (out > max_side) out = max_side;
    return out;
}

// Decodes the whole picture into a new memory image on the calling thread. libvips 8.14's
// threaded copy (copy_memory, write_to_memory) sometimes reports success although the loader
// failed on a truncated file; reading strips through a region on one thread returns every
// loader error.
vips::VImage decode_to_memory(const vips::VImage& in) {
    VipsImage* out = vips_image_new_memory();
    vips::VImage result(out);  // owns `out`
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, in.get_image(), nullptr) != 0 ||
        vips_image_write_prepare(out) != 0) {
        throw vips::VError();
    }
    VipsRegion* region = vips_region_new(in.get_image());
    const std::size_t row_bytes = VIPS_IMAGE_SIZEOF_LINE(out);
    constexpr int strip = 64;
    for (int top = 0; top < in.height(); top += strip) {
        VipsRect rect{0, top, in.width(), std::min(strip, in.height() - top)};
        if (vips_region_prepare(region, &rect) != 0) {
            g_object_unref(region);
            throw vips::VError();
        }
        for (int y = rect.top; y < rect.top + rect.height; ++y) {
            std::memcpy(VIPS_IMAGE_ADDR(out, 0, y), VIPS_REGION_ADDR(region, 0, y), row_bytes);
        }
    }
    g_object_unref(region);
    return result;
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Whether the file stops before its own structure says it ends: a PNG without its IEND chunk
// or with a chunk running past the end, a JPEG whose last scan has no end-of-image marker after
// it (entropy-coded data never holds FF D9), a GIF without its trailer, a WebP or BMP shorter
// than its header's size. A TIFF's layout does not tell.
bool ends_early(std::span<const std::uint8_t> d, ImageFormat format) {
    switch (format) {
        case ImageFormat::Png: {
            std::uint64_t pos = 8;
            while (pos + 8 <= d.size()) {
                const std::uint64_t len = (std::uint32_t{d[pos]} << 24) | (std::uint32_t{d[pos + 1]} << 16) |
                                          (std::uint32_t{d[pos + 2]} << 8) | d[pos + 3];
                if (pos + 12 + len > d.size()) return true;
                if (std::memcmp(&d[pos + 4], "IEND", 4) == 0) return false;
                pos += 12 + len;
            }
            return true;
        }
        case ImageFormat::Jpeg: {
            const std::string_view text(reinterpret_cast<const char*>(d.data()), d.size());
            const std::size_t scan = text.rfind("\xFF\xDA");
            const std::size_t end = text.rfind("\xFF\xD9");
            return scan != std::string_view::npos && (end == std::string_view::npos || end < scan);
        }
        case ImageFormat::Gif:
            return d.empty() || d.back() != 0x3B;
        case ImageFormat::WebP:
            return d.size() >= 8 && std::uint64_t{le32(&d[4])} + 8 > d.size();
        case ImageFormat::Bmp:
            return d.size() >= 6 && le32(&d[2]) > d.size();
        case ImageFormat::Tiff:
            return false;
    }
    return false;
}

}  // namespace

bool png_ends_early(std::span<const std::uint8_t> bytes) {
    return ends_early(bytes, ImageFormat::Png);
}

std::string decode_failure_text(std::span<const std::uint8_t> bytes, ImageFormat format) {
    return ends_early(bytes, format) ? "the picture's data ends early" : "the picture could not be decoded";
}

std::optional<SrgbConversion> embedded_srgb_conversion(VipsImage* header) {
    if (vips_image_get_typeof(header, VIPS_META_ICC_NAME) == 0) return std::nullopt;
    const void* data = nullptr;
    std::size_t size = 0;
    if (vips_image_get_blob(header, VIPS_META_ICC_NAME, &data, &size) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    const VipsBandFormat format = vips_image_get_format(header);
    if (format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_USHORT) return std::nullopt;
    const int bands = vips_image_get_bands(header);
    const VipsInterpretation interp = vips_image_get_interpretation(header);
    SampleLayout layout;
    layout.wide = format == VIPS_FORMAT_USHORT;
    if (interp == VIPS_INTERPRETATION_CMYK) {
        if (bands != 4 && bands != 5) return std::nullopt;
        layout.model = SampleModel::Cmyk;
        layout.extra_bands = bands - 4;
    } else if (bands == 1 || bands == 2) {
        layout.model = SampleModel::Grey;
        layout.extra_bands = bands - 1;
    } else if ((bands == 3 || bands == 4) &&
               (interp == VIPS_INTERPRETATION_sRGB || interp == VIPS_INTERPRETATION_RGB ||
                interp == VIPS_INTERPRETATION_RGB16)) {
        layout.model = SampleModel::Rgb;
        layout.extra_bands = bands - 3;
    } else {
        return std::nullopt;
    }
    return SrgbConversion::for_profile({static_cast<const std::uint8_t*>(data), size}, layout);
}

void ensure_vips() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The program name only labels libvips's own messages.
        if (VIPS_INIT("quorvex") != 0) vips_error_clear();
    });
}

DecodedImage::DecodedImage(std::unique_ptr<State> state) : state_(std::move(state)) {}
DecodedImage::DecodedImage(DecodedImage&&) noexcept = default;
DecodedImage& DecodedImage::operator=(DecodedImage&&) noexcept = default;
DecodedImage::~DecodedImage() = default;
std::uint32_t DecodedImage::width() const {
    return static_cast<std::uint32_t>(state_->image.width());
}
std::uint32_t DecodedImage::height() const {
    return static_cast<std::uint32_t>(state_->image.height());
}
int DecodedImage::channels() const {
    return state_->image.bands();
}
SampleType DecodedImage::sample_type() const {
    switch (state_->image.format()) {
        case VIPS_FORMAT_USHORT:
            return SampleType::U16;
        case VIPS_FORMAT_FLOAT:
            return SampleType::F32;
        default:
            return SampleType::U8;
    }
}

namespace {

// The PNG's pixels through the fast decoder, carrying the header fields and metadata libvips read
// into `header` (resolution, interpretation, ICC profile, texts); nullopt when the fast decoder
// does not take the file or its layout is not the one libvips announced.
// `writable`, when given, is `bytes` lent for the decode (see decode_png_fast_in_place).
std::optional<vips::VImage> decode_png_pixels(std::span<const std::uint8_t> bytes, std::uint8_t* writable,
                                              const vips::VImage& header) {
    // libvips's tracked memory, as its own memory images use: the operation cache counts it and
    // lets go of the operations that hold the picture.
    const PngAllocator tracked{vips_tracked_malloc, vips_tracked_free};
    PngPixels pixels;
    const PngDecodeOutcome outcome =
        writable ? decode_png_fast_in_place({writable, bytes.size()}, decode_memory_limit, pixels, tracked)
                 : decode_png_fast(bytes, decode_memory_limit, pixels, tracked);
    if (outcome != PngDecodeOutcome::Decoded) return std::nullopt;
    const VipsBandFormat format = pixels.wide ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR;
    if (int(pixels.width) != header.width() || int(pixels.height) != header.height() ||
        pixels.bands != header.bands() || format != header.format()) {
        return std::nullopt;
    }
    VipsImage* memory = vips_image_new_from_memory(pixels.pixels.get(), pixels.size, int(pixels.width),
                                                   int(pixels.height), pixels.bands, format);
    if (!memory) throw vips::VError();
    vips::VImage result(memory);  // owns `memory`; the pixels are freed when it closes
    g_signal_connect(memory, "postclose",
                     G_CALLBACK(+[](VipsImage*, gpointer data) { vips_tracked_free(data); }),
                     pixels.pixels.release());
    if (vips_image_pipelinev(memory, VIPS_DEMAND_STYLE_THINSTRIP, header.get_image(), nullptr) != 0) {
        throw vips::VError();
    }
    return result;
}

Result<DecodedImage> decode_bytes(std::span<const std::uint8_t> bytes, ImageFormat format, bool fast_png,
                                  std::uint8_t* writable = nullptr) {
    ensure_vips();
    VipsImage* raw = nullptr;
    if (load_buffer(format, bytes, &raw) != 0 || !raw) {
        return fail(AppError::image(take_vips_error(decode_failure_text(bytes, format))));
    }
    try {
        vips::VImage lazy(raw);  // takes the reference
        const std::uint64_t decoded = std::uint64_t(lazy.width()) * std::uint64_t(lazy.height()) *
                                      std::uint64_t(lazy.bands()) * sample_bytes(lazy.format());
        if (decoded > decode_memory_limit) return fail(AppError::image("Memory limit exceeded"));
        const std::optional<SrgbConversion> profiled = embedded_srgb_conversion(lazy.get_image());
        if (fast_png && format == ImageFormat::Png) {
            if (auto memory = decode_png_pixels(bytes, writable, lazy)) {
                if (profiled) *memory = converted_to_srgb(std::move(*memory), *profiled);
                return DecodedImage(
                    std::make_unique<DecodedImage::State>(DecodedImage::State{std::move(*memory)}));
            }
        }
        vips::VImage memory = decode_to_memory(normalise(lazy, profiled.has_value()));
        if (profiled) memory = converted_to_srgb(std::move(memory), *profiled);
        return DecodedImage(std::make_unique<DecodedImage::State>(DecodedImage::State{memory}));
    } catch (const vips::VError& e) {
        return fail(AppError::image(take_vips_error(e.what(), decode_failure_text(bytes, format))));
    }
}

}  // namespace

Result<DecodedImage> decode_image_bytes(std::span<const std::uint8_t> bytes, ImageFormat format) {
    return decode_bytes(bytes, format, true);
}

Result<DecodedImage> decode_image_bytes_in_place(std::span<std::uint8_t> bytes, ImageFormat format) {
    return decode_bytes(bytes, format, true, bytes.data());
}

Result<DecodedImage> decode_image_bytes_with_libvips(std::span<const std::uint8_t> bytes,
                                                     ImageFormat format) {
    return decode_bytes(bytes, format, false);
}

namespace {

// An 8-bit RGBA memory image over `rgba`'s pixels, read in place (no copy).
vips::VImage rgba8_in_place(const RgbaRaster& rgba) {
    VipsImage* memory =
        vips_image_new_from_memory(const_cast<std::uint8_t*>(rgba.pixels.data()), rgba.pixels.size(),
                                   int(rgba.width), int(rgba.height), 4, VIPS_FORMAT_UCHAR);
    if (!memory) throw vips::VError();
    return vips::VImage(memory);  // takes the reference
}

bool fits_rgba8(const RgbaRaster& rgba) {
    const std::size_t size = std::size_t{rgba.width} * rgba.height * 4;
    return rgba.width > 0 && rgba.height > 0 && rgba.width <= 0x7fffffffu && rgba.height <= 0x7fffffffu &&
           rgba.pixels.size() == size && size <= decode_memory_limit;
}

}  // namespace

std::optional<DecodedImage> png_with_known_pixels(std::span<const std::uint8_t> png, const RgbaRaster& rgba) {
    ensure_vips();
    VipsImage* raw = nullptr;
    if (load_buffer(ImageFormat::Png, png, &raw) != 0 || !raw) {
        vips_error_clear();
        return std::nullopt;
    }
    try {
        vips::VImage header(raw);  // takes the reference; only the header is read
        if (header.width() != int(rgba.width) || header.height() != int(rgba.height) || header.bands() != 4 ||
            header.format() != VIPS_FORMAT_UCHAR || !fits_rgba8(rgba)) {
            return std::nullopt;
        }
        vips::VImage result = rgba8_in_place(rgba);
        if (vips_image_pipelinev(result.get_image(), VIPS_DEMAND_STYLE_THINSTRIP, header.get_image(),
                                 nullptr) != 0) {
            throw vips::VError();
        }
        return DecodedImage(std::make_unique<DecodedImage::State>(DecodedImage::State{std::move(result)}));
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

Result<DecodedImage> rgba8_png_view(const RgbaRaster& rgba, std::uint32_t pixels_per_metre) {
    ensure_vips();
    if (!fits_rgba8(rgba)) return fail(AppError::image("the pixel buffer does not match its size"));
    try {
        vips::VImage img = rgba8_in_place(rgba);
        VipsImage* raw = img.get_image();
        // As the PNG loader reads an 8-bit RGBA file with a pHYs chunk in metres, rows in turn
        // (sequential, as load_buffer asks): the scaling then keeps the rows its box shrink has
        // made instead of making them again for each tile that needs them, about four times the
        // work for a thumbnail. The pixels come out the same either way.
        raw->Type = VIPS_INTERPRETATION_sRGB;
        raw->Xres = raw->Yres = pixels_per_metre / 1000.0;
        if (vips_image_pipelinev(raw, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) != 0) throw vips::VError();
        vips_image_set_int(raw, VIPS_META_SEQUENTIAL, 1);
        return DecodedImage(std::make_unique<DecodedImage::State>(DecodedImage::State{std::move(img)}));
    } catch (const vips::VError& e) {
        return fail(AppError::image(take_vips_error(e.what())));
    }
}

Result<DecodedImage> decode_sniffed_bytes(std::span<const std::uint8_t> bytes) {
    const auto sniffed = sniff_format(bytes);
    if (!sniffed) return fail(AppError::image("The file is not a picture in a format this program reads"));
    if (const auto* refused = std::get_if<RefusedFormat>(&*sniffed)) {
        return fail(AppError::image(fmt::format("{} pictures cannot be decoded", refused->name)));
    }
    return decode_image_bytes(bytes, std::get<ImageFormat>(*sniffed));
}

std::uint8_t exif_orientation(const DecodedImage& image) {
    const int orientation = vips_image_get_orientation(image.state().image.get_image());
    return orientation >= 1 && orientation <= 8 ? static_cast<std::uint8_t>(orientation) : 1;
}

Result<DecodedImage> turn_upright(DecodedImage image, std::uint8_t orientation) {
    if (orientation <= 1 || orientation > 8) return image;
    try {
        vips::VImage img = image.state().image;
        switch (orientation) {
            case 2:
                img = img.flip(VIPS_DIRECTION_HORIZONTAL);
                break;
            case 3:
                img = img.rot(VIPS_ANGLE_D180);
                break;
            case 4:
                img = img.flip(VIPS_DIRECTION_VERTICAL);
                break;
            case 5:  // transposed: row y of the file is column y of the picture
                img = img.rot(VIPS_ANGLE_D90).flip(VIPS_DIRECTION_HORIZONTAL);
                break;
            case 6:
                img = img.rot(VIPS_ANGLE_D90);
                break;
            case 7:  // transversed
                img = img.rot(VIPS_ANGLE_D270).flip(VIPS_DIRECTION_HORIZONTAL);
                break;
            default:  // 8
                img = img.rot(VIPS_ANGLE_D270);
                break;
        }
        // The memory picture is whole already, so libvips's threaded copy is safe here. The turned
        // picture states no orientation of its own.
        img = img.copy_memory();
        vips_image_set_int(img.get_image(), VIPS_META_ORIENTATION, 1);
        return DecodedImage(std::make_unique<DecodedImage::State>(DecodedImage::State{std::move(img)}));
    } catch (const vips::VError& e) {
        return fail(AppError::image(take_vips_error(e.what(), "the picture could not be turned upright")));
    }
}

bool image_has_transparency(const DecodedImage& image) {
    if (!image.has_alpha_channel()) return false;
    const vips::VImage& img = image.state().image;
    switch (image.sample_type()) {
        case SampleType::U8:
            return any_alpha_below<std::uint8_t>(img, 255);
        case SampleType::U16:
            return any_alpha_below<std::uint16_t>(img, 65535);
        case SampleType::F32:
            return any_alpha_below<float>(img, 1.0f);
    }
    return false;
}

Rgba8Rows::Rgba8Rows(const DecodedImage& image) : image_(image) {
    if (image.channels() != 4 || image.sample_type() != SampleType::U8)
        scratch_.resize(std::size_t{image.width()} * 4);
}

std::span<const std::uint8_t> Rgba8Rows::row(std::uint32_t y) {
    VipsImage* raw = image_.state().image.get_image();
    const auto* src = reinterpret_cast<const std::uint8_t*>(VIPS_IMAGE_ADDR(raw, 0, static_cast<int>(y)));
    const std::uint32_t w = image_.width();
    if (scratch_.empty()) return {src, std::size_t{w} * 4};
    const int bands = image_.channels();
    switch (image_.sample_type()) {
        case SampleType::U8:
            convert_row(src, bands, w, scratch_.data());
            break;
        case SampleType::U16:
            convert_row(reinterpret_cast<const std::uint16_t*>(src), bands, w, scratch_.data());
            break;
        case SampleType::F32:
            convert_row(reinterpret_cast<const float*>(src), bands, w, scratch_.data());
            break;
    }
    return scratch_;
}

std::vector<std::uint8_t> to_rgba8(const DecodedImage& image) {
    const std::size_t row_bytes = std::size_t{image.width()} * 4;
    // Filled row by row into reserved room: no pass that only writes zeros first.
    std::vector<std::uint8_t> out;
    reserve_with_huge_pages(out, row_bytes * image.height());
    Rgba8Rows rows(image);
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        const auto row = rows.row(y);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

Result<DecodedImage> image_from_rgba8(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height) {
    ensure_vips();
    if (rgba.size() != std::size_t{width} * height * 4 || width == 0 || height == 0) {
        return fail(AppError::image("the pixel buffer does not match its size"));
    }
    try {
        VipsImage* raw = vips_image_new_from_memory_copy(rgba.data(), rgba.size(), int(width), int(height), 4,
                                                         VIPS_FORMAT_UCHAR);
        if (!raw) return fail(AppError::image(take_vips_error("the pixels could not be copied")));
        raw->Type = VIPS_INTERPRETATION_sRGB;  // a memory image: rows are read in place
        vips::VImage img(raw);
        return DecodedImage(std::make_unique<DecodedImage::State>(DecodedImage::State{img}));
    } catch (const vips::VError& e) {
        return fail(AppError::image(take_vips_error(e.what())));
    }
}

namespace {

struct WhiteCounts {
    std::uint64_t visible = 0, pure = 0, near = 0;
};

// Rows [first, last) of the census; branch-free so the compiler can vectorise the pixel loop.
WhiteCounts count_white_rows(const DecodedImage& image, std::uint32_t first, std::uint32_t last,
                             std::uint8_t near_min) {
    WhiteCounts c;
    Rgba8Rows rows(image);
    for (std::uint32_t y = first; y < last; ++y) {
        const auto row = rows.row(y);
        const std::uint8_t* p = row.data();
        const std::size_t n = row.size() / 4;
        std::uint32_t visible = 0, pure = 0, near = 0;  // a row has at most 2^32 - 1 pixels
        for (std::size_t i = 0; i < n; ++i, p += 4) {
            const std::uint32_t seen = p[3] != 0;
            const std::uint32_t white = (p[0] & p[1] & p[2]) == 255;
            const std::uint32_t light = (p[0] >= near_min) & (p[1] >= near_min) & (p[2] >= near_min);
            visible += seen;
            pure += seen & white;
            near += seen & light & (white ^ 1u);
        }
        c.visible += visible, c.pure += pure, c.near += near;
    }
    return c;
}

}  // namespace

PureWhiteReport count_pure_white(const DecodedImage& image) {
    PureWhiteReport c;
    c.source_width_px = image.width();
    c.source_height_px = image.height();
    // A large picture is counted in bands of rows on a few threads; the sums are the same.
    const std::uint64_t pixels = std::uint64_t{image.width()} * image.height();
    const unsigned threads =
        pixels < (4u << 20) ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<WhiteCounts> parts(threads);
    std::vector<std::thread> workers;
    const std::uint32_t h = image.height();
    for (unsigned t = 1; t < threads; ++t) {
        const auto first = std::uint32_t(std::uint64_t{h} * t / threads);
        const auto last = std::uint32_t(std::uint64_t{h} * (t + 1) / threads);
        try {
            workers.emplace_back([&parts, &image, &c, t, first, last] {
                parts[t] = count_white_rows(image, first, last, c.near_white_min);
            });
        } catch (const std::system_error&) {
            parts[t] = count_white_rows(image, first, last, c.near_white_min);  // no thread to spare
        }
    }
    parts[0] = count_white_rows(image, 0, std::uint32_t(std::uint64_t{h} / threads), c.near_white_min);
    for (auto& w : workers) w.join();
    for (const WhiteCounts& p : parts) {
        c.non_transparent_px += p.visible;
        c.pure_white_px += p.pure;
        c.near_white_px += p.near;
    }
    if (c.non_transparent_px > 0) {
        c.pure_white_pct = double(c.pure_white_px) * 100.0 / double(c.non_transparent_px);
        c.near_white_pct = double(c.near_white_px) * 100.0 / double(c.non_transparent_px);
    }
    return c;
}

std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t max_side) {
    if (width <= max_side && height <= max_side) return {width, height};
    const double s = double(max_side) / double(std::max(width, height));
    return {fit_side(width, s, max_side), fit_side(height, s, max_side)};
}

namespace {

vips::VImage png_ready(vips::VImage img) {
    // PNG holds 8 or 16 bits; floats are taken as 0..1 and kept at 16 bits.
    if (img.format() == VIPS_FORMAT_FLOAT) img = img.linear(65535.0, 0.5).cast(VIPS_FORMAT_USHORT);
    // The samples are written as they are: an interpretation such as scRGB or CMYK would make the
    // PNG writer convert them first.
    const bool wide = img.format() == VIPS_FORMAT_USHORT;
    const VipsInterpretation interp = img.bands() >= 3
                                          ? (wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB)
                                          : (wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W);
    return img.copy(vips::VImage::option()->set("interpretation", interp));
}

// Resamples to exactly w × h; libvips rounds its own output size, so the edge is padded or cut.
vips::VImage resampled(const vips::VImage& in, std::uint32_t w, std::uint32_t h, VipsKernel kernel) {
    vips::VImage img =
        in.resize(double(w) / in.width(),
                  vips::VImage::option()->set("vscale", double(h) / in.height())->set("kernel", kernel));
    if (img.width() != int(w) || img.height() != int(h)) {
        img = img.embed(0, 0, std::max<int>(img.width(), int(w)), std::max<int>(img.height(), int(h)),
                        vips::VImage::option()->set("extend", VIPS_EXTEND_COPY))
                  .crop(0, 0, int(w), int(h));
    }
    return img;
}

vips::VImage scaled(const DecodedImage& image, std::uint32_t max_side) {
    const auto [w, h] = fitted_size(image.width(), image.height(), max_side);
    if (w == image.width() && h == image.height()) return image.state().image;
    return resampled(image.state().image, w, h, VIPS_KERNEL_LANCZOS3);
}

}  // namespace

Status encode_scaled_png(const DecodedImage& image, std::uint32_t max_side,
                         const std::filesystem::path& path) {
    try {
        png_ready(scaled(image, max_side)).pngsave(path.c_str(), vips::VImage::option()->set("strip", true));
        return {};
    } catch (const vips::VError& e) {
        return fail(AppError::image(take_vips_error(e.what())));
    }
}

Result<DecodedImage> resize_image(const DecodedImage& image, std::uint32_t width, std::uint32_t height,
                                  ResizeKernel kernel) {
    if (width == 0 || height == 0)
        return fail(AppError::image("a picture needs at least one pixel on each side"));
    try {
        const VipsKernel k = kernel == ResizeKernel::Linear ? VIPS_KERNEL_LINEAR : VIPS_KERNEL_LANCZOS3;
        vips::VImage img = resampled(image.state().image, width, height, k);
        // Resampling may widen the samples (uchar to float); keep the source's type.
        const VipsBandFormat format = image.state().image.format();
        if (img.format() != format) img = img.cast(format, vips::VImage::option()->set("shift", false));
        return DecodedImage(std::make_unique<DecodedImage::State>(DecodedImage::State{img.copy_memory()}));
    } catch (const vips::VError& e) {
        return fail(AppError::image(take_vips_error(e.what())));
    }
}

namespace {

// The picture's samples as written: no conversion, no metadata.
Result<std::vector<std::uint8_t>> png_bytes(const vips::VImage& img) {
    void* buf = nullptr;
    std::size_t len = 0;
    if (vips_pngsave_buffer(img.get_image(), &buf, &len, "strip", TRUE, nullptr) != 0) {
        return fail(AppError::image(take_vips_error("PNG encoding failed")));
    }
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
    g_free(buf);
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_scaled_png_bytes(const DecodedImage& image, std::uint32_t max_side) {
    try {
        return png_bytes(png_ready(scaled(image, max_side)));
    } catch (const vips::VError& e) {
        return fail(AppError::image(take_vips_error(e.what())));
    }
}

Result<std::vector<std::uint8_t>> encode_png(const DecodedImage& image) {
    try {
        return png_bytes(png_ready(image.state().image));
    } catch (const vips::VError& e) {
        return fail(AppError::image(take_vips_error(e.what())));
    }
}

Result<std::vector<std::uint8_t>> encode_rgba8_png(const DecodedImage& image) {
    try {
        vips::VImage img = image.state().image;
        if (img.format() == VIPS_FORMAT_USHORT)
            img = img.linear(1.0 / 257.0, 0.5).cast(VIPS_FORMAT_UCHAR);  // cast truncates
        if (img.format() == VIPS_FORMAT_FLOAT) img = img.linear(255.0, 0.5).cast(VIPS_FORMAT_UCHAR);
        if (img.bands() <= 2) {
            vips::VImage grey = img.extract_band(0);
            vips::VImage rgb = grey.bandjoin(grey).bandjoin(grey);
            img = img.bands() == 2 ? rgb.bandjoin(img.extract_band(1)) : rgb;
        }
        if (img.bands() == 3) img = img.bandjoin_const({255});
        return png_bytes(img.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
    } catch (const vips::VError& e) {
        return fail(AppError::image(take_vips_error(e.what())));
    }
}

}  // namespace quorvex::image
