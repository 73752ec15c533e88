#pragma once
// The files a cutting machine's own software takes in: a print-then-cut pair (the flattened
// picture and its cut paths) or one cut SVG, written into the cut-export folder under the
// project's stem and a time stamp, or to a path the user chose. Nothing is drawn or converted
// here: the front end makes the SVG and the PNG; this names, checks and writes them.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/export_writer.h"
#include "base/record.h"

namespace quorvex::craft {

inline constexpr std::uint64_t cut_export_limit = 52428800;  // per file, inclusive
inline constexpr std::string_view cut_export_folder_name = "Quorvex Cricut Exports";

inline constexpr ExportKind cut_png_kind{"png", "PNG", "the Cricut Print Then Cut export"};
inline constexpr ExportKind cut_svg_kind{"svg", "SVG", "the craft export"};

struct PrintThenCutFiles {
    std::string png_path;
    std::string svg_path;
    std::uint64_t png_bytes = 0;
    std::uint64_t svg_bytes = 0;
    bool operator==(const PrintThenCutFiles&) const = default;
};

struct CricutExportFile {
    std::string path;
    std::uint64_t bytes = 0;
    bool operator==(const CricutExportFile&) const = default;
};

// The file stem of a project name: trimmed; every character but a letter, a digit or "_" made
// "-"; runs of "-" made one and none left at either end; the first 80 characters kept; then cut
// further, at a character boundary, so that the longest name made from it fits in a file name's
// 255 bytes; "cricut-project" when nothing is left.
std::string cricut_file_stem(std::string_view project_name);

// The local wall-clock time as "%Y%m%d-%H%M%S", taken once per export.
std::string export_stamp();

// The pair "<stem>-<stamp>-print-then-cut.png" and "…-print-then-cut-paths.svg" in the export
// folder (made when missing), the PNG first, the SVG only once the PNG is in place. `png` must
// begin with the PNG signature; it is written as received.
Result<PrintThenCutFiles> write_print_then_cut(std::string_view project_name, std::string_view svg,
                                               std::span<const std::uint8_t> png);
// One cut SVG "<stem>-<stamp>.svg" in the export folder.
Result<CricutExportFile> write_cut_export(std::string_view project_name, std::string_view svg);
// One cut SVG at a path the user chose (".svg" in any letter case); the byte count.
Result<std::uint64_t> write_cut_file(std::string_view path, std::string_view svg);

}  // namespace quorvex::craft

namespace quorvex::json {

template <>
struct RecordTraits<craft::PrintThenCutFiles> {
    using R = craft::PrintThenCutFiles;
    static constexpr std::string_view name = "PrintThenCutFiles";
    static constexpr auto fields =
        std::make_tuple(field("pngPath", &R::png_path), field("svgPath", &R::svg_path),
                        field("pngBytes", &R::png_bytes), field("svgBytes", &R::svg_bytes));
};

template <>
struct RecordTraits<craft::CricutExportFile> {
    using R = craft::CricutExportFile;
    static constexpr std::string_view name = "CricutExportFile";
    static constexpr auto fields = std::make_tuple(field("path", &R::path), field("bytes", &R::bytes));
};

}  // namespace quorvex::json
