#include "base/z85.h"

#include <sys/random.h>

#include <array>
#include <cerrno>

namespace quorvex {
namespace {

constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                              (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
        std::array<char, 5> chunk{};
        for (int k = 4; k >= 0; --k) {
            chunk[static_cast<std::size_t>(k)] = alphabet[value % 85];
            value /= 85;
        }
        out.append(chunk.data(), chunk.size());
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
    if (text.size() % 5 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 5 * 4);
    for (std::size_t i = 0; i < text.size(); i += 5) {
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < 5; ++k) {
            auto pos = alphabet.find(text[i + k]);
            if (pos == std::string_view::npos) return std::nullopt;
            value = value * 85 + pos;
        }
        if (value > 0xFFFFFFFFull) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(value >> 24));
        out.push_back(static_cast<std::uint8_t>(value >> 16));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

Status os_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(AppError::io_errno(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

Result<std::string> new_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto ok = os_random(bytes); !ok) return fail(ok.error());
    return *z85_encode(bytes);
}

}  // namespace quorvex
