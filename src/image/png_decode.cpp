#include "image/png_decode.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "base/huge_pages.h"

namespace quorvex::image {
namespace {

using Outcome = PngDecodeOutcome;

// libpng's own default limit on each side; a larger picture is left to libvips, which decides.
constexpr std::uint32_t max_side = 1'000'000;

std::uint32_t decode_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t decode_be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

bool is_type(const std::uint8_t* type, const char (&name)[5]) {
    return std::memcmp(type, name, 4) == 0;
}

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 0;
    int colour = 0;
    bool interlaced = false;
};

int samples_per_pixel(int colour) {
    switch (colour) {
        case 0:
            return 1;
        case 2:
            return 3;
        case 3:
            return 1;
        case 4:
            return 2;
        default:
            return 4;
    }
}

bool valid_depth(int colour, int depth) {
    switch (colour) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

struct Pass {
    std::uint32_t x0, y0, dx, dy;
};
constexpr std::array<Pass, 7> adam7{
    {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
constexpr std::array<Pass, 1> progressive{{{0, 0, 1, 1}}};

std::uint64_t extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    return size > start ? (std::uint64_t{size} - start + step - 1) / step : 0;
}

std::uint64_t row_bytes(std::uint64_t width, int bits_per_pixel) {
    return (width * bits_per_pixel + 7) / 8;
}

// Undoes one row's filter in place; `prior` is the previous row of the same pass already
// unfiltered (zeros for the first). False for a filter type PNG does not define.
bool unfilter_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t n,
                  std::size_t bpp) {
    switch (filter) {
        case 0:
            return true;
        case 1:
            for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
            return true;
        case 2:
            for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
            return true;
        case 3:
            for (std::size_t i = 0; i < std::min(bpp, n); ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + (prior[i] >> 1));
            for (std::size_t i = bpp; i < n; ++i) {
                row[i] = static_cast<std::uint8_t>(row[i] + ((unsigned{row[i - bpp]} + prior[i]) >> 1));
            }
            return true;
        case 4:
            for (std::size_t i = 0; i < std::min(bpp, n); ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
            for (std::size_t i = bpp; i < n; ++i) {
                const int a = row[i - bpp], b = prior[i], c = prior[i - bpp];
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                row[i] = static_cast<std::uint8_t>(row[i] + predictor);
            }
            return true;
        default:
            return false;
    }
}

// What the chunks before the pixels say, read and checked once.
struct Chunks {
    Header header;
    std::array<std::uint8_t, std::size_t{256} * 4> palette{};  // RGBA, alpha 255 unless tRNS says otherwise
    int palette_entries = 0;
    bool transparency = false;           // a tRNS chunk: the output has an alpha band
    std::array<std::uint16_t, 3> key{};  // grey or RGB that is transparent (colour types 0, 2)
    std::vector<std::span<const std::uint8_t>> idat;
    std::size_t idat_bytes = 0;
};

// Walks every chunk up to IEND. False for anything libpng would refuse or only warn about,
// so that such a file goes to libvips and is read or refused as it always was.
bool read_chunks(std::span<const std::uint8_t> png, Chunks& c) {
    static constexpr std::uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) return false;
    enum class Stage { BeforeIdat, InIdat, AfterIdat } stage = Stage::BeforeIdat;
    bool have_header = false;
    std::size_t p = 8;
    for (;;) {
        if (png.size() - p < 12) return false;  // no IEND
        const std::uint32_t length = decode_be32(png.data() + p);
        if (length > 0x7fffffffu || png.size() - p - 12 < length) return false;
        const std::uint8_t* type = png.data() + p + 4;
        const std::uint8_t* body = type + 4;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t t = type[i];
            if (!((t >= 'A' && t <= 'Z') || (t >= 'a' && t <= 'z'))) return false;
        }
        if (libdeflate_crc32(0, type, std::size_t{length} + 4) != decode_be32(body + length)) return false;
        p += std::size_t{length} + 12;

        if (is_type(type, "IHDR")) {
            if (have_header || length != 13) return false;
            Header& h = c.header;
            h.width = decode_be32(body);
            h.height = decode_be32(body + 4);
            h.depth = body[8];
            h.colour = body[9];
            if (h.width == 0 || h.height == 0 || h.width > max_side || h.height > max_side) return false;
            if (!valid_depth(h.colour, h.depth) || body[10] != 0 || body[11] != 0 || body[12] > 1)
                return false;
            h.interlaced = body[12] == 1;
            have_header = true;
            continue;
        }
        if (!have_header) return false;  // IHDR comes first
        const int colour = c.header.colour;
        if (is_type(type, "IDAT")) {
            if (stage == Stage::AfterIdat) return false;  // IDAT chunks are consecutive
            if (colour == 3 && c.palette_entries == 0) return false;
            stage = Stage::InIdat;
            c.idat.emplace_back(body, length);
            c.idat_bytes += length;
            continue;
        }
        if (stage == Stage::InIdat) stage = Stage::AfterIdat;
        if (is_type(type, "IEND")) return length == 0 && stage == Stage::AfterIdat && c.idat_bytes > 0;
        if (is_type(type, "PLTE")) {
            // A suggested palette of an RGB picture is rare enough to leave to libvips.
            if (colour != 3 || c.palette_entries != 0 || stage != Stage::BeforeIdat || length == 0 ||
                length % 3 != 0 || length / 3 > (1u << c.header.depth)) {
                return false;
            }
            c.palette_entries = static_cast<int>(length / 3);
            for (int i = 0; i < c.palette_entries; ++i) {
                std::memcpy(&c.palette[std::size_t(i) * 4], body + std::size_t(i) * 3, 3);
                c.palette[std::size_t(i) * 4 + 3] = 255;
            }
            continue;
        }
        if (is_type(type, "tRNS")) {
            if (c.transparency || stage != Stage::BeforeIdat) return false;
            const std::uint32_t max = (1u << c.header.depth) - 1;
            if (colour == 3) {
                if (c.palette_entries == 0 || length == 0 || length > std::uint32_t(c.palette_entries))
                    return false;
                for (std::uint32_t i = 0; i < length; ++i) c.palette[i * 4 + 3] = body[i];
            } else if (colour == 0) {
                if (length != 2 || decode_be16(body) > max) return false;
                c.key[0] = decode_be16(body);
            } else if (colour == 2) {
                if (length != 6) return false;
                for (int i = 0; i < 3; ++i) {
                    c.key[std::size_t(i)] = decode_be16(body + std::size_t(i) * 2);
                    if (c.key[std::size_t(i)] > max) return false;
                }
            } else {
                return false;  // pictures with an alpha band carry no tRNS
            }
            c.transparency = true;
            continue;
        }
        if ((type[0] & 0x20) == 0) return false;  // a critical chunk this decoder does not know
        // Any other ancillary chunk with a good CRC carries nothing the pixels need.
    }
}

// Sample `k` of a row of `depth`-bit samples.
std::uint32_t sample_at(const std::uint8_t* row, std::size_t k, int depth) {
    switch (depth) {
        case 8:
            return row[k];
        case 16:
            return decode_be16(row + 2 * k);
        default: {
            const std::size_t bit = k * std::size_t(depth);
            const int shift = 8 - depth - static_cast<int>(bit & 7);
            return (row[bit >> 3] >> shift) & ((1u << depth) - 1);
        }
    }
}

// Writes one unfiltered row of a pass into the picture's pixels in the output layout. False
// for a palette index past the palette.
bool expand_row(const Chunks& c, const std::uint8_t* row, std::uint64_t width, std::uint32_t y,
                const Pass& pass, int bands, std::uint8_t* pixels) {
    const Header& h = c.header;
    const int depth = h.depth;
    const bool wide = depth == 16;
    const std::size_t pixel_bytes = std::size_t(bands) * (wide ? 2 : 1);
    const std::uint32_t max = wide ? 65535u : 255u;
    const std::uint32_t scale = depth < 8 ? 255u / ((1u << depth) - 1) : 1u;
    const int spp = samples_per_pixel(h.colour);
    std::uint8_t* line = pixels + std::size_t(y) * h.width * pixel_bytes;
    auto put = [wide](std::uint8_t* o, int band, std::uint32_t v) {
        if (wide) {
            const auto s = static_cast<std::uint16_t>(v);
            std::memcpy(o + std::size_t(band) * 2, &s, 2);
        } else {
            o[band] = static_cast<std::uint8_t>(v);
        }
    };
    for (std::uint64_t i = 0; i < width; ++i) {
        std::uint8_t* o = line + (pass.x0 + i * pass.dx) * pixel_bytes;
        switch (h.colour) {
            case 3: {
                const std::uint32_t index = sample_at(row, i, depth);
                if (index >= std::uint32_t(c.palette_entries)) return false;
                std::memcpy(o, &c.palette[std::size_t{index} * 4], std::size_t(bands));
                break;
            }
            case 0: {
                const std::uint32_t v = sample_at(row, i, depth);
                put(o, 0, v * scale);
                if (c.transparency) put(o, 1, v == c.key[0] ? 0 : max);
                break;
            }
            case 2: {
                const std::uint32_t r = sample_at(row, i * 3, depth), g = sample_at(row, i * 3 + 1, depth),
                                    b = sample_at(row, i * 3 + 2, depth);
                put(o, 0, r), put(o, 1, g), put(o, 2, b);
                if (c.transparency) put(o, 3, r == c.key[0] && g == c.key[1] && b == c.key[2] ? 0 : max);
                break;
            }
            default:
                for (int s = 0; s < spp; ++s) put(o, s, sample_at(row, i * spp + s, depth));
                break;
        }
    }
    return true;
}

using Buffer = std::unique_ptr<std::uint8_t, ReleaseBytes>;

Buffer take(const PngAllocator& a, std::size_t n) {
    return Buffer(static_cast<std::uint8_t*>(a.allocate(n)), ReleaseBytes{a.release});
}

// The IDAT chunks' bodies moved together inside the file's own bytes, so that the compressed
// stream is one run without a copy of it; the framing between them (each chunk's CRC and the next
// one's length and type) is kept aside, and everything is put back where it was on destruction.
class GatheredInPlace {
public:
    GatheredInPlace(std::uint8_t* file, std::span<const std::uint8_t> whole,
                    const std::vector<std::span<const std::uint8_t>>& parts)
        : file_(file), whole_(whole), parts_(parts) {
        const std::uint8_t* first = parts.front().data();
        const std::uint8_t* last = parts.back().data() + parts.back().size();
        framing_.reserve(static_cast<std::size_t>(last - first) - total());
        for (std::size_t i = 1; i < parts.size(); ++i) {
            const std::uint8_t* gap = parts[i - 1].data() + parts[i - 1].size();
            framing_.insert(framing_.end(), gap, parts[i].data());
        }
        std::uint8_t* at = mutable_at(first) + parts.front().size();
        for (std::size_t i = 1; i < parts.size(); ++i) {
            std::memmove(at, parts[i].data(), parts[i].size());
            at += parts[i].size();
        }
    }
    ~GatheredInPlace() {
        // Back to front: each body returns to its place above the ones still gathered below it,
        // then the framing after it is written again.
        std::uint8_t* at = mutable_at(parts_.front().data()) + total();
        std::size_t framing_end = framing_.size();
        for (std::size_t i = parts_.size() - 1; i >= 1; --i) {
            at -= parts_[i].size();
            std::memmove(mutable_at(parts_[i].data()), at, parts_[i].size());
            const std::uint8_t* gap = parts_[i - 1].data() + parts_[i - 1].size();
            const auto gap_size = static_cast<std::size_t>(parts_[i].data() - gap);
            framing_end -= gap_size;
            std::memcpy(mutable_at(gap), framing_.data() + framing_end, gap_size);
        }
    }
    GatheredInPlace(const GatheredInPlace&) = delete;
    GatheredInPlace& operator=(const GatheredInPlace&) = delete;

