/*
 * Formats a time point as UTC text by splitting it into whole seconds, which gmtime_r breaks into
 * calendar fields, and the nanoseconds left over, which choose the fraction's width.
 */
#include "base/time.h"

#include <ctime>

#include <fmt/format.h>

namespace quorvex {

std::string rfc3339_utc(SystemTime at) {
    using namespace std::chrono;
    // Rounding down, not towards zero, keeps the remainder non-negative before 1970: -0.5 s
    // becomes second -1 plus 500000000 ns, written ".500".
    auto secs = floor<seconds>(at);
    auto nanos = (at - secs).count();
    std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(secs));
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (nanos != 0) {
        if (nanos % 1000000 == 0) {
            out += fmt::format(".{:03}", nanos / 1000000);
        } else if (nanos % 1000 == 0) {
            out += fmt::format(".{:06}", nanos / 1000);
        } else {
            out += fmt::format(".{:09}", nanos);
        }
    }
    out += "+00:00";
    return out;
}

std::string now_rfc3339() {
    return rfc3339_utc(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

}  // namespace quorvex
