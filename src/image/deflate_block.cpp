/*
 * Compresses each block from a freshly reset zlib state, so a block's bytes depend only on its
 * input, its dictionary and whether it is the last.
 */
#include "image/deflate_block.h"

namespace quorvex::image {

BlockDeflater::BlockDeflater(int strategy) {
    // The negative window size selects raw deflate, with no header or checksum that would get
    // between joined blocks.
    ready_ = deflateInit2(&z_, 6, Z_DEFLATED, -15, 8, strategy) == Z_OK;
}

BlockDeflater::~BlockDeflater() {
    if (ready_) deflateEnd(&z_);
}

bool BlockDeflater::run(std::span<const std::uint8_t> input, std::span<const std::uint8_t> dictionary,
                        bool last, std::vector<std::uint8_t>& out) {
    if (!ready_ || deflateReset(&z_) != Z_OK) return false;
    if (!dictionary.empty() &&
        deflateSetDictionary(&z_, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK) {
        return false;
    }
    buffer_.resize(deflateBound(&z_, input.size()) + 64);
    z_.next_in = const_cast<Bytef*>(input.data());
    z_.avail_in = static_cast<uInt>(input.size());
    std::size_t produced = 0;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    while (true) {
        z_.next_out = buffer_.data() + produced;
        z_.avail_out = static_cast<uInt>(buffer_.size() - produced);
        const int rc = deflate(&z_, flush);
        produced = buffer_.size() - z_.avail_out;
        if (rc == Z_STREAM_ERROR) return false;
        // A sync flush is complete only once the input is used up and output room is left; a full
        // buffer may mean bytes are still pending, so it is doubled and writing resumes at
        // `produced`.
        if (last ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out > 0)) break;
        buffer_.resize(buffer_.size() * 2);
    }
    out.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(produced));
    return true;
}

}  // namespace quorvex::image
