/*
 * Turns a finished G-code walk into a report: settings found in comments become typed claims, the
 * walk's counters become measured figures, the two are compared, and the walked box is tested
 * against the operator's build volume. Text enters through inspect_gcode_text, which walks the
 * head, harvests comments near the end and works out how much was covered. finish_gcode_inspection
 * then builds the inspection, the fit verdict and the report notes in that order, because each
 * step reads the one before. The walk state is shared by these steps and used up by them: some
 * members are moved out and its settings are cleared at the end. A figure the file does not settle
 * is mostly left unset with a note giving the reason, and the JSON writers at the end turn unset
 * numbers into null.
 */
#include "protocol/gcode3d_inspect.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "base/text.h"

namespace quorvex::protocol {

namespace {

// Tests the six ASCII blanks directly rather than through std::isspace, so the answer does not
// depend on the locale and bytes above 127 in UTF-8 text need no cast.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Returns a view into the caller's text, valid no longer than that text. Input made of blanks
// gives an empty view, so callers must allow for an empty result.
std::string_view inspect_trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool inspect_is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// Reads all of `s` (no blanks) as a decimal float; a leading "+" is allowed.
std::optional<double> read_whole_number(std::string_view s) {
    // std::from_chars accepts a leading "-" but no leading "+", so the plus is removed here. The
    // second check keeps "+-5" from being read as -5 once its plus is gone.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double value = 0;
    // The general format reads both "0.25" and "2.5e-1" but no hexadecimal form, and it does not
    // depend on the locale's decimal separator.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // Requiring the whole text to be used rejects "0.2mm" and "1.2.3". It comes before the range
    // check, so a number that is out of range but followed by other text is refused too.
    if (end != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Past a double's range: the nearest value (infinity, or zero for an underflow).
        const std::string copy(s);
        // strtod needs a terminated string and a view has no terminator, hence the copy.
        return std::strtod(copy.c_str(), nullptr);
    }
    if (ec != std::errc{}) return std::nullopt;
    // from_chars also takes "nan(chars)"; only the plain words count.
    if (std::isnan(value) && s.find('(') != std::string_view::npos) return std::nullopt;
    return value;
}

// `end` moved past an exponent that starts there, when digits follow its "e" (Cura writes
// "2.14748e+06"); `end` unchanged otherwise.
std::size_t past_exponent(std::string_view text, std::size_t end) {
    // An exponent needs a mantissa before it, so position 0 is refused; "e5" is not a number.
    if (end == 0 || end >= text.size() || (text[end] != 'e' && text[end] != 'E')) return end;
    std::size_t exp = end + 1;
    if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
    // Without a digit the "e" belongs to the text after the number: "12 e" and "12extra" keep the
    // end at 12, while "2.14748e+06" moves it past the last 6.
    if (exp >= text.size() || !inspect_is_digit(text[exp])) return end;
    while (exp < text.size() && inspect_is_digit(text[exp])) ++exp;
    return exp;
}

// The length of the number at the start of `text`: an optional sign, digits and ".", and an
// exponent.
std::size_t leading_number_length(std::string_view text) {
    // Measures without checking: "1.2.3" gives 5 and "-" gives 1. Whether the prefix is really a
    // number is left to the reader that receives it.
    std::size_t end = 0;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    while (end < text.size() && (inspect_is_digit(text[end]) || text[end] == '.')) ++end;
    return past_exponent(text, end);
}

ClaimSource source_of(const GcodeSetting& entry) {
    return ClaimSource{entry.region, entry.line_number};
}

std::string fixed(double value, int decimals) {
    return fmt::format("{:.{}f}", value, decimals);
}

// A format template with one placeholder, the name of the figure. It is passed through
// fmt::runtime, so a mismatch between placeholders and arguments is not found at compile time.
constexpr std::string_view assumed_mm_note =
    "The file states no unit. Millimetres were ASSUMED, because every slicer family writes {} in millimetres "
    "and mm is this app's canonical unit. The assumption is recorded here rather than hidden in the number.";

// Used where a value holds a list such as "0.4,0.6". Taking the first entry would present one
// extruder's figure as that of the whole file.
std::string per_extruder_note(std::string_view name, std::string_view value) {
    return fmt::format(
        "The file gives one {} figure per extruder (`{}`), so no single figure was taken from it.", name,
        value);
}

}  // namespace

// ---- header claims ---------------------------------------------------------------------------

const GcodeSetting* find_setting(const GcodeSettingsTable& table,
                                 std::span<const std::string_view> candidates) {
    // Candidates are tried in the order given and the first one present wins, even if its value
    // later proves unreadable. The result points into the table, so it must not outlive the table
    // or the entry.
    for (const std::string_view candidate : candidates) {
        // A trailing "*" makes the candidate a prefix: "estimated printing time*" also finds
        // "estimated printing time (normal mode)".
        if (!candidate.empty() && candidate.back() == '*') {
            const std::string_view prefix = candidate.substr(0, candidate.size() - 1);
            // The map is sorted, so keys sharing a prefix stand together and the first is at
            // lower_bound. The first key without the prefix therefore ends the search, and with
            // several matches the alphabetically first is taken.
            for (auto it = table.lower_bound(prefix); it != table.end(); ++it) {
                if (!std::string_view(it->first).starts_with(prefix)) break;
                return &it->second;
            }
        } else if (const auto it = table.find(candidate); it != table.end()) {
            return &it->second;
        }
    }
    return nullptr;
}

// Accepts a value that is one number and nothing else: " 0.4 " gives 0.4, while "0.4mm", "0.4,0.4"
// and an empty value give none.
std::optional<double> parse_full_number(std::string_view text) {
    return read_whole_number(inspect_trim(text));
}

// Accepts a number followed by other text: "0.2mm" gives 0.2 and "12 layers" gives 12. The caller
// has to look at what follows, since "0.4,0.6" gives 0.4 here.
std::optional<double> parse_leading_number(std::string_view text) {
    text = inspect_trim(text);
    const std::string_view prefix = text.substr(0, leading_number_length(text));
    // Text that starts with a letter, and empty text, end here with no value.
    if (prefix.empty()) return std::nullopt;
    // The prefix holds no word, so only digits, one point and an exponent read.
    if (!std::any_of(prefix.begin(), prefix.end(), inspect_is_digit)) return std::nullopt;
    return read_whole_number(prefix);
}

LengthClaim resolve_length_claim(const GcodeSetting& entry, bool may_assume_millimetres,
                                 std::string_view name) {
    // The claim starts with no length and an unknown unit, so each path that cannot settle the
    // figure has to add no more than a note. The raw key and value are kept as written for
    // display.
    LengthClaim claim{entry.raw_key, entry.value, source_of(entry), std::nullopt, UnitSource::Unknown, {}};
    const std::string_view value = inspect_trim(entry.value);
    // The entry carries its key as written, so the key is normalised again to match "[MM]" as well
    // as "[mm]". A unit in the key takes precedence over the value's own text.
    if (contains(normalise_setting_key(entry.raw_key), "[mm]")) {
        claim.unit_source = UnitSource::StatedInKey;
        // With the unit already stated in the key, the value must be a bare number. "618.5, 20.1"
        // is therefore refused here and explained as one figure per extruder instead of being read
        // as 618.5.
        if (const auto number = parse_full_number(value)) {
            claim.mm = number;
            claim.note =
                fmt::format("The key states millimetres, so the {} figure is used as written.", name);
        } else if (contains(value, ",") || contains(value, ";")) {
            claim.note = per_extruder_note(name, value);
        } else {
            claim.note = fmt::format(
                "The value `{}` is not a single number, so no {} figure was taken from it.", value, name);
        }
        return claim;
    }
    // The number is read first and the text behind it decides the unit, so a value that does not
    // begin with a number has no unit to consider.
    const auto number = parse_leading_number(value);
    if (!number) {
        claim.note =
            fmt::format("The value `{}` is not a number, so no {} figure was taken from it.", value, name);
        return claim;
    }
    std::size_t prefix = 0;
    while (prefix < value.size() && (inspect_is_digit(value[prefix]) || value[prefix] == '.' ||
                                     value[prefix] == '+' || value[prefix] == '-')) {
        ++prefix;
    }
    // The exponent has to be stepped over here as it was when the number was read; otherwise
    // "1.5e+03mm" would leave "e+03mm" as its unit.
    prefix = past_exponent(value, prefix);
    // Lower-casing lets "MM" and "mm" compare equal. The text keeps its length, so an offset found
    // in it can also be used on the original spelling below.
    std::string suffix = ascii_lower(inspect_trim(value.substr(prefix)));
    // A unit followed by a second figure in brackets states that unit: Slic3r writes its volume
    // beside the length ("618.5mm (4.4cm3)").
    std::string bracketed;
    // Accepts exactly one bracket pair that closes at the very end. In "mm (4.4cm3)" the opening
    // bracket is at 3 and the next bracket is the last character; nested or repeated brackets
    // leave the suffix as it is.
    if (const std::size_t open = suffix.find('(');
        open != std::string::npos && suffix.back() == ')' &&
        suffix.find_first_of("()", open + 1) == suffix.size() - 1) {
        const std::string unit(inspect_trim(std::string_view(suffix).substr(0, open)));
        const std::string_view inner = std::string_view(suffix).substr(open + 1, suffix.size() - open - 2);
        // The text before the bracket must be a known length unit and the text inside must begin
        // with a number. "5mm (approx)" fails the second condition and ends as an unconverted
        // unit.
        if ((unit == "m" || unit == "mm" || unit == "cm") && parse_leading_number(inner)) {
            // Taken from the value rather than from the lower-cased suffix, so the note quotes the
            // second figure in the file's own spelling.
            bracketed = std::string(inspect_trim(value.substr(prefix)).substr(open));
            suffix = unit;
        }
    }
    if (suffix == "m") {
        // A Cura value such as "1.25m" becomes 1250 mm here.
        claim.mm = *number * 1000;
        claim.unit_source = UnitSource::StatedInValue;
        claim.note = "The value states metres; converted to millimetres.";
    } else if (suffix == "mm") {
        claim.mm = *number;
        claim.unit_source = UnitSource::StatedInValue;
        claim.note = "The value states millimetres.";
    } else if (suffix == "cm") {
        claim.mm = *number * 10;
        claim.unit_source = UnitSource::StatedInValue;
        claim.note = "The value states centimetres; converted to millimetres.";
    } else if (suffix.empty() && may_assume_millimetres) {
        // The caller decides whether a bare number may count as millimetres: build_header_claims
        // allows it for layer height and nozzle diameter and refuses it for filament used. The
        // assumption is recorded in unit_source as well as in the note.
        claim.mm = *number;
        claim.unit_source = UnitSource::AssumedMillimetres;
        claim.note = fmt::format(fmt::runtime(assumed_mm_note), name);
    } else if (suffix.empty()) {
        claim.note = fmt::format(
            "The file states no unit for {}, and slicer families disagree: PrusaSlicer writes millimetres, "
            "Cura writes metres. A 1000× guess is not a rounding difference, so no conversion was made.",
            name);
    } else if (contains(suffix, ",") || contains(suffix, ";")) {
        // For "0.4,0.6" the number read was 0.4 and the suffix is ",0.6", so the separator reveals
        // a list and no length is kept.
        claim.note = per_extruder_note(name, value);
    } else {
        claim.note = fmt::format("The value carries the unit `{}`, which this app does not convert.", suffix);
    }
    // Appended after the unit has been settled, so the sentence follows whichever note was chosen.
    if (!bracketed.empty()) claim.note += fmt::format(" The second figure, `{}`, was not used.", bracketed);
    return claim;
}

// Keeps the raw text even when it is not a single number; the value is then unset and later
// comparisons skip the claim. A list such as "210,215" is such a case.
ValueClaim resolve_value_claim(const GcodeSetting& entry) {
    return ValueClaim{entry.raw_key, entry.value, source_of(entry), parse_full_number(entry.value)};
}

// Adds up number and unit pairs: "1h 30m 5s" gives 3600 + 1800 + 5 = 5405. Between pairs
// everything up to the next digit is skipped, so the rest of a word such as "min" does no harm.
TimeClaim resolve_time_claim(const GcodeSetting& entry) {
    TimeClaim claim{entry.raw_key, entry.value, source_of(entry), std::nullopt, UnitSource::Unknown, {}};
    const std::string_view text = inspect_trim(entry.value);
    // Sums that would pass this value stop at it instead of wrapping round to a short time.
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t total = 0;
    bool added = false;
    bool overflowed = false;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && !inspect_is_digit(text[i])) ++i;
        if (i == text.size()) break;
        std::uint64_t number = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), number);
        // A run of digits beyond 64 bits makes the whole claim unconverted, even when earlier
        // pairs were already added, because a partial sum would understate the time.
        if (ec != std::errc{}) {
            overflowed = true;
            break;
        }
        i = static_cast<std::size_t>(end - text.data());
        while (i < text.size() && text[i] == ' ') ++i;
        // A bare number such as "5400" ends here before anything was added, so it stays
        // unconverted. build_header_claims then gives Cura files a second reading.
        if (i == text.size()) break;
        std::uint64_t unit = 0;
        // Setting bit 0x20 lower-cases an ASCII letter, so "2H" and "2h" read alike. One letter
        // decides the unit, which is why "5 min" and "5m" both give 300.
        switch (text[i] | 0x20) {
            case 'd':
                unit = 86'400;
                break;
            case 'h':
                unit = 3'600;
                break;
            case 'm':
                unit = 60;
                break;
            case 's':
                unit = 1;
                break;
            default:
                break;
        }
        // A character that is no unit ends the reading. "01:30:00" stops at its first colon with
        // nothing added, so its fields are not guessed at.
        if (unit == 0) break;
        // Dividing the limit instead of multiplying first finds the overflow before it happens;
        // the sum on the next line is guarded the same way.
        const std::uint64_t product = number > top / unit ? top : number * unit;
        total = total > top - product ? top : total + product;
        added = true;
        ++i;
    }
    // At least one pair must have been read. "0s" counts and gives 0 seconds, which is different
    // from an unset time.
    if (added && !overflowed) {
        claim.seconds = total;
        claim.unit_source = UnitSource::StatedInValue;
        claim.note = "The value spells out its units, so it was converted to seconds.";
    } else {
        claim.note =
            "The value states no unit, so it was NOT converted to seconds — nothing in the file says whether "
            "it means seconds or minutes. It is preserved exactly as written.";
    }
    return claim;
}

