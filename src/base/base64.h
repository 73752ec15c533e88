#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" fill), as data URIs and signatures carry it.
#include <cstdint>
#include <span>
#include <string>

namespace quorvex {

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace quorvex
