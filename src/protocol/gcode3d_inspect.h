#pragma once
// The inspection of a sliced 3D-printing G-code file: what its comments claim (layer height,
// nozzle, filament, temperatures, time, a bounding box), what its moves measure, where the two
// disagree, and whether the walked extent fits a build volume the operator declared. Claims and
// measurements are kept apart and never blended; whatever cannot be established is said so, and
// the fit check refuses on it rather than passing.
//
// Pure functions over text: the caller reads the file (head and tail within the caps below).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "protocol/gcode3d.h"

namespace quorvex::protocol {

// The walk's caps. They bound the time a check takes, not its memory: the file is walked in
// pieces and the walk keeps no toolpath, so an ordinary print of any length up to them (the 3D
// view's own 256 MiB) is checked whole.
inline constexpr std::uint64_t gcode_inspect_max_lines = 20'000'000;
inline constexpr std::uint64_t gcode_inspect_max_bytes = 268'435'456;
// The most bytes walked from the start of a file, and the window read from its end for comments
// when the walk stopped before it.
inline constexpr std::uint64_t gcode_head_cap = gcode_inspect_max_bytes;
inline constexpr std::uint64_t gcode_tail_window = 262'144;
// The longest line a reader in pieces holds; the walk stops before a longer one (no slicer
// writes such a line, and its tail could hide a word).
inline constexpr std::uint64_t gcode_inspect_max_line_bytes = 1'048'576;
// How far a measured extent may pass an edge of the volume and still count as inside.
inline constexpr double gcode_fit_tolerance_mm = 0.01;

// The operator's declaration of a printer's usable travel, in millimetres.
struct BuildVolumeMm {
    double min_x_mm = 0;
    double max_x_mm = 0;
    double min_y_mm = 0;
    double max_y_mm = 0;
    double min_z_mm = 0;
    double max_z_mm = 0;

    bool operator==(const BuildVolumeMm&) const = default;
};

enum class UnitSource : std::uint8_t { StatedInKey, StatedInValue, AssumedMillimetres, Unknown };

struct ClaimSource {
    GcodeCommentRegion region = GcodeCommentRegion::Head;
    std::optional<std::uint64_t> line_number;

    bool operator==(const ClaimSource&) const = default;
};

struct LengthClaim {
    std::string key;
    std::string raw_value;
    ClaimSource source;
    std::optional<double> mm;
    UnitSource unit_source = UnitSource::Unknown;
    std::string note;

    bool operator==(const LengthClaim&) const = default;
};

struct ValueClaim {
    std::string key;
    std::string raw_value;
    ClaimSource source;
    std::optional<double> value;

    bool operator==(const ValueClaim&) const = default;
};

struct TimeClaim {
    std::string key;
    std::string raw_value;
    ClaimSource source;
    std::optional<std::uint64_t> seconds;
    UnitSource unit_source = UnitSource::Unknown;
    std::string note;

    bool operator==(const TimeClaim&) const = default;
};

struct TextClaim {
    std::string key;
    std::string raw_value;
    ClaimSource source;

    bool operator==(const TextClaim&) const = default;
};

// Minimum and maximum X, Y, Z in that order (index 0..5).
struct ClaimedBounds {
    std::array<std::optional<double>, 6> bounds;
    std::vector<std::string> keys;

    bool operator==(const ClaimedBounds&) const = default;
};

// The slicer family as the report gives it: the family's name, or for Other the generator's name.
struct GeneratorFamily {
    GcodeGeneratorFamily kind = GcodeGeneratorFamily::NotStated;
    std::string other_name;  // for Other only

    bool operator==(GcodeGeneratorFamily k) const { return kind == k; }
    bool operator==(const GeneratorFamily&) const = default;
};

struct HeaderClaims {
    GeneratorFamily family;
    std::optional<std::string> generator_line;
    std::optional<std::string> generator_name;
    std::optional<std::string> generator_version;
    std::optional<LengthClaim> layer_height;
    std::optional<LengthClaim> nozzle_diameter;
    std::optional<TextClaim> filament_type;
    std::optional<ValueClaim> nozzle_temperature;
    std::optional<ValueClaim> bed_temperature;
    std::optional<TimeClaim> estimated_time;
    std::optional<LengthClaim> filament_used;
    std::optional<ValueClaim> layer_count;
    std::optional<ClaimedBounds> claimed_bounds;
    std::vector<GcodeSetting> settings;
    bool settings_capped = false;
    std::vector<std::string> notes;