    const std::uint8_t* stream() const { return parts_.front().data(); }

private:
    std::uint8_t* mutable_at(const std::uint8_t* p) const { return file_ + (p - whole_.data()); }
    std::size_t total() const {
        std::size_t n = 0;
        for (const auto& part : parts_) n += part.size();
        return n;
    }

    std::uint8_t* file_;
    std::span<const std::uint8_t> whole_;
    const std::vector<std::span<const std::uint8_t>>& parts_;
    std::vector<std::uint8_t> framing_;
};

// `writable` is the same bytes as `png`, when the caller lends them for gathering the stream.
PngDecodeOutcome decode(std::span<const std::uint8_t> png, std::uint8_t* writable, std::uint64_t memory_limit,
                        PngPixels& out, const PngAllocator& allocator) {
    Chunks c;
    if (!read_chunks(png, c)) return Outcome::NotHandled;
    const Header& h = c.header;
    const int spp = samples_per_pixel(h.colour);
    const int bands = h.colour == 3 ? 3 + c.transparency : spp + c.transparency;
    const bool wide = h.depth == 16;
    const std::uint64_t decoded = std::uint64_t{h.width} * h.height * std::uint64_t(bands) * (wide ? 2 : 1);
    if (decoded > memory_limit) return Outcome::OverLimit;

    const int bits_per_pixel = spp * h.depth;
    const std::size_t bpp = std::max(1, bits_per_pixel / 8);  // the filters' byte distance
    const std::span<const Pass> passes =
        h.interlaced ? std::span<const Pass>(adam7) : std::span<const Pass>(progressive);
    std::uint64_t raw_size = 0;
    for (const Pass& pass : passes) {
        const std::uint64_t w = extent(h.width, pass.x0, pass.dx), rows = extent(h.height, pass.y0, pass.dy);
        if (w > 0 && rows > 0) raw_size += rows * (1 + row_bytes(w, bits_per_pixel));
    }

    // Only a zlib stream with deflate's full window is inflated here, or one whose output is no
    // longer than its window: zlib refuses a distance past a smaller declared window, libdeflate
    // does not look.
    std::span<const std::uint8_t> first;
    for (const auto& part : c.idat) {
        if (!part.empty()) {
            first = part;
            break;
        }
    }
    const unsigned cmf = first[0];
    if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7) return Outcome::NotHandled;
    if ((cmf >> 4) < 7 && raw_size > (std::uint64_t{1} << ((cmf >> 4) + 8))) return Outcome::NotHandled;

