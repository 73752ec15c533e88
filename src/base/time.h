#pragma once
// Timestamps as the program writes them: RFC 3339 in UTC with the offset "+00:00", the fraction
// of a second left out when zero and otherwise written with 3, 6 or 9 digits, as few as show it.
#include <chrono>
#include <string>

namespace quorvex {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

std::string rfc3339_utc(SystemTime at);
std::string now_rfc3339();

}  // namespace quorvex