    bool operator==(const HeaderClaims&) const = default;
};

struct ScanCoverage {
    std::uint64_t head_lines_scanned = 0;
    std::uint64_t head_bytes_scanned = 0;
    std::uint64_t tail_bytes_scanned = 0;
    bool truncated = false;
    GcodeWalkLimit limit_hit = GcodeWalkLimit::None;
    std::uint64_t bytes_supplied = 0;
    std::optional<std::uint64_t> total_file_bytes;
    std::optional<std::string> not_scanned;

    bool operator==(const ScanCoverage&) const = default;
};

struct MeasuredFigures {
    GcodeUnits units = GcodeUnits::NeverDeclared;
    bool units_switched_mid_file = false;
    GcodeMode positioning = GcodeMode::NeverDeclared;
    bool relative_positioning_used = false;
    GcodeMode extrusion_mode = GcodeMode::NeverDeclared;
    bool extrusion_mode_switched = false;
    GcodeBounds toolhead_bounds;
    std::optional<GcodeBounds> extrusion_bounds;
    std::uint64_t moves_seen = 0;
    std::uint64_t extruding_moves_seen = 0;
    std::uint64_t arc_moves_seen = 0;
    std::uint64_t curve_moves_seen = 0;
    std::uint64_t homing_commands_seen = 0;
    std::uint64_t xyz_redatum_seen = 0;
    std::optional<std::uint64_t> layer_count;
    std::vector<double> layer_z_heights_mm;
    bool layer_z_truncated = false;
    std::optional<double> median_layer_step_mm;
    std::optional<double> extruded_net_mm;
    std::optional<double> retracted_mm;
    std::optional<double> extruded_positive_mm;
    std::string extrusion_interpretation;
    std::optional<double> max_hotend_temperature_c;
    std::optional<double> max_bed_temperature_c;
    std::optional<double> max_chamber_temperature_c;
    std::uint64_t unresolved_moves = 0;
    std::uint64_t heating_commands_seen = 0;
    std::uint64_t unrecognised_command_lines = 0;
    std::vector<std::string> unrecognised_samples;
    std::uint64_t parenthesised_comments_seen = 0;
    std::vector<std::string> notes;

    bool operator==(const MeasuredFigures&) const = default;
};

struct Disagreement {
    std::string subject;
    std::string claimed;
    std::string measured;
    std::string detail;

    bool operator==(const Disagreement&) const = default;
};

// Exactly one of the two: the measured figures, or (without them) why no move was recognised.
struct GcodeMeasurement {
    std::optional<MeasuredFigures> measured;
    std::string no_moves_detail;

    bool operator==(const GcodeMeasurement&) const = default;
};

struct GcodeInspection {
    ScanCoverage coverage;
    HeaderClaims claims;
    GcodeMeasurement measurement;
    std::vector<Disagreement> disagreements;
    std::vector<std::string> notes;
    // The firmware flavour the file names, as written, when it is one that starts in millimetres
    // and whose G91 makes E relative too (see `g91_firmware_flavour`); not part of the report.
    std::optional<std::string> firmware_flavour;

    bool operator==(const GcodeInspection&) const = default;
};

enum class FitVerdict : std::uint8_t { Fits, Exceeds, CannotBeVerified };

struct BuildVolumeFit {
    FitVerdict verdict = FitVerdict::CannotBeVerified;
    std::vector<std::string> blocking;
    std::vector<std::string> caveats;

    bool operator==(const BuildVolumeFit&) const = default;
};

struct GcodeInspectionReport {
    std::string file_path;
    std::string file_name;
    std::uint64_t file_bytes = 0;
    std::uint64_t bytes_read = 0;
    GcodeInspection inspection;
    std::optional<BuildVolumeMm> build_volume;
    BuildVolumeFit fit;
    std::vector<std::string> notes;

