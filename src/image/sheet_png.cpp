#include "image/sheet_png.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <emmintrin.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>
#include <zlib.h>

#include "base/real_text.h"
#include "base/run_shares.h"
#include "image/deflate_block.h"
#include "image/png_chunks.h"

namespace quorvex::image {
namespace {

constexpr std::size_t bpp = 4;  // bytes per pixel
constexpr std::size_t deflate_window = deflate_window_bytes;
// The niceness of the encoder's threads when they yield (a thread's own; the process keeps its).
constexpr int yielding_nice = 5;
// Each IDAT chunk carries at most this many bytes of the zlib stream.
constexpr std::size_t idat_max_bytes = std::size_t{1} << 20;

void sheet_put_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Appends one chunk: length, type, data, CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data,
               std::size_t size) {
    const std::size_t at = out.size();
    out.resize(at + 8 + size + 4);
    sheet_put_be32(out.data() + at, static_cast<std::uint32_t>(size));
    std::memcpy(out.data() + at + 4, type, 4);
    if (size) std::memcpy(out.data() + at + 8, data, size);
    sheet_put_be32(out.data() + at + 8 + size,
                   png_crc32(std::span<const std::uint8_t>(out.data() + at + 4, size + 4)));
}

// The filters and their measure work sixteen bytes at a time; the plain loops after each do the
// last bytes of a row and say what the vector code computes.

__m128i load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void store16(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// How far the filtered bytes are from zero, each taken as a signed byte: the measure of the
// filter choice (min(v, 256 − v) per byte).
std::uint64_t magnitude_sum(const std::uint8_t* f, std::size_t n) {
    __m128i total = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = load16(f + i);
        total = _mm_add_epi64(total, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
    }
    std::uint64_t sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(total)) +
                        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    for (; i < n; ++i) sum += f[i] < 128 ? f[i] : 256u - f[i];
    return sum;
}

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const int p = int{a} + int{b} - int{c};
    const int pa = std::abs(p - int{a}), pb = std::abs(p - int{b}), pc = std::abs(p - int{c});
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

__m128i abs16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// The Paeth predictor of eight samples held as 16-bit lanes.
__m128i paeth8(__m128i a, __m128i b, __m128i c) {
    const __m128i pa = abs16(_mm_sub_epi16(b, c));                                      // |p − a|
    const __m128i pb = abs16(_mm_sub_epi16(a, c));                                      // |p − b|
    const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));  // |p − c|
    const __m128i take_a =
        _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)), _mm_set1_epi16(-1));
    const __m128i take_b = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
    const __m128i b_or_c = _mm_or_si128(_mm_and_si128(take_b, b), _mm_andnot_si128(take_b, c));
    return _mm_or_si128(_mm_and_si128(take_a, a), _mm_andnot_si128(take_a, b_or_c));
}

// Each filter of one row of `n` bytes into f[0..n): `row` the row, `prior` the row above (all
// zero for the first row); the byte to the left of the first pixel counts as zero.
void filter_sub(const std::uint8_t* row, std::size_t n, std::uint8_t* f) {
    std::size_t i = 0;
    for (; i < bpp && i < n; ++i) f[i] = row[i];
    for (; i + 16 <= n; i += 16) store16(f + i, _mm_sub_epi8(load16(row + i), load16(row + i - bpp)));
    for (; i < n; ++i) f[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
}

void filter_up(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n, std::uint8_t* f) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) store16(f + i, _mm_sub_epi8(load16(row + i), load16(prior + i)));
    for (; i < n; ++i) f[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
}

void filter_average(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n, std::uint8_t* f) {
    std::size_t i = 0;
    for (; i < bpp && i < n; ++i) f[i] = static_cast<std::uint8_t>(row[i] - (prior[i] >> 1));
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= n; i += 16) {
        const __m128i left = load16(row + i - bpp), up = load16(prior + i);
        // ⌊(l + u) / 2⌋: the rounded-up average less the bit the halving dropped.
        const __m128i mean =
            _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
        store16(f + i, _mm_sub_epi8(load16(row + i), mean));
    }
    for (; i < n; ++i) f[i] = static_cast<std::uint8_t>(row[i] - ((unsigned{row[i - bpp]} + prior[i]) >> 1));
}

