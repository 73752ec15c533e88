#pragma once
// Large inputs made of one unit over and over, built in a few large copies.
#include <algorithm>
#include <cstddef>
#include <iterator>

namespace quorvex::testing {

// Appends `count` copies of `unit` to `out` (a vector or string of trivially copyable elements):
// one copy, then the copied part doubled until it is long enough. Millions of small inserts take
// minutes in the suites' unoptimised code under the sanitizers; this is a few dozen copies.
template <class Container, class Unit>
void append_repeated(Container& out, const Unit& unit, std::size_t count) {
    const std::size_t start = out.size();
    const std::size_t unit_size = std::size(unit);
    const std::size_t total = unit_size * count;
    if (total == 0) return;
    out.resize(start + total);
    auto* const first = out.data() + start;
    std::copy(std::begin(unit), std::end(unit), first);
    for (std::size_t filled = unit_size; filled < total;) {
        const std::size_t step = std::min(filled, total - filled);
        std::copy_n(first, step, first + filled);
        filled += step;
    }
}

}  // namespace quorvex::testing