// Names the firmware flavour if it is one of those whose G91 also makes E relative. The callers
// use a result to choose the G91 totals, to replace the ambiguity note, and to accept millimetres
// when no G20 or G21 was seen.
std::optional<std::string> g91_firmware_flavour(const GcodeSettingsTable& table) {
    static constexpr std::string_view flavour_keys[] = {"flavor", "gcode flavor"};
    static constexpr std::string_view flavours[] = {
        "marlin", "marlin2", "marlin(volumetric)", "reprap", "klipper", "repetier", "griffin", "ultigcode"};
    for (const std::string_view key : flavour_keys) {
        const auto it = table.find(key);
        // The first key present decides. If "flavor" holds a name outside the list, the answer is
        // none and "gcode flavor" is not consulted.
        if (it == table.end()) continue;
        const std::string_view raw = inspect_trim(it->second.value);
        const std::string lower = ascii_lower(raw);
        if (std::find(std::begin(flavours), std::end(flavours), lower) == std::end(flavours))
            return std::nullopt;
        // The comparison ignores case, but the returned name keeps the file's own spelling because
        // notes quote it.
        return std::string(raw);
    }
    return std::nullopt;
}

namespace {

// CuraEngine writes its header before it slices, with placeholders (no filament, a print time of
// 6666 s, a box of ±2.14748e+06 mm, INT_MAX micrometres), and only its desktop program puts the
// measured header in their place: a placeholder states nothing.
constexpr double cura_unknown_bound = 2147480;
// Compared as text with the raw value, so "6666s" or "6666.0" would not match.
constexpr std::string_view cura_unknown_time = "6666";

// An exact comparison is enough, because the header's text "2.14748e+06" reads as the whole number
// 2147480, which a double holds exactly. abs covers the negative placeholder as well.
bool is_cura_unknown_bound(double v) {
    return std::abs(v) == cura_unknown_bound;
}

// Admits digits alone, so signs, points and blanks inside the value keep it from being read as
// whole seconds. Empty text is refused explicitly because all_of is true for an empty range.
bool time_all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), inspect_is_digit);
}

// Used in two ways: find_setting takes the first key present in this order for the displayed
// claim, while highest_temperature_claim looks at all of them for the comparison. A change of
// order affects just the former.
constexpr std::string_view nozzle_temperature_keys[] = {"temperature", "nozzle temperature",
                                                        "first layer temperature", "extruder temperature",
                                                        "target extruder temperature"};
constexpr std::string_view bed_temperature_keys[] = {"bed temperature", "first layer bed temperature",
                                                     "build plate temperature",
                                                     "target build plate temperature", "hot plate temp"};

// The highest figure the header states for a temperature under any of its keys: slicers state the
// first layer's beside the later layers', and the file commands both.
std::optional<ValueClaim> highest_temperature_claim(const GcodeSettingsTable& table,
                                                    std::span<const std::string_view> keys) {
    std::optional<ValueClaim> highest;
    for (const std::string_view key : keys) {
        const auto it = table.find(key);
        if (it == table.end()) continue;
        ValueClaim claim = resolve_value_claim(it->second);
        // Claims without a value are passed over, so a stored claim has one and may be
        // dereferenced. On a tie the earlier key stays, as the test is strictly greater.
        if (claim.value && (!highest || *claim.value > *highest->value)) highest = std::move(claim);
    }
    return highest;
}

}  // namespace