    bool operator==(const GcodeInspectionReport&) const = default;
};

// ---- header claims ---------------------------------------------------------------------------

using GcodeSettingsTable = decltype(GcodeWalkState::settings);

// The first entry matching a candidate, candidates tried in order; a candidate ending in "*"
// matches any key starting with the text before it, any other only an equal key.
const GcodeSetting* find_setting(const GcodeSettingsTable& table,
                                 std::span<const std::string_view> candidates);
// The flavour a file's settings name (Cura's ";FLAVOR:", PrusaSlicer's and Slic3r's
// gcode_flavor), as written, when its firmware starts in millimetres and its G91 makes E relative
// as well until G90: Marlin and its kin (marlin, marlin2, reprap, klipper, repetier), Griffin and
// UltiGCode.
std::optional<std::string> g91_firmware_flavour(const GcodeSettingsTable& table);
// The number at the start of the trimmed text ("2.5mm" → 2.5, "215,210" → 215, "2.14748e+06"
// → 2147480), if any.
std::optional<double> parse_leading_number(std::string_view text);
// The trimmed text read whole as a number (signs, exponent, inf and nan words), if it reads.
std::optional<double> parse_full_number(std::string_view text);
LengthClaim resolve_length_claim(const GcodeSetting& entry, bool may_assume_millimetres,
                                 std::string_view name);
ValueClaim resolve_value_claim(const GcodeSetting& entry);
TimeClaim resolve_time_claim(const GcodeSetting& entry);
HeaderClaims build_header_claims(const GcodeWalkState& state);

// ---- measurement, disagreements, notes ------------------------------------------------------

void compare_temperature_claim(std::vector<Disagreement>& out, std::string_view subject,
                               const std::optional<ValueClaim>& claim, std::optional<double> measured,
                               std::string_view label);
// Consumes the walk state's settings and samples.
GcodeInspection assemble_gcode_inspection(GcodeWalkState&& state, ScanCoverage coverage);

// ---- coverage, the fit check, the report ----------------------------------------------------

// Records the comments of `tail` (region TAIL, no line number); nothing else of it counts.
void harvest_tail_comments(GcodeWalkState& state, std::string_view tail);
ScanCoverage build_scan_coverage(std::uint64_t lines_scanned, std::uint64_t bytes_scanned,
                                 std::uint64_t tail_length, GcodeWalkLimit limit,
                                 std::uint64_t bytes_supplied, std::uint64_t total_file_bytes);
void check_axis_fit(std::vector<std::string>& excesses, char axis, std::optional<double> measured_min,
                    std::optional<double> measured_max, double volume_min, double volume_max);
BuildVolumeFit check_build_volume_fit(const GcodeInspection& inspection,
                                      const std::optional<BuildVolumeMm>& volume);
std::vector<std::string> gcode_report_notes(const GcodeInspection& inspection, bool has_volume);

// What was read of a file: its decoded head (the whole file when `file_bytes` is within the
// head cap) and, for a larger file, its decoded tail window when one was read.
struct GcodeFileText {
    std::string head;
    std::optional<std::string> tail;
    std::uint64_t file_bytes = 0;
};
// Walks, harvests, assembles and checks: the whole report but the file's reading.
GcodeInspectionReport inspect_gcode_text(std::string file_path, std::string file_name,
                                         const GcodeFileText& text,
                                         const std::optional<BuildVolumeMm>& volume);
// The report of a file its reader walked (and harvested) itself: assembles and checks.
GcodeInspectionReport finish_gcode_inspection(std::string file_path, std::string file_name,
                                              std::uint64_t file_bytes, std::uint64_t bytes_read,
                                              GcodeWalkState&& state, ScanCoverage coverage,
                                              const std::optional<BuildVolumeMm>& volume);

// "Fits", "Exceeds" or "CannotBeVerified".
std::string_view fit_verdict_log_name(FitVerdict verdict);

// ---- the report's JSON ----------------------------------------------------------------------

// The whole report as one compact JSON object, every member present: its records' writer.
std::string serialize_gcode_inspection_report(const GcodeInspectionReport& report);

}  // namespace quorvex::protocol

