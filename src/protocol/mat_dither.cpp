#include "protocol/mat_dither.h"
#include "base/cpu_features.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <fmt/format.h>

#include "base/json.h"
#include "base/run_shares.h"

namespace quorvex::protocol {

std::string option_value_text(const OptionValue& value) {
    if (const auto* n = std::get_if<std::int64_t>(&value)) return std::to_string(*n);
    return std::get<std::string>(value);
}

const char* ink_mode_name(InkMode ink) {
    switch (ink) {
        case InkMode::ColorOnly:
            return "ColorOnly";
        case InkMode::WhiteOnly:
            return "WhiteOnly";
        case InkMode::WhiteColor:
            return "WhiteColor";
    }
    return "ColorOnly";
}

// ---- options ------------------------------------------------------------------------------------

namespace {

constexpr const char* halftone_keys =
    "ArBlackInk, ArBrightness, ArCMYGray, ArChoke, ArContrast, ArHighlight, ArInk, ArMask, ArResolution, "
    "ArSaturation, ArTolerance, ArTransparent, ArVolumeInk";

bool is_halftone_key(std::string_view key) {
    static constexpr std::array<std::string_view, 13> keys{
        "ArBlackInk", "ArBrightness", "ArCMYGray",    "ArChoke",     "ArContrast",    "ArHighlight", "ArInk",
        "ArMask",     "ArResolution", "ArSaturation", "ArTolerance", "ArTransparent", "ArVolumeInk"};
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The halftone's integer reading: every "dpi" removed from a text, then trimmed.
std::optional<std::int64_t> parse_halftone_int(const OptionValue& value) {
    if (const auto* n = std::get_if<std::int64_t>(&value)) return *n;
    std::string text = std::get<std::string>(value);
    for (auto at = text.find("dpi"); at != std::string::npos; at = text.find("dpi", at)) text.erase(at, 3);
    return parse_option_int(text);
}

HalftoneError not_an_integer(std::string_view key, const OptionValue& value) {
    return {fmt::format("{}={} does not parse as an integer; refusing rather than guessing a default", key,
                        option_value_text(value))};
}

bool is_number(const OptionValue& value, std::int64_t n) {
    const auto* v = std::get_if<std::int64_t>(&value);
    return v && *v == n;
}

}  // namespace

std::string_view map_option_alias(std::string_view key) {
    if (key == "dpi" || key == "resolution") return "ArResolution";
    if (key == "volume_ink") return "ArVolumeInk";
    if (key == "ink_mode") return "ArInk";
    return key;
}

std::optional<std::int64_t> parse_option_int(const OptionValue& value) {
    if (const auto* n = std::get_if<std::int64_t>(&value)) return *n;
    std::string_view text = std::get<std::string>(value);
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // The magnitude in unsigned 64 bits, so that the most negative value fits too.
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (magnitude > limit) return std::nullopt;
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

tl::expected<HalftoneSettings, HalftoneError> check_halftone_options(const std::vector<JobOption>& options) {
    std::map<std::string, OptionValue> map;
    for (const auto& option : options) {
        const std::string key(map_option_alias(option.key));
        if (!is_halftone_key(key)) {
            return tl::unexpected(
                HalftoneError{fmt::format("unknown option \"{}\"; this module models only {} (and the "
                                          "ink_mode/dpi/resolution/volume_ink aliases)",
                                          option.key, halftone_keys)});
        }
        OptionValue value = option.value;
        if (key == "ArContrast" || key == "ArVolumeInk" || key == "ArBrightness" || key == "ArResolution") {
            const auto n = parse_halftone_int(option.value);
            if (!n) return tl::unexpected(not_an_integer(key, option.value));
            value = *n;
        }
        map.insert_or_assign(key, std::move(value));
    }
    map.try_emplace("ArInk", std::string("ColorOnly"));
    map.try_emplace("ArResolution", std::int64_t{600});
    map.try_emplace("ArVolumeInk", std::int64_t{10});

    const OptionValue& ink_value = map.at("ArInk");
    auto refuse = [&](std::string_view key, const OptionValue& value, std::string_view supported) {
        return tl::unexpected(
            HalftoneError{fmt::format("{}={} is not reproduced exactly for ArInk={}; supported: {}", key,
                                      option_value_text(value), option_value_text(ink_value), supported)});
    };
    HalftoneSettings settings;
    const auto* ink_text = std::get_if<std::string>(&ink_value);
    if (ink_text && *ink_text == "ColorOnly") {
        settings.ink = InkMode::ColorOnly;
    } else if (ink_text && *ink_text == "WhiteOnly") {
        settings.ink = InkMode::WhiteOnly;
    } else if (ink_text && *ink_text == "WhiteColor") {
        settings.ink = InkMode::WhiteColor;
    } else {
        return refuse("ArInk", ink_value, "ColorOnly, WhiteOnly, WhiteColor");
    }
    if (const auto& v = map.at("ArResolution"); !is_number(v, 600)) return refuse("ArResolution", v, "600");
    const OptionValue& volume = map.at("ArVolumeInk");
    const auto volume_ink = std::get<std::int64_t>(volume);
    if (volume_ink < 1 || volume_ink > 10)
        return refuse("ArVolumeInk", volume, "1, 2, 3, 4, 5, 6, 7, 8, 9, 10");
    settings.volume_ink = static_cast<std::uint8_t>(volume_ink);
    if (const auto found = map.find("ArContrast"); found != map.end() && !is_number(found->second, 5))
        return refuse("ArContrast", found->second, "5");
    if (const auto found = map.find("ArBrightness"); found != map.end() && !is_number(found->second, 0))
        return refuse("ArBrightness", found->second, "0");
    if (settings.ink == InkMode::WhiteColor) {
        if (const auto found = map.find("ArMask"); found != map.end() && !is_number(found->second, 3))
            return refuse("ArMask", found->second, "3");
        if (const auto found = map.find("ArChoke"); found != map.end()) {
            const auto choke = parse_halftone_int(found->second);
            if (!choke) return tl::unexpected(not_an_integer("ArChoke", found->second));
            settings.choke = *choke;
        }
    }
    return settings;
}

// ---- tables -------------------------------------------------------------------------------------

namespace {

using json::Node;

std::string at_end(const json::Document& doc, std::string message, const Node& node) {
    return json::with_position(std::move(message), doc.position(node));
}

tl::expected<std::uint64_t, std::string> unsigned_of(const json::Document& doc, const Node& node,
                                                     std::uint64_t max, const char* expected) {
    if (node.kind == Node::Kind::UInt && node.uint_value <= max) return node.uint_value;
    if (node.kind == Node::Kind::UInt || node.kind == Node::Kind::Int)
        return tl::unexpected(
            at_end(doc, fmt::format("invalid value: {}, expected {}", node.unexpected(), expected), node));
    return tl::unexpected(
        at_end(doc, fmt::format("invalid type: {}, expected {}", node.unexpected(), expected), node));
}

// The members named in `keys`, each present exactly once; others skipped.
template <std::size_t N>
tl::expected<std::array<const Node*, N>, std::string> members_of(
    const json::Document& doc, const std::array<std::string_view, N>& keys) {
    if (doc.kind != Node::Kind::Object)
        return tl::unexpected(
            at_end(doc, fmt::format("invalid type: {}, expected a map", doc.unexpected()), doc));
    std::array<const Node*, N> found{};
    for (const auto& member : doc.members()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (member.first != keys[i]) continue;
            if (found[i])
                return tl::unexpected(
                    at_end(doc, fmt::format("duplicate field `{}`", keys[i]), member.second));
            found[i] = &member.second;
        }
    }
    for (std::size_t i = 0; i < N; ++i)
        if (!found[i]) return tl::unexpected(at_end(doc, fmt::format("missing field `{}`", keys[i]), doc));
    return found;
}

tl::expected<std::vector<std::uint64_t>, std::string> numbers_of(const json::Document& doc, const Node& node,
                                                                 std::uint64_t max, const char* expected) {
    if (!node.is_array())
        return tl::unexpected(
            at_end(doc, fmt::format("invalid type: {}, expected a sequence", node.unexpected()), node));
    std::vector<std::uint64_t> out;
    out.reserve(node.array_size());
    for (std::size_t i = 0; i < node.array_size(); ++i) {
        auto v = unsigned_of(doc, node.element(i), max, expected);
        if (!v) return tl::unexpected(std::move(v.error()));
        out.push_back(*v);
    }
    return out;
}

using Row64 = std::array<std::uint64_t, 4>;

tl::expected<std::vector<Row64>, std::string> rows_of(const json::Document& doc, const Node& node) {
    if (!node.is_array())
        return tl::unexpected(
            at_end(doc, fmt::format("invalid type: {}, expected a sequence", node.unexpected()), node));
    std::vector<Row64> out;
    for (const auto& item : node.items()) {
        auto row = numbers_of(doc, item, std::numeric_limits<std::uint64_t>::max(), "u64");
        if (!row) return tl::unexpected(std::move(row.error()));
        if (row->size() != 4)
            return tl::unexpected(at_end(
                doc, fmt::format("invalid length {}, expected an array of length 4", row->size()), item));
        out.push_back({(*row)[0], (*row)[1], (*row)[2], (*row)[3]});
    }
    return out;
}

std::optional<std::string> check_rows(const char* name, const std::vector<Row64>& rows,
                                      std::array<HalftoneTables::Row, 256>& into) {
    if (rows.size() != 256) return fmt::format("{} has {} entries, need 256", name, rows.size());
    for (std::size_t i = 0; i < 256; ++i) {
        const auto& r = rows[i];
        if (std::any_of(r.begin(), r.end(), [](std::uint64_t v) { return v > contone_max; }))
            return fmt::format("{}[{}] out of contone range: [{}, {}, {}, {}]", name, i, r[0], r[1], r[2],
                               r[3]);
        for (std::size_t c = 0; c < 4; ++c) into[i][c] = static_cast<std::uint16_t>(r[c]);
    }
    return std::nullopt;
}

std::optional<std::string> check_flat(const char* name, const std::vector<std::uint64_t>& values,
                                      std::array<std::uint16_t, 256>& into) {
    if (values.size() != 256) return fmt::format("{} has {} entries, need 256", name, values.size());
    for (std::size_t i = 0; i < 256; ++i) {
        if (values[i] > contone_max)
            return fmt::format("{}[{}] out of contone range: {}", name, i, values[i]);
        into[i] = static_cast<std::uint16_t>(values[i]);
    }
    return std::nullopt;
}

}  // namespace

LoadedTables parse_dither_tables(std::string_view ht_json, std::string_view contone_json) {
    HalftoneTables tables;
    {
        auto in_ht = [](const std::string& text) { return tl::unexpected("ht_tables.json: " + text); };
        const auto doc = json::parse_node(ht_json);
        if (!doc) return in_ht(doc.error());
        const auto members = members_of<2>(*doc, {"seed", "dither"});
        if (!members) return in_ht(members.error());
        const auto seed = numbers_of(*doc, *(*members)[0], 0xFFFF, "u16");
        if (!seed) return in_ht(seed.error());
        const auto dither = numbers_of(*doc, *(*members)[1], 0xFF, "u8");
        if (!dither) return in_ht(dither.error());
        if (seed->size() != 256)
            return tl::unexpected(fmt::format("seed table has {} entries, need 256", seed->size()));
        if (dither->size() != 4096)
            return tl::unexpected(fmt::format("dither table has {} entries, need 4096", dither->size()));
        std::copy(seed->begin(), seed->end(), tables.seed.begin());
        std::copy(dither->begin(), dither->end(), tables.dither.begin());
    }
    auto in_contone = [](const std::string& text) { return tl::unexpected("contone_tables.json: " + text); };
    const auto doc = json::parse_node(contone_json);
    if (!doc) return in_contone(doc.error());
    const auto members = members_of<4>(*doc, {"neutral", "white_only", "white_color", "neutral_whitecolor"});
    if (!members) return in_contone(members.error());
    const auto neutral = rows_of(*doc, *(*members)[0]);
    if (!neutral) return in_contone(neutral.error());
    const auto white_only =
        numbers_of(*doc, *(*members)[1], std::numeric_limits<std::uint64_t>::max(), "u64");
    if (!white_only) return in_contone(white_only.error());
    const auto white_color =
        numbers_of(*doc, *(*members)[2], std::numeric_limits<std::uint64_t>::max(), "u64");
    if (!white_color) return in_contone(white_color.error());
    const auto neutral_whitecolor = rows_of(*doc, *(*members)[3]);
    if (!neutral_whitecolor) return in_contone(neutral_whitecolor.error());

    if (auto e = check_rows("neutral", *neutral, tables.neutral)) return tl::unexpected(std::move(*e));
    if (auto e = check_rows("neutral_whitecolor", *neutral_whitecolor, tables.neutral_whitecolor))
        return tl::unexpected(std::move(*e));
    if (auto e = check_flat("white_only", *white_only, tables.white_only))
        return tl::unexpected(std::move(*e));
    if (auto e = check_flat("white_color", *white_color, tables.white_color))
        return tl::unexpected(std::move(*e));
    return tables;
}

bool tables_match_reference_rows(const HalftoneTables& t) {
    using Row = HalftoneTables::Row;
    auto ends = [](const std::array<std::uint16_t, 256>& curve, std::array<std::uint16_t, 3> tail) {
        return curve[253] == tail[0] && curve[254] == tail[1] && curve[255] == tail[2];
    };
    return t.neutral[0] == Row{65280, 4205, 5096, 3706} && t.neutral[254] == Row{0, 49, 42, 42} &&
           t.neutral[255] == Row{0, 0, 0, 0} && t.neutral_whitecolor[0] == Row{65280, 2771, 3300, 2237} &&
           t.white_only[0] == 0 && t.white_only[1] == 32 && t.white_only[2] == 64 && t.white_only[3] == 101 &&
           ends(t.white_only, {57289, 57990, 0}) && t.white_color[0] == 21779 && t.white_color[1] == 21779 &&
           ends(t.white_color, {57499, 57990, 0});
}

DitherTableSource::DitherTableSource(std::string_view ht_json, std::string_view contone_json)
    : ht_json_(ht_json), contone_json_(contone_json) {}

const LoadedTables& DitherTableSource::get() const {
    std::call_once(once_, [this] {
        ++parses_;
        loaded_ = parse_dither_tables(ht_json_, contone_json_);
    });
    return loaded_;
}

const LoadedTables& load_dither_tables() {
    static const DitherTableSource source(embedded_ht_tables_json(), embedded_contone_tables_json());
    return source.get();
}

// ---- planes -------------------------------------------------------------------------------------

// A colour unit's row-by-row walk as ColourRows holds it; the walk itself is local to this file,
// and a member of a type of no linkage would make ColourRows::State one too.
class ColourUnitRows {
public:
    virtual ~ColourUnitRows() = default;
    // Row y, the one after the last walked, into `row` ((width + 7) / 8 bytes, all zero); true
    // when some dot was set.
    virtual bool row(std::size_t y, std::uint8_t* row) = 0;
};

namespace {

using Curve4 = std::array<HalftoneTables::Row, 256>;

Curve4 colour_curve(const HalftoneTables& tables, const HalftoneSettings& settings) {
    const auto& source = settings.ink == InkMode::WhiteColor ? tables.neutral_whitecolor : tables.neutral;
    const std::uint32_t budget = std::uint32_t{settings.volume_ink} * 1175040u / 100u;
    Curve4 curve{};
    for (std::size_t g = 0; g < 256; ++g) {
        const auto& row = source[g];
        std::array<std::uint32_t, 4> amounts{row[0], row[1], row[2], row[3]};
        if (budget < row[0]) {
            amounts = {budget, 0, 0, 0};
        } else if (std::uint32_t{row[0]} + row[1] + row[2] + row[3] > budget) {
            // Single precision, as the filter scales its 256 entries.
            const float f = static_cast<float>(budget - row[0]) /
                            static_cast<float>(std::uint32_t{row[1]} + row[2] + row[3]);
            for (std::size_t c = 1; c < 4; ++c) {
                const float product = static_cast<float>(row[c]) * f;
                amounts[c] = static_cast<std::uint32_t>(product);
            }
        }
        for (std::size_t c = 0; c < 4; ++c)
            curve[g][c] = static_cast<std::uint16_t>(std::min<std::uint32_t>(amounts[c], contone_max));
    }
    return curve;
}

std::uint32_t next_threshold_index(std::uint32_t& s) {
    s = s * 214013u + 2531011u;
    return (s >> 19) & 4095u;
}

// What one diffusion unit reads: the amount of pixel x of row y, from the grey byte.
struct UnitInput {
    const std::uint8_t* grey = nullptr;      // one byte a pixel, rows `width` apart
    const std::uint64_t* changes = nullptr;  // a bit a pixel: set where the grey differs from the one before
    std::size_t width = 0;
    std::size_t height = 0;
    const std::uint16_t* curve = nullptr;  // grey → amount, `stride` apart
    std::size_t stride = 1;
    // White only: the choke's band (rows and columns with no white), or no white at all.
    bool white = false;
    bool no_white = false;
    std::size_t band = 0;
};

// The run lengths come from a bit per pixel, set where its grey differs from the pixel before
// (the pixels counted row after row, the whole picture through): the runs are found once for all
// the units, instead of once a unit.

// The first set bit in (from, end), or `end`.
inline std::size_t next_change(const std::uint64_t* changes, std::size_t from, std::size_t end) {
    std::size_t i = from + 1;
    while (i < end) {
        if (const std::uint64_t word = changes[i >> 6] >> (i & 63))
            return std::min(end, i + std::countr_zero(word));
        i = (i | 63) + 1;
    }
    return end;
}

// The last set bit in [lowest, from], or SIZE_MAX.
inline std::size_t last_change(const std::uint64_t* changes, std::size_t from, std::size_t lowest) {
    std::size_t i = from;
    while (true) {
        if (const std::uint64_t word = changes[i >> 6] << (63 - (i & 63))) {
            const std::size_t s = i - static_cast<std::size_t>(std::countl_zero(word));
            return s >= lowest ? s : SIZE_MAX;
        }
        const std::size_t word_start = i & ~std::size_t{63};
        if (word_start <= lowest) return SIZE_MAX;
        i = word_start - 1;
    }
}

// The length of the run of pixels of one grey that starts at pixel `at` (the picture's index) and
// goes on in the row's direction, at most `limit` (≥ 1).
template <bool Forward>
std::size_t grey_run(const std::uint64_t* changes, std::size_t at, std::size_t limit) {
    if constexpr (Forward) {
        return next_change(changes, at, at + limit) - at;
    } else {
        const std::size_t start = last_change(changes, at, at + 1 - limit);
        return start == SIZE_MAX ? limit : at - start + 1;
    }
}

// The change bits of pixels [begin, end) (`begin` a multiple of 64, `end` too unless it is the
// picture's end), from their greys. The grey of pixel begin − 1 is `before_begin`: the caller
// may still be writing the greys before `begin`.
void mark_grey_changes(const std::uint8_t* grey, std::uint64_t begin, std::uint64_t end,
                       std::uint8_t before_begin, std::uint64_t* changes) {
    for (std::uint64_t w0 = begin; w0 < end; w0 += 64) {
        const std::uint64_t stop = std::min(w0 + 64, end);
        std::uint64_t bits = 0;
        std::uint64_t p = w0;
        if (p == begin) {
            // The picture's first pixel has no pixel before it: its bit stays clear.
            if (p > 0) bits |= std::uint64_t{grey[p] != before_begin};
            ++p;
        }
#if defined(__SSE2__)
        // Sixteen pixels at a time against the sixteen before them.
        for (; p + 16 <= stop && (p - w0) % 16 == 0; p += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + p));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + p - 1));
            const auto same = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
            bits |= std::uint64_t{~same & 0xFFFFu} << (p - w0);
        }
#endif
        for (; p < stop; ++p) bits |= std::uint64_t{grey[p] != grey[p - 1]} << (p - w0);
        changes[w0 >> 6] = bits;
    }
}