// Reads the walk's settings without changing the state, so it has to run before the settings are
// cleared. Each field takes the first candidate key present; the Cura corrections come next, and
// the notes come last so that they describe the corrected claims.
HeaderClaims build_header_claims(const GcodeWalkState& state) {
    static constexpr std::string_view layer_height_keys[] = {"layer height", "first layer height"};
    static constexpr std::string_view nozzle_keys[] = {"nozzle diameter", "extruder train.0.nozzle.diameter",
                                                       "nozzle.diameter"};
    static constexpr std::string_view filament_type_keys[] = {"filament type", "material type",
                                                              "filament settings id"};
    static constexpr std::string_view layer_count_keys[] = {"layer count"};
    // The wildcard comes first, so a spelled-out "estimated printing time" is preferred to a bare
    // "time" when a file has both.
    static constexpr std::string_view time_keys[] = {"estimated printing time*", "time", "print time"};
    // The order is fixed: even positions are minima, odd ones maxima, and position / 2 is the
    // axis. compare_bounds and the JSON writer index the resulting array the same way.
    static constexpr std::string_view bound_keys[] = {"minx", "maxx", "miny", "maxy", "minz", "maxz"};

    const auto& table = state.settings;
    HeaderClaims c;
    c.generator_line = state.generator_line;
    c.generator_name = state.generator_name;
    // The name is filled in for the Other family alone; the named families are identified by their
    // kind and carry an empty string.
    c.family = {state.generator_family, state.generator_family == GcodeGeneratorFamily::Other
                                            ? state.generator_name.value_or("")
                                            : std::string()};
    c.generator_version = state.generator_version;
    // With both keys present, "layer height" is used and the first layer's height is not, since
    // the measured figure it is compared with is a median step over the whole print.
    if (const auto* e = find_setting(table, layer_height_keys))
        c.layer_height = resolve_length_claim(*e, true, "layer height");
    if (const auto* e = find_setting(table, nozzle_keys))
        c.nozzle_diameter = resolve_length_claim(*e, true, "nozzle diameter");
    if (const auto* e = find_setting(table, filament_type_keys))
        c.filament_type = TextClaim{e->raw_key, e->value, source_of(*e)};
    if (const auto* e = find_setting(table, nozzle_temperature_keys))
        c.nozzle_temperature = resolve_value_claim(*e);
    if (const auto* e = find_setting(table, bed_temperature_keys))
        c.bed_temperature = resolve_value_claim(*e);
    // Several readings below hold for Cura alone, where a bare time means seconds and certain
    // fixed figures are placeholders. They are not applied to other generators.
    const bool cura = state.generator_family == GcodeGeneratorFamily::Cura;
    if (const auto* e = find_setting(table, time_keys)) {
        c.estimated_time = resolve_time_claim(*e);
    } else if (cura) {
        // Griffin's header names its time PRINT.TIME.
        static constexpr std::string_view griffin_time_keys[] = {"print.time"};
        // This key is kept out of the general list so that it is considered for Cura files alone,
        // and then just when no ordinary time key was found.
        if (const auto* g = find_setting(table, griffin_time_keys)) c.estimated_time = resolve_time_claim(*g);
    }
    // Applies when the general reading found no unit. For example, a raw value of "5400" is left
    // unset above and becomes 5400 seconds here.
    if (cura && c.estimated_time && !c.estimated_time->seconds &&
        time_all_digits(inspect_trim(c.estimated_time->raw_value))) {
        std::uint64_t seconds = 0;
        const std::string_view raw = inspect_trim(c.estimated_time->raw_value);
        // A digit string too long for 64 bits fails here and leaves the claim unconverted, with
        // its earlier note unchanged.
        if (std::from_chars(raw.data(), raw.data() + raw.size(), seconds).ec == std::errc{}) {
            c.estimated_time->seconds = seconds;
            // The unit comes from the meaning of Cura's key, not from the value's text, so the
            // source recorded is the key.
            c.estimated_time->unit_source = UnitSource::StatedInKey;
            c.estimated_time->note =
                "Cura writes its print-time estimate as whole seconds in every release, so it was read as "
                "seconds.";
        }
    }

    // Filament used: a key stating millimetres first, then any key starting with the words.
    const GcodeSetting* used = nullptr;
    // Searches the whole table because other words may stand before the phrase, as in "total
    // filament used [mm]". Keys are visited in sorted order, and the first match is taken.
    for (const auto& [key, entry] : table) {
        if (contains(key, "filament used") && contains(key, "[mm]")) {
            used = &entry;
            break;
        }
    }
    if (used) {
        c.filament_used = resolve_length_claim(*used, false, "filament used");
    } else {
        // Reached when no key states millimetres. A plain "filament used" sorts before the same
        // words followed by a bracketed unit, so it is met first; the break at the end of the body
        // makes the first match final.
        for (const auto& [key, entry] : table) {
            if (key.size() < 13 || !key.starts_with("filament used")) continue;
            // A mass or a volume is still recorded as a claim, with no length, so the report can
            // show the figure and say why it was not converted.
            if (contains(key, "[g]") || contains(key, "[cm3]")) {
                c.filament_used =
                    LengthClaim{entry.raw_key,
                                entry.value,
                                source_of(entry),
                                std::nullopt,
                                UnitSource::StatedInKey,
                                "This key states a mass or a volume, not a length. Converting it would need "
                                "the filament's density and diameter, neither of which this file states."};
            } else {
                // Bare numbers are not taken for millimetres here, because "filament used: 3"
                // would be 3 mm from one slicer and 3000 mm from another.
                c.filament_used = resolve_length_claim(entry, false, "filament used");
            }
            break;
        }
    }
    if (const auto* e = find_setting(table, layer_count_keys)) c.layer_count = resolve_value_claim(*e);

    ClaimedBounds bounds;
    bool any_bound = false;
    bool cura_placeholders = false;
    // Bounds are collected one by one, so a header with four of the six still gives a claim and
    // the missing sides stay unset. The keys are remembered as written for the disagreement text.
    for (std::size_t i = 0; i < 6; ++i) {
        const auto it = table.find(bound_keys[i]);
        if (it == table.end()) continue;
        if (const auto number = parse_leading_number(it->second.value)) {
            // A placeholder bound is skipped on its own; real bounds in the same header are kept.
            // The flag is remembered because it also decides how the time is judged below.
            if (cura && is_cura_unknown_bound(*number)) {
                cura_placeholders = true;
                continue;
            }
            bounds.bounds[i] = number;
            bounds.keys.push_back(it->second.raw_key);
            any_bound = true;
        }
    }
    if (any_bound) c.claimed_bounds = std::move(bounds);
    // Comparing an unset optional with 0.0 is false, so a claim whose length could not be read
    // survives. Cura's "0m" converts to 0 and is removed.
    if (cura && c.filament_used && c.filament_used->mm == 0.0) {
        cura_placeholders = true;
        c.filament_used.reset();
    }
    // A time of 6666 seconds, or 1 h 51 min 6 s, can also be a real estimate. It is dropped only
    // when a placeholder bound or a zero filament length shows that the header was not filled in.
    if (cura_placeholders && c.estimated_time &&
        inspect_trim(c.estimated_time->raw_value) == cura_unknown_time)
        c.estimated_time.reset();

    // Copies the entries, ordered by normalised key, because the state's own table is cleared once
    // the inspection is assembled.
    c.settings.reserve(table.size());
    for (const auto& [key, entry] : table) c.settings.push_back(entry);
    c.settings_capped = state.settings_capped;

    // One note at most is given about dropped keys. The byte limit is tested first, so it is the
    // reason shown when both flags are set.
    if (state.settings_values_capped) {
        c.notes.push_back(
            fmt::format("The settings' values came to more than {} bytes; later keys were dropped from the "
                        "table. The named fields above were resolved from the keys that were kept.",
                        max_settings_value_bytes));
    } else if (c.settings_capped) {
        c.notes.push_back(
            fmt::format("More than {} distinct settings keys were present; later keys were dropped from the "
                        "table. The named fields above were resolved from the keys that were kept.",
                        max_settings));
    }
    // Comes after the Cura steps, so a time read there as seconds, or removed as a placeholder,
    // does not produce this note.
    if (c.estimated_time && !c.estimated_time->seconds) {
        c.notes.push_back(
            fmt::format("The print-time estimate `{}` could not be converted to seconds because the file "
                        "states no unit for it. It is shown exactly as written.",
                        c.estimated_time->raw_value));
    }
    // The claim's own note is repeated here, so the reader sees the reason without opening the
    // claim.
    if (c.filament_used && !c.filament_used->mm) {
        c.notes.push_back(fmt::format("The filament figure `{} = {}` was not converted to millimetres: {}",
                                      c.filament_used->key, c.filament_used->raw_value,
                                      c.filament_used->note));
    }
    if (cura_placeholders) {
        c.notes.emplace_back(
            "The header holds the placeholders Cura writes before it has sliced (`Filament used: 0m`, a time "
            "of 6666, bounds of ±2.14748e+06): they state nothing, so no filament, time or bound was taken "
            "from them.");
    }
    c.notes.emplace_back(
        "Everything in this section is a CLAIM written into the file's comments by whatever produced it, "
        "including the print-time estimate. Comments are not executed; a post-processing script can change "
        "the moves and leave these unchanged.");
    return c;
}

// ---- measurement, disagreements, notes ------------------------------------------------------

void compare_temperature_claim(std::vector<Disagreement>& out, std::string_view subject,
                               const std::optional<ValueClaim>& claim, std::optional<double> measured,
                               std::string_view label) {
    // Compares only when both sides have a number. A missing claim or a heater without a measured
    // target yields no disagreement instead of a comparison with zero.
    if (!claim || !claim->value || !measured) return;
    // Works in both directions with one degree of tolerance: 215 claimed against 216 measured
    // passes silently, while 215 against 220 is reported.
    if (std::abs(*claim->value - *measured) <= 1.0) return;
    out.push_back(Disagreement{
        std::string(subject), fmt::format("{} °C (from `{}`)", fixed(*claim->value, 0), claim->key),
        fmt::format("{} °C, the highest {} target in the scanned region", fixed(*measured, 0), label),
        "The measured figure is what the file will actually command; the claimed figure is what its header "
        "says. A higher measured value than claimed means the file heats further than its own header "
        "advertises."});
}

