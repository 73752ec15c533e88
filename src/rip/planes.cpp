/*
 * Shrinks a streamed raster into small preview PNGs and writes the full-size height map as a PNG
 * put together chunk by chunk. new_preview_accumulator fixes the cell grid, the accumulate
 * functions add rows to integer sums per cell, and the two preview writers divide those sums by
 * the cell's pixel count and save through save_png, which uses libvips. The texture path shares
 * none of that state: open_texture_png writes the header, append_row must then be called once per
 * announced row, and finish_texture_png ends the zlib stream and closes the file. Before that last
 * step succeeds the file is not a complete PNG.
 */
#include "rip/planes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <zlib.h>
#include <vips/vips8>

#include "base/huge_pages.h"
#include "base/text.h"
#include "rip/common.h"

namespace quorvex::rip {
namespace {

// The lower bound keeps a very thin raster from losing its short side: 1 × 20000 pixels gives s =
// 0.0512, which rounds to 0 cells and is lifted to 1. The upper bound never allows more cells than
// pixels.
std::uint32_t grid_side(std::uint32_t side, double s) {
    const std::uint32_t n = round_to_u32(side * s);
    return std::clamp<std::uint32_t>(n, 1, std::max<std::uint32_t>(side, 1));
}

// The once flag matters because write_preview_pictures calls save_png on several threads at the
// same time.
void ensure_vips() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("quorvex") != 0) vips_error_clear();
    });
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// `pixels` must hold w × h × bands bytes. The libvips image only points at them, so the vector has
// to stay alive and unchanged until write_to_file returns. The file format follows from the suffix
// of `path`.
Result<std::string> save_png(const std::filesystem::path& path, const std::vector<std::uint8_t>& pixels,
                             std::uint32_t w, std::uint32_t h, int bands) {
    ensure_vips();
    try {
        vips::VImage image =
            vips::VImage::new_from_memory(const_cast<std::uint8_t*>(pixels.data()), pixels.size(),
                                          static_cast<int>(w), static_cast<int>(h), bands, VIPS_FORMAT_UCHAR);
        image.write_to_file(path.c_str());
    } catch (const vips::VError& e) {
        // libvips gathers its messages in one process-wide buffer; without clearing it, the next
        // failure would repeat this text too. The exception holds its own copy, so it can still be
        // read below.
        vips_error_clear();
        std::string text = e.what();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return fail(AppError::image(fmt::format("cannot save {}: {}", path.string(), text)));
    }
    return path_text(path);
}

