// Resolution readers on arbitrary bytes: no read outside the input, and any answer is positive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/dpi.h"

using quorvex::image::Dpi;
using quorvex::image::ImageFormat;

namespace {
void check(const std::optional<Dpi>& dpi) {
    if (dpi && !(dpi->x > 0 && dpi->y > 0)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (ImageFormat f : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Tiff, ImageFormat::Gif}) {
        check(quorvex::image::read_embedded_dpi(bytes, f));
    }
    check(quorvex::image::read_tiff_resolution(bytes));
    return 0;
}