namespace {

// Returns the reason as the opening of a sentence, with no full stop, because read_extrusion
// continues it with a comma. The command in the file is tested before the settings, and the first
// ground found is returned.
std::optional<std::string> volumetric_reason(const GcodeWalkState& state) {
    if (state.volumetric_extrusion) return std::string("An M200 command turns on volumetric extrusion");
    const auto& table = state.settings;
    // The key is looked up in its normalised form, with blanks for underscores, although the
    // message shows the slicer's spelling.
    if (const auto it = table.find(std::string_view("use volumetric e")); it != table.end()) {
        const std::string v = ascii_lower(inspect_trim(it->second.value));
        if (v == "1" || v == "true") return std::string("The slicer setting use_volumetric_e is on");
    }
    static constexpr std::string_view flavour_keys[] = {"flavor", "gcode flavor"};
    for (const std::string_view key : flavour_keys) {
        const auto it = table.find(key);
        if (it == table.end()) continue;
        const std::string_view raw = inspect_trim(it->second.value);
        const std::string v = ascii_lower(raw);
        // Matches any flavour containing "volumetric", such as "marlin(volumetric)", besides the
        // exact name "ultigcode". Both also stand in the G91 list, so a file can have a G91
        // flavour and still get no filament totals.
        if (v == "ultigcode" || contains(v, "volumetric")) {
            return fmt::format("The file's G-code flavour `{}` is volumetric", raw);
        }
        // The first flavour key present settles the question, as in g91_firmware_flavour, so both
        // functions judge the same entry.
        break;
    }
    return std::nullopt;
}

// The notes on how the moves were read, in the order they are shown: each is given when its
// condition holds of the walk.
struct WalkNote {
    // Plain function pointers suffice because the table's lambdas capture nothing; whatever a note
    // needs must come from the state passed in.
    bool (*applies)(const GcodeWalkState&);
    std::string (*text)(const GcodeWalkState&);
};

// The order of this table is the order in the report. Adding a note means adding a pair here, with
// no change to the loop that reads it.
const WalkNote walk_notes[] = {
    {[](const GcodeWalkState& s) { return s.units_switched; },
     [](const GcodeWalkState&) {
         return std::string(
             "The file switches between G20 (inches) and G21 (millimetres) part-way through. The walk "
             "follows the switch, but a units change inside a sliced print file is not something a slicer "
             "does — check what produced this file.");
     }},
    {[](const GcodeWalkState& s) { return s.units == GcodeUnits::Inches; },
     [](const GcodeWalkState&) {
         return std::string(
             "The file declares INCHES (G20). That is extraordinary for a 3D print. Every figure here has "
             "been converted to millimetres, which is this app's canonical unit.");
     }},
    {[](const GcodeWalkState& s) { return s.extrusion_mode_switched; },
     [](const GcodeWalkState&) {
         return std::string(
             "The file switches between M82 (absolute E) and M83 (relative E) part-way through. The "
             "extrusion figures follow the switch.");
     }},
    {[](const GcodeWalkState& s) {
         // This condition and the next entry's exclude each other through the flavour test, so a
         // file with E under G91 and M82 gets exactly one of the two explanations.
         return s.e_under_relative_positioning && !g91_firmware_flavour(s.settings);
     },
     [](const GcodeWalkState&) {
         return std::string(
             "AMBIGUITY: the file uses G91 (relative positioning) while M82 (absolute E) is in force. Marlin "
             "applies G91 to the E axis as well; other firmwares keep E strictly under M82/M83. The "
             "extrusion totals follow the file's explicit M82/M83, because that is a statement the file "
             "actually makes — but on a Marlin printer they would be wrong. No default was chosen for you.");
     }},
    {[](const GcodeWalkState& s) {
         return s.e_under_relative_positioning && g91_firmware_flavour(s.settings).has_value();
     },
     [](const GcodeWalkState& s) {
         return fmt::format(
             "The file uses G91 (relative positioning) while M82 (absolute E) is in force, and it names the "
             "firmware flavour `{}`, whose G91 makes E relative as well until G90 returns it to the M82/M83 "
             "mode. The extrusion totals follow that firmware.",
             *g91_firmware_flavour(s.settings));
     }},
    {[](const GcodeWalkState& s) { return s.absolute_e_without_reference; },
     [](const GcodeWalkState&) {
         return std::string(
             "Absolute E was in force before any G92 E datum was seen. The first E word set the baseline and "
             "contributed nothing to the total, so any extrusion implied before that point is not counted.");
     }},
    {[](const GcodeWalkState& s) { return s.e_before_extrusion_mode > 0; },
     [](const GcodeWalkState& s) {
         return fmt::format(
             "{} move(s) carried an E word before any M82/M83 declaration. They are excluded from the "
             "totals: with no declared mode, the same word means either a position or a delta, and the two "
             "answers differ by orders of magnitude.",
             s.e_before_extrusion_mode);
     }},
    {[](const GcodeWalkState& s) { return s.z_heights_truncated; },
     [](const GcodeWalkState&) {
         return fmt::format(
             "More than {} distinct extruding Z heights were found, so tracking stopped. That normally means "
             "Z varies continuously (spiral vase), in which case there are no discrete layers to count and "
             "the layer figures below are not a layer count.",
             max_z_heights);
     }},
    {[](const GcodeWalkState& s) { return s.homing_commands > 0; },
     [](const GcodeWalkState& s) {
         return fmt::format(
             "{} homing command(s) (G28) were found. Homing drives to the machine's own home position, which "
             "the file does not state, so the position after each one is treated as UNKNOWN until a move "
             "re-establishes it, and the homing travel itself is not part of the measured extent.",
             s.homing_commands);
     }},
    {[](const GcodeWalkState& s) { return s.pid_autotune_commands > 0; },
     [](const GcodeWalkState& s) {
         return fmt::format(
             "{} PID autotune command(s) (M303) were found in a sliced print file. M303 cycles a heater to "
             "its target repeatedly and is not a printing command.",
             s.pid_autotune_commands);
     }},
    {[](const GcodeWalkState& s) { return s.parenthesised_comments > 0; },
     [](const GcodeWalkState& s) {
         return fmt::format(
             "{} balanced ( ... ) comment(s) were removed before parsing. That is the RS-274 comment form "
             "rather than the `;` form slicers emit, so this file has probably been post-processed.",
             s.parenthesised_comments);
     }},
};

std::vector<std::string> measured_notes(const GcodeWalkState& s) {
    std::vector<std::string> notes;
    for (const WalkNote& note : walk_notes) {
        // The text is built only after its condition held. The flavour note depends on this: it
        // dereferences the optional flavour without testing it again.
        if (note.applies(s)) notes.push_back(note.text(s));
    }
    return notes;
}

// Why the file is taken for a spiral vase, if it is: its settings say so, or most of its
// extruding heights were reached while extruding (a layered print reaches each between its
// extrusions).
std::optional<std::string> spiral_vase_reason(const GcodeWalkState& s) {
    // A setting that is on settles the matter without looking at the moves. A setting that is off
    // does not rule a vase out: the search goes on and the moves decide.
    for (const std::string_view key :
         {std::string_view("spiral vase"), std::string_view("magic spiralize")}) {
        if (const auto it = s.settings.find(key); it != s.settings.end()) {
            const std::string v = ascii_lower(inspect_trim(it->second.value));
            if (v == "1" || v == "true")
                return fmt::format("its settings say {} = {}", it->second.raw_key,
                                   inspect_trim(it->second.value));
        }
    }
    // Fewer rises than this are taken as too little evidence, so a short sloped line at the start
    // of a layered print does not turn it into a vase.
    constexpr std::uint64_t fewest_rising_moves = 10;
    if (s.z_rising_extrusions < fewest_rising_moves) return std::nullopt;
    if (s.layer_markers > 0) {
        // A file that marks its layers is a vase when most of them rise as they extrude: a layered
        // print whose seams slope ("scarf" seams) rises only along its seams.
        const bool open_spiral =
            s.marked_layer_extrusions > 0 && s.marked_layer_rising * 2 >= s.marked_layer_extrusions;
        // spiral_layers counts layers that have closed, so the layer still open when the walk
        // ended is judged here by the same majority rule. Without this, the last layer would count
        // as extruding but not as spiral.
        const std::uint64_t spiral = s.spiral_layers + (open_spiral ? 1 : 0);
        // With 100 extruding layers, five flat ones at the bottom and 95 rising, 190 is not below
        // 100 and the file is a vase. A layered print with rising seams, where no layer rises on
        // most of its moves, gives 0 and is not.
        if (spiral * 2 < s.marked_layers_extruding) return std::nullopt;
        return fmt::format("Z rises during {} extruding move(s)", s.z_rising_extrusions);
    }
    // Without markers the rises are weighed against the distinct heights. With 300 rises over 310
    // heights 600 reaches 310, so it is a vase; 20 rises over 200 heights give 40 and it is not.
    if (s.z_rising_extrusions * 2 >= s.z_heights.size()) {
        return fmt::format("Z rises during {} extruding move(s)", s.z_rising_extrusions);
    }
    return std::nullopt;
}

// Distinguishes a heater with no numeric target from one commanded to 0 °C, which prints as "0
// °C".
std::string target_text(const std::optional<double>& target) {
    return target ? fmt::format("{} °C", fixed(*target, 0)) : std::string("none commanded");
}

// The median is unset when there are fewer than two heights, because there is then no gap to
// measure.
struct LayerFigures {
    std::vector<double> heights;
    std::optional<double> median_step;
};

// The distinct extruding heights in millimetres, and the median step between them.
LayerFigures layer_figures(const GcodeWalkState& s) {
    LayerFigures out;
    std::vector<double>& heights = out.heights;
    heights.reserve(s.z_heights.size());
    // The set holds whole micrometres in ascending order without duplicates, so the list comes out
    // sorted and each step below is positive. A key of 200 becomes 0.2 mm.
    for (const std::int64_t um : s.z_heights) heights.push_back(static_cast<double>(um) / 1000.0);
    if (heights.size() >= 2) {
        std::vector<double> steps;
        steps.reserve(heights.size() - 1);
        for (std::size_t i = 1; i < heights.size(); ++i) steps.push_back(heights[i] - heights[i - 1]);
        std::sort(steps.begin(), steps.end());
        // Takes the upper of the two middle values when the count is even: steps 0.2 and 0.3 give
        // 0.3. The median keeps one unusual gap, such as that after a thick first layer, from
        // shifting the figure in a print with many layers.
        out.median_step = steps[(steps.size()) / 2];
    }
    return out;
}

// How the file's E words were read, and whether they give filament figures at all.
struct ExtrusionReading {
    std::string interpretation;
    bool figures = false;
};

// Decides whether E values may be summed as a length and puts the reading into words. A missing
// mode is tested first, then volumetric extrusion; either one withholds the totals, and the text
// gives that one reason.
ExtrusionReading read_extrusion(const GcodeWalkState& s, const std::optional<std::string>& g91_flavour) {
    const GcodeMode e_mode = s.extrusion_mode_declared;
    ExtrusionReading out;
    std::string& interpretation = out.interpretation;
    if (e_mode == GcodeMode::NeverDeclared) {
        interpretation =
            "NO FIGURE PRODUCED. The file never declares M82 (absolute E) or M83 (relative E), and the same "
            "E words mean different things under each: read the wrong way, the total is wrong by orders of "
            "magnitude rather than slightly. No default was assumed.";
    } else if (const auto reason = volumetric_reason(s)) {
        interpretation = fmt::format(
            "NO FIGURE PRODUCED. {}, so the file's E values are cubic millimetres of plastic, not "
            "millimetres of filament. Adding them up as a length would be wrong by the filament's "
            "cross-section.",
            *reason);
    } else {
        // Describes the first mode the file declared. A later switch is not visible in this
        // sentence and gets its own entry in walk_notes.
        const std::string_view mode = e_mode == GcodeMode::Absolute
                                          ? "M82 (absolute E): each move's contribution is E minus the "
                                            "previous E, and G92 E resets the datum without contributing"
                                          : "M83 (relative E): each move's E word is its own contribution";
        interpretation = fmt::format(
            "{}. `extrudedNetMm` is the sum of ALL deltas including retractions — the net filament consumed, "
            "and the figure comparable with a slicer's own 'filament used'. `extrudedPositiveMm` sums only "
            "the positive deltas and is therefore larger by whatever was retracted and re-primed. Both are "
            "given because slicers do not document which of the two their header figure is, and choosing one "
            "would be a guess. {}",
            mode,
            g91_flavour
                ? fmt::format("G90/G91 were applied to E as well, as the firmware flavour `{}` that the "
                              "file names applies them.",
                              *g91_flavour)
                : std::string("G90/G91 were applied to X/Y/Z only; see the ambiguity note if G91 is "
                              "present."));
        // Set on this path alone, so the two refusals above leave the totals unset instead of
        // reporting them as zero.
        out.figures = true;
    }
    return out;
}

// The figures walked from the moves of a file that has some.
MeasuredFigures measured_figures(GcodeWalkState& s, const std::optional<std::string>& vase_reason) {
    // Copies most counters but moves the unrecognised samples out of the state, so call it once
    // per walk. The settings and layer counters stay intact, because find_disagreements reads them
    // afterwards.
    const GcodeMode e_mode = s.extrusion_mode_declared;
    const bool vase = vase_reason.has_value();
    LayerFigures layers = layer_figures(s);
    // A firmware whose G91 moves E matters only where the file gave E under G91 and M82.
    const std::optional<std::string> g91_flavour =
        s.e_under_relative_positioning ? g91_firmware_flavour(s.settings) : std::nullopt;
    ExtrusionReading reading = read_extrusion(s, g91_flavour);
    std::vector<std::string> notes_of_measure = measured_notes(s);
    // Left out for a vase, which gets no layer count from which raft layers could have been
    // excluded.
    if (s.raft_layers_extruding > 0 && !vase) {
        notes_of_measure.push_back(
            fmt::format("{} raft layer(s), which Cura numbers below 0, are not counted as layers of the "
                        "print, as Cura's own layer count does not count them.",
                        s.raft_layers_extruding));
    }
    if (vase) {
        notes_of_measure.push_back(
            fmt::format("This file is a spiral vase ({}): Z rises continuously while it extrudes, so there "
                        "are no discrete layers to count. The layer figures below are the distinct heights "
                        "it extrudes at, not a layer count, and no layer height is compared with them.",
                        *vase_reason));
    }
    MeasuredFigures m;
    m.units = s.units;
    m.units_switched_mid_file = s.units_switched;
    m.positioning = s.positioning;
    m.relative_positioning_used = s.relative_positioning_used;
    m.extrusion_mode = e_mode;
    m.extrusion_mode_switched = s.extrusion_mode_switched;
    m.toolhead_bounds = s.toolhead_bounds;
    // The extrusion box is published only when a mode was declared and a move extruded; otherwise
    // its sides stay unset.
    if (e_mode != GcodeMode::NeverDeclared && s.extruding_moves > 0) m.extrusion_bounds = s.extrusion_bounds;
    m.moves_seen = s.moves;
    m.extruding_moves_seen = s.extruding_moves;
    m.arc_moves_seen = s.arc_moves;
    m.curve_moves_seen = s.curve_moves;
    m.homing_commands_seen = s.homing_commands;
    m.xyz_redatum_seen = s.xyz_redatums;
    // No count is given when E was never declared, when tracking of heights stopped at its cap, or
    // when the file is a vase. Otherwise markers take precedence over heights. Raft layers are
    // part of the marked ones, so 53 marked layers with 3 of raft give 50 and the subtraction
    // cannot wrap.
    if (e_mode != GcodeMode::NeverDeclared && !s.z_heights_truncated && !vase) {
        m.layer_count =
            s.layer_markers > 0 ? s.marked_layers_extruding - s.raft_layers_extruding : s.z_heights.size();
    }
    m.layer_z_heights_mm = std::move(layers.heights);
    m.layer_z_truncated = s.z_heights_truncated;
    m.median_layer_step_mm = layers.median_step;
    // The walk kept two sets of totals side by side. The G91 set is used when E occurred under G91
    // and M82 and the file names a firmware that treats E that way; all three figures must come
    // from the same set.
    if (reading.figures && g91_flavour) {
        m.extruded_net_mm = s.g91_extruded_net;
        m.retracted_mm = s.g91_retracted;
        m.extruded_positive_mm = s.g91_extruded_positive;
    } else if (reading.figures) {
        m.extruded_net_mm = s.extruded_net;
        m.retracted_mm = s.retracted;
        m.extruded_positive_mm = s.extruded_positive;
    }
    m.extrusion_interpretation = std::move(reading.interpretation);
    m.max_hotend_temperature_c = s.max_hotend_temperature;
    m.max_bed_temperature_c = s.max_bed_temperature;
    m.max_chamber_temperature_c = s.max_chamber_temperature;
    m.unresolved_moves = s.unresolved_moves;
    m.heating_commands_seen = s.heating_commands;
    m.unrecognised_command_lines = s.unrecognised_command_lines;
    // Moved to avoid copying the strings. The state's list must not be relied on after this line.
    m.unrecognised_samples = std::move(s.unrecognised_samples);
    m.parenthesised_comments_seen = s.parenthesised_comments;
    m.notes = std::move(notes_of_measure);
    return m;
}

// The header's bounding box against the walked one, side by side.
void compare_bounds(std::vector<Disagreement>& list, const HeaderClaims& c, const MeasuredFigures& m) {
    if (!c.claimed_bounds) return;
    static constexpr std::string_view labels[] = {"X min", "X max", "Y min", "Y max", "Z min", "Z max"};
    // The message names all the keys from which the claimed box was read, not just the key of the
    // side that differs.
    std::string keys;
    for (std::size_t i = 0; i < c.claimed_bounds->keys.size(); ++i) {
        if (i > 0) keys += ", ";
        keys += c.claimed_bounds->keys[i];
    }
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& claimed = c.claimed_bounds->bounds[i];
        // Even positions are minima and odd ones maxima: position 3 is the maximum of axis 1,
        // which is Y max.
        const auto& measured = (i % 2 == 0) ? m.toolhead_bounds.min[i / 2] : m.toolhead_bounds.max[i / 2];
        // Sides missing from either box are skipped, and differences up to 0.5 mm are ignored. The
        // negated comparison also skips a difference that is not a number.
        if (!claimed || !measured || !(std::abs(*claimed - *measured) > 0.5)) continue;
        list.push_back(
            Disagreement{fmt::format("Bounding box {}", labels[i]),
                         fmt::format("{} mm (from the file's own {} comments)", fixed(*claimed, 2), keys),
                         fmt::format("{} mm, walked from the moves", fixed(*measured, 2)),
                         "The header's box and the walked box are different measurements of different things "
                         "if the file was post-processed. Note also that the walked box includes travel "
                         "moves, which a slicer's own box may not."});
    }
}

