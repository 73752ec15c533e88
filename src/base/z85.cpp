/*
 * Packs bytes into fixed groups of base-85 characters and back, and builds random keys and ids on
 * top of the system generator. The encoder and decoder share one alphabet string, in which a
 * character's position is its digit value, and both refuse input that does not fill whole groups.
 * new_invoke_key passes os_random's bytes through the encoder, while try_new_uuid_v4 takes its
 * bytes from the function it is given; both hand on a failure to get bytes as it came.
 */
#include "base/z85.h"

#include <sys/random.h>

#include <array>
#include <cerrno>

#include <fmt/format.h>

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
        // The remainder gives the last digit first, so the chunk is filled from the back: bytes 00
        // 00 00 56 make 86, which leaves 1, then 1, then zeros, and reads "00011".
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
        // Five digits can reach 85^5 - 1 = 4437053124, more than 32 bits hold, so the sum needs 64
        // bits for the range check below to see the excess.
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
            // A signal may interrupt the call before it delivers bytes; that is retried. A short
            // read is no error either, since the loop asks again for what is left after `filled`.
            if (errno == EINTR) continue;
            return fail(AppError::io_errno(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

Result<std::string> try_new_uuid_v4(RandomFill fill) {
    std::array<std::uint8_t, 16> b{};
    if (auto ok = fill(b); !ok) return fail(ok.error());
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return fmt::format(
        "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:"
        "02x}",
        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

Result<std::string> new_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto ok = os_random(bytes); !ok) return fail(ok.error());
    // The dereference relies on the array size being a multiple of 4, the one condition under
    // which the encoder returns a value.
    return *z85_encode(bytes);
}

}  // namespace quorvex