std::string path_text(const std::filesystem::path& path) {
    const std::string& raw = path.native();
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        const auto c = static_cast<unsigned char>(raw[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start a
        // sequence, such as a stray continuation byte.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= raw.size();
        for (std::size_t j = 1; ok && j < len; ++j) ok = (static_cast<unsigned char>(raw[i + j]) >> 6) == 2;
        // 0xC0 and 0xC1 could only encode ASCII in two bytes, which UTF-8 forbids.
        if (ok && len == 2 && c < 0xC2) ok = false;
        if (ok) {
            out.append(raw, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so valid text right after a broken sequence survives: E2
            // 82 41 becomes two replacement characters and then "A".
            i += 1;
        }
    }
    return out;
}

PreviewAccumulator new_preview_accumulator(std::uint32_t width, std::uint32_t height, bool with_heights) {
    PreviewAccumulator a;
    a.width = width;
    a.height = height;
    // One scale for both sides keeps the aspect ratio, and the 1.0 stops small rasters from being
    // enlarged. For 6000 × 3000, s is 1024/6000 and the grid becomes 1024 × 512.
    const double s = std::min({1024.0 / width, 1024.0 / height, 1.0});
    a.pw = grid_side(width, s);
    a.ph = grid_side(height, s);
    const std::size_t cells = static_cast<std::size_t>(a.pw) * a.ph;
    a.column_cell.resize(width);
    // The division is done once per column here, so the row loops need only a lookup. As x <
    // width, each entry stays below pw.
    for (std::uint32_t x = 0; x < width; ++x)
        a.column_cell[x] = static_cast<std::uint32_t>(std::uint64_t{x} * a.pw / width);
    // Tens of megabytes of fresh zeros for a large raster: the pages are touched on three threads,
    // 2 MiB pages where the kernel gives them (a few dozen faults instead of thousands).
    std::thread colour([&] { a.colour = vector_with_huge_pages<std::uint64_t>(cells * 4, 0); });
    std::thread ink([&] { a.ink = vector_with_huge_pages<std::uint64_t>(cells * 4, 0); });
    a.counts = vector_with_huge_pages<std::uint64_t>(cells, 0);
    a.white = vector_with_huge_pages<std::uint64_t>(cells, 0);
    a.with_heights = with_heights;
    if (with_heights) a.heights = vector_with_huge_pages<std::uint64_t>(cells, 0);
    // Both threads write into members of `a`, so they must end before it is returned.
    colour.join();
    ink.join();
    return a;
}

// Needs row < acc.height, which keeps the result below ph: with 3000 rows and 512 cell rows, row
// 2999 maps to 511. The product is taken in 64 bits so that tall rasters cannot overflow it.
std::uint32_t preview_cell_row(const PreviewAccumulator& acc, std::uint32_t row) {
    return static_cast<std::uint32_t>(std::uint64_t{row} * acc.ph / acc.height);
}

// This is the only accumulator that raises `counts`, the divisor for the ink, white and height
// means as well. Each raster row must therefore pass through here exactly once, or those pictures
// come out too bright or too dark.
void accumulate_rgba_preview(PreviewAccumulator& acc, std::uint32_t row, std::span<const std::uint8_t> rgba) {
    const std::size_t base = static_cast<std::size_t>(preview_cell_row(acc, row)) * acc.pw;
    for (std::uint32_t x = 0; x < acc.width; ++x) {
        const std::size_t cell = base + acc.column_cell[x];
        const std::uint8_t* px = rgba.data() + static_cast<std::size_t>(x) * 4;
        const std::uint64_t a = px[3];
        acc.counts[cell] += 1;
        // Colour is weighted by alpha, so the hidden colour of transparent pixels does not bleed
        // into the cell.
        acc.colour[cell * 4] += px[0] * a;
        acc.colour[cell * 4 + 1] += px[1] * a;
        acc.colour[cell * 4 + 2] += px[2] * a;
        acc.colour[cell * 4 + 3] += a;
    }
}

// Writes only `ink` and `white`, while the RGBA and height functions write other arrays, so the
// three can run side by side. The sums are plain integers: two threads must not add to the same
// cells of one array at once.
void accumulate_ink_preview(PreviewAccumulator& acc, std::uint32_t row, std::span<const std::uint8_t> c,
                            std::span<const std::uint8_t> m, std::span<const std::uint8_t> y,
                            std::span<const std::uint8_t> k, std::span<const std::uint8_t> white) {
    const std::size_t base = static_cast<std::size_t>(preview_cell_row(acc, row)) * acc.pw;
    for (std::uint32_t x = 0; x < acc.width; ++x) {
        const std::size_t cell = base + acc.column_cell[x];
        acc.ink[cell * 4] += c[x];
        acc.ink[cell * 4 + 1] += m[x];
        acc.ink[cell * 4 + 2] += y[x];
        acc.ink[cell * 4 + 3] += k[x];
        if (!white.empty()) acc.white[cell] += white[x];
    }
}

void accumulate_height_preview(PreviewAccumulator& acc, std::uint32_t row,
                               std::span<const std::uint8_t> heights) {
    // Without a raised texture `heights` is empty, and indexing it would run out of bounds.
    if (!acc.with_heights) return;
    const std::size_t base = static_cast<std::size_t>(preview_cell_row(acc, row)) * acc.pw;
    for (std::uint32_t x = 0; x < acc.width; ++x) acc.heights[base + acc.column_cell[x]] += heights[x];
}

// Never fails: missing, blank, malformed or unknown text gives the middle grey. Surrounding white
// space and letter case do not matter.
Rgb parse_garment_colour(const std::optional<std::string>& text) {
    const Rgb grey{128, 128, 128};
    if (!text) return grey;
    std::string_view t = *text;
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!t.empty() && space(t.front())) t.remove_prefix(1);
    while (!t.empty() && space(t.back())) t.remove_suffix(1);
    if (t.empty()) return grey;
    if (t.front() == '#') {
        int d[6];
        const std::size_t digits = t.size() - 1;
        if (digits != 6 && digits != 3) return grey;
        for (std::size_t i = 0; i < digits; ++i) {
            d[i] = hex_digit(t[i + 1]);
            if (d[i] < 0) return grey;
        }
        if (digits == 6) {
            return {static_cast<std::uint8_t>(d[0] * 16 + d[1]), static_cast<std::uint8_t>(d[2] * 16 + d[3]),
                    static_cast<std::uint8_t>(d[4] * 16 + d[5])};
        }
        // Multiplying by 17 doubles the digit, as the short form means: "#F80" gives 255, 136, 0.
        return {static_cast<std::uint8_t>(d[0] * 17), static_cast<std::uint8_t>(d[1] * 17),
                static_cast<std::uint8_t>(d[2] * 17)};
    }
    const std::string lower = ascii_lower(t);
    if (lower == "red") return {198, 40, 40};
    if (lower == "blue") return {21, 101, 192};
    if (lower == "gray") return {128, 128, 128};
    if (lower == "white") return {255, 255, 255};
    if (lower == "black") return {0, 0, 0};
    return grey;
}

Result<PreviewPaths> write_preview_pictures(const PreviewAccumulator& acc,
                                            const std::filesystem::path& folder, Rgb garment) {
    const std::size_t cells = static_cast<std::size_t>(acc.pw) * acc.ph;
    std::vector<std::uint8_t> composite(cells * 3), white(cells), color(cells * 3), total(cells);
    const double g[3] = {static_cast<double>(garment.r), static_cast<double>(garment.g),
                         static_cast<double>(garment.b)};
    // On plain threads, each a run of cells: a team of OpenMP would spin on the cores after
    // the loop while the pictures are encoded.
    const auto cells_of = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            // A cell that received no row has count 0; dividing by 1 instead leaves it as bare
            // garment in the composite.
            const double n = static_cast<double>(std::max<std::uint64_t>(acc.counts[i], 1));
            const double full = n * 255;
            const double cover = static_cast<double>(acc.colour[i * 4 + 3]) / full;
            for (int ch = 0; ch < 3; ++ch) {
                // The colour sums are already multiplied by alpha, so only the garment needs the
                // factor 1 - cover. Two pixels, one opaque with red 200 and one transparent, on
                // garment red 128: cover is 0.5, and 64 + 100 gives 164.
                composite[i * 3 + ch] =
                    round_to_u8((1 - cover) * g[ch] + static_cast<double>(acc.colour[i * 4 + ch]) / full);
            }
            white[i] = round_to_u8(static_cast<double>(acc.white[i]) / n);
            const double c = static_cast<double>(acc.ink[i * 4]) / full;
            const double m = static_cast<double>(acc.ink[i * 4 + 1]) / full;
            const double y = static_cast<double>(acc.ink[i * 4 + 2]) / full;
            const double k = static_cast<double>(acc.ink[i * 4 + 3]) / full;
            // Each ink takes its share of the remaining light and black dims all three channels: c
            // = 0.5 with k = 0.5 leaves 63.75 of red.
            color[i * 3] = round_to_u8(255 * (1 - c) * (1 - k));
            color[i * 3 + 1] = round_to_u8(255 * (1 - m) * (1 - k));
            color[i * 3 + 2] = round_to_u8(255 * (1 - y) * (1 - k));
            const std::uint64_t sum =
                acc.ink[i * 4] + acc.ink[i * 4 + 1] + acc.ink[i * 4 + 2] + acc.ink[i * 4 + 3] + acc.white[i];
            // Dividing by n × 2.55 gives the ink total in percent, where five full channels make
            // 500, shown as 255. Two full channels are 200 percent and give 102.
            total[i] = round_to_u8(static_cast<double>(sum) / (n * 2.55) / 500 * 255);
        }
    };
    // One part per 65536 cells, so the largest grid uses at most 16 and small ones start no
    // helper. hardware_concurrency may return 0, hence the inner max.
    const std::size_t parts =
        std::clamp<std::size_t>(cells >> 16, 1, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    for (std::size_t p = 1; p < parts; ++p)
        helpers.emplace_back(cells_of, cells * p / parts, cells * (p + 1) / parts);
    // The calling thread takes the first range; the ranges meet without gap or overlap, so no two
    // threads write the same cell.
    cells_of(0, cells / parts);
    for (auto& t : helpers) t.join();
    // The four pictures are encoded at once; a failure is reported for the first in that order.
    const auto save = [&](const char* name, const std::vector<std::uint8_t>& pixels, int bands) {
        return std::async(std::launch::async, [&, name, bands] {
            return save_png(folder / name, pixels, acc.pw, acc.ph, bands);
        });
    };
    auto saved_composite = save("composite.png", composite, 3);
    auto saved_white = save("white.png", white, 1);
    auto saved_color = save("color.png", color, 3);
    auto saved_total = save("total.png", total, 1);
    PreviewPaths paths;
    std::string* targets[4] = {&paths.composite, &paths.white, &paths.color, &paths.total};
    // Every result is fetched before any is checked, so all four encoders have finished by the
    // time an error is returned. Pictures that did succeed stay in the folder.
    Result<std::string> results[4] = {saved_composite.get(), saved_white.get(), saved_color.get(),
                                      saved_total.get()};
    for (int i = 0; i < 4; ++i) {
        if (!results[i]) return fail(results[i].error());
        *targets[i] = *results[i];
    }
    return paths;
}