// The claims of the header against the figures measured from the moves.
std::vector<Disagreement> find_disagreements(const HeaderClaims& c, const MeasuredFigures& m,
                                             const GcodeWalkState& s, bool vase) {
    std::vector<Disagreement> list;
    // E given under G91 and M82 with no firmware named is read one way of two, and the ambiguity
    // note says so: such a total is no ground for a disagreement.
    const bool ambiguous_e = s.e_under_relative_positioning && !g91_firmware_flavour(s.settings);
    if (!ambiguous_e && c.filament_used && c.filament_used->mm && m.extruded_net_mm) {
        const double claimed = *c.filament_used->mm;
        const double measured = *m.extruded_net_mm;
        const double d = std::abs(claimed - measured);
        // A claim of practically zero would divide by zero, so the ratio is made infinite and the
        // absolute difference alone decides.
        const double r = std::abs(claimed) > 2.220446049250313e-16 ? d / std::abs(claimed)
                                                                   : std::numeric_limits<double>::infinity();
        // Both limits must be passed. 20 against 20.8 mm is 4% but under 1 mm, and 6000 against
        // 6050 mm is 50 mm but under 1%; neither is reported. 1000 against 1030 mm is.
        if (d > 1.0 && r > 0.02) {
            list.push_back(Disagreement{
                "Filament length", fmt::format("{} mm (from `{}`)", fixed(claimed, 1), c.filament_used->key),
                fmt::format("{} mm net, walked from the E moves", fixed(measured, 1)),
                fmt::format("The header and the moves differ by {} mm ({}%). Either the file was "
                            "post-processed after slicing and the header is stale, or this walker read the E "
                            "axis wrongly. Both figures are shown; neither has been adjusted to fit the "
                            "other. The walk's interpretation was: {}",
                            fixed(d, 1), fixed(r * 100, 1), m.extrusion_interpretation)});
        }
    }
    // Compared as doubles, since the claim may be larger or smaller than the count and unsigned
    // subtraction would wrap. A difference of one whole layer is already reported.
    if (c.layer_count && c.layer_count->value && m.layer_count &&
        std::abs(*c.layer_count->value - static_cast<double>(*m.layer_count)) >= 1.0) {
        // A file that marks its layers was counted by its markers, one that does not by its heights.
        const bool marked = s.layer_markers > 0;
        list.push_back(Disagreement{
            "Layer count", fmt::format("{} (from `{}`)", fixed(*c.layer_count->value, 0), c.layer_count->key),
            marked ? fmt::format("{} layers marked by the slicer in which the moves extrude", *m.layer_count)
                   : fmt::format("{} distinct Z heights with extrusion", *m.layer_count),
            marked
                ? "The measured figure counts the layers the slicer marked in the file in which extrusion "
                  "actually occurred. Moves before its first layer marker (a priming line) are not a layer, "
                  "and neither are Cura's raft layers, numbered below 0."
                : "The measured figure counts distinct Z heights at which extrusion actually occurred, so "
                  "Z-hop travel does not inflate it. A difference of one is common where a slicer counts a "
                  "raft or a priming line differently; a large difference is not."});
    }
    // The test for a positive claim protects the division below. A vase is left out because its
    // heights are samples of a continuous rise, not layers.
    if (!vase && c.layer_height && c.layer_height->mm && *c.layer_height->mm > 0 && m.median_layer_step_mm) {
        const double claimed = *c.layer_height->mm;
        const double measured = *m.median_layer_step_mm;
        // The limit is relative: a claim of 0.2 mm tolerates 0.01 mm, so a median of 0.25 mm,
        // which is 25% off, is reported.
        if (std::abs(claimed - measured) / claimed > 0.05) {
            list.push_back(Disagreement{
                "Layer height", fmt::format("{} mm (from `{}`)", fixed(claimed, 3), c.layer_height->key),
                fmt::format("{} mm median gap between extruding Z heights", fixed(measured, 3)),
                "The measured figure is the median step between consecutive Z heights at which extrusion "
                "occurred. A variable-layer-height file will legitimately disagree with a single claimed "
                "value."});
        }
    }
    compare_bounds(list, c, m);
    // Uses the highest header figure, not the claim shown in the report. A header with 215 °C for
    // the first layer and 210 °C for the rest would otherwise seem to disagree with a file that
    // commands both.
    compare_temperature_claim(list, "Hotend temperature",
                              highest_temperature_claim(s.settings, nozzle_temperature_keys),
                              m.max_hotend_temperature_c, "M104/M109");
    compare_temperature_claim(list, "Bed temperature",
                              highest_temperature_claim(s.settings, bed_temperature_keys),
                              m.max_bed_temperature_c, "M140/M190");
    return list;
}