    // The rows land where they stay when the stored samples are already the output's.
    const bool in_place = !h.interlaced && h.colour != 3 && !c.transparency && h.depth >= 8;
    Buffer raw = take(in_place ? allocator : PngAllocator{}, raw_size);
    if (!raw) return Outcome::NotHandled;
    // Written from the start by the inflate: on 2 MiB pages, a few hundred faults instead of tens
    // of thousands.
    if (raw_size >= huge_page_worthwhile_bytes) advise_huge_pages(raw.get(), raw_size);
    {
        Buffer joined;
        std::optional<GatheredInPlace> gathered;
        const std::uint8_t* stream = first.data();
        std::size_t stream_size = c.idat_bytes;
        if (first.size() != c.idat_bytes && writable != nullptr) {
            // From the first body that holds anything: empty ones before it add nothing.
            std::vector<std::span<const std::uint8_t>> parts(
                std::find_if(c.idat.begin(), c.idat.end(), [](const auto& part) { return !part.empty(); }),
                c.idat.end());
            c.idat = std::move(parts);
            gathered.emplace(writable, png, c.idat);
            stream = gathered->stream();
        } else if (first.size() != c.idat_bytes) {
            joined = take(PngAllocator{}, c.idat_bytes);
            if (!joined) return Outcome::NotHandled;
            std::size_t at = 0;
            for (const auto& part : c.idat) {
                std::memcpy(joined.get() + at, part.data(), part.size());
                at += part.size();
            }
            stream = joined.get();
        }
        std::unique_ptr<libdeflate_decompressor, FreeDecompressor> inflater(libdeflate_alloc_decompressor());
        if (!inflater) return Outcome::NotHandled;
        std::size_t consumed = 0;
        // Without an actual-size pointer the stream must fill the buffer exactly.
        if (libdeflate_zlib_decompress_ex(inflater.get(), stream, stream_size, raw.get(), raw_size, &consumed,
                                          nullptr) != LIBDEFLATE_SUCCESS ||
            consumed != stream_size) {
            return Outcome::NotHandled;
        }
    }