// A run of pixels without ink, remembered rather than written out: it covers pixels [lo, hi),
// and its pixel `first` and those after it in the walk's direction store the seeds z, z + 1, …
// (mod 256). Nothing chains through such a pixel, and its stored value is read only where the
// next row inks the same pixel, which in most pictures is a small part of the run.
struct BlankRun {
    std::size_t lo = 0;
    std::size_t hi = 0;
    std::size_t first = 0;
    std::uint32_t z = 0;
    bool forward = true;
};

// The blank runs of the row before, by ascending pixel, and those of the row being walked.
struct BlankRuns {
    std::vector<BlankRun> before;
    std::vector<BlankRun> current;
};

// One row of a unit, walked in the row's direction: pixel x reads cell 2x of `read_line` and
// writes cell 2x of `write_line`, P is the value stored for the pixel before, T and Z the
// threshold and seed indexes. A pixel's read cell holds what the row before stored for it: the
// inked pixels of that row wrote theirs, and those of its blank runs are filled in from the
// run, just before an inked pixel of this row reads them.
template <bool LeftToRight, bool White>
struct RowWalk {
    std::int32_t* read_line;
    std::int32_t* write_line;
    const std::int32_t* thresholds;
    const std::int32_t* seed_cells;  // the 256 seeds as stored values
    BlankRuns* runs;
    std::uint8_t* bits;
    std::int32_t p;
    std::uint32_t t;
    std::uint32_t z;
    unsigned any = 0;
    // The first run of the row before that an inked pixel may still need (walking left to
    // right), or one past the last (walking right to left).
    std::size_t cursor = LeftToRight ? 0 : runs->before.size();

