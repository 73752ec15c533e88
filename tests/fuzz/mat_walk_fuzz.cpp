// The GT-3 stream walk, the raster reader, the decoder and the coverage map on arbitrary bytes:
// never a crash or a read outside the buffer, records lie inside it on four-byte steps, and the
// writer's PackBits of the same bytes reads back to them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "protocol/mat.h"

namespace {

using namespace quorvex::protocol;

// The fuzzer rarely finds the 2432 zero bytes and the magic by itself: every input is also tried
// behind a correct zero block and preamble.
MatBytes framed(std::span<const std::uint8_t> bytes) {
    MatBytes out(mat_preamble_offset, 0);
    out.insert(out.end(), {0x1B, 0x7C, 0x31, 0x30, 0x40, 0x0A, 0x50, 0, 1, 2, 3, 4, 0x12, 1, 1, 0});
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

void check_stream(std::span<const std::uint8_t> bytes) {
    const auto stream = parse_mat_stream(bytes);
    if (!stream) return;
    std::size_t last = 0;
    for (const auto& r : stream->records) {
        if (r.offset % 4 || r.offset < last || r.offset + 8 + r.payload.size() > bytes.size()) std::abort();
        if (r.payload.data() != bytes.data() + r.offset + 8) std::abort();
        last = r.offset + 8;
    }
    const auto report = decode_mat_job("fuzz.mat", "fuzz.mat", bytes.size(), bytes);
    const auto tally = tally_raster(stream->records);
    if (report.has_value() != tally.has_value()) std::abort();
    if (const auto geometry = mat_page_geometry(stream->records)) {
        const auto [w, h] = mat_preview_size(geometry->width_dots(), geometry->height_lines());
        if (w > mat_preview_max_side || h > mat_preview_max_side) std::abort();
        if (const auto map = build_coverage_map(stream->records, w, h)) {
            const auto rgb = render_coverage_rgb(*map, w, h, (stream->ink_mode & 2) != 0);
            if (rgb.size() != std::size_t{w} * h * 3) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check_stream(bytes);
    const MatBytes stream = framed(bytes);
    check_stream(stream);

    const auto back = unpack_packbits(pack_mat_row(bytes));
    if (!back || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end())) std::abort();
    (void)unpack_packbits(bytes);
    return 0;
}
