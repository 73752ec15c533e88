#pragma once
// A fast PNG decoder for the common, well-formed case: the chunks are walked and checked (CRCs,
// order, lengths), the whole zlib stream of the IDAT chunks is inflated in one call by libdeflate
// into a buffer of the exact expected size, and the rows are unfiltered here. The pixels come out
// in the layout libvips's PNG loader gives: palette and low bit depths expanded to 8 bits, a tRNS
// chunk made an alpha band, 16-bit samples in native order.
//
// It takes only what it checks completely. Anything else (a damaged or out-of-order chunk, an
// unknown critical chunk, a stream that is corrupt or the wrong size, a palette index past the
// palette) is `NotHandled`, and the caller decodes through libvips as before, so such a file is
// refused or read exactly as it was. Pure: no libvips, no files; safe on any thread.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace quorvex::image {

// Where the decoded pixels are allocated (the temporary buffers always use malloc).
struct PngAllocator {
    void* (*allocate)(std::size_t) = std::malloc;
    void (*release)(void*) = std::free;
};

struct ReleaseBytes {
    void (*release)(void*) = std::free;
    void operator()(std::uint8_t* p) const { release(p); }
};

struct PngPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bands = 0;      // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    bool wide = false;  // 16-bit samples (native byte order), else 8-bit
    // width × height × bands samples, rows top to bottom (the buffer may be a little longer),
    // from the allocator given to decode_png_fast.
    std::unique_ptr<std::uint8_t, ReleaseBytes> pixels;
    std::size_t size = 0;  // bytes of samples in `pixels`
};

enum class PngDecodeOutcome : std::uint8_t { Decoded, OverLimit, NotHandled };

// Decodes `png` into `out` unless its decoded pixels would pass `memory_limit` bytes (OverLimit,
// told from IHDR before anything is inflated) or the file is not one this decoder takes whole
// (NotHandled). `out` is set only on Decoded.
PngDecodeOutcome decode_png_fast(std::span<const std::uint8_t> png, std::uint64_t memory_limit,
                                 PngPixels& out, const PngAllocator& allocator = {});

// decode_png_fast on bytes the caller lends for the decode: a compressed stream split over several
// IDAT chunks is gathered inside `png` itself instead of into a copy as large as the file, and
// put back before this returns, so that `png` holds the same bytes afterwards whatever the
// outcome. Nothing else may read `png` meanwhile.
PngDecodeOutcome decode_png_fast_in_place(std::span<std::uint8_t> png, std::uint64_t memory_limit,
                                          PngPixels& out, const PngAllocator& allocator = {});

}  // namespace quorvex::image
