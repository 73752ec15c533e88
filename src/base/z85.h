#pragma once
// Z85, ZeroMQ's base-85 text form: 5 characters for every 4 bytes; and the random bytes of the
// operating system, from which the invoke key and the record ids are made.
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

// Where random bytes come from; `os_random` outside tests.
using RandomFill = Status (*)(std::span<std::uint8_t> out);

// A random version-4 UUID in lower-case text, for callers that refuse one operation rather than
// stop the process when `fill` gives no bytes (its error, the system's for `os_random`).
// `new_uuid_v4` (digest.h) is the same id for callers that cannot go on without one.
Result<std::string> try_new_uuid_v4(RandomFill fill = &os_random);

}  // namespace quorvex
