#pragma once
// The `image` module, file by file (its tier and uses are in src/README.md): the picture codecs,
// pure of any store: the in-memory RGBA raster (`raster`), the formats told by their leading bytes
// (`format`), decoding through libvips with its own decoder for well-formed PNGs (`png_decode`:
// every chunk checked, the whole stream inflated by libdeflate, rows unfiltered here; whatever it
// does not take whole goes to libvips), the conversion of a picture's own ICC profile to sRGB
// (`input_profile`, and `vips_profile` for readers of libvips pictures of their own), the PNG
// chunk work on encoded bytes (`png_chunks`), the
// resolution a file states (`dpi`), the PNG encoders of 8-bit RGBA pictures with or without their
// resolution and of 8-bit RGB pictures (`composite`), and the PNG of a laid-out sheet, its rows
// filtered and deflated in fixed strips on several threads (`sheet_png`), through the block
// compressor it shares with the RIP's payload (`deflate_block`).
//
// Decoding pictures through libvips under a memory cap, measuring them (transparency, the
// pure-white census) and writing scaled PNG copies. libvips stays out of this header.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "image/format.h"
#include "image/raster.h"

namespace quorvex::image {

enum class SampleType : std::uint8_t { U8, U16, F32 };

// A decoded picture in memory with its own layout: 1 (grey), 2 (grey + alpha), 3 (RGB) or
// 4 (RGBA) channels of 8-bit, 16-bit or 32-bit float samples (float nominally 0..1), in sRGB
// terms: CMYK and Lab pictures are converted to sRGB on decoding, CMYK through the profile its
// file carries (libvips's built-in CMYK profile without one), and RGB or grey through theirs when
// those are not sRGB (see SrgbConversion). Its rows are as the file stores them: turn_upright
// applies the file's orientation. Movable, not copyable; safe to read from several threads.
class DecodedImage {
public:
    struct State;
    explicit DecodedImage(std::unique_ptr<State> state);
    DecodedImage(DecodedImage&&) noexcept;
    DecodedImage& operator=(DecodedImage&&) noexcept;
    ~DecodedImage();