namespace quorvex::json {

template <>
struct RecordTraits<protocol::BuildVolumeMm> {
    static constexpr std::string_view name = "BuildVolumeMm";
    static constexpr auto fields = std::make_tuple(field("minXMm", &protocol::BuildVolumeMm::min_x_mm),
                                                   field("maxXMm", &protocol::BuildVolumeMm::max_x_mm),
                                                   field("minYMm", &protocol::BuildVolumeMm::min_y_mm),
                                                   field("maxYMm", &protocol::BuildVolumeMm::max_y_mm),
                                                   field("minZMm", &protocol::BuildVolumeMm::min_z_mm),
                                                   field("maxZMm", &protocol::BuildVolumeMm::max_z_mm));
};

}  // namespace quorvex::json

// The report's records, as the front end reads them. The report is written, never read back: the
// hand-written forms below (members whose JSON is not one member per C++ member) refuse reading.
namespace quorvex::json {

template <>
struct EnumTraits<protocol::GcodeCommentRegion> {
    static constexpr std::array<std::string_view, 2> names{"HEAD", "TAIL"};
};
template <>
struct EnumTraits<protocol::GcodeUnits> {
    static constexpr std::array<std::string_view, 3> names{"NEVER_DECLARED", "MILLIMETRES", "INCHES"};
};
template <>
struct EnumTraits<protocol::GcodeMode> {
    static constexpr std::array<std::string_view, 3> names{"NEVER_DECLARED", "ABSOLUTE", "RELATIVE"};
};
template <>
struct EnumTraits<protocol::UnitSource> {
    static constexpr std::array<std::string_view, 4> names{"STATED_IN_KEY", "STATED_IN_VALUE",
                                                           "ASSUMED_MILLIMETRES", "UNKNOWN"};
};
template <>
struct EnumTraits<protocol::FitVerdict> {
    static constexpr std::array<std::string_view, 3> names{"FITS", "EXCEEDS", "CANNOT_BE_VERIFIED"};
};

// A report member that is only ever written.
template <typename T>
struct WrittenOnly {
    static ReadResult<T> read(const Node& n, ReadCtx& ctx) {
        return invalid_type(ctx, n, "no reading of an inspection report");
    }
};

// null when no cap stopped the walk.
template <>
struct Codec<protocol::GcodeWalkLimit> : WrittenOnly<protocol::GcodeWalkLimit> {
    static constexpr std::string_view ts_type = R"("MAX_LINES" | "MAX_BYTES" | "MAX_LINE_BYTES" | null)";
    static void write(Writer& w, protocol::GcodeWalkLimit v);
};
// The family's name; for Other an object whose one member OTHER is the generator's name.
template <>
struct Codec<protocol::GeneratorFamily> : WrittenOnly<protocol::GeneratorFamily> {
    static constexpr std::string_view ts_type =
        R"("PRUSA_SLICER" | "SUPER_SLICER" | "ORCA_SLICER" | "CURA" | "NOT_STATED" | { OTHER: string })";
    static void write(Writer& w, const protocol::GeneratorFamily& v);
};
// Each axis as {minMm, maxMm}.
template <>
struct Codec<protocol::GcodeBounds> : WrittenOnly<protocol::GcodeBounds> {
    static constexpr std::string_view ts_type =
        "{ x: { minMm: number | null; maxMm: number | null }; y: { minMm: number | null; maxMm: number | "
        "null }; z: { minMm: number | null; maxMm: number | null } }";
    static void write(Writer& w, const protocol::GcodeBounds& v);
};
// The six claimed limits by name, then the keys they came from.
template <>
struct Codec<protocol::ClaimedBounds> : WrittenOnly<protocol::ClaimedBounds> {
    static constexpr std::string_view ts_type =
        "{ minXMm: number | null; maxXMm: number | null; minYMm: number | null; maxYMm: number | null; "
        "minZMm: number | null; maxZMm: number | null; keys: string[] }";
    static void write(Writer& w, const protocol::ClaimedBounds& v);
};
// One settings entry with its source as a claim's.
template <>
struct Codec<protocol::GcodeSetting> : WrittenOnly<protocol::GcodeSetting> {
    static constexpr std::string_view ts_type =
        "{ key: string; rawValue: string; source: ClaimSource; occurrences: number; valuesDiffered: boolean "
        "}";
    static void write(Writer& w, const protocol::GcodeSetting& v);
};
// {measured: …} or {noRecognisableMoves: {detail}}.
template <>
struct Codec<protocol::GcodeMeasurement> : WrittenOnly<protocol::GcodeMeasurement> {
    static constexpr std::string_view ts_type =
        "{ measured: MeasuredFigures } | { noRecognisableMoves: { detail: string } }";
    static void write(Writer& w, const protocol::GcodeMeasurement& v);
};

template <>
struct RecordTraits<protocol::ClaimSource> {
    using T = protocol::ClaimSource;
    static constexpr std::string_view name = "ClaimSource";
    static constexpr auto fields =
        std::make_tuple(field("region", &T::region), field("lineNumber", &T::line_number));
};
template <>
struct RecordTraits<protocol::LengthClaim> {
    using T = protocol::LengthClaim;
    static constexpr std::string_view name = "LengthClaim";
    static constexpr auto fields =
        std::make_tuple(field("key", &T::key), field("rawValue", &T::raw_value), field("source", &T::source),
                        field("mm", &T::mm), field("unitSource", &T::unit_source), field("note", &T::note));
};
template <>
struct RecordTraits<protocol::ValueClaim> {
    using T = protocol::ValueClaim;
    static constexpr std::string_view name = "ValueClaim";
    static constexpr auto fields = std::make_tuple(field("key", &T::key), field("rawValue", &T::raw_value),
                                                   field("source", &T::source), field("value", &T::value));
};
template <>
struct RecordTraits<protocol::TimeClaim> {
    using T = protocol::TimeClaim;
    static constexpr std::string_view name = "TimeClaim";
    static constexpr auto fields = std::make_tuple(
        field("key", &T::key), field("rawValue", &T::raw_value), field("source", &T::source),
        field("seconds", &T::seconds), field("unitSource", &T::unit_source), field("note", &T::note));
};
template <>
struct RecordTraits<protocol::TextClaim> {
    using T = protocol::TextClaim;
    static constexpr std::string_view name = "TextClaim";
    static constexpr auto fields =
        std::make_tuple(field("key", &T::key), field("rawValue", &T::raw_value), field("source", &T::source));
};
template <>
struct RecordTraits<protocol::HeaderClaims> {
    using T = protocol::HeaderClaims;
    static constexpr std::string_view name = "HeaderClaims";
    static constexpr auto fields = std::make_tuple(
        field("family", &T::family), field("generatorLine", &T::generator_line),
        field("generatorName", &T::generator_name), field("generatorVersion", &T::generator_version),
        field("layerHeight", &T::layer_height), field("nozzleDiameter", &T::nozzle_diameter),
        field("filamentType", &T::filament_type), field("nozzleTemperatureC", &T::nozzle_temperature),
        field("bedTemperatureC", &T::bed_temperature), field("estimatedTime", &T::estimated_time),
        field("filamentUsed", &T::filament_used), field("layerCount", &T::layer_count),
        field("claimedBounds", &T::claimed_bounds), field("settings", &T::settings),
        field("settingsCapped", &T::settings_capped), field("notes", &T::notes));
};
template <>
struct RecordTraits<protocol::ScanCoverage> {
    using T = protocol::ScanCoverage;
    static constexpr std::string_view name = "ScanCoverage";
    static constexpr auto fields = std::make_tuple(
        field("headLinesScanned", &T::head_lines_scanned), field("headBytesScanned", &T::head_bytes_scanned),
        field("tailBytesScanned", &T::tail_bytes_scanned), field("truncated", &T::truncated),
        field("limitHit", &T::limit_hit), field("bytesSupplied", &T::bytes_supplied),
        field("totalFileBytes", &T::total_file_bytes), field("notScanned", &T::not_scanned));
};
template <>
struct RecordTraits<protocol::MeasuredFigures> {
    using T = protocol::MeasuredFigures;
    static constexpr std::string_view name = "MeasuredFigures";
    static constexpr auto fields = std::make_tuple(
        field("units", &T::units), field("unitsSwitchedMidFile", &T::units_switched_mid_file),
        field("positioning", &T::positioning),
        field("relativePositioningUsed", &T::relative_positioning_used),
        field("extrusionMode", &T::extrusion_mode),
        field("extrusionModeSwitched", &T::extrusion_mode_switched),
        field("toolheadBounds", &T::toolhead_bounds), field("extrusionBounds", &T::extrusion_bounds),
        field("movesSeen", &T::moves_seen), field("extrudingMovesSeen", &T::extruding_moves_seen),
        field("arcMovesSeen", &T::arc_moves_seen), field("curveMovesSeen", &T::curve_moves_seen),
        field("homingCommandsSeen", &T::homing_commands_seen), field("xyzRedatumSeen", &T::xyz_redatum_seen),
        field("layerCount", &T::layer_count), field("layerZHeightsMm", &T::layer_z_heights_mm),
        field("layerZTruncated", &T::layer_z_truncated), field("medianLayerStepMm", &T::median_layer_step_mm),
        field("extrudedNetMm", &T::extruded_net_mm), field("retractedMm", &T::retracted_mm),
        field("extrudedPositiveMm", &T::extruded_positive_mm),
        field("extrusionInterpretation", &T::extrusion_interpretation),
        field("maxHotendTemperatureC", &T::max_hotend_temperature_c),
        field("maxBedTemperatureC", &T::max_bed_temperature_c),
        field("maxChamberTemperatureC", &T::max_chamber_temperature_c),
        field("unresolvedMoves", &T::unresolved_moves),
        field("heatingCommandsSeen", &T::heating_commands_seen),
        field("unrecognisedCommandLines", &T::unrecognised_command_lines),
        field("unrecognisedSamples", &T::unrecognised_samples),
        field("parenthesisedCommentsSeen", &T::parenthesised_comments_seen), field("notes", &T::notes));
};
template <>
struct RecordTraits<protocol::Disagreement> {
    using T = protocol::Disagreement;
    static constexpr std::string_view name = "Disagreement";
    static constexpr auto fields =
        std::make_tuple(field("subject", &T::subject), field("claimed", &T::claimed),
                        field("measured", &T::measured), field("detail", &T::detail));
};
template <>
struct RecordTraits<protocol::GcodeInspection> {
    using T = protocol::GcodeInspection;
    static constexpr std::string_view name = "GcodeInspection";
    static constexpr auto fields = std::make_tuple(
        field("coverage", &T::coverage), field("claims", &T::claims), field("measurement", &T::measurement),
        field("disagreements", &T::disagreements), field("notes", &T::notes));
};
template <>
struct RecordTraits<protocol::BuildVolumeFit> {
    using T = protocol::BuildVolumeFit;
    static constexpr std::string_view name = "BuildVolumeFit";
    static constexpr auto fields = std::make_tuple(
        field("verdict", &T::verdict), field("blocking", &T::blocking), field("caveats", &T::caveats));
};
template <>
struct RecordTraits<protocol::GcodeInspectionReport> {
    using T = protocol::GcodeInspectionReport;
    static constexpr std::string_view name = "GcodeInspectionReport";
    static constexpr auto fields =
        std::make_tuple(field("filePath", &T::file_path), field("fileName", &T::file_name),
                        field("fileBytes", &T::file_bytes), field("bytesRead", &T::bytes_read),
                        field("inspection", &T::inspection), field("buildVolume", &T::build_volume),
                        field("fit", &T::fit), field("notes", &T::notes));
};

}  // namespace quorvex::json
