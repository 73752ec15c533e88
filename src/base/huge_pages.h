#pragma once
// Large working buffers backed by 2 MiB pages where the kernel allows it (transparent huge pages
// in "madvise" mode, Debian's default). A 200 MB table then costs about a hundred page faults
// instead of fifty thousand; on the mesh tables that was a fifth of the work. Nothing changes
// where the kernel declines.
#include <cstddef>
#include <vector>

namespace quorvex {

// Below this a buffer is left alone: a huge page would mostly hold nothing.
inline constexpr std::size_t huge_page_worthwhile_bytes = std::size_t{8} << 20;

// Asks for huge pages over the whole 2 MiB pages inside [data, data + bytes). Call it before the
// buffer is first written: pages already touched keep their size.
void advise_huge_pages(const void* data, std::size_t bytes);

// `v.reserve(n)`, with the new buffer advised as above when it is large.
template <typename T>
void reserve_with_huge_pages(std::vector<T>& v, std::size_t n) {
    if (n <= v.capacity()) return;
    v.reserve(n);
    if (n * sizeof(T) >= huge_page_worthwhile_bytes) advise_huge_pages(v.data(), n * sizeof(T));
}

// A vector of `n` copies of `value` whose buffer is advised before it is filled.
template <typename T>
std::vector<T> vector_with_huge_pages(std::size_t n, const T& value = T{}) {
    std::vector<T> v;
    reserve_with_huge_pages(v, n);
    v.assign(n, value);
    return v;
}

}  // namespace quorvex
