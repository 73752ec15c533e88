#pragma once
// Z85, ZeroMQ's base-85 text form: 5 characters for every 4 bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"

namespace quorvex {

// `bytes.size()` must be a multiple of 4; otherwise nothing is encoded (nullopt).
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

// 16 bytes from the operating system's entropy source as 20 Z85 characters.
Result<std::string> new_invoke_key();

// Fills `out` from the operating system's entropy source (getrandom).
Status os_random(std::span<std::uint8_t> out);

}  // namespace quorvex