    std::vector<std::uint8_t> zeros;
    if (in_place) {
        // Each row is unfiltered where it was inflated, then moved down over the filter bytes of
        // the rows above it; the previous row is read from where it was moved.
        const std::size_t n = row_bytes(h.width, bits_per_pixel);
        zeros.assign(n, 0);
        std::uint8_t* base = raw.get();
        const std::uint8_t* prior = zeros.data();
        for (std::uint32_t y = 0; y < h.height; ++y) {
            std::uint8_t* row = base + std::size_t(y) * (n + 1);
            if (!unfilter_row(row[0], row + 1, prior, n, bpp)) return Outcome::NotHandled;
            std::uint8_t* dest = base + std::size_t(y) * n;
            std::memmove(dest, row + 1, n);
            prior = dest;
        }
        if (wide) {
            for (std::size_t i = 0; i < decoded; i += 2) std::swap(base[i], base[i + 1]);
        }
        out.pixels = std::move(raw);
    } else {
        Buffer pixels = take(allocator, decoded);
        if (!pixels) return Outcome::NotHandled;
        std::uint8_t* at = raw.get();
        for (const Pass& pass : passes) {
            const std::uint64_t w = extent(h.width, pass.x0, pass.dx),
                                rows = extent(h.height, pass.y0, pass.dy);
            if (w == 0 || rows == 0) continue;
            const std::size_t n = row_bytes(w, bits_per_pixel);
            zeros.assign(n, 0);
            const std::uint8_t* prior = zeros.data();
            for (std::uint64_t r = 0; r < rows; ++r, at += n + 1) {
                if (!unfilter_row(at[0], at + 1, prior, n, bpp)) return Outcome::NotHandled;
                const auto y = static_cast<std::uint32_t>(pass.y0 + r * pass.dy);
                if (!expand_row(c, at + 1, w, y, pass, bands, pixels.get())) return Outcome::NotHandled;
                prior = at + 1;
            }
        }
        out.pixels = std::move(pixels);
    }
    out.width = h.width;
    out.height = h.height;
    out.bands = bands;
    out.wide = wide;
    out.size = decoded;
    return Outcome::Decoded;
}

}  // namespace

PngDecodeOutcome decode_png_fast(std::span<const std::uint8_t> png, std::uint64_t memory_limit,
                                 PngPixels& out, const PngAllocator& allocator) {
    return decode(png, nullptr, memory_limit, out, allocator);
}

PngDecodeOutcome decode_png_fast_in_place(std::span<std::uint8_t> png, std::uint64_t memory_limit,
                                          PngPixels& out, const PngAllocator& allocator) {
    return decode(png, png.data(), memory_limit, out, allocator);
}

}  // namespace quorvex::image
