#include "base/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace quorvex {

void advise_huge_pages(const void* data, std::size_t bytes) {
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    const auto begin = (address + huge - 1) & ~(huge - 1);
    const auto end = (address + bytes) & ~(huge - 1);
    if (end <= begin) return;
    // The first whole huge page as a pointer into the buffer, not one made from an integer.
    void* first = const_cast<char*>(static_cast<const char*>(data)) + (begin - address);
    // Advice only: a kernel without transparent huge pages refuses it, and the buffer works the same.
    (void)::madvise(first, end - begin, MADV_HUGEPAGE);
}

}  // namespace quorvex
