// The readers of what the kernel and "df" say of this computer, apart from the set-up so that they
// can be fuzzed on their own.
#include "ai/setup.h"
#include "base/numbers.h"
#include "base/utf8.h"

namespace quorvex::ai {

namespace {

constexpr double gib = 1073741824.0;

}  // namespace

// True only when at least one "CPU implementer" line exists and each one reads 0x61; a single
// differing line makes the answer false.
bool cpuinfo_is_apple(std::string_view cpuinfo) {
    bool any = false;
    for (const std::string_view line : split_lines(cpuinfo)) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (trim_unicode_whitespace(line.substr(0, colon)) != "CPU implementer") continue;
        if (trim_unicode_whitespace(line.substr(colon + 1)) != "0x61") return false;
        any = true;
    }
    return any;
}

// Returns 0.0 when the line is missing or malformed. The kernel's kB means 1024 bytes: 16777216 kB
// gives 16.0.
double meminfo_total_gb(std::string_view meminfo) {
    for (const std::string_view line : split_lines(meminfo)) {
        if (!line.starts_with("MemTotal:")) continue;
        const auto words = split_unicode_whitespace(line.substr(9));
        if (words.size() != 2 || words[1] != "kB") return 0.0;
        const auto kib = decimal_unsigned(words[0], UINT64_MAX);
        return kib ? static_cast<double>(*kib) * 1024.0 / gib : 0.0;
    }
    return 0.0;
}

// Reads the fourth field of the second line as a count of 1024-byte blocks, the first line being
// the heading; unusable output gives 0.
std::uint64_t df_available_bytes(std::string_view output) {
    const auto lines = split_lines(output);
    if (lines.size() < 2) return 0;
    const auto fields = split_unicode_whitespace(lines[1]);
    if (fields.size() < 4) return 0;
    const auto blocks = decimal_unsigned(fields[3], UINT64_MAX);
    // Tested before multiplying, since the product of a larger count would wrap round.
    if (!blocks || *blocks > UINT64_MAX / 1024) return 0;
    return *blocks * 1024;
}

}  // namespace quorvex::ai
