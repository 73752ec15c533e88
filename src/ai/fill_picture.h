#pragma once
// The picture a user chose for the AI studio's fill tool, read for the page to show and edit.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"

namespace quorvex::ai {

// The largest picture read: 40 MiB, exactly that accepted.
inline constexpr std::uint64_t fill_picture_limit = 41943040;

inline constexpr std::string_view fill_picture_wrong_kind = "Choose a PNG, JPEG or WebP picture.";
inline constexpr std::string_view fill_picture_unreadable = "The picture could not be opened.";
inline constexpr std::string_view fill_picture_too_large =
    "That picture is over 40 MB. Choose a smaller one.";

// The file's bytes, unchanged, when its name ends in .png, .jpg, .jpeg or .webp (any case), it
// is a regular file (links followed) of at most `fill_picture_limit` bytes, and its content is
// PNG, JPEG or WebP by its first bytes. Refusals are plain messages with the texts above; no
// system error text is shown. The file is opened once and checked on the open descriptor, so a
// FIFO or device swapped in for it is refused without blocking, and never more than one byte
// past the limit is read. Nothing is written or kept.
Result<std::vector<std::uint8_t>> read_fill_picture(std::string_view path);

}  // namespace quorvex::ai