void filter_paeth(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n, std::uint8_t* f) {
    std::size_t i = 0;
    for (; i < bpp && i < n; ++i) f[i] = static_cast<std::uint8_t>(row[i] - paeth(0, prior[i], 0));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i a = load16(row + i - bpp), b = load16(prior + i), c = load16(prior + i - bpp);
        const __m128i low =
            paeth8(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i high =
            paeth8(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
        store16(f + i, _mm_sub_epi8(load16(row + i), _mm_packus_epi16(low, high)));
    }
    for (; i < n; ++i)
        f[i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - bpp], prior[i], prior[i - bpp]));
}

// Filters one row of `n` bytes into out[0] (the filter type) and out[1..n]: of None, Sub, Up,
// Average and Paeth, the one whose output has the smallest magnitude sum, the earlier one on a
// tie. `scratch` holds n + 1 bytes.
void filter_row(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n, std::uint8_t* out,
                std::uint8_t* scratch) {
    out[0] = 0;
    std::memcpy(out + 1, row, n);
    std::uint64_t best = magnitude_sum(out + 1, n);
    if (best == 0) return;  // a bare row: nothing beats it
    const auto consider = [&](std::uint8_t type) {
        scratch[0] = type;
        const std::uint64_t sum = magnitude_sum(scratch + 1, n);
        if (sum < best) {
            best = sum;
            std::memcpy(out, scratch, n + 1);
        }
    };
    filter_sub(row, n, scratch + 1);
    consider(1);
    filter_up(row, prior, n, scratch + 1);
    consider(2);
    filter_average(row, prior, n, scratch + 1);
    consider(3);
    filter_paeth(row, prior, n, scratch + 1);
    consider(4);
}

// The picture's rows as the PNG's filtered scanlines.
struct Scanlines {
    const RgbaRaster& raster;
    std::size_t row_bytes;            // 4 × width
    std::vector<std::uint8_t> zeros;  // the row above the first
    std::size_t line() const { return row_bytes + 1; }

    // Filters rows [from, to) into `out` (resized to fit).
    void filter(std::uint32_t from, std::uint32_t to, std::vector<std::uint8_t>& out,
                std::vector<std::uint8_t>& scratch) const {
        out.resize(std::size_t{to - from} * line());
        scratch.resize(line());
        for (std::uint32_t y = from; y < to; ++y) {
            const std::uint8_t* row = raster.pixels.data() + std::size_t{y} * row_bytes;
            const std::uint8_t* prior = y == 0 ? zeros.data() : row - row_bytes;
            filter_row(row, prior, row_bytes, out.data() + std::size_t{y - from} * line(), scratch.data());
        }
    }
};

struct Strip {
    std::vector<std::uint8_t> compressed;
    std::uint32_t adler = 0;
    std::size_t input_bytes = 0;
};

