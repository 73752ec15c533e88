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

// The most bytes read from the start of a file, and the window read from its end for comments.
inline constexpr std::uint64_t gcode_head_cap = 16'777'216;
inline constexpr std::uint64_t gcode_tail_window = 262'144;
// The walk's caps.
inline constexpr std::uint64_t gcode_inspect_max_lines = 400'000;
inline constexpr std::uint64_t gcode_inspect_max_bytes = 16'777'216;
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
};

enum class UnitSource : std::uint8_t { StatedInKey, StatedInValue, AssumedMillimetres, Unknown };

struct ClaimSource {
    GcodeCommentRegion region = GcodeCommentRegion::Head;
    std::optional<std::uint64_t> line_number;
};

struct LengthClaim {
    std::string key;
    std::string raw_value;
    ClaimSource source;
    std::optional<double> mm;
    UnitSource unit_source = UnitSource::Unknown;
    std::string note;
};

struct ValueClaim {
    std::string key;
    std::string raw_value;
    ClaimSource source;
    std::optional<double> value;
};

struct TimeClaim {
    std::string key;
    std::string raw_value;
    ClaimSource source;
    std::optional<std::uint64_t> seconds;
    UnitSource unit_source = UnitSource::Unknown;
    std::string note;
};

struct TextClaim {
    std::string key;
    std::string raw_value;
    ClaimSource source;
};

// Minimum and maximum X, Y, Z in that order (index 0..5).
struct ClaimedBounds {
    std::array<std::optional<double>, 6> bounds;
    std::vector<std::string> keys;
};

struct HeaderClaims {
    GcodeGeneratorFamily family = GcodeGeneratorFamily::NotStated;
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
};

struct Disagreement {
    std::string subject;
    std::string claimed;
    std::string measured;
    std::string detail;
};

struct GcodeInspection {
    ScanCoverage coverage;
    HeaderClaims claims;
    // Exactly one of the two: the measured figures, or (without them) the no-moves detail.
    std::optional<MeasuredFigures> measured;
    std::string no_moves_detail;
    std::vector<Disagreement> disagreements;
    std::vector<std::string> notes;
};

enum class FitVerdict : std::uint8_t { Fits, Exceeds, CannotBeVerified };

struct BuildVolumeFit {
    FitVerdict verdict = FitVerdict::CannotBeVerified;
    std::vector<std::string> blocking;
    std::vector<std::string> caveats;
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
};

// ---- header claims ---------------------------------------------------------------------------

using GcodeSettingsTable = decltype(GcodeWalkState::settings);

// The first entry matching a candidate, candidates tried in order; a candidate ending in "*"
// matches any key starting with the text before it, any other only an equal key.
const GcodeSetting* find_setting(const GcodeSettingsTable& table, std::span<const std::string_view> candidates);
// The number at the start of the trimmed text ("2.5mm" → 2.5, "215,210" → 215), if any.
std::optional<double> parse_leading_number(std::string_view text);
// The trimmed text read whole as a number (signs, exponent, inf and nan words), if it reads.
std::optional<double> parse_full_number(std::string_view text);
LengthClaim resolve_length_claim(const GcodeSetting& entry, bool may_assume_millimetres, std::string_view name);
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
ScanCoverage build_scan_coverage(std::uint64_t lines_scanned, std::uint64_t bytes_scanned, std::uint64_t tail_length,
                                 GcodeWalkLimit limit, std::uint64_t bytes_supplied, std::uint64_t total_file_bytes);
void check_axis_fit(std::vector<std::string>& excesses, char axis, std::optional<double> measured_min,
                    std::optional<double> measured_max, double volume_min, double volume_max);
BuildVolumeFit check_build_volume_fit(const GcodeInspection& inspection, const std::optional<BuildVolumeMm>& volume);
std::vector<std::string> gcode_report_notes(const GcodeInspection& inspection, bool has_volume);

// What was read of a file: its decoded head (the whole file when `file_bytes` is within the
// head cap) and, for a larger file, its decoded tail window when one was read.
struct GcodeFileText {
    std::string head;
    std::optional<std::string> tail;
    std::uint64_t file_bytes = 0;
};
// Walks, harvests, assembles and checks: the whole report but the file's reading.
GcodeInspectionReport inspect_gcode_text(std::string file_path, std::string file_name, const GcodeFileText& text,
                                         const std::optional<BuildVolumeMm>& volume);

// "Fits", "Exceeds" or "CannotBeVerified".
std::string_view fit_verdict_log_name(FitVerdict verdict);

// ---- the report's JSON ----------------------------------------------------------------------

void serialize_gcode_scan_limits(json::Writer& w, GcodeWalkLimit limit);
void serialize_gcode_claim(json::Writer& w, std::string_view name, const std::optional<LengthClaim>& claim);
void serialize_gcode_filament_type(json::Writer& w, const std::optional<TextClaim>& claim);
void serialize_gcode_value_claim(json::Writer& w, std::string_view name, const std::optional<ValueClaim>& claim);
void serialize_gcode_estimated_time(json::Writer& w, const std::optional<TimeClaim>& claim);
void serialize_gcode_claimed_bounds(json::Writer& w, const std::optional<ClaimedBounds>& bounds);
void serialize_gcode_settings(json::Writer& w, const std::vector<GcodeSetting>& settings);
void serialize_gcode_toolhead_bounds(json::Writer& w, const GcodeBounds& bounds);
void serialize_gcode_extrusion_bounds(json::Writer& w, const std::optional<GcodeBounds>& bounds);
void serialize_gcode_layer_heights(json::Writer& w, const std::vector<double>& heights);
void serialize_gcode_fit(json::Writer& w, const BuildVolumeFit& fit);
// The whole report as one compact JSON object, every member present.
std::string serialize_gcode_inspection_report(const GcodeInspectionReport& report);

}  // namespace quorvex::protocol

namespace quorvex::json {

template <>
struct RecordTraits<protocol::BuildVolumeMm> {
    static constexpr std::string_view name = "BuildVolumeMm";
    static constexpr auto fields = std::make_tuple(
        field("minXMm", &protocol::BuildVolumeMm::min_x_mm), field("maxXMm", &protocol::BuildVolumeMm::max_x_mm),
        field("minYMm", &protocol::BuildVolumeMm::min_y_mm), field("maxYMm", &protocol::BuildVolumeMm::max_y_mm),
        field("minZMm", &protocol::BuildVolumeMm::min_z_mm), field("maxZMm", &protocol::BuildVolumeMm::max_z_mm));
};

}  // namespace quorvex::json

// The report travels as the JSON its writer gives, member by member; it is never read back.
template <>
struct quorvex::json::RecordTraits<quorvex::protocol::GcodeInspectionReport> {
    static constexpr std::string_view name = "GcodeInspectionReport";
    static constexpr auto fields = std::make_tuple();
};

template <>
struct quorvex::json::Codec<quorvex::protocol::GcodeInspectionReport> {
    static void write(Writer& w, const quorvex::protocol::GcodeInspectionReport& v) {
        w.raw(quorvex::protocol::serialize_gcode_inspection_report(v));
    }
    static ReadResult<quorvex::protocol::GcodeInspectionReport> read(const Node& n, ReadCtx& ctx) {
        return invalid_type(ctx, n, "no reading of an inspection report");
    }
};
