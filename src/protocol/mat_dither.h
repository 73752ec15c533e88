#pragma once
// The GT-3 composer's halftone: grey RGB8 artwork to the one-bit planes K, Y, C, M and W by
// integer error diffusion over built-in tables (thresholds, error seeds, grey-to-ink curves).
//
// The tables are two JSON documents compiled into the program ("ht_tables.json",
// "contone_tables.json"), parsed once per process and shared read-only afterwards. The project
// ships synthetic substitutes of the right shapes: its dots are this program's own, not the
// printer vendor's. `tables_match_reference_rows` tells the two apart.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "protocol/mat.h"

namespace quorvex::protocol {

// ---- options ------------------------------------------------------------------------------------

// A driver option's value: an integer or a text, never equal to each other. Messages print an
// integer in decimal and a text unchanged.
using OptionValue = std::variant<std::int64_t, std::string>;
std::string option_value_text(const OptionValue& value);

struct JobOption {
    std::string key;
    OptionValue value;
};

enum class InkMode : std::uint8_t { ColorOnly, WhiteOnly, WhiteColor };
const char* ink_mode_name(InkMode ink);

struct HalftoneSettings {
    std::uint16_t dpi = 600;
    std::int64_t choke = 2;
    std::uint8_t volume_ink = 10;
    InkMode ink = InkMode::ColorOnly;
};

struct HalftoneError {
    std::string text;
};

// "dpi" and "resolution" → ArResolution, "volume_ink" → ArVolumeInk, "ink_mode" → ArInk; other
// keys unchanged (exact, case-sensitive).
std::string_view map_option_alias(std::string_view key);

// An integer unchanged; a text trimmed of white space, then an optional + or − and one or more
// decimal digits within signed 64 bits, nothing else.
std::optional<std::int64_t> parse_option_int(const OptionValue& value);

// The halftone's own option check: aliases mapped, the 13 keys it knows, the values whose dots
// it reproduces. The later of two entries with one key wins.
tl::expected<HalftoneSettings, HalftoneError> check_halftone_options(const std::vector<JobOption>& options);

// ---- tables -------------------------------------------------------------------------------------

inline constexpr std::uint16_t contone_max = 65280;  // 255 × 256: a dot at every pixel

struct HalftoneTables {
    using Row = std::array<std::uint16_t, 4>;  // channels 0..3: K, Y, C, M
    std::array<Row, 256> neutral{};
    std::array<std::uint16_t, 256> white_only{};
    std::array<std::uint16_t, 256> white_color{};
    std::array<Row, 256> neutral_whitecolor{};
    std::array<std::uint8_t, 4096> dither{};
    std::array<std::uint16_t, 256> seed{};  // read as the top half of a signed 32-bit error
};

// The tables, or the text of the first check that failed.
using LoadedTables = tl::expected<HalftoneTables, std::string>;

// Parses and checks the two documents; no state.
LoadedTables parse_dither_tables(std::string_view ht_json, std::string_view contone_json);

// True when the curves carry the rows of the vendor's reference tables; the shipped synthetic
// tables never do.
bool tables_match_reference_rows(const HalftoneTables& tables);

// Two documents parsed at most once, on the first `get`; callers that arrive meanwhile wait.
// Afterwards every call gets the same tables or the same failure text, read without a lock.
class DitherTableSource {
public:
    DitherTableSource(std::string_view ht_json, std::string_view contone_json);
    const LoadedTables& get() const;
    // How many times the documents were parsed: 0 or 1.
    unsigned parse_count() const { return parses_; }

private:
    std::string_view ht_json_;
    std::string_view contone_json_;
    mutable std::once_flag once_;
    mutable LoadedTables loaded_ = tl::unexpected(std::string{});
    mutable unsigned parses_ = 0;
};

// The compiled-in documents (a generated source) and whether they were supplied to the build in
// place of the project's synthetic ones.
std::string_view embedded_ht_tables_json();
std::string_view embedded_contone_tables_json();
bool embedded_tables_supplied();

// The process-wide tables from the compiled-in documents.
const LoadedTables& load_dither_tables();

// ---- planes -------------------------------------------------------------------------------------

// The halftone of width × height grey pixels (chunky RGB8, bytes past width × height × 3 ignored)
// under `options`, with the process-wide tables. Pure apart from the one table load. The five
// diffusion units (W, K, Y, C, M) may run on up to `threads` threads (0: as many as there are
// units and cores); the planes are the same at every count. A width or height of 0 gives no planes.
tl::expected<PlaneSet, HalftoneError> dither_planes(ByteView rgb, std::uint64_t width, std::uint64_t height,
                                                    const std::vector<JobOption>& options,
                                                    unsigned threads = 0);
// The same with given tables (or their load failure).
tl::expected<PlaneSet, HalftoneError> dither_planes_with(const LoadedTables& tables, ByteView rgb,
                                                         std::uint64_t width, std::uint64_t height,
                                                         const std::vector<JobOption>& options,
                                                         unsigned threads = 0);

// ---- the colour planes row by row --------------------------------------------------------------

// The four colour units of dither_planes (ArInk=ColorOnly), for a caller that draws the picture
// in pieces and takes each plane's rows as soon as they exist, on threads and in an order of its
// own. Whatever the order, the rows are the dots dither_planes gives for the whole picture.
class ColourRows {
public:
    struct Scan {
        std::uint64_t off_axis = 0;  // pixels off the grey axis
        std::uint64_t first = 0;     // the first of them
    };

    // Fails as dither_planes does on the options and the tables, and for an ink other than
    // ColorOnly. width × height must not overflow (the caller has checked the picture's size).
    static tl::expected<std::unique_ptr<ColourRows>, HalftoneError> start(
        const LoadedTables& tables, std::uint64_t width, std::uint64_t height,
        const std::vector<JobOption>& options);
    ~ColourRows();
    ColourRows(const ColourRows&) = delete;
    ColourRows& operator=(const ColourRows&) = delete;

    // The neutral check of pixels [begin, end) of `rgb` (the whole picture), taking their greys.
    // `begin` is a multiple of 64, `end` too unless it is the picture's end. Disjoint ranges may
    // be taken on several threads at once.
    Scan take(ByteView rgb, std::uint64_t begin, std::uint64_t end);
    // Once the pixels on both sides of `begin` (> 0) are taken, marks whether pixel `begin`'s grey
    // differs from the one before. Not while a range around it is taken or a unit reads its row.
    void join(std::uint64_t begin);
    // The refusal of a picture with pixels off the grey axis, as dither_planes words it.
    HalftoneError not_neutral(const Scan& total) const;

    // Channel 0..3's next row, y (each channel's rows in turn from 0), into `bits`: (width + 7) / 8
    // zero bytes. Every pixel through the end of row y is taken and joined. One thread per
    // channel at a time; true when a dot was set.
    bool walk(std::size_t channel, std::size_t y, std::uint8_t* bits);
    // The greys are no longer needed: their memory goes back.
    void release_greys();

private:
    struct State;
    explicit ColourRows(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quorvex::protocol