std::size_t thread_count(unsigned asked, std::size_t strips) {
    const std::size_t n = asked > 0 ? asked : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return std::clamp<std::size_t>(n, 1, strips);
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_sheet_png(const RgbaRaster& raster, double dpi, unsigned threads,
                                                   std::size_t strip_bytes, SheetPngThreads priority) {
    const std::uint32_t width = raster.width, height = raster.height;
    if (std::uint64_t{width} * height * bpp != raster.pixels.size()) {
        return fail(AppError::image(
            fmt::format("raster of {}x{} pixels holds {} bytes", width, height, raster.pixels.size())));
    }
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu) {
        return fail(AppError::image(fmt::format("a PNG cannot be {}x{} pixels", width, height)));
    }
    if (!(dpi > 0)) {
        return fail(AppError::invalid_input(
            fmt::format("PNG physical resolution must be positive (got {} DPI)", real_text(dpi))));
    }
    const auto ppm = dpi_to_pixels_per_metre(dpi);
    if (!ppm) {
        return fail(AppError::invalid_input(
            fmt::format("{} DPI cannot be represented as PNG pixels-per-metre", real_text(dpi))));
    }

    const Scanlines lines{raster, std::size_t{width} * bpp,
                          std::vector<std::uint8_t>(std::size_t{width} * bpp)};
    const std::size_t line = lines.line();
    const std::uint32_t rows_per_strip = static_cast<std::uint32_t>(
        std::clamp<std::size_t>((std::max<std::size_t>(strip_bytes, 1) + line - 1) / line, 1, height));
    const std::size_t strip_count = (std::size_t{height} + rows_per_strip - 1) / rows_per_strip;
    // The rows before a strip that make up its dictionary.
    const std::uint32_t dictionary_rows = static_cast<std::uint32_t>((deflate_window + line - 1) / line);

    std::vector<Strip> strips(strip_count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    run_shares(thread_count(threads, strip_count), [&](std::size_t k) {
        // Share 0 runs on the caller's thread, whose priority stays; the others end with the encode.
        if (k > 0 && priority == SheetPngThreads::Yielding) {
            (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), yielding_nice);
        }
        BlockDeflater deflater(Z_FILTERED);  // libpng's strategy for filtered rows
        std::vector<std::uint8_t> input, before, scratch;
        for (std::size_t s = next++; s < strip_count && !failed; s = next++) {
            const std::uint32_t from = static_cast<std::uint32_t>(s * rows_per_strip);
            const std::uint32_t to = std::min(height, from + rows_per_strip);
            lines.filter(from, to, input, scratch);
            std::span<const std::uint8_t> dictionary;
            if (from > 0) {
                lines.filter(from - std::min(from, dictionary_rows), from, before, scratch);
                dictionary =
                    std::span<const std::uint8_t>(before).last(std::min(deflate_window, before.size()));
            }
            Strip& strip = strips[s];
            if (!deflater.run(input, dictionary, s + 1 == strip_count, strip.compressed)) {
                failed = true;
                return;
            }
            strip.adler = static_cast<std::uint32_t>(
                adler32(adler32(0L, Z_NULL, 0), input.data(), static_cast<uInt>(input.size())));
            strip.input_bytes = input.size();
        }
    });
    if (failed) return fail(AppError::image("no memory to compress the PNG"));

    // The zlib stream: header (deflate, 32 KiB window, default level), the strips, Adler-32.
    std::size_t stream_size = 2 + 4;
    for (const Strip& s : strips) stream_size += s.compressed.size();
    std::vector<std::uint8_t> stream;
    stream.reserve(stream_size);
    stream.push_back(0x78);
    stream.push_back(0x9c);
    uLong adler = adler32(0L, Z_NULL, 0);
    for (Strip& s : strips) {
        stream.insert(stream.end(), s.compressed.begin(), s.compressed.end());
        adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.input_bytes));
        s.compressed = {};
    }
    stream.resize(stream.size() + 4);
    sheet_put_be32(stream.data() + stream.size() - 4, static_cast<std::uint32_t>(adler));

    std::vector<std::uint8_t> png;
    png.reserve(8 + 25 + 21 + 13 + stream.size() + 12 * (stream.size() / idat_max_bytes + 2));
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    png.resize(sizeof signature);
    std::memcpy(png.data(), signature, sizeof signature);
    std::uint8_t ihdr[13] = {};
    sheet_put_be32(ihdr, width);
    sheet_put_be32(ihdr + 4, height);
    ihdr[8] = 8;  // bits per sample
    ihdr[9] = 6;  // RGBA
    put_chunk(png, "IHDR", ihdr, sizeof ihdr);
    std::uint8_t phys[9] = {};
    sheet_put_be32(phys, *ppm);
    sheet_put_be32(phys + 4, *ppm);
    phys[8] = 1;  // metre
    put_chunk(png, "pHYs", phys, sizeof phys);
    const std::uint8_t srgb = 0;  // perceptual
    put_chunk(png, "sRGB", &srgb, 1);
    for (std::size_t at = 0; at < stream.size(); at += idat_max_bytes) {
        put_chunk(png, "IDAT", stream.data() + at, std::min(idat_max_bytes, stream.size() - at));
    }
    put_chunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace quorvex::image
