#pragma once
// The pictures a run leaves beside its payload: the preview accumulator that gathers cell sums
// while rows stream, the preview pictures made from it ("composite.png", "white.png",
// "color.png", "total.png", "height.png"), the garment colour behind the composite, and the
// streaming writer of the full-size height map "texture.png".
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/app_error.h"

namespace quorvex::rip {

// Sums per preview cell (at most 1024 × 1024 cells, row-major). Rows may be added in any order;
// the sums are integers, so the result does not depend on it.
struct PreviewAccumulator {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pw = 1;
    std::uint32_t ph = 1;
    std::vector<std::uint32_t> column_cell;  // raster column → cell column
    std::vector<std::uint64_t> counts;
    std::vector<std::uint64_t> colour;  // 4 per cell: Σ R·A, Σ G·A, Σ B·A, Σ A
    std::vector<std::uint64_t> ink;     // 4 per cell: Σ C, Σ M, Σ Y, Σ K
    std::vector<std::uint64_t> white;
    std::vector<std::uint64_t> heights;  // only with a raised texture
    bool with_heights = false;
};

struct Rgb {
    std::uint8_t r = 128;
    std::uint8_t g = 128;
    std::uint8_t b = 128;
    bool operator==(const Rgb&) const = default;
};

PreviewAccumulator new_preview_accumulator(std::uint32_t width, std::uint32_t height, bool with_heights);
std::uint32_t preview_cell_row(const PreviewAccumulator& acc, std::uint32_t row);

// Adds an artwork RGBA row (width × 4 bytes).
void accumulate_rgba_preview(PreviewAccumulator& acc, std::uint32_t row, std::span<const std::uint8_t> rgba);
// Adds the four ink rows and, when given (non-empty), the white row.
void accumulate_ink_preview(PreviewAccumulator& acc, std::uint32_t row, std::span<const std::uint8_t> c,
                            std::span<const std::uint8_t> m, std::span<const std::uint8_t> y,
                            std::span<const std::uint8_t> k, std::span<const std::uint8_t> white);
void accumulate_height_preview(PreviewAccumulator& acc, std::uint32_t row,
                               std::span<const std::uint8_t> heights);

// Runs `fn(x_begin, x_end)` on the cores over column ranges that never share a preview cell, so
// that row sums can be added in parallel without races.
// `parallel` false runs the slices on the calling thread (small amounts of work). Defined beside
// its caller in pipeline.cpp, which is built with OpenMP: a unit built without it would run the
// slices one after another.
template <typename Fn>
void for_cell_column_slices(const PreviewAccumulator& acc, bool parallel, Fn&& fn);

Rgb parse_garment_colour(const std::optional<std::string>& text);

struct PreviewPaths {
    std::string composite, white, color, total;
};

// Writes the four previews into `folder` (composite, white, colour, total, encoded at once); a
// failure is reported for the first of them in that order.
Result<PreviewPaths> write_preview_pictures(const PreviewAccumulator& acc,
                                            const std::filesystem::path& folder, Rgb garment);
Result<std::string> write_height_preview(const PreviewAccumulator& acc, const std::filesystem::path& folder);

// Greyscale PNG written row by row: one zlib stream (level 1) in IDAT chunks of about 1 MiB.
class TexturePngWriter {
public:
    TexturePngWriter(TexturePngWriter&&) noexcept;
    TexturePngWriter& operator=(TexturePngWriter&&) noexcept;
    ~TexturePngWriter();

    Status append_row(std::span<const std::uint8_t> row);
    std::uint32_t rows_left() const;

    struct State;

private:
    friend Result<TexturePngWriter> open_texture_png(const std::filesystem::path&, std::uint32_t,
                                                     std::uint32_t);
    friend Status finish_texture_png(TexturePngWriter writer);
    explicit TexturePngWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

Result<TexturePngWriter> open_texture_png(const std::filesystem::path& path, std::uint32_t width,
                                          std::uint32_t height);
Status finish_texture_png(TexturePngWriter writer);

// A path as result text: bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Writes 8-bit pixels (`bands` of 1 grey, 3 RGB or 4 RGBA per pixel) as a PNG file at `path`;
// returns the path's text. Image error "cannot save <path>: <libvips text>".
Result<std::string> save_png(const std::filesystem::path& path, const std::vector<std::uint8_t>& pixels,
                             std::uint32_t w, std::uint32_t h, int bands);

// The first raster column of each of those slices, and the width last.
inline std::vector<std::uint32_t> cell_column_slice_starts(const PreviewAccumulator& acc) {
    const std::uint32_t slices = std::min<std::uint32_t>(acc.pw, 64);
    std::vector<std::uint32_t> starts(slices + 1, acc.width);
    // Slice s holds the columns whose cell column is in [s·pw/slices, (s+1)·pw/slices).
    std::uint32_t x = 0;
    for (std::uint32_t s = 0; s < slices; ++s) {
        const std::uint64_t first_cell = static_cast<std::uint64_t>(s) * acc.pw / slices;
        while (x < acc.width && acc.column_cell[x] < first_cell) ++x;
        starts[s] = x;
    }
    return starts;
}

}  // namespace quorvex::rip