    static std::size_t step(std::size_t x, std::size_t k) { return LeftToRight ? x + k : x - k; }

    // n pixels without ink from x on. Each stores the next seed whatever came before it: nothing
    // chains through P, so the run is only noted, for the next row.
    void blank(std::size_t x, std::size_t n) {
        if (n == 0) return;
        if constexpr (LeftToRight) {
            runs->current.push_back({x, x + n, x, z, true});
        } else {
            runs->current.push_back({x + 1 - n, x + 1, x, z, false});
        }
        p = seed_cells[(z + n - 1) & 255u];
        z = static_cast<std::uint32_t>(z + n) & 255u;
        if constexpr (!White) t = static_cast<std::uint32_t>(t + n) & 4095u;
    }

    // The read cells of pixels [a, b) that lie in blank runs of the row before.
    void fill_read_cells(std::size_t a, std::size_t b) {
        const std::vector<BlankRun>& before = runs->before;
        const auto fill = [&](const BlankRun& run) {
            const std::size_t from = std::max(a, run.lo), to = std::min(b, run.hi);
            for (std::size_t x = from; x < to; ++x) {
                const std::size_t k = run.forward ? x - run.first : run.first - x;
                read_line[2 * x] = seed_cells[(run.z + k) & 255u];
            }
        };
        if constexpr (LeftToRight) {
            while (cursor < before.size() && before[cursor].hi <= a) ++cursor;
            for (std::size_t r = cursor; r < before.size() && before[r].lo < b; ++r) fill(before[r]);
        } else {
            while (cursor > 0 && before[cursor - 1].lo >= b) --cursor;
            for (std::size_t r = cursor; r > 0 && before[r - 1].hi > a; --r) fill(before[r - 1]);
        }
    }

