// What the kernel's "cpuinfo" and "meminfo" and the output of "df" may hold, read by the local
// AI set-up's capability check: any bytes give a fact or its fallback, never a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)quorvex::ai::cpuinfo_is_apple(text);
    const double gb = quorvex::ai::meminfo_total_gb(text);
    if (!std::isfinite(gb) || gb < 0) std::abort();
    const std::uint64_t bytes = quorvex::ai::df_available_bytes(text);
    if (bytes % 1024 != 0) std::abort();
    return 0;
}
