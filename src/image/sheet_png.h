#pragma once
// The PNG of a laid-out sheet: a large 8-bit RGBA canvas encoded on several threads. The rows are
// filtered (each with the filter whose output has the smallest sum of magnitudes) and deflated
// at level 6 in strips of about 1 MiB of filtered rows, each strip compressed on its own with the
// 32 KiB of filtered rows before it as its dictionary and joined in order into the one zlib
// stream of the IDAT chunks. The strips are cut by the picture's width alone, so the bytes depend
// only on the pixels and the resolution, never on the number of threads or the machine; equal
// sheets give equal files, and an identical earlier sheet is found by its hash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/app_error.h"
#include "image/raster.h"

namespace quorvex::image {

// About this many bytes of filtered rows go into one independently compressed strip.
inline constexpr std::size_t sheet_png_strip_bytes = std::size_t{1} << 20;

// How the encoder's own threads share the processor with the caller's other work.
enum class SheetPngThreads : std::uint8_t {
    Normal,
    // A little below the process's other threads (nice 5; the calling thread keeps its priority):
    // for an encode that runs beside work the caller waits for just as long but that cannot be
    // spread over threads, such as the one-thread compression of the sheet's thumbnail and
    // preview. The encode takes what that work leaves over.
    Yielding,
};

// `raster` as an 8-bit RGBA PNG whose chunks are IHDR, "pHYs" giving `dpi` on both axes (metre
// unit, as stamp_png_phys writes it), "sRGB" (perceptual), the IDAT chunks and IEND. `threads`: 0
// for one per core (at most 8). `strip_bytes` is the strip size above; the stored sheets all use
// the default, other values exist for tests that need many strips from a small picture.
// Refusals: a raster whose buffer does not match its size or that has no pixels (Image), and the
// resolution refusals of stamp_png_phys with its texts (InvalidInput).
Result<std::vector<std::uint8_t>> encode_sheet_png(const RgbaRaster& raster, double dpi, unsigned threads = 0,
                                                   std::size_t strip_bytes = sheet_png_strip_bytes,
                                                   SheetPngThreads priority = SheetPngThreads::Normal);

}  // namespace quorvex::image