// The notes on the inspection as a whole, in the order they are shown: each is given when its
// condition holds of the inspection and the coverage of its walk.
struct InspectionNote {
    // Conditions see the partly built inspection, so the table must be run after claims and
    // measurement are in place.
    bool (*applies)(const GcodeInspection&, const ScanCoverage&);
    std::string (*text)(const GcodeInspection&, const ScanCoverage&);
};

const InspectionNote inspection_notes[] = {
    {[](const GcodeInspection&, const ScanCoverage& c) { return c.truncated && c.not_scanned.has_value(); },
     [](const GcodeInspection&, const ScanCoverage& c) { return *c.not_scanned; }},
    {[](const GcodeInspection& i, const ScanCoverage& c) {
         return c.truncated && i.measurement.measured.has_value();
     },
     [](const GcodeInspection&, const ScanCoverage&) {
         return std::string(
             "No claim of the header was compared with the moves: the walk did not reach the end of the "
             "file, so every measured figure covers only part of the print and would fall short of a claim "
             "about the whole of it.");
     }},
    {[](const GcodeInspection& i, const ScanCoverage&) {
         return i.claims.family == GcodeGeneratorFamily::NotStated;
     },
     [](const GcodeInspection&, const ScanCoverage&) {
         return std::string(
             "No generator comment was found, so the file does not say what produced it. Every header figure "
             "below is therefore unattributed as well as unverified.");
     }},
    {[](const GcodeInspection& i, const ScanCoverage&) {
         // The first test guards the second: without recognised moves there are no measured
         // figures to look into, and the text function dereferences them unchecked.
         return i.measurement.measured && i.measurement.measured->heating_commands_seen > 0;
     },
     [](const GcodeInspection& i, const ScanCoverage&) {
         const MeasuredFigures& m = *i.measurement.measured;
         return fmt::format(
             "This file commands heat ({} heating command(s) in the scanned region). Highest hotend target: "
             "{}; highest bed target: {}; highest chamber target: {}. These are MEASURED from "
             "M104/M109/M140/M190/M141/M191 in the file, not read from the header. A target shown as unknown "
             "means no numeric value was read — NOT that the heater stays cold.",
             m.heating_commands_seen, target_text(m.max_hotend_temperature_c),
             target_text(m.max_bed_temperature_c), target_text(m.max_chamber_temperature_c));
     }},
};

}  // namespace

// Consumes the walk state. Claims, flavour and vase reason are taken while the settings are still
// there, then come the measurements and the comparison, then the notes that look at the result.
// Moving a step past the clearing of the settings would make its lookups find nothing.
GcodeInspection assemble_gcode_inspection(GcodeWalkState&& s, ScanCoverage coverage) {
    GcodeInspection out;
    out.claims = build_header_claims(s);
    out.firmware_flavour = g91_firmware_flavour(s.settings);
    const std::optional<std::string> vase_reason = spiral_vase_reason(s);
    // With no moves the measurement stays unset and the detail text takes its place. The fit
    // check, the report notes and the JSON writer each choose their path by whether the
    // measurement is set.
    if (s.moves == 0) {
        out.measurement.no_moves_detail = fmt::format(
            "No G0/G1/G2/G3/G5 move was found in the scanned region. {} comment key(s) and {} unrecognised "
            "command line(s) were seen. This is reported as 'no moves', not as a job of zero size — the two "
            "are different statements and only one of them is true here.",
            s.settings.size(), s.unrecognised_command_lines);
    } else {
        out.measurement.measured = measured_figures(s, vase_reason);
    }
    // Disagreements, only against measured figures of the whole file: a walk that stopped part-way
    // measured part of the print, and its figures fall short of any claim about the whole.
    if (out.measurement.measured && !coverage.truncated) {
        // The vase flag is passed on so that the layer height comparison is skipped for the same
        // files whose layer count was withheld.
        out.disagreements =
            find_disagreements(out.claims, *out.measurement.measured, s, vase_reason.has_value());
    }
    for (const InspectionNote& note : inspection_notes) {
        if (note.applies(out, coverage)) out.notes.push_back(note.text(out, coverage));
    }
    // Moved only after the notes were built from it, since the first of them copies its
    // description of the unread region.
    out.coverage = std::move(coverage);
    // The entries were already copied into the claims, so the table can be released before the
    // rest of the state.
    s.settings.clear();
    return out;
}

// ---- coverage, the fit check, the report ----------------------------------------------------