    std::uint32_t width() const;
    std::uint32_t height() const;
    int channels() const;
    SampleType sample_type() const;
    bool has_alpha_channel() const { return channels() == 2 || channels() == 4; }
    const State& state() const { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// The largest decoded buffer a decode may make.
inline constexpr std::uint64_t decode_memory_limit = 536'870'912;

// Decodes `bytes` as `format` (the first frame of an animation). A picture whose decoded buffer
// would pass decode_memory_limit is refused from its header, before any pixel is decoded.
// Failure: Image error with the codec's message.
Result<DecodedImage> decode_image_bytes(std::span<const std::uint8_t> bytes, ImageFormat format);

// decode_image_bytes on bytes the caller owns and lends for the decode: a PNG's compressed stream
// is gathered inside them instead of copied (see decode_png_fast_in_place). They hold the same
// bytes again when this returns; nothing else may read them meanwhile.
Result<DecodedImage> decode_image_bytes_in_place(std::span<std::uint8_t> bytes, ImageFormat format);

// decode_image_bytes without its own PNG decoder: every format through libvips's loader, which
// decode_image_bytes falls back to for any PNG its decoder does not take whole. Tests compare the two.
Result<DecodedImage> decode_image_bytes_with_libvips(std::span<const std::uint8_t> bytes, ImageFormat format);

// The 8-bit RGBA PNG `png` as decode_image_bytes gives it, its pixels read in place from `rgba`
// (the samples the file holds; they must outlive the picture unchanged) instead of inflated from
// the file: for a PNG just encoded from those pixels. Everything else (size, resolution,
// metadata) is read from the file's header. nullopt where decode_image_bytes might do otherwise:
// a header it cannot read, one that is not 8-bit RGBA of the raster's size, or a picture over
// decode_memory_limit.
std::optional<DecodedImage> png_with_known_pixels(std::span<const std::uint8_t> png, const RgbaRaster& rgba);

// `rgba` as decode_image_bytes gives an 8-bit RGBA PNG of those pixels whose pHYs chunk holds
// `pixels_per_metre` on both axes, as far as the scaled copies below are concerned (size,
// samples, resolution); the pixels are read in place and must outlive the picture unchanged. For
// making a PNG's scaled copies before its bytes exist. Failure: a buffer that does not match its
// size, or one over decode_memory_limit (Image).
Result<DecodedImage> rgba8_png_view(const RgbaRaster& rgba, std::uint32_t pixels_per_metre);

// What failed in `bytes` of `format` that a codec refused without a message of its own: "the
// picture's data ends early" for a file cut short of the end its structure announces, otherwise
// "the picture could not be decoded".
std::string decode_failure_text(std::span<const std::uint8_t> bytes, ImageFormat format);

// Whether `bytes`, a PNG, stop before their IEND chunk or inside a chunk. libvips does not always
// refuse such a file: a cut interlaced one was read whole in one run, its missing rows left blank,
// and refused in the next.
bool png_ends_early(std::span<const std::uint8_t> bytes);

// The EXIF orientation the file states, 1 to 8 (1 when it states none or another value): how its
// stored rows turn to stand upright, 6 for the common portrait phone photo (a quarter turn
// clockwise).
std::uint8_t exif_orientation(const DecodedImage& image);

// True for the orientations that swap the picture's width and height (5 to 8).
constexpr bool orientation_swaps_axes(std::uint8_t orientation) {
    return orientation >= 5 && orientation <= 8;
}

// The picture turned and mirrored upright from `orientation` (as exif_orientation gives it); 1,
// or a value outside 1 to 8, gives it back as it is. Failure: Image error.
Result<DecodedImage> turn_upright(DecodedImage image, std::uint8_t orientation);

// Decodes bytes whose format is taken from their content, not from a file name.
// Failure: Image error (unrecognised, refused or undecodable picture).
Result<DecodedImage> decode_sniffed_bytes(std::span<const std::uint8_t> bytes);

// True when some pixel's alpha is below full (255, 65535 or 1.0); false without alpha.
bool image_has_transparency(const DecodedImage& image);

// The pure-white census of a picture, taken on its pixels as 8-bit RGBA.
struct PureWhiteReport {
    std::uint32_t source_width_px = 0;
    std::uint32_t source_height_px = 0;
    std::uint64_t non_transparent_px = 0;  // alpha above 0
    std::uint64_t pure_white_px = 0;       // of those, R = G = B = 255
    std::optional<double> pure_white_pct;  // of non_transparent_px; absent when nothing is visible
    std::uint64_t near_white_px = 0;       // of those, not pure white, every channel >= near_white_min
    std::optional<double> near_white_pct;
    std::uint8_t near_white_min = 250;

    bool operator==(const PureWhiteReport&) const = default;
};

// The census on the picture as 8-bit RGBA (see Rgba8Rows). Import and the census command use
// this one routine.
PureWhiteReport count_pure_white(const DecodedImage& image);

// Reads a decoded picture one row at a time as 8-bit RGBA: grey becomes R = G = B, a missing
// alpha is 255, 16-bit samples v become round(v / 257), floats round(clamp(v, 0, 1) × 255).
// An 8-bit RGBA picture is read in place. One reader per thread.
class Rgba8Rows {
public:
    explicit Rgba8Rows(const DecodedImage& image);
    // Row y (< height) as width × 4 bytes; valid until the next call.
    std::span<const std::uint8_t> row(std::uint32_t y);

private:
    const DecodedImage& image_;
    std::vector<std::uint8_t> scratch_;
};

// The picture's pixels as one 8-bit RGBA buffer (width × height × 4 bytes, rows top to bottom).
std::vector<std::uint8_t> to_rgba8(const DecodedImage& image);

// An 8-bit RGBA picture from a buffer of width × height × 4 bytes (copied).
Result<DecodedImage> image_from_rgba8(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height);

enum class ResizeKernel : std::uint8_t { Linear, Lanczos3 };

// A copy resampled by libvips to exactly width × height (both >= 1), with the same channels and
// sample type. Failure: Image error.
Result<DecodedImage> resize_image(const DecodedImage& image, std::uint32_t width, std::uint32_t height,
                                  ResizeKernel kernel);

// The size that fits (width, height) into max_side, never enlarged; each side rounds half away
// from zero, 0 becomes 1.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t max_side);

// Fits the picture into max_side with Lanczos3 and writes it as PNG at `path` (created or
// truncated). Channel layout and 8/16-bit depth are kept; float pictures are written as 16-bit.
// Failure: Image error.
Status encode_scaled_png(const DecodedImage& image, std::uint32_t max_side,
                         const std::filesystem::path& path);

// encode_scaled_png's bytes in memory instead of in a file.
Result<std::vector<std::uint8_t>> encode_scaled_png_bytes(const DecodedImage& image, std::uint32_t max_side);

// The picture as a PNG in memory with its own channel layout and 8/16-bit depth (float pictures
// as 16-bit), without metadata. Failure: Image error.
Result<std::vector<std::uint8_t>> encode_png(const DecodedImage& image);

// The picture as an 8-bit RGBA PNG in memory (alpha 255 added when it has none).
Result<std::vector<std::uint8_t>> encode_rgba8_png(const DecodedImage& image);

// Starts libvips once per process; safe to call from any thread.
void ensure_vips();

}  // namespace quorvex::image
