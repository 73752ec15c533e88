#pragma once
// The project file: one job with its placement, settings, platen, printer profile and the
// artwork's original embedded as Base64, as one indented JSON document that another
// installation opens as a new job. The record's member order is the file's.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/json.h"
#include "base/record.h"
#include "models/placement.h"
#include "models/settings.h"
#include "models/shop.h"

namespace quorvex::projects {

// The artwork's description and its embedded original (none when the file carries none).
struct QuorvexProjectArtwork {
    std::string file_name;
    std::string sha256;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    double dpi_x = 0.0;
    double dpi_y = 0.0;
    bool dpi_assumed = false;
    bool has_alpha = false;
    std::string format;
    std::optional<std::string> embedded;

    bool operator==(const QuorvexProjectArtwork&) const = default;
};

struct QuorvexProject {
    std::uint32_t schema_version = 1;
    std::string app_version;
    std::string saved_at;
    std::string name;
    std::uint32_t quantity = 1;
    models::Placement placement;
    models::JobSettings settings;
    models::PlatenData platen;
    models::PrinterProfileData printer_profile;
    QuorvexProjectArtwork artwork;

    bool operator==(const QuorvexProject&) const = default;
};

// The highest schema version this program reads and the one it writes.
inline constexpr std::uint32_t project_schema_version = 1;

// The whole document: indented by two spaces, no final line break. Cannot fail.
std::string write_project_json(const QuorvexProject& project);

// Reads a document parsed from `text` (so a repeated key is refused, naming the member).
// InvalidInput "Malformed .quorvex project: {why}".
Result<QuorvexProject> project_from_document(const json::Document& document);

// The schema gate on the parsed document, before any typed reading: the version it names or
// the refusal (missing or unusable version, 0, or one past what this program reads).
Status check_project_schema(const json::Node& root);

// The next entry of `listing` that is an artwork's stored original: a regular file (links
// followed) whose stem is exactly "original". Unreadable entries are skipped; none at the end.
std::optional<std::filesystem::path> find_original_in_dir(std::filesystem::directory_iterator& listing);

// The name a restored artwork is staged under: the last "/"-separated component of `file_name`
// (trailing "/" and "." ignored), or "artwork.bin" when there is none, it is "..", or it could
// not be a file name here (a NUL, more than 255 bytes).
std::string restore_file_name(std::string_view file_name);

}  // namespace quorvex::projects

template <>
struct quorvex::json::RecordTraits<quorvex::projects::QuorvexProjectArtwork> {
    using A = quorvex::projects::QuorvexProjectArtwork;
    static constexpr std::string_view name = "QuorvexProjectArtwork";
    static constexpr auto fields = std::make_tuple(
        field("fileName", &A::file_name), field("sha256", &A::sha256), field("widthPx", &A::width_px),
        field("heightPx", &A::height_px), field("dpiX", &A::dpi_x), field("dpiY", &A::dpi_y),
        field("dpiAssumed", &A::dpi_assumed), field("hasAlpha", &A::has_alpha), field("format", &A::format),
        field("embedded", &A::embedded));
};

template <>
struct quorvex::json::RecordTraits<quorvex::projects::QuorvexProject> {
    using P = quorvex::projects::QuorvexProject;
    static constexpr std::string_view name = "QuorvexProject";
    static constexpr auto fields = std::make_tuple(
        field("schemaVersion", &P::schema_version), field("appVersion", &P::app_version),
        field("savedAt", &P::saved_at), field("name", &P::name), field("quantity", &P::quantity),
        field("placement", &P::placement), field("settings", &P::settings), field("platen", &P::platen),
        field("printerProfile", &P::printer_profile), field("artwork", &P::artwork));
};
