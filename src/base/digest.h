#pragma once
// Content fingerprints (lower-case hex SHA-256) and random version-4 UUIDs.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/app_error.h"

namespace quorvex {

std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view text);

// Incremental SHA-256 for streams and large files.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view text);
    std::string hex();  // finishes the digest

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The lower-case hex SHA-256 of a regular file, read in 64 KiB pieces; refuses what
// `open_regular_file` refuses.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// A random version-4 UUID in lower-case text ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
std::string new_uuid_v4();

}  // namespace quorvex