void harvest_tail_comments(GcodeWalkState& state, std::string_view tail) {
    // Needs the finished walk's state, because these comments are added to what the head gave.
    // Code before a ";" is discarded, so moves and temperature commands in this region change no
    // measured figure.
    while (!tail.empty()) {
        const std::size_t lf = tail.find('\n');
        // With no line feed left, the count is npos and substr yields the rest, so a last line
        // without a line end is still read.
        std::string_view line = tail.substr(0, lf);
        tail = lf == std::string_view::npos ? std::string_view{} : tail.substr(lf + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        const GcodeLineParts parts = split_gcode_comment(line);
        // Tail comments carry no line number, because the lines between the walked part and the
        // tail were not counted.
        if (parts.comment)
            record_gcode_comment(state, *parts.comment, GcodeCommentRegion::Tail, std::nullopt);
    }
}

// Describes how much of the file the figures rest on. The truncated flag has wide effects: it
// suppresses the comparison of claims with moves and keeps a job from getting the verdict Fits.
ScanCoverage build_scan_coverage(std::uint64_t lines_scanned, std::uint64_t bytes_scanned,
                                 std::uint64_t tail_length, GcodeWalkLimit limit,
                                 std::uint64_t bytes_supplied, std::uint64_t total_file_bytes) {
    ScanCoverage c{lines_scanned,        bytes_scanned,  tail_length,      false,
                   GcodeWalkLimit::None, bytes_supplied, total_file_bytes, std::nullopt};
    // Coverage is complete only if no cap stopped the walk, no tail was harvested separately, and
    // the walked bytes reach the file's size. A harvested tail alone marks the scan as partial,
    // since its moves were not walked.
    if (limit == GcodeWalkLimit::None && tail_length == 0 && total_file_bytes <= bytes_scanned) return c;
    c.truncated = true;
    c.limit_hit = limit;
    const std::string reason =
        limit == GcodeWalkLimit::MaxLines   ? std::string("the line cap was reached")
        : limit == GcodeWalkLimit::MaxBytes ? std::string("the byte cap was reached")
        : limit == GcodeWalkLimit::MaxLineBytes
            ? fmt::format("a line longer than {} bytes was reached", gcode_inspect_max_line_bytes)
            : std::string("the caller supplied only part of the file");
    const std::uint64_t covered = bytes_scanned + tail_length;
    // Guards the unsigned subtraction: when the covered bytes exceed the total, the gap is 0
    // instead of a huge number. For 1000 bytes with 600 walked and 100 harvested, the gap is 300.
    const std::uint64_t gap = total_file_bytes > covered ? total_file_bytes - covered : 0;
    std::string tail_sentence;
    if (tail_length > 0) {
        tail_sentence = fmt::format(
            " The last {} byte(s) were harvested for COMMENTS ONLY — PrusaSlicer-lineage slicers append "
            "their settings block at the end of the file — and no motion from that region is in the measured "
            "geometry.",
            tail_length);
    }
    c.not_scanned = fmt::format(
        "Scanning stopped because {}; {} byte(s) between the scanned regions were never read. Any moves, "
        "temperature commands or settings in the unread region are absent from this report.{}",
        reason, gap, tail_sentence);
    return c;
}

// Each end is tested on its own, so one axis can add two entries. An unset end adds nothing here;
// check_build_volume_fit reports such axes as unresolved. The tolerance decides whether to report,
// but the excess shown is counted from the volume's edge.
void check_axis_fit(std::vector<std::string>& excesses, char axis, std::optional<double> measured_min,
                    std::optional<double> measured_max, double volume_min, double volume_max) {
    if (measured_min && *measured_min < volume_min - gcode_fit_tolerance_mm) {
        excesses.push_back(fmt::format("{} mm below the {} minimum ({} min {}, volume starts at {})",
                                       fixed(volume_min - *measured_min, 2), axis, axis,
                                       fixed(*measured_min, 2), fixed(volume_min, 2)));
    }
    if (measured_max && *measured_max > volume_max + gcode_fit_tolerance_mm) {
        excesses.push_back(fmt::format("{} mm past the {} maximum ({} max {}, volume ends at {})",
                                       fixed(*measured_max - volume_max, 2), axis, axis,
                                       fixed(*measured_max, 2), fixed(volume_max, 2)));
    }
}

namespace {

std::string volume_text(const BuildVolumeMm& v) {
    return fmt::format("X {}..{}, Y {}..{}, Z {}..{} mm", fixed(v.min_x_mm, 1), fixed(v.max_x_mm, 1),
                       fixed(v.min_y_mm, 1), fixed(v.max_y_mm, 1), fixed(v.min_z_mm, 1),
                       fixed(v.max_z_mm, 1));
}

// A box needs six finite numbers and a positive extent on each axis. Infinite limits have to be
// refused separately, because they would satisfy the comparisons below and make each job fit.
bool usable(const BuildVolumeMm& v) {
    const double all[] = {v.min_x_mm, v.max_x_mm, v.min_y_mm, v.max_y_mm, v.min_z_mm, v.max_z_mm};
    for (const double d : all) {
        if (!std::isfinite(d)) return false;
    }
    return v.max_x_mm > v.min_x_mm && v.max_y_mm > v.min_y_mm && v.max_z_mm > v.min_z_mm;
}

}  // namespace

// Answers in three ways. Without a usable volume or any moves it stops early with one blocking
// reason. Otherwise it gathers the doubts about the walked box first and compares the box second,
// so that doubts can accompany an excess or, alone, prevent a pass.
BuildVolumeFit check_build_volume_fit(const GcodeInspection& inspection,
                                      const std::optional<BuildVolumeMm>& volume) {
    BuildVolumeFit fit;
    fit.caveats = {
        "This check tests an axis-aligned box against an axis-aligned box. A delta or polar machine has a "
        "ROUND bed, and a job that fits this box can still be outside such a bed near the corners.",
        "The build volume is an operator declaration. Nothing here has been confirmed against a machine — "
        "this check verifies the job against what you typed, and nothing more.",
        "A homing move (G28) drives to the machine's own home position, which the file does not state. That "
        "travel is not part of the extent below."};
    // The cautious verdict is set before the first test, so the early returns below need to add no
    // more than their reason.
    fit.verdict = FitVerdict::CannotBeVerified;
    if (!volume) {
        fit.blocking.emplace_back(
            "No build volume was supplied, so this job's extent CANNOT BE VERIFIED against the machine. "
            "Enter the printer's usable X/Y/Z travel first. Sending an unverified extent risks driving a 250 "
            "°C hotend into the frame.");
        return fit;
    }
    if (!usable(*volume)) {
        fit.blocking.push_back(
            fmt::format("The supplied build volume is not usable: {}.", volume_text(*volume)));
        return fit;
    }
    // An empty extent would pass the axis tests without complaint, so a file without moves is
    // stopped before them.
    if (!inspection.measurement.measured) {
        fit.blocking.push_back(fmt::format(
            "This file contains no recognisable moves, so there is nothing to check and nothing to print. {}",
            inspection.measurement.no_moves_detail));
        return fit;
    }
    const MeasuredFigures& m = *inspection.measurement.measured;
    const ScanCoverage& cov = inspection.coverage;
    // Holds reasons why the box may be smaller than the real travel or expressed in a wrong frame.
    // They do not stop the comparison; they decide the verdict if it finds no excess.
    std::vector<std::string> uncertain;
    if (cov.truncated) {
        uncertain.push_back(
            fmt::format("Only part of the file was scanned ({} lines / {} bytes), so the extent below covers "
                        "only that part and the rest CANNOT BE VERIFIED. {}",
                        cov.head_lines_scanned, cov.head_bytes_scanned,
                        cov.not_scanned ? *cov.not_scanned
                                        : std::string("The unscanned region could contain any motion.")));
    }
    // A firmware flavour that starts in millimetres, named in a slicer's header, states the units.
    if (m.units == GcodeUnits::NeverDeclared && !inspection.firmware_flavour) {
        uncertain.emplace_back(
            "The file never declares its units (no G20 or G21 in the scanned region). The extent below was "
            "walked as millimetres; if the file is in inches every figure is 25.4× too small, which would "
            "turn a refusal into a pass. Add G21 to the start G-code, or confirm the units and re-slice.");
    }
    // Unlike missing units, which a firmware flavour can settle above, a missing positioning mode
    // is raised whatever the settings say.
    if (m.positioning == GcodeMode::NeverDeclared) {
        uncertain.emplace_back(
            "The file never declares absolute or relative positioning (no G90 or G91 in the scanned region). "
            "The extent below was walked as absolute; if the file is relative, the real extent is larger "
            "than anything shown here.");
    }
    if (m.arc_moves_seen > 0) {
        uncertain.push_back(
            fmt::format("{} arc move(s) (G2/G3) were found. This app does not compute an arc's true extent, "
                        "so only their endpoints are in the box below and it is a LOWER BOUND, not a bounds "
                        "check. Re-slice with arc fitting disabled to get a checkable file.",
                        m.arc_moves_seen));
    }
    if (m.curve_moves_seen > 0) {
        uncertain.push_back(
            fmt::format("{} Bézier move(s) (G5) were found. As with arcs, only their endpoints are in the "
                        "box below, so it is a LOWER BOUND.",
                        m.curve_moves_seen));
    }
    if (m.xyz_redatum_seen > 0) {
        uncertain.push_back(
            fmt::format("{} G92 command(s) re-datumed X, Y or Z part-way through the file. Each one "
                        "redefines the coordinate frame without moving, so the box below spans more than one "
                        "frame and is not a single physical extent.",
                        m.xyz_redatum_seen));
    }
    if (m.unresolved_moves > 0) {
        uncertain.push_back(
            fmt::format("{} move(s) could not be placed: a relative move was made from a position this file "
                        "never established. Those moves are MISSING from the extent below, so it is a lower "
                        "bound and cannot be checked against the build volume.",
                        m.unresolved_moves));
    }
    std::string axes;
    static constexpr char letters[3] = {'X', 'Y', 'Z'};
    for (std::size_t i = 0; i < 3; ++i) {
        // An axis counts as resolved only with both ends known. check_axis_fit ignores unset ends,
        // so without this list a file that never places Z would pass.
        if (m.toolhead_bounds.min[i] && m.toolhead_bounds.max[i]) continue;
        if (!axes.empty()) axes += " and ";
        axes += letters[i];
    }
    if (!axes.empty()) {
        uncertain.push_back(
            fmt::format("Axis {} was never resolved to a coordinate — no move established it, so its travel "
                        "CANNOT BE VERIFIED. It is left unknown rather than assumed to be zero.",
                        axes));
    }
    std::vector<std::string> excesses;
    const BuildVolumeMm& v = *volume;
    check_axis_fit(excesses, 'X', m.toolhead_bounds.min[0], m.toolhead_bounds.max[0], v.min_x_mm, v.max_x_mm);
    check_axis_fit(excesses, 'Y', m.toolhead_bounds.min[1], m.toolhead_bounds.max[1], v.min_y_mm, v.max_y_mm);
    check_axis_fit(excesses, 'Z', m.toolhead_bounds.min[2], m.toolhead_bounds.max[2], v.min_z_mm, v.max_z_mm);
    // A measured excess outranks the doubts: the verdict becomes Exceeds even when the scan was
    // partial, and the doubts follow as further blocking reasons.
    if (!excesses.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < excesses.size(); ++i) {
            if (i > 0) joined += "; ";
            joined += excesses[i];
        }
        fit.blocking.push_back(
            fmt::format("The job does not fit the declared build volume ({}): {}.", volume_text(v), joined));
        for (auto& u : uncertain) fit.blocking.push_back(std::move(u));
        fit.verdict = FitVerdict::Exceeds;
        return fit;
    }
    // Fits therefore means that no axis exceeded and no doubt was raised; a single doubt is enough
    // to withhold it. The blocking list is empty exactly when the verdict on this path is Fits.
    fit.verdict = uncertain.empty() ? FitVerdict::Fits : FitVerdict::CannotBeVerified;
    fit.blocking = std::move(uncertain);
    return fit;
}

// Adds explanations for the reader and decides nothing. has_volume says whether a volume was
// supplied, not whether it was usable; an unusable one is explained among the fit's blocking
// reasons.
std::vector<std::string> gcode_report_notes(const GcodeInspection& inspection, bool has_volume) {
    std::vector<std::string> notes;
    if (inspection.measurement.measured) {
        const MeasuredFigures& m = *inspection.measurement.measured;
        if (m.unresolved_moves > 0) {
            notes.push_back(fmt::format(
                "{} move(s) could not be resolved to a coordinate, so the measured extent is a LOWER BOUND "
                "and the fit check refuses on it rather than passing a job whose real extent is unknown.",
                m.unresolved_moves));
        }
        if (m.max_chamber_temperature_c) {
            notes.push_back(
                fmt::format("This file commands a CHAMBER heater (M141/M191), highest target {} °C. It is "
                            "reported separately from the hotend and the bed because folding it into either "
                            "would state a temperature for a heater that was never given one.",
                            *m.max_chamber_temperature_c));
        }
        // The counterpart of the units doubt in check_build_volume_fit: the flavour that removes
        // the doubt there is disclosed here, so the assumption stays visible.
        if (m.units == GcodeUnits::NeverDeclared && inspection.firmware_flavour) {
            notes.push_back(fmt::format(
                "The file never declares its units (no G20 or G21), but it names the firmware flavour `{}`, "
                "which starts in millimetres, so it was read as millimetres and checked against the build "
                "volume as such.",
                *inspection.firmware_flavour));
        }
        if (m.unrecognised_command_lines > 0) {
            notes.push_back(
                fmt::format("{} line(s) carry a command this walker does not model (Klipper macros, M117, "
                            "vendor M-codes). They were counted, not ignored, and the first few are in "
                            "`measurement.unrecognisedSamples` — but their effect, whatever it is, is not in "
                            "any figure here.",
                            m.unrecognised_command_lines));
        }
    } else {
        notes.push_back(
            fmt::format("No G0/G1/G2/G3/G5 move was found in the part of this file that was read. {} This "
                        "app does not slice and never will; it reads a file some other slicer produced, so a "
                        "file with no moves in it is a file that was not sliced.",
                        inspection.measurement.no_moves_detail));
    }
    if (!has_volume) {
        notes.emplace_back(
            "No build volume was supplied, so the fit check could not be answered. That is a refusal, not a "
            "pass: a job is never declared to fit a machine whose travel limits are unknown. A build volume "
            "entered by an operator is their declaration about their machine; this app measures nothing on "
            "the machine.");
    }
    return notes;
}

