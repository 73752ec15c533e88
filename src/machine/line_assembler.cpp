/*
 * Splits a byte stream into text lines, holding an unfinished line between calls, so one assembler
 * must see a stream's chunks in order.
 */
#include "machine/line_assembler.h"

#include <utility>

#include "base/utf8.h"

namespace quorvex::machine {

void LineAssembler::feed(std::span<const std::uint8_t> bytes, std::vector<std::string>& lines) {
    for (const std::uint8_t b : bytes) {
        if (b == '\r' || b == '\n') {
            if (discarding_) {
                // The kept bytes are counted only now; those past the limit were counted as they
                // arrived.
                discarded_ += partial_.size();
                discarding_ = false;
            } else if (!partial_.empty()) {
                lines.push_back(lossy_utf8(partial_));
            }
            partial_.clear();
        } else if (partial_.size() < max_line_bytes) {
            partial_ += static_cast<char>(b);
        } else {
            discarding_ = true;
            ++discarded_;
        }
    }
}

std::uint64_t LineAssembler::take_discarded() {
    return std::exchange(discarded_, 0);
}

}  // namespace quorvex::machine
