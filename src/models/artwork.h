#pragma once
// The artwork library record: the JSON form of one `artwork` row, with its pure-white census.
// Only ever written; no command reads it back.
#include <cstdint>
#include <optional>
#include <string>

#include "base/record.h"

namespace quorvex::models {

// The floor of the near-white window the program measures under now; rows keep their own.
inline constexpr std::uint8_t near_white_min = 250;

// One census of the artwork's own pixels; all four present or none.
struct ArtworkPureWhite {
    std::uint64_t non_transparent_px = 0;
    std::uint64_t pure_white_px = 0;  // of those, exactly white in all three channels
    std::uint64_t near_white_px = 0;  // of those, not pure white but every channel >= near_white_min
    std::uint8_t near_white_min = 0;

    bool operator==(const ArtworkPureWhite&) const = default;
};

struct ArtworkRecord {
    std::string id;
    std::string file_name;
    std::string source_path;
    std::string format;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    double dpi_x = 0.0;
    double dpi_y = 0.0;
    bool dpi_assumed = false;  // the file named no resolution
    bool has_alpha = false;
    std::uint64_t file_size_bytes = 0;
    std::string sha256;
    std::optional<std::string> thumb_path;
    std::optional<std::string> preview_path;
    std::string imported_at;
    std::optional<ArtworkPureWhite> pure_white;  // none: never measured (not "no white found")
    // The store's own copy of the imported file ("original.<ext>" in the artwork's folder): the
    // full-resolution picture the page may read. None, and left out of the JSON, where the folder
    // holds no original.
    std::optional<std::string> original_path;
    // The EXIF orientation the import turned the stored original by (1 to 8; 1: its rows as
    // stored, as for every artwork imported before orientations were read). Whoever decodes the
    // original turns it the same way, so all of them see the picture `width_px` × `height_px`
    // describe. Not in the JSON: the page works from that upright size.
    std::uint8_t orientation = 1;

    bool operator==(const ArtworkRecord&) const = default;
};

}  // namespace quorvex::models

template <>
struct quorvex::json::RecordTraits<quorvex::models::ArtworkPureWhite> {
    using W = quorvex::models::ArtworkPureWhite;
    static constexpr std::string_view name = "ArtworkPureWhite";
    static constexpr auto fields = std::make_tuple(
        field("nonTransparentPx", &W::non_transparent_px), field("pureWhitePx", &W::pure_white_px),
        field("nearWhitePx", &W::near_white_px), field("nearWhiteMin", &W::near_white_min));
};

template <>
struct quorvex::json::RecordTraits<quorvex::models::ArtworkRecord> {
    using A = quorvex::models::ArtworkRecord;
    static constexpr std::string_view name = "ArtworkRecord";
    static constexpr auto fields = std::make_tuple(
        field("id", &A::id), field("fileName", &A::file_name), field("sourcePath", &A::source_path),
        field("format", &A::format), field("widthPx", &A::width_px), field("heightPx", &A::height_px),
        field("dpiX", &A::dpi_x), field("dpiY", &A::dpi_y), field("dpiAssumed", &A::dpi_assumed),
        field("hasAlpha", &A::has_alpha), field("fileSizeBytes", &A::file_size_bytes),
        field("sha256", &A::sha256), field("thumbPath", &A::thumb_path),
        field("previewPath", &A::preview_path), field("originalPath", &A::original_path, omit_if_none),
        field("importedAt", &A::imported_at), field("pureWhite", &A::pure_white));
};