    // n pixels of the same amount v > 0 from x on.
    void inked(std::size_t x, std::size_t n, std::uint32_t v) {
        if constexpr (LeftToRight) {
            fill_read_cells(x, x + n);
        } else {
            fill_read_cells(x + 1 - n, x + 1);
        }
        // The full amount dots without a threshold and leaves T where it is.
        const bool full = v == contone_max;
        const std::uint32_t ink = v * 256u;
        for (std::size_t k = 0; k < n; ++k, x = step(x, 1)) {
            // Wrapping 32-bit arithmetic; the shift of a signed value is arithmetic.
            const auto half = static_cast<std::int32_t>(static_cast<std::uint32_t>(read_line[2 * x]) +
                                                        static_cast<std::uint32_t>(p)) >>
                              1;
            const auto acc = static_cast<std::int32_t>(static_cast<std::uint32_t>(half) + ink);
            const std::int32_t threshold = full ? std::numeric_limits<std::int32_t>::min() : thresholds[t];
            t = (t + (full ? 0u : 1u)) & 4095u;
            const bool dot = acc >= threshold;
            // A select rather than a product keeps the chain from one pixel to the next short.
            p = dot ? static_cast<std::int32_t>(static_cast<std::uint32_t>(acc) - 0xFF0000u) : acc;
            write_line[2 * x] = p;
            bits[x / 8] |= static_cast<std::uint8_t>(unsigned{dot} << (7 - x % 8));
            any |= unsigned{dot};
        }
    }

