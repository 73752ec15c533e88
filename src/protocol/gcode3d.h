#pragma once
// The walker of 3D-printing G-code: one pass over a sliced file's text that learns its units and
// modes, where the nozzle goes, how much filament it pushes, at which heights it extrudes, which
// temperatures it asks for, which slicer wrote it and which settings that slicer left in its
// comments; on request it also collects the toolpath as straight segments for drawing.
//
// Lengths are millimetres, temperatures degrees Celsius. The walker never fails: a line is
// understood, counted as unrecognised, or passed over. Every store is capped (see the constants
// below), so memory stays bounded by the caps and the text, whatever the file holds. Nothing here
// is shared between threads: a walk state belongs to one walk on one thread.
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::protocol {

inline constexpr std::size_t max_z_heights = 20'000;
inline constexpr std::size_t max_settings = 4'000;
// The settings' values kept, all together: a file walked in pieces is not bounded by its text.
inline constexpr std::size_t max_settings_value_bytes = 16'777'216;
inline constexpr std::size_t max_toolpath_features = 250;
inline constexpr std::size_t max_toolpath_segments = 3'000'000;
inline constexpr std::size_t max_unrecognised_samples = 20;
// A settings key is 1 to 64 bytes of at most 6 white-space-separated words.
inline constexpr std::size_t max_setting_key_bytes = 64;
inline constexpr std::size_t max_setting_key_words = 6;
// The cap argument that means "no cap".
inline constexpr std::uint64_t no_gcode_cap = std::numeric_limits<std::uint64_t>::max();

enum class GcodeUnits : std::uint8_t { NeverDeclared, Millimetres, Inches };
// A positioning or extrusion mode: the current one, or the first one a file declared.
enum class GcodeMode : std::uint8_t { NeverDeclared, Absolute, Relative };
// The slicer family by its name; `Other` carries its name in `generator_name`.
enum class GcodeGeneratorFamily : std::uint8_t {
    NotStated,
    PrusaSlicer,
    SuperSlicer,
    OrcaSlicer,
    Cura,
    Other
};
// Head: a comment the walker met (with its line number). Tail: one from the separately read end
// of a large file.
enum class GcodeCommentRegion : std::uint8_t { Head, Tail };
// The cap that stopped a walk. `MaxLineBytes` is a reader's: a line longer than it would hold.
enum class GcodeWalkLimit : std::uint8_t { None, MaxLines, MaxBytes, MaxLineBytes };

// One settings entry found in a comment ("; layer_height = 0.2").
struct GcodeSetting {
    std::string raw_key;  // as written, trimmed
    std::string value;    // the first value seen, trimmed; may be empty
    GcodeCommentRegion region = GcodeCommentRegion::Head;
    std::optional<std::uint64_t> line_number;  // 1-based line of the first occurrence (Head only)
    std::uint64_t occurrences = 1;
    bool values_differ = false;  // a later occurrence carried another value

    bool operator==(const GcodeSetting&) const = default;
};

// The drawable toolpath: straight segments in file order, each with a kind. Kind 0 is a travel;
// kind k (1..250) an extruding segment of feature_names[k - 1].
struct GcodeToolpath {
    std::vector<float> segment_ends;  // six per segment: start x, y, z, end x, y, z (mm)
    std::vector<std::uint8_t> segment_kinds;
    std::vector<std::string> feature_names;  // in order of first use, at most 250
    std::uint8_t current_feature = 0;        // 0 while no feature is current
    bool capped = false;                     // a segment was dropped at 3,000,000
    // The segments held when the file's first layer marker came: those before it prime the
    // nozzle and are no layer. None while the file has marked no layer.
    std::optional<std::size_t> first_layer_segment;

    std::size_t segment_count() const { return segment_kinds.size(); }
    // Reserves room for as many segments as `text` has lines (up to the cap), so that collecting
    // never reallocates. Untouched room costs address space, not memory.
    void reserve_for(std::string_view text);
};

// Minimum and maximum per axis (X, Y, Z); an axis stays unset until a coordinate widens it.
struct GcodeBounds {
    std::array<std::optional<double>, 3> min;
    std::array<std::optional<double>, 3> max;

    bool operator==(const GcodeBounds&) const = default;
};

// One word of a line: an upper-case ASCII letter and its value, when its number read.
struct GcodeWord {
    char letter = 0;
    std::optional<double> value;
};

// The words of one line as the walker uses them: which letters occur, the first word of each
// letter, and the command (the first G or M word with a value).
class GcodeWords {
public:
    // Cuts a code part (comments removed) into words: "G1X10Y-2.5" gives G 1, X 10, Y -2.5. A
    // letter's number is an optional sign and the longest run of digits and "." after it, read
    // whole or not at all ("1.2.3" and a number beyond a double's range have no value).
    explicit GcodeWords(std::string_view code);

    bool has(char letter) const { return (present_ >> index(letter)) & 1U; }
    // The value of the first word of `letter`; none when absent or without a value.
    std::optional<double> first_value(char letter) const;
    // The first G or M word that has a value, if any.
    std::optional<GcodeWord> command() const;
    // Whether some word's letter is outside `letters` (upper-case).
    bool has_letter_outside(std::string_view letters) const;
    // Whether the code held a "(": its words then came from parenthesised text too.
    bool saw_parenthesis() const { return saw_parenthesis_; }

private:
    static unsigned index(char letter) { return static_cast<unsigned>(letter - 'A'); }
    std::uint32_t present_ = 0;
    std::uint32_t valued_ = 0;       // the first word of the letter has a value
    std::array<double, 26> values_;  // read only where `valued_` has the bit: left unset per line
    char command_letter_ = 0;
    bool saw_parenthesis_ = false;
    double command_value_ = 0;
};

// What one walk of a file learned. Create it fresh (with `toolpath` set when segments are
// wanted), pass it to the walk, read it afterwards.
struct GcodeWalkState {
    std::array<std::optional<double>, 3> position;  // X, Y, Z; unset until known
    std::optional<double> extruder_position;        // the last absolute E value
    double unit_scale = 1.0;                        // millimetres per file unit
    GcodeUnits units = GcodeUnits::NeverDeclared;   // the first G20/G21 of the file
    bool units_switched = false;
    bool absolute_positioning = true;
    GcodeMode positioning = GcodeMode::NeverDeclared;  // the first G90/G91
    bool relative_positioning_used = false;
    // An E word came while G91 and M82 were both in force: Marlin reads it as relative, other
    // firmwares as absolute. A relative lift of Z alone (G91 / G1 Z5 / G90) leaves E alone.
    bool e_under_relative_positioning = false;
    // E as a firmware runs it whose G91 makes E relative as well until G90 (Marlin and its kin),
    // kept beside the reading of the file's own M82/M83: which firmware a file is for may be
    // stated only at its end, in the slicer's settings.
    std::optional<double> g91_extruder_position;
    double g91_extruded_net = 0;
    double g91_extruded_positive = 0;
    double g91_retracted = 0;
    GcodeMode extrusion_mode = GcodeMode::NeverDeclared;           // current (M82/M83)
    GcodeMode extrusion_mode_declared = GcodeMode::NeverDeclared;  // the first M82/M83
    bool extrusion_mode_switched = false;
    bool extruder_redatum_seen = false;
    bool absolute_e_without_reference = false;
    bool volumetric_extrusion = false;
    GcodeBounds toolhead_bounds;
    GcodeBounds extrusion_bounds;
    std::uint64_t moves = 0;
    std::uint64_t extruding_moves = 0;
    std::uint64_t arc_moves = 0;
    std::uint64_t curve_moves = 0;
    std::uint64_t homing_commands = 0;
    std::uint64_t xyz_redatums = 0;
    std::uint64_t e_before_extrusion_mode = 0;
    std::uint64_t unresolved_moves = 0;
    std::uint64_t heating_commands = 0;
    std::uint64_t pid_autotune_commands = 0;
    std::uint64_t unrecognised_command_lines = 0;
    std::uint64_t parenthesised_comments = 0;
    double extruded_net = 0;
    double extruded_positive = 0;
    double retracted = 0;
    std::optional<double> max_hotend_temperature;
    std::optional<double> max_bed_temperature;
    std::optional<double> max_chamber_temperature;
    std::set<std::int64_t> z_heights;  // Z of extruding moves in micrometres
    // Extruding moves that also raised Z on their way across X or Y: a spiral vase does so on
    // nearly every move, a layered print (which changes Z between its extrusions) on none.
    std::uint64_t z_rising_extrusions = 0;
    bool z_heights_truncated = false;
    // The slicer's layer markers (";LAYER:n", ";LAYER_CHANGE"). Heights extruded before the first
    // one are a priming line's, not a layer's, and are dropped from `z_heights` when it comes.
    std::uint64_t layer_markers = 0;
    std::uint64_t marked_layers_extruding = 0;  // marked layers in which a move extruded
    std::uint64_t raft_layers_extruding = 0;    // of them, Cura's raft layers (numbered below 0)
    std::uint64_t spiral_layers = 0;            // closed marked layers most of whose extrusions rose
    // The marked layer in progress: whether it is a raft layer, its extruding moves and how many
    // of those rose.
    bool marked_layer_raft = false;
    std::uint64_t marked_layer_extrusions = 0;
    std::uint64_t marked_layer_rising = 0;
    std::vector<std::string> unrecognised_samples;  // code text of the first 20
    std::optional<std::string> generator_line;
    std::optional<std::string> generator_name;
    std::optional<std::string> generator_version;
    GcodeGeneratorFamily generator_family = GcodeGeneratorFamily::NotStated;
    std::map<std::string, GcodeSetting, std::less<>> settings;  // by normalised key
    bool settings_capped = false;
    std::uint64_t settings_value_bytes = 0;  // the kept values' lengths, summed
    bool settings_values_capped = false;     // a key was dropped because its value did not fit
    std::optional<GcodeToolpath> toolpath;
};

struct GcodeWalkResult {
    std::uint64_t lines_consumed = 0;
    std::uint64_t bytes_consumed = 0;  // line ends included
    GcodeWalkLimit limit = GcodeWalkLimit::None;
};

// Walks `text` (valid UTF-8, without a byte-order mark) line by line, adding what it learns to
// `state`. Stops before a line when `line_cap` lines were walked, or when the line would take the
// bytes past `byte_cap` (the first line is always walked). Pass `no_gcode_cap` for no cap.
GcodeWalkResult parse_gcode_toolpath(GcodeWalkState& state, std::string_view text, std::uint64_t line_cap,
                                     std::uint64_t byte_cap);
// The same walk continued over the next piece of a text that arrives in pieces, each ending at a
// line end (the last may end anywhere): `done` is what the earlier pieces walked, line numbers
// and the caps run on from it, and the result is the total. A walk that a cap stopped stays
// stopped.
GcodeWalkResult continue_gcode_walk(GcodeWalkState& state, std::string_view text, GcodeWalkResult done,
                                    std::uint64_t line_cap, std::uint64_t byte_cap);

// Records one comment (the text after ";"): feature markers when the state collects a toolpath,
// the generator while none is known, and a "key = value" or "key: value" setting.
void record_gcode_comment(GcodeWalkState& state, std::string_view comment, GcodeCommentRegion region,
                          std::optional<std::uint64_t> line_number);

struct GcodeLineParts {
    std::string_view code;
    std::optional<std::string_view> comment;  // after the first ";", possibly empty
};
// Splits a line at its first ";".
GcodeLineParts split_gcode_comment(std::string_view line);

// The normalised form of a settings key: white space, "-" and "_" separate words, which are
// joined by one blank; ASCII letters lower-cased ("First_Layer-Height" → "first layer height").
std::string normalise_setting_key(std::string_view key);

// Makes the feature `name` current, appending it while fewer than 250 are known; a new name past
// that changes nothing.
void intern_toolpath_feature(GcodeToolpath& toolpath, std::string_view name);

// The drawable point of a position: its three coordinates as 32-bit floats, or none while an
// axis is unset.
std::optional<std::array<float, 3>> toolpath_point(std::optional<double> x, std::optional<double> y,
                                                   std::optional<double> z);

// G28: forgets the named axes (all three when none is named).
void apply_gcode_home(GcodeWalkState& state, const GcodeWords& words);
// G92: sets the named axes and the extruder position to the words' values.
void apply_gcode_set_position(GcodeWalkState& state, const GcodeWords& words);

// The height key of a Z in micrometres: Z × 1000 rounded half away from zero, saturated at the
// 64-bit range (NaN gives 0).
std::int64_t gcode_z_key(double z_mm);

}  // namespace quorvex::protocol