// Without a raised texture this still writes the file, all zeros, at the same size as the other
// previews.
Result<std::string> write_height_preview(const PreviewAccumulator& acc, const std::filesystem::path& folder) {
    const std::size_t cells = static_cast<std::size_t>(acc.pw) * acc.ph;
    std::vector<std::uint8_t> height(cells, 0);
    if (acc.with_heights) {
        for (std::size_t i = 0; i < cells; ++i) {
            const double n = static_cast<double>(std::max<std::uint64_t>(acc.counts[i], 1));
            height[i] = round_to_u8(static_cast<double>(acc.heights[i]) / n);
        }
    }
    return save_png(folder / "height.png", height, acc.pw, acc.ph, 1);
}

// ---- texture.png --------------------------------------------------------------------------

struct TexturePngWriter::State {
    std::FILE* file = nullptr;
    // zlib's inner state points back to this struct, so its address must not change once
    // deflateInit has run. That is why State lives on the heap and moving a writer passes on only
    // the pointer.
    z_stream z{};
    bool z_open = false;
    std::vector<std::uint8_t> pending;  // compressed bytes not yet in a chunk
    std::vector<std::uint8_t> line;
    std::uint32_t width = 0;
    std::uint32_t rows_left = 0;

    // Cleans up after an early error as well as after a finished file; `z_open` and `file` tell
    // which of the two are still held.
    ~State() {
        if (z_open) deflateEnd(&z);
        if (file) std::fclose(file);
    }