    // n pixels from x on, their amounts from their greys through `curve` (`stride` apart); the
    // row's first pixel is pixel `row_start` of the picture's change bits.
    void greys(const std::uint8_t* grey, const std::uint64_t* changes, std::size_t row_start, std::size_t x,
               std::size_t n, const std::uint16_t* curve, std::size_t stride) {
        while (n > 0) {
            const std::uint8_t g = grey[x];
            const std::size_t run = grey_run<LeftToRight>(changes, row_start + x, n);
            const std::uint32_t v = curve[std::size_t{g} * stride];
            if (v == 0) {
                blank(x, run);
            } else {
                inked(x, run, v);
            }
            x = step(x, run);
            n -= run;
        }
    }
};

// A row whose pixels lo … hi − 1 take their amounts from their greys and the others have none.
// P starts at `p`, T at `t`; Z runs on from the row before. True when some dot was set.
template <bool LeftToRight, bool White>
bool diffuse_row(const UnitInput& in, std::size_t y, std::size_t lo, std::size_t hi, std::int32_t* read_line,
                 std::int32_t* write_line, std::int32_t p, std::uint32_t t, std::uint32_t& z,
                 const std::int32_t* thresholds, const std::int32_t* seed_cells, BlankRuns& runs,
                 std::uint8_t* bits) {
    runs.current.clear();
    RowWalk<LeftToRight, White> walk{read_line, write_line, thresholds, seed_cells, &runs, bits, p, t, z};
    const std::size_t width = in.width;
    const std::uint8_t* grey = in.grey + y * width;
    if constexpr (LeftToRight) {
        walk.blank(0, lo);
        walk.greys(grey, in.changes, y * width, lo, hi - lo, in.curve, in.stride);
        walk.blank(hi, width - hi);
    } else {
        walk.blank(width - 1, width - hi);
        walk.greys(grey, in.changes, y * width, hi - 1, hi - lo, in.curve, in.stride);
        walk.blank(lo - 1, lo);
        std::reverse(runs.current.begin(), runs.current.end());  // by ascending pixel
    }
    std::swap(runs.before, runs.current);
    z = walk.z;
    return walk.any != 0;
}

// One unit's error diffusion, a row at a time from the top: its stores of errors, the blank runs
// of the row before and the seed index carried from row to row.
class UnitWalk final : public ColourUnitRows {
public:
    UnitWalk(const UnitInput& in, const HalftoneTables& tables, const std::uint16_t* starts)
        : in_(in), starts_(starts), store_(2 * in.width + 16) {
        for (std::size_t k = 0; k < store_.size(); ++k)
            store_[k] = static_cast<std::int32_t>(std::uint32_t{tables.seed[k % 256]} << 16);
        for (std::size_t i = 0; i < 4096; ++i)
            thresholds_[i] = static_cast<std::int32_t>(tables.dither[i]) * 65536;
        for (std::size_t i = 0; i < 256; ++i)
            seed_cells_[i] = static_cast<std::int32_t>(std::uint32_t{tables.seed[i]} << 16);
    }