// Handles both a file held whole in the head and a large one given as a head and an optional tail.
// Walking comes first, comments near the end second, so settings met by the walk keep their line
// numbers and first values.
GcodeInspectionReport inspect_gcode_text(std::string file_path, std::string file_name,
                                         const GcodeFileText& text,
                                         const std::optional<BuildVolumeMm>& volume) {
    std::string_view head = text.head;
    // The walker expects text without a byte-order mark. Positions and sizes taken from head below
    // are therefore counted from after the mark.
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    GcodeWalkState state;
    const GcodeWalkResult walk =
        parse_gcode_toolpath(state, head, gcode_inspect_max_lines, gcode_inspect_max_bytes);
    ScanCoverage coverage;
    // Up to this size the head is treated as the whole file. If a cap stops the walk early, the
    // end of the file is already in memory and can be searched for settings.
    if (text.file_bytes <= gcode_head_cap) {
        std::uint64_t tail_length = 0;
        // A walk that reached the end has already recorded all its comments. Reading them again
        // would raise their occurrence counts and mark the scan as partial.
        if (walk.limit != GcodeWalkLimit::None && walk.bytes_consumed < head.size()) {
            std::size_t start = head.size() > gcode_tail_window ? head.size() - gcode_tail_window : 0;
            // The window must not reach back into walked text, or comments there would be recorded
            // twice.
            start = std::max<std::size_t>(start, walk.bytes_consumed);
            while (start < head.size() && (static_cast<unsigned char>(head[start]) & 0xC0) == 0x80) ++start;
            // A window that begins past the stopping point may begin in the middle of a line, so
            // the rest of that line is skipped when a line feed follows. If it begins exactly at
            // the stopping point it is already at a line start, and skipping would lose a whole
            // line.
            if (start > walk.bytes_consumed) {
                if (const std::size_t lf = head.find('\n', start); lf != std::string_view::npos)
                    start = lf + 1;
            }
            const std::string_view tail = head.substr(start);
            if (!tail.empty()) {
                harvest_tail_comments(state, tail);
                tail_length = tail.size();
            }
        }
        // The total is the size without the byte-order mark, matching the bytes the walker
        // counted. With the full file size, the three bytes of the mark would make a completely
        // walked file look partial.
        coverage = build_scan_coverage(walk.lines_consumed, walk.bytes_consumed, tail_length, walk.limit,
                                       head.size(), head.size());
    } else {
        // The tail was read separately from the end of the file, and the total is the real file
        // size, so the unread middle appears as a gap in the coverage.
        const std::uint64_t tail_length = text.tail ? text.tail->size() : 0;
        if (text.tail) harvest_tail_comments(state, *text.tail);
        coverage = build_scan_coverage(walk.lines_consumed, walk.bytes_consumed, tail_length, walk.limit,
                                       head.size() + tail_length, text.file_bytes);
    }
    // The bytes read are taken from the original head, with the mark, because they describe what
    // was read from disk rather than what was walked.
    return finish_gcode_inspection(std::move(file_path), std::move(file_name), text.file_bytes,
                                   text.head.size() + (text.tail ? text.tail->size() : 0), std::move(state),
                                   std::move(coverage), volume);
}

// Takes a walk that is already complete, with the coverage that belongs to it, and leaves the
// state used up. The caller must have harvested tail comments before this call, since the claims
// are built here.
GcodeInspectionReport finish_gcode_inspection(std::string file_path, std::string file_name,
                                              std::uint64_t file_bytes, std::uint64_t bytes_read,
                                              GcodeWalkState&& state, ScanCoverage coverage,
                                              const std::optional<BuildVolumeMm>& volume) {
    GcodeInspectionReport report;
    report.file_path = std::move(file_path);
    report.file_name = std::move(file_name);
    report.file_bytes = file_bytes;
    report.bytes_read = bytes_read;
    // Has to be filled before the next steps: the fit check and the report notes both read
    // report.inspection.
    report.inspection = assemble_gcode_inspection(std::move(state), std::move(coverage));
    report.build_volume = volume;
    report.fit = check_build_volume_fit(report.inspection, volume);
    report.notes = gcode_report_notes(report.inspection, volume.has_value());
    return report;
}

// CannotBeVerified leaves the switch and shares the final return, so a value outside the
// enumeration is also named as unverified and not as a pass.
std::string_view fit_verdict_log_name(FitVerdict verdict) {
    switch (verdict) {
        case FitVerdict::Fits:
            return "Fits";
        case FitVerdict::Exceeds:
            return "Exceeds";
        case FitVerdict::CannotBeVerified:
            break;
    }
    return "CannotBeVerified";
}

// ---- the report's JSON ----------------------------------------------------------------------

std::string serialize_gcode_inspection_report(const GcodeInspectionReport& r) {
    return json::to_text(r);
}

}  // namespace quorvex::protocol

namespace quorvex::json {
namespace {

// Writes null for an unset number, so a reader of the JSON can tell an unknown figure from a
// measured zero.
void opt_number(Writer& w, const std::optional<double>& v) {
    if (v)
        w.number(*v);
    else
        w.null();
}

}  // namespace

// No limit is written as null, not as a name. The strings are part of the JSON format, so readers
// of the report depend on their spelling.
void Codec<protocol::GcodeWalkLimit>::write(Writer& w, protocol::GcodeWalkLimit v) {
    switch (v) {
        case protocol::GcodeWalkLimit::MaxLines:
            return w.string("MAX_LINES");
        case protocol::GcodeWalkLimit::MaxBytes:
            return w.string("MAX_BYTES");
        case protocol::GcodeWalkLimit::MaxLineBytes:
            return w.string("MAX_LINE_BYTES");
        case protocol::GcodeWalkLimit::None:
            break;
    }
    w.null();
}

// Named families are plain strings, while Other becomes an object holding the generator's name,
// such as {"OTHER": "name"}. A reader has to accept both shapes.
void Codec<protocol::GeneratorFamily>::write(Writer& w, const protocol::GeneratorFamily& v) {
    using F = protocol::GcodeGeneratorFamily;
    switch (v.kind) {
        case F::PrusaSlicer:
            return w.string("PRUSA_SLICER");
        case F::SuperSlicer:
            return w.string("SUPER_SLICER");
        case F::OrcaSlicer:
            return w.string("ORCA_SLICER");
        case F::Cura:
            return w.string("CURA");
        case F::Other:
            w.begin_object();
            w.key("OTHER");
            w.string(v.other_name);
            return w.end_object();
        case F::NotStated:
            break;
    }
    w.string("NOT_STATED");
}

// Writes the three axes and both ends of each even when they are unset, so the shape stays the
// same and an unresolved axis shows null.
void Codec<protocol::GcodeBounds>::write(Writer& w, const protocol::GcodeBounds& b) {
    static constexpr std::string_view axes[3] = {"x", "y", "z"};
    w.begin_object();
    for (std::size_t i = 0; i < 3; ++i) {
        w.key(axes[i]);
        w.begin_object();
        w.key("minMm");
        opt_number(w, b.min[i]);
        w.key("maxMm");
        opt_number(w, b.max[i]);
        w.end_object();
    }
    w.end_object();
}

// The names follow the order of bound_keys in build_header_claims. A change to one list without
// the other would put values under the wrong side.
void Codec<protocol::ClaimedBounds>::write(Writer& w, const protocol::ClaimedBounds& b) {
    static constexpr std::string_view names[6] = {"minXMm", "maxXMm", "minYMm", "maxYMm", "minZMm", "maxZMm"};
    w.begin_object();
    for (std::size_t i = 0; i < 6; ++i) {
        w.key(names[i]);
        opt_number(w, b.bounds[i]);
    }
    w.key("keys");
    Codec<std::vector<std::string>>::write(w, b.keys);
    w.end_object();
}

void Codec<protocol::GcodeSetting>::write(Writer& w, const protocol::GcodeSetting& s) {
    w.begin_object();
    w.key("key");
    w.string(s.raw_key);
    w.key("rawValue");
    w.string(s.value);
    w.key("source");
    // The region and the optional line number are wrapped into a ClaimSource for this call, so a
    // setting's source has the same JSON shape as a claim's.
    Codec<protocol::ClaimSource>::write(w, protocol::ClaimSource{s.region, s.line_number});
    w.key("occurrences");
    w.number(s.occurrences);
    w.key("valuesDiffered");
    w.boolean(s.values_differ);
    w.end_object();
}

// Writes exactly one of two keys, and the key itself tells a reader whether figures exist. A file
// without moves thus cannot be mistaken for a job whose figures are all zero.
void Codec<protocol::GcodeMeasurement>::write(Writer& w, const protocol::GcodeMeasurement& m) {
    w.begin_object();
    if (m.measured) {
        w.key("measured");
        Codec<protocol::MeasuredFigures>::write(w, *m.measured);
    } else {
        w.key("noRecognisableMoves");
        w.begin_object();
        w.key("detail");
        w.string(m.no_moves_detail);
        w.end_object();
    }
    w.end_object();
}

}  // namespace quorvex::json
