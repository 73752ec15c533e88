#pragma once
// A raw deflate stream cut into blocks that are compressed on their own, each primed with the
// 32 KiB before it, so that blocks can be compressed on several threads; where the blocks are cut
// depends on the input alone, so the bytes never depend on the thread count. Used by the sheet's
// PNG and by the RIP's job payload.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <zlib.h>

namespace quorvex::image {

inline constexpr std::size_t deflate_window_bytes = 32768;

// One compressor at level 6 with a 32 KiB window and the given zlib strategy, reused block after
// block on one thread.
class BlockDeflater {
public:
    explicit BlockDeflater(int strategy);
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    // `input` as the next block: the last block ends the stream, any other ends with a sync flush,
    // which leaves the stream byte-aligned and open for the next block. `out` is replaced. False
    // when zlib refuses (it does so only without memory).
    bool run(std::span<const std::uint8_t> input, std::span<const std::uint8_t> dictionary, bool last,
             std::vector<std::uint8_t>& out);

private:
    z_stream z_{};
    bool ready_ = false;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace quorvex::image