    // Row y, the one after the last walked, into `row` ((width + 7) / 8 bytes, all zero); true
    // when some dot was set.
    bool row(std::size_t y, std::uint8_t* row) override {
        const UnitInput& in = in_;
        const std::size_t width = in.width;
        const bool even = y % 2 == 0;
        const std::size_t read = even ? 5 : 4;
        const std::size_t write = even ? 4 : 5;
        // The pixels that take an amount from their grey: all, none, or those inside the choke.
        std::size_t lo = 0, hi = width;
        const bool blank_row = in.no_white || (in.white && (y < in.band || y >= in.height - in.band));
        if (blank_row || (in.white && 2 * in.band >= width)) {
            lo = hi = 0;
        } else if (in.white) {
            lo = in.band;
            hi = width - in.band;
        }

        std::int32_t* read_line = store_.data() + read;
        std::int32_t* write_line = store_.data() + write;
        const std::uint32_t t = starts_[y];
        const std::int32_t* th = thresholds_.data();
        const std::int32_t* sd = seed_cells_.data();
        if (in.white) {
            // White: P starts at 0; even rows run right to left.
            return even ? diffuse_row<false, true>(in, y, lo, hi, read_line, write_line, 0, t, z_, th, sd,
                                                   runs_, row)
                        : diffuse_row<true, true>(in, y, lo, hi, read_line, write_line, 0, t, z_, th, sd,
                                                  runs_, row);
        }
        // Colour: even rows left to right; P starts at the untouched write-line cell just outside
        // the row on the starting side, which still holds its seed.
        return even ? diffuse_row<true, false>(in, y, lo, hi, read_line, write_line, store_[write - 2], t, z_,
                                               th, sd, runs_, row)
                    : diffuse_row<false, false>(in, y, lo, hi, read_line, write_line,
                                                store_[write + 2 * width], t, z_, th, sd, runs_, row);
    }

private:
    UnitInput in_;
    const std::uint16_t* starts_;
    std::vector<std::int32_t> store_;
    std::array<std::int32_t, 4096> thresholds_;
    std::array<std::int32_t, 256> seed_cells_;
    BlankRuns runs_;
    std::uint32_t z_ = 0;
};

// Error diffusion of one unit into `plane`. `starts` holds the unit's threshold index per row.
void diffuse(const UnitInput& in, const HalftoneTables& tables, const std::vector<std::uint16_t>& starts,
             std::map<std::uint32_t, MatBytes>& plane) {
    UnitWalk walk(in, tables, starts.data());
    MatBytes row((in.width + 7) / 8);
    for (std::size_t y = 0; y < in.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        if (walk.row(y, row.data())) plane.emplace(static_cast<std::uint32_t>(y), row);
    }
}

#if defined(__x86_64__)
// The greys (first bytes) of the first n − n mod 16 RGB pixels at `px` into `grey`, sixteen
// pixels a step, each channel gathered from the three blocks of sixteen bytes by a byte shuffle;
// nonzero when some pixel's G or B differs from its R.
__attribute__((target("ssse3"))) std::uint64_t take_greys16(const std::uint8_t* px, std::uint8_t* grey,
                                                            std::uint64_t n) {
    const __m128i r0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i r1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i r2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i g0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i g1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i g2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    const __m128i b0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    __m128i differ = _mm_setzero_si128();
    for (std::uint64_t i = 0; i + 16 <= n; i += 16, px += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 32));
        const __m128i r = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, r0), _mm_shuffle_epi8(b, r1)),
                                       _mm_shuffle_epi8(c, r2));
        const __m128i g = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, g0), _mm_shuffle_epi8(b, g1)),
                                       _mm_shuffle_epi8(c, g2));
        const __m128i bl = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, b0), _mm_shuffle_epi8(b, b1)),
                                        _mm_shuffle_epi8(c, b2));
        differ = _mm_or_si128(differ, _mm_or_si128(_mm_xor_si128(r, g), _mm_xor_si128(r, bl)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + i), r);
    }
    return static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) !=
                                      0xFFFF);
}
#endif

// The neutral check of pixels [begin, end) of an RGB8 picture, taking their greys into `grey`
// and marking where the grey changes into `changes` (see mark_grey_changes; `before_begin` is the
// grey of pixel begin − 1): how many pixels are off the grey axis and the first of them.
struct NeutralScan {
    std::uint64_t off_axis = 0;
    std::uint64_t first = 0;
};
NeutralScan take_greys(const std::uint8_t* rgb, std::uint64_t begin, std::uint64_t end,
                       std::uint8_t before_begin, std::uint8_t* grey, std::uint64_t* changes) {
    NeutralScan scan;
    const std::uint8_t* px = rgb + 3 * begin;
    // A branch-free pass first: nearly every picture is neutral throughout. Eight pixels are
    // three words: each byte is compared with the next (kept only where both are of one
    // pixel) and the first byte of each pixel gathered into one word of greys.
    std::uint64_t differ = 0;
    std::uint64_t i = begin;
#if defined(__x86_64__)
    if (cpu_has_ssse3()) {
        const std::uint64_t n = (end - begin) / 16 * 16;
        differ = take_greys16(px, grey + begin, n);
        i += n;
        px += 3 * n;
    }
#endif
    for (; i + 8 <= end; i += 8, px += 24) {
        std::uint64_t a, b, c;
        std::memcpy(&a, px, 8);
        std::memcpy(&b, px + 8, 8);
        std::memcpy(&c, px + 16, 8);
        differ |= ((a ^ (a >> 8 | b << 56)) & 0xFFFF00FFFF00FFFFull) |
                  ((b ^ (b >> 8 | c << 56)) & 0xFF00FFFF00FFFF00ull) | ((c ^ c >> 8) & 0x00FFFF00FFFF00FFull);
        const std::uint64_t greys = (a & 0xFF) | (a >> 24 & 0xFF) << 8 | (a >> 48 & 0xFF) << 16 |
                                    (b >> 8 & 0xFF) << 24 | (b >> 32 & 0xFF) << 32 | (b >> 56) << 40 |
                                    (c >> 16 & 0xFF) << 48 | (c >> 40 & 0xFF) << 56;
        std::memcpy(grey + i, &greys, 8);
    }
    for (; i < end; ++i, px += 3) {
        differ |= unsigned(px[0] ^ px[1]) | unsigned(px[0] ^ px[2]);
        grey[i] = px[0];
    }
    mark_grey_changes(grey, begin, end, before_begin, changes);
    if (differ == 0) return scan;
    px = rgb + 3 * begin;
    for (std::uint64_t i = begin; i < end; ++i, px += 3) {
        if (px[0] != px[1] || px[0] != px[2]) {
            if (scan.off_axis++ == 0) scan.first = i;
        }
    }
    return scan;
}