    Status write_bytes(const void* data, std::size_t size) {
        if (size && std::fwrite(data, 1, size, file) != size) return fail(AppError::io_errno(errno));
        return {};
    }

    // Writes one PNG chunk: length and checksum go out high byte first, and the checksum covers
    // the type and the data but not the length.
    Status write_chunk(const char type[4], const std::uint8_t* data, std::size_t size) {
        std::uint8_t head[8] = {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                                static_cast<std::uint8_t>(size >> 8),  static_cast<std::uint8_t>(size),
                                static_cast<std::uint8_t>(type[0]),    static_cast<std::uint8_t>(type[1]),
                                static_cast<std::uint8_t>(type[2]),    static_cast<std::uint8_t>(type[3])};
        uLong crc = crc32(0L, head + 4, 4);
        // For a null buffer crc32 returns its start value, which would throw away the checksum of
        // the type; IEND has no data and relies on this test.
        if (size) crc = crc32(crc, data, static_cast<uInt>(size));
        const std::uint8_t tail[4] = {static_cast<std::uint8_t>(crc >> 24),
                                      static_cast<std::uint8_t>(crc >> 16),
                                      static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
        if (auto s = write_bytes(head, 8); !s) return s;
        if (auto s = write_bytes(data, size); !s) return s;
        return write_bytes(tail, 4);
    }

    // Returns only when the input is used up, since append_row overwrites `line` for the next row.
    void deflate_into_pending(const std::uint8_t* data, std::size_t size, int flush) {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(size);
        std::array<std::uint8_t, 65536> buffer;
        int rc;
        do {
            z.next_out = buffer.data();
            z.avail_out = buffer.size();
            // A full output buffer means zlib may hold more, so the loop goes on. When finishing,
            // it must also run until zlib reports the end of the stream.
            rc = deflate(&z, flush);
            pending.insert(pending.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
};

TexturePngWriter::TexturePngWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here because State is incomplete in the header, where
// unique_ptr could not delete it.
TexturePngWriter::TexturePngWriter(TexturePngWriter&&) noexcept = default;
TexturePngWriter& TexturePngWriter::operator=(TexturePngWriter&&) noexcept = default;
TexturePngWriter::~TexturePngWriter() = default;

std::uint32_t TexturePngWriter::rows_left() const {
    return state_->rows_left;
}

// On each error return the State destructor closes the file, but whatever was written stays on
// disk.
Result<TexturePngWriter> open_texture_png(const std::filesystem::path& path, std::uint32_t width,
                                          std::uint32_t height) {
    auto state = std::make_unique<TexturePngWriter::State>();
    state->file = std::fopen(path.c_str(), "wb");
    if (!state->file) return fail(AppError::io_errno(errno));
    // Must come before the first write, as setvbuf is only valid on an untouched stream.
    std::setvbuf(state->file, nullptr, _IOFBF, 1 << 16);
    state->width = width;
    state->rows_left = height;
    if (deflateInit(&state->z, 1) != Z_OK) return fail(AppError::io("cannot start the zlib stream"));
    state->z_open = true;
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (auto s = state->write_bytes(signature, 8); !s) return fail(s.error());
    // After the two sizes come bit depth 8 and colour type 0, greyscale; the remaining zeros
    // select the standard compression and filtering and no interlacing.
    const std::uint8_t ihdr[13] = {static_cast<std::uint8_t>(width >> 24),
                                   static_cast<std::uint8_t>(width >> 16),
                                   static_cast<std::uint8_t>(width >> 8),
                                   static_cast<std::uint8_t>(width),
                                   static_cast<std::uint8_t>(height >> 24),
                                   static_cast<std::uint8_t>(height >> 16),
                                   static_cast<std::uint8_t>(height >> 8),
                                   static_cast<std::uint8_t>(height),
                                   8,
                                   0,
                                   0,
                                   0,
                                   0};
    if (auto s = state->write_chunk("IHDR", ihdr, sizeof ihdr); !s) return fail(s.error());
    return TexturePngWriter(std::move(state));
}

Status TexturePngWriter::append_row(std::span<const std::uint8_t> row) {
    State& s = *state_;
    // The row count was already written in the header, so a surplus row is refused just like one
    // of the wrong width.
    if (row.size() != s.width || s.rows_left == 0)
        return fail(AppError::message("Texture file row does not fit the image"));
    s.line.resize(static_cast<std::size_t>(s.width) + 1);
    s.line[0] = 0;  // filter type None
    std::copy(row.begin(), row.end(), s.line.begin() + 1);
    s.deflate_into_pending(s.line.data(), s.line.size(), Z_NO_FLUSH);
    s.rows_left -= 1;
    // Chunks may be cut at any byte, because a reader joins all IDAT data into one zlib stream.
    // clear() keeps the capacity for the next chunk.
    if (s.pending.size() > 0xFFFFF) {
        if (auto st = s.write_chunk("IDAT", s.pending.data(), s.pending.size()); !st) return st;
        s.pending.clear();
    }
    return {};
}

// Takes the writer by value, so it is used up even on failure and its zlib state is freed on
// return.
Status finish_texture_png(TexturePngWriter writer) {
    TexturePngWriter::State& s = *writer.state_;
    if (s.rows_left != 0) return fail(AppError::message("Texture file is missing rows"));
    s.deflate_into_pending(nullptr, 0, Z_FINISH);
    if (auto st = s.write_chunk("IDAT", s.pending.data(), s.pending.size()); !st) return st;
    s.pending.clear();
    if (auto st = s.write_chunk("IEND", nullptr, 0); !st) return st;
    // Buffered bytes may first reach the disk here or in fclose, so both results count; a full
    // disk can show up this late.
    if (std::fflush(s.file) != 0) return fail(AppError::io_errno(errno));
    const int rc = std::fclose(s.file);
    // The stream is gone even when fclose fails, so the pointer is cleared before the check to
    // keep the destructor from closing it twice.
    s.file = nullptr;
    if (rc != 0) return fail(AppError::io_errno(errno));
    return {};
}

}  // namespace quorvex::rip
