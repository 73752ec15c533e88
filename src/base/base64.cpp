#include "base/base64.h"

#include <algorithm>

#include <openssl/evp.h>

namespace quorvex {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    // EVP_EncodeBlock takes an int length: encode in whole 3-byte groups of at most 3 MiB.
    constexpr std::size_t chunk = 3 * 1024 * 1024;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const std::size_t n = std::min(chunk, bytes.size() - at);
        const std::size_t start = text.size();
        text.resize(start + (n + 2) / 3 * 4 + 1);  // EVP_EncodeBlock writes a terminating NUL
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + start), bytes.data() + at,
                                            static_cast<int>(n));
        text.resize(start + static_cast<std::size_t>(written));
    }
    return text;
}

}  // namespace quorvex