HalftoneError not_neutral(std::uint64_t off_axis, std::uint64_t pixels, std::uint64_t first,
                          std::uint64_t width) {
    return HalftoneError{
        fmt::format("{} of {} pixels are not exactly neutral (first at index {}, row {} col {}). Off the "
                    "R==G==B axis this halftone is not bit-exact: one changed pixel corrupts ~1.4M output "
                    "pixels. Flatten the artwork to a single grey channel and replicate it, then retry.",
                    off_axis, pixels, first, first / width, first % width)};
}

// Threads for the passes over the pixels (the neutral check, the choke's count): as asked, or by
// default one per core, and one for pictures too small to be worth starting a thread.
std::size_t pass_worker_count(unsigned threads, std::uint64_t pixels) {
    std::size_t n = threads;
    if (threads == 0) n = pixels < (1u << 16) ? 1 : std::max(1u, std::thread::hardware_concurrency());
    return std::min<std::size_t>(n, 64);
}

// Threads for the diffusion units: as for the passes, never more than the five units.
std::size_t worker_count(unsigned threads, std::uint64_t pixels) {
    return std::min<std::size_t>(pass_worker_count(threads, pixels), mat_channel_count);
}

}  // namespace

tl::expected<PlaneSet, HalftoneError> dither_planes_with(const LoadedTables& loaded, ByteView rgb,
                                                         std::uint64_t width, std::uint64_t height,
                                                         const std::vector<JobOption>& options,
                                                         unsigned threads) {
    const auto settings = check_halftone_options(options);
    if (!settings) return tl::unexpected(settings.error());
    std::uint64_t pixels = 0, needed = 0;
    if (__builtin_mul_overflow(width, height, &pixels) ||
        __builtin_mul_overflow(pixels, std::uint64_t{3}, &needed))
        return tl::unexpected(
            HalftoneError{fmt::format("page {}x{} overflows addressable size", width, height)});
    if (rgb.size() < needed) {
        return tl::unexpected(HalftoneError{fmt::format(
            "raster too short: {} bytes < {} needed for {}x{} RGB8", rgb.size(), needed, width, height)});
    }
    if (!loaded)
        return tl::unexpected(HalftoneError{"embedded halftone tables are invalid: " + loaded.error()});
    const HalftoneTables& tables = *loaded;
    PlaneSet planes;
    if (pixels == 0) return planes;

    const std::size_t workers = worker_count(threads, pixels);
    const std::size_t pass_workers = pass_worker_count(threads, pixels);

    // The neutral check, in slices: a slice's first off-axis pixel and its count.
    std::vector<NeutralScan> scans(pass_workers);
    // The grey of each pixel, taken in the same pass: the units read a third of the bytes they
    // would read from the picture, and the picture is read from memory once rather than once a unit.
    const std::unique_ptr<std::uint8_t[]> grey_plane(new std::uint8_t[pixels]);
    // Where the grey changes from pixel to pixel, for every unit's runs: marked in the same pass,
    // each share's pixels starting on a word of the marks.
    const std::uint64_t words = (pixels + 63) / 64;
    const std::unique_ptr<std::uint64_t[]> changes(new std::uint64_t[words]);
    run_shares(pass_workers, [&](std::size_t k) {
        const std::uint64_t begin = k == 0 ? 0 : pixels * k / pass_workers / 64 * 64;
        const std::uint64_t end = k + 1 == pass_workers ? pixels : pixels * (k + 1) / pass_workers / 64 * 64;
        scans[k] = take_greys(rgb.data(), begin, end, begin > 0 ? rgb[3 * (begin - 1)] : 0, grey_plane.get(),
                              changes.get());
    });
    std::uint64_t off_axis = 0, first = 0;
    for (const auto& scan : scans) {
        if (scan.off_axis > 0 && off_axis == 0) first = scan.first;
        off_axis += scan.off_axis;
    }
    if (off_axis > 0) return tl::unexpected(not_neutral(off_axis, pixels, first, width));

    const InkMode ink = settings->ink;
    const Curve4 curve = colour_curve(tables, *settings);
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);

    std::vector<UnitInput> inputs;
    std::vector<std::size_t> channels;
    std::vector<std::vector<std::uint16_t>> starts;
    if (ink != InkMode::ColorOnly) {
        UnitInput white{grey_plane.get(),
                        changes.get(),
                        w,
                        h,
                        ink == InkMode::WhiteOnly ? tables.white_only.data() : tables.white_color.data(),
                        1,
                        true};
        if (ink == InkMode::WhiteColor && settings->choke > 0) {
            std::array<std::uint8_t, 256> bears{};
            for (std::size_t g = 0; g < 256; ++g) bears[g] = curve[g] != HalftoneTables::Row{0, 0, 0, 0};
            std::vector<std::uint64_t> counts(pass_workers);
            run_shares(pass_workers, [&](std::size_t k) {
                const std::uint64_t begin = pixels * k / pass_workers, end = pixels * (k + 1) / pass_workers;
                std::uint64_t n = 0;
                for (std::uint64_t i = begin; i < end; ++i) n += bears[grey_plane[i]];
                counts[k] = n;
            });
            std::uint64_t bearing = 0;
            for (const auto n : counts) bearing += n;
            const auto choke = static_cast<std::uint64_t>(settings->choke);
            if (bearing > 0 && bearing < pixels) {
                return tl::unexpected(HalftoneError{
                    fmt::format("ArInk=WhiteColor with ArChoke={} on artwork that is partly colour-bearing "
                                "and partly not ({} of {} px carry colour): the choke boundary rule is not "
                                "yet recovered. Use ArChoke=0, or artwork whose colour coverage is uniform.",
                                settings->choke, bearing, pixels)});
            }
            if (bearing == pixels) {
                if (choke >= width || choke >= height) {
                    white.no_white = true;
                } else {
                    white.band = static_cast<std::size_t>(choke);
                }
            }
        }
        std::vector<std::uint16_t> white_starts(h);
        std::uint32_t s = 1;
        for (auto& start : white_starts) start = static_cast<std::uint16_t>(next_threshold_index(s));
        inputs.push_back(white);
        channels.push_back(4);
        starts.push_back(std::move(white_starts));
    }
    if (ink != InkMode::WhiteOnly) {
        // One generator for the four colour units, advanced per channel-row: row 0 K, Y, C, M, row 1 …
        std::array<std::vector<std::uint16_t>, 4> colour_starts;
        for (auto& v : colour_starts) v.resize(h);
        std::uint32_t s = 1;
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t c = 0; c < 4; ++c)
                colour_starts[c][y] = static_cast<std::uint16_t>(next_threshold_index(s));
        for (std::size_t c = 0; c < 4; ++c) {
            inputs.push_back({grey_plane.get(), changes.get(), w, h, &curve[0][c], 4});
            channels.push_back(c);
            starts.push_back(std::move(colour_starts[c]));
        }
    }

    run_shares(std::min(workers, inputs.size()), [&](std::size_t k) {
        for (std::size_t u = k; u < inputs.size(); u += std::min(workers, inputs.size()))
            diffuse(inputs[u], tables, starts[u], planes[channels[u]]);
    });
    return planes;
}

