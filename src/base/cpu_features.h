// What the processor can run beyond the build's baseline x86-64, asked once at run time: the hot
// loops that have a wider form choose it here, and fall back to the baseline form elsewhere.
#pragma once

namespace quorvex {

#if defined(__x86_64__)
inline bool cpu_has_avx2() {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
}

inline bool cpu_has_ssse3() {
    static const bool ssse3 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return ssse3;
}
#endif

}  // namespace quorvex
