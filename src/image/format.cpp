/*
 * Recognises a picture format by comparing the leading bytes with a table of signatures, and gives
 * each accepted format its fixed texts. sniff_format walks the table in order and answers with the
 * accepted format or the refused name of the first row that matches. Nothing past the signature is
 * read, so a match does not promise that the picture decodes.
 */
#include "image/format.h"

#include <algorithm>
#include <string>

namespace quorvex::image {
namespace {

struct Signature {
    // The table's literals carry the `sv` suffix because several contain zero bytes, at which a
    // plain C string would end.
    std::string_view bytes;
    std::string_view mask;  // empty: every byte must match; 0x00 in the mask matches any byte
    // When this is empty the row is a refusal, and refused_name is what sniff_format reports.
    std::optional<ImageFormat> accepted;
    std::string_view refused_name;
};

using namespace std::string_view_literals;

// Row order matters: the first match wins.
constexpr Signature signatures[] = {
    {"\x89PNG\r\n\x1a\n"sv, {}, ImageFormat::Png, {}},
    {"\xff\xd8\xff"sv, {}, ImageFormat::Jpeg, {}},
    {"GIF89a"sv, {}, ImageFormat::Gif, {}},
    {"GIF87a"sv, {}, ImageFormat::Gif, {}},
    {"RIFF\0\0\0\0WEBP"sv, "\xff\xff\xff\xff\0\0\0\0"sv, ImageFormat::WebP, {}},
    {"MM\0*"sv, {}, ImageFormat::Tiff, {}},
    {"II*\0"sv, {}, ImageFormat::Tiff, {}},
    {"DDS "sv, {}, std::nullopt, "Dds"},
    {"BM"sv, {}, ImageFormat::Bmp, {}},
    {"\0\0\1\0"sv, {}, std::nullopt, "Ico"},
    {"#?RADIANCE"sv, {}, std::nullopt, "Hdr"},
    {"\0\0\0\0ftypavif"sv, "\xff\xff\0\0"sv, std::nullopt, "Avif"},
    {"\x76\x2f\x31\x01"sv, {}, std::nullopt, "OpenExr"},
    {"qoif"sv, {}, std::nullopt, "Qoi"},
    {"P1"sv, {}, std::nullopt, "Pnm"},
    {"P2"sv, {}, std::nullopt, "Pnm"},
    {"P3"sv, {}, std::nullopt, "Pnm"},
    {"P4"sv, {}, std::nullopt, "Pnm"},
    {"P5"sv, {}, std::nullopt, "Pnm"},
    {"P6"sv, {}, std::nullopt, "Pnm"},
    {"P7"sv, {}, std::nullopt, "Pnm"},
    {"farbfeld"sv, {}, std::nullopt, "Farbfeld"},
};

bool matches(const Signature& sig, std::span<const std::uint8_t> bytes) {
    // Guards the indexing below: input shorter than a signature cannot match it, and empty input
    // matches no row.
    if (bytes.size() < sig.bytes.size()) return false;
    for (std::size_t i = 0; i < sig.bytes.size(); ++i) {
        // Plain char may be signed; without the cast 0x89 could compare as a negative number and
        // never equal the file's byte.
        const auto expected = static_cast<std::uint8_t>(sig.bytes[i]);
        // A mask may be shorter than the signature, and bytes beyond it must match exactly. The
        // WebP mask covers eight bytes: RIFF is compared, the four size bytes match anything, and
        // WEBP at 8 to 11 goes through the exact branch.
        if (i < sig.mask.size()) {
            const auto m = static_cast<std::uint8_t>(sig.mask[i]);
            if ((bytes[i] & m) != (expected & m)) return false;
        } else if (bytes[i] != expected) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string_view format_text(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            return "PNG";
        case ImageFormat::Jpeg:
            return "JPEG";
        case ImageFormat::Gif:
            return "GIF";
        case ImageFormat::WebP:
            return "WEBP";
        case ImageFormat::Tiff:
            return "TIFF";
        case ImageFormat::Bmp:
            return "BMP";
    }
    return "";
}

std::string_view format_extension(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            return "png";
        case ImageFormat::Jpeg:
            return "jpg";
        case ImageFormat::Gif:
            return "gif";
        case ImageFormat::WebP:
            return "webp";
        case ImageFormat::Tiff:
            return "tif";
        case ImageFormat::Bmp:
            return "bmp";
    }
    return "";
}

std::optional<std::variant<ImageFormat, RefusedFormat>> sniff_format(std::span<const std::uint8_t> bytes) {
    for (const Signature& sig : signatures) {
        if (!matches(sig, bytes)) continue;
        if (sig.accepted) return std::variant<ImageFormat, RefusedFormat>(*sig.accepted);
        // The name views a string literal, so it stays valid after the call and does not depend on
        // `bytes`.
        return std::variant<ImageFormat, RefusedFormat>(RefusedFormat{sig.refused_name});
    }
    return std::nullopt;
}

}  // namespace quorvex::image