struct ColourRows::State {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::unique_ptr<std::uint8_t[]> grey;
    std::unique_ptr<std::uint64_t[]> changes;
    Curve4 curve{};
    std::array<std::vector<std::uint16_t>, 4> starts;
    std::vector<std::unique_ptr<ColourUnitRows>> units;
};

ColourRows::ColourRows(std::unique_ptr<State> state) : state_(std::move(state)) {}
ColourRows::~ColourRows() = default;

tl::expected<std::unique_ptr<ColourRows>, HalftoneError> ColourRows::start(
    const LoadedTables& loaded, std::uint64_t width, std::uint64_t height,
    const std::vector<JobOption>& options) {
    const auto settings = check_halftone_options(options);
    if (!settings) return tl::unexpected(settings.error());
    if (settings->ink != InkMode::ColorOnly)
        return tl::unexpected(HalftoneError{"the colour planes row by row are for ArInk=ColorOnly only"});
    if (!loaded)
        return tl::unexpected(HalftoneError{"embedded halftone tables are invalid: " + loaded.error()});
    auto state = std::make_unique<State>();
    const std::uint64_t pixels = width * height;
    state->width = width;
    state->height = height;
    state->grey.reset(new std::uint8_t[pixels]);
    state->changes.reset(new std::uint64_t[(pixels + 63) / 64]);
    state->curve = colour_curve(*loaded, *settings);
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    // One generator for the four colour units, advanced per channel-row, as dither_planes does.
    for (auto& v : state->starts) v.resize(h);
    std::uint32_t s = 1;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t c = 0; c < 4; ++c)
            state->starts[c][y] = static_cast<std::uint16_t>(next_threshold_index(s));
    for (std::size_t c = 0; c < 4; ++c) {
        const UnitInput input{state->grey.get(), state->changes.get(), w, h, &state->curve[0][c], 4};
        state->units.push_back(std::make_unique<UnitWalk>(input, *loaded, state->starts[c].data()));
    }
    return std::unique_ptr<ColourRows>(new ColourRows(std::move(state)));
}

ColourRows::Scan ColourRows::take(ByteView rgb, std::uint64_t begin, std::uint64_t end) {
    // The pixel before `begin` may not be drawn yet: its mark is join's.
    const std::uint8_t* px = rgb.data();
    const NeutralScan scan =
        take_greys(px, begin, end, begin > 0 ? px[3 * begin] : 0, state_->grey.get(), state_->changes.get());
    return {scan.off_axis, scan.first};
}

void ColourRows::join(std::uint64_t begin) {
    const std::uint8_t* grey = state_->grey.get();
    state_->changes[begin >> 6] |= std::uint64_t{grey[begin] != grey[begin - 1]} << (begin & 63);
}

HalftoneError ColourRows::not_neutral(const Scan& total) const {
    return protocol::not_neutral(total.off_axis, state_->width * state_->height, total.first, state_->width);
}

bool ColourRows::walk(std::size_t channel, std::size_t y, std::uint8_t* bits) {
    return state_->units[channel]->row(y, bits);
}

void ColourRows::release_greys() {
    state_->grey.reset();
    state_->changes.reset();
}

tl::expected<PlaneSet, HalftoneError> dither_planes(ByteView rgb, std::uint64_t width, std::uint64_t height,
                                                    const std::vector<JobOption>& options, unsigned threads) {
    return dither_planes_with(load_dither_tables(), rgb, width, height, options, threads);
}

}  // namespace quorvex::protocol
