#pragma once
// The picture formats the program reads, recognised by their leading bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "base/png_signature.h"

namespace quorvex::image {

// The formats an import accepts.
enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, WebP, Tiff, Bmp };

// The `format` column text ("PNG", "JPEG", "GIF", "WEBP", "TIFF", "BMP").
std::string_view format_text(ImageFormat format);
// The stored original's extension without the dot (png, jpg, gif, webp, tif, bmp).
std::string_view format_extension(ImageFormat format);

// A format recognised by its signature that imports refuse; holds its short name ("Avif").
struct RefusedFormat {
    std::string_view name;
};

// Guesses the format from the leading bytes. nullopt when no signature matches.
std::optional<std::variant<ImageFormat, RefusedFormat>> sniff_format(std::span<const std::uint8_t> bytes);

using quorvex::has_png_signature;

}  // namespace quorvex::image
