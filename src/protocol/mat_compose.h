#pragma once
// Composing a whole GT-3 job stream: the driver options (the vendor filter's Ar* keys) checked
// into composer settings and the settings record 0x2D, the measured platens and pass plans, the
// halftone of the artwork and the framed records between the 2432-byte lead and the footer.
// Pure functions: no files, no clock (the caller passes the timestamp).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "protocol/mat.h"
#include "protocol/mat_dither.h"

namespace quorvex::protocol {

struct MatComposeError {
    std::string text;
};

// ---- options ------------------------------------------------------------------------------------

enum class MachineMode : std::uint8_t { GT341, GT361, GT381 };  // index 0, 1, 2
const char* machine_mode_name(MachineMode machine);

struct ComposerSettings {
    std::uint16_t resolution = 600;  // 600 or 1200 dpi
    MachineMode machine = MachineMode::GT361;
    InkMode ink = InkMode::ColorOnly;
    bool pause = false;
    std::uint8_t highlight = 5;    // 1..10
    std::uint8_t choke = 0;        // 0..255
    std::uint8_t saturation = 5;   // 0..40
    std::uint8_t contrast = 5;     // 0..40
    std::uint8_t volume_ink = 10;  // 1..10
    bool black_ink = true;
    bool cmy_gray = true;
    std::uint8_t mask = 3;        // 1..5
    std::uint8_t tolerance = 30;  // 0..50
    std::uint8_t brightness = 0;  // 0..40
};

// Mapped key → value, ordered by the key's bytes; a later entry replaced an earlier one.
using OptionMap = std::map<std::string, OptionValue>;

struct ValidatedOptions {
    ComposerSettings settings;
    OptionMap options;
};

tl::expected<ValidatedOptions, MatComposeError> validate_filter_options(
    const std::vector<JobOption>& options);

// A present key read with parse_option_int within [min, max] (signed); an absent key gives `fallback`.
tl::expected<std::uint8_t, MatComposeError> read_int_option(const OptionMap& map, std::string_view key,
                                                            std::uint8_t fallback, std::int64_t min,
                                                            std::int64_t max, std::string_view range);
// The integers 1 and 0, and the exact texts "True" and "False".
std::optional<bool> parse_ppd_bool(const OptionValue& value);

// Whiteness of ArHighlight 1..10 (settings bytes 23-24).
std::uint16_t whiteness_for_highlight(std::uint8_t highlight);

// The 32-byte payload of record 0x2D.
MatBytes settings_record(const ComposerSettings& settings, std::uint32_t timestamp,
                         std::uint8_t print_mode_code);

// ---- platens and pass plans -------------------------------------------------------------------

struct PlatenGeometry {
    std::string_view label;
    std::uint16_t width = 0;  // 1/600 in
    std::uint16_t height = 0;
    std::int16_t origin_x = 0;  // 1/600 in, signed
    std::int16_t origin_y = 0;
    std::string_view page_size_name;  // 5 bytes
};

// The measured platens: 7x8, 10x12, 14x16, 16x18. No other exists.
std::span<const PlatenGeometry> measured_platens();
const PlatenGeometry* find_platen(std::string_view label);

struct PassPlan {
    MachineMode machine;
    std::uint16_t dpi;
    InkMode ink;
    std::uint8_t highlight;
    bool pause;
    std::vector<PassEntry> passes;
};

std::span<const PassPlan> measured_pass_plans();
// Exact match on all five keys, or none.
const PassPlan* find_pass_plan(MachineMode machine, std::uint16_t dpi, InkMode ink, std::uint8_t highlight,
                               bool pause);

// (dpi / 600) × the sum of repeat, a double strike counting twice.
std::uint64_t print_mode_code(std::span<const PassEntry> passes, std::uint16_t dpi);

// ---- the job --------------------------------------------------------------------------------------

// The whole stream of `rgb` (width × height chunky RGB8, neutral grey) on `platen` under `options`.
// `threads` is the halftone's (see dither_planes); the bytes are the same at every count.
tl::expected<MatBytes, MatComposeError> compose_mat_job(ByteView rgb, std::uint32_t width,
                                                        std::uint32_t height, const PlatenGeometry& platen,
                                                        const std::vector<JobOption>& options,
                                                        std::string_view job_name, std::uint32_t copies,
                                                        std::uint32_t timestamp, unsigned threads = 0);

// The lead, the 16-byte header, every record framed, and the footer.
MatBytes build_job_buffer(const MatRecordList& records, std::uint32_t timestamp, std::uint8_t ink_flags,
                          std::uint8_t passes, std::uint8_t sweeps);
// Its two ends, for a writer that frames the records into `out` itself: the lead and the header
// (into an empty buffer), and the footer.
void begin_job_buffer(MatBytes& out, std::uint32_t timestamp, std::uint8_t ink_flags, std::uint8_t passes,
                      std::uint8_t sweeps);
void end_job_buffer(MatBytes& out, std::uint32_t timestamp, std::uint8_t passes);

// compose_mat_job in its steps, for a composer that takes the halftone in pieces of its own.
// Everything settled before the halftone, in compose_mat_job's order of refusals (the artwork
// buffer's size given as `rgb_size`): the settings, the pass plan, the records before the first
// pass and the header's figures.
struct MatJobSetup {
    ComposerSettings settings;
    std::vector<PassEntry> passes;
    std::vector<JobOption> halftone_options;
    MatRecordList head;
    std::uint32_t row_bytes = 0;  // of the page
    std::uint8_t ink_flags = 0x10;
    std::uint8_t sweeps = 0;
};
tl::expected<MatJobSetup, MatComposeError> set_up_mat_job(std::uint64_t rgb_size, std::uint32_t width,
                                                          std::uint32_t height, const PlatenGeometry& platen,
                                                          const std::vector<JobOption>& options,
                                                          std::string_view job_name, std::uint32_t copies,
                                                          std::uint32_t timestamp);
// The refusal of a plan with a pass that would print nothing, once the planes have white.
std::optional<MatComposeError> check_white_passes(const MatJobSetup& setup, bool has_white);
// After the passes: the payloads of 0x54 (the passes as written) and 0x53 (the dot counters, or
// the refusal of one that overflows).
MatBytes pass_table_payload(const MatJobSetup& setup, std::span<const PassWritten> written);
tl::expected<MatBytes, MatComposeError> dot_counter_payload(const MatJobSetup& setup,
                                                            std::uint64_t white_total,
                                                            const std::array<std::uint64_t, 4>& colour_dots);

}  // namespace quorvex::protocol
