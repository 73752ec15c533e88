/*
 * Turns RGB artwork, printer options and a platen into the bytes of one print job. Setup comes
 * first and needs only the artwork's size: it validates the options, looks up a tabled pass plan,
 * checks the page geometry and builds the head records. The artwork is then dithered into channel
 * planes, and each pass of the plan packs its rows from those same planes. Packing yields the
 * sizes, first lines and dot counts that the two closing records, 0x54 and 0x53, are built from,
 * so they can only follow the passes. Preamble and footer are put around the finished record list
 * at the end.
 */
#include "protocol/mat_compose.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace quorvex::protocol {

namespace {

// Writes big-endian over bytes that already exist: the vector is not grown, so `at + 1` must be
// inside it.
void put16(MatBytes& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(MatBytes& out, std::size_t at, std::uint32_t v) {
    put16(out, at, static_cast<std::uint16_t>(v >> 16));
    put16(out, at + 2, static_cast<std::uint16_t>(v));
}
// Low byte first, for the timestamps only: 0x12345678 is stored as 78 56 34 12. The other
// multi-byte fields go through the big-endian helpers.
void put32_le(MatBytes& out, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

MatComposeError error(std::string text) {
    return {std::move(text)};
}

// These keys are settled during validation and never reach the halftone options. A key must be in
// this list or the next one to be accepted at all.
constexpr std::array<std::string_view, 4> resolved_keys{"ArMachineMode", "ArMultiplePass", "ArPause",
                                                        "ArUniDirection"};
// These keys stay in the forwarded map even when a setting is also read from them, so the halftone
// stage and the 0x2D record work from the same input.
constexpr std::array<std::string_view, 13> forwarded_keys{
    "ArBlackInk", "ArBrightness", "ArCMYGray",    "ArChoke",     "ArContrast",    "ArHighlight", "ArInk",
    "ArMask",     "ArResolution", "ArSaturation", "ArTolerance", "ArTransparent", "ArVolumeInk"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

template <std::size_t N>
std::string listed(const std::array<std::string_view, N>& keys) {
    std::string out;
    for (const auto key : keys) out += (out.empty() ? "" : ", ") + std::string(key);
    return out;
}

// Both the key and the value as given go into the text, so the message can be matched to the
// caller's input.
MatComposeError compose_not_an_integer(std::string_view key, const OptionValue& value) {
    return error(fmt::format("{}={} does not parse as an integer; refusing rather than guessing a default",
                             key, option_value_text(value)));
}

// The fallback covers an absent key only. A key that is present with an unreadable value is an
// error, never the default.
tl::expected<bool, MatComposeError> read_bool(const OptionMap& map, std::string_view key, bool fallback) {
    const auto found = map.find(std::string(key));
    if (found == map.end()) return fallback;
    const auto value = parse_ppd_bool(found->second);
    if (!value) {
        return tl::unexpected(error(fmt::format("{}={} is not a PPD boolean (True, False, 1 or 0)", key,
                                                option_value_text(found->second))));
    }
    return *value;
}

}  // namespace

const char* machine_mode_name(MachineMode machine) {
    switch (machine) {
        case MachineMode::GT341:
            return "GT341";
        case MachineMode::GT361:
            return "GT361";
        case MachineMode::GT381:
            return "GT381";
    }
    // Reached only if the enum holds a value outside the three cases above.
    return "GT361";
}

// Text must match exactly, so "true" in lower case yields none, as does any integer other than 0
// and 1. The caller turns none into an error.
std::optional<bool> parse_ppd_bool(const OptionValue& value) {
    if (const auto* n = std::get_if<std::int64_t>(&value)) {
        if (*n == 1) return true;
        if (*n == 0) return false;
        return std::nullopt;
    }
    const auto& text = std::get<std::string>(value);
    if (text == "True") return true;
    if (text == "False") return false;
    return std::nullopt;
}

// The fallback is returned without a range check, so the caller must pass one that fits. `min` and
// `max` must themselves lie in 0..255, because the final cast to a byte relies on them.
tl::expected<std::uint8_t, MatComposeError> read_int_option(const OptionMap& map, std::string_view key,
                                                            std::uint8_t fallback, std::int64_t min,
                                                            std::int64_t max, std::string_view range) {
    const auto found = map.find(std::string(key));
    if (found == map.end()) return fallback;
    const auto n = parse_option_int(found->second);
    if (!n) return tl::unexpected(compose_not_an_integer(key, found->second));
    if (*n < min || *n > max)
        return tl::unexpected(error(fmt::format("{}={} is outside {}", key, *n, range)));
    return static_cast<std::uint8_t>(*n);
}

// Highlight 1 is the first table entry, so the default 5 reads index 4 and gives 533. Anything
// outside 1..10 gives 0 instead of reading past the table.
std::uint16_t whiteness_for_highlight(std::uint8_t highlight) {
    static constexpr std::array<std::uint16_t, 10> whiteness{200, 300, 400, 466, 533,
                                                             667, 800, 867, 933, 1067};
    return highlight >= 1 && highlight <= 10 ? whiteness[highlight - 1] : 0;
}

// Reads the options in dependency order: the ink mode comes out of the halftone check, and both
// the white-head test and the choke default need it. The first problem found ends the validation.
tl::expected<ValidatedOptions, MatComposeError> validate_filter_options(
    const std::vector<JobOption>& options) {
    // Every key is recognised before any value is read.
    OptionMap resolved, forwarded;
    for (const auto& option : options) {
        // Aliases are mapped before the lookup, so two spellings of one option share a key and the
        // later entry in the list replaces the earlier.
        const std::string key(map_option_alias(option.key));
        if (one_of(resolved_keys, key)) {
            resolved.insert_or_assign(key, option.value);
        } else if (one_of(forwarded_keys, key)) {
            forwarded.insert_or_assign(key, option.value);
        } else {
            // The message quotes the key as the caller wrote it, not its mapped form.
            return tl::unexpected(error(
                fmt::format("unknown option \"{}\"; the composer resolves {} and forwards {} to the halftone",
                            option.key, listed(resolved_keys), listed(forwarded_keys))));
        }
    }
    ValidatedOptions out;
    ComposerSettings& s = out.settings;

    // Compared as text, so numeric and string values take the same path. When the option is
    // absent, the resolution keeps the initial value of ComposerSettings.
    if (const auto found = forwarded.find("ArResolution"); found != forwarded.end()) {
        const std::string text = option_value_text(found->second);
        if (text == "600" || text == "600dpi") {
            s.resolution = 600;
        } else if (text == "1200" || text == "1200dpi") {
            s.resolution = 1200;
        } else if (text == "600api" || text == "1200api") {
            return tl::unexpected(error(
                fmt::format("ArResolution={}: cupsfilter emits a 32-bpp RGBA raster for the \"api\" "
                            "resolutions and GT3Filter dies with SIGSEGV writing nothing, so two of the "
                            "PPD's four resolution choices have no ground truth at all (encoder spec §12.1)",
                            text)));
        } else {
            return tl::unexpected(error(fmt::format(
                "ArResolution={} is not a modelled resolution; only 600dpi and 1200dpi occur in the evidence",
                text)));
        }
    }

    const auto machine = resolved.find("ArMachineMode");
    if (machine == resolved.end()) {
        return tl::unexpected(
            error("ArMachineMode is required: it picks the white-head count, the preamble's white ink bit "
                  "and the pass plan, and no default for it is recoverable from the evidence"));
    }
    const auto& m = machine->second;
    // Each machine is accepted by name or by number, so the text "GT361" and the integer 2 select
    // the same one. The comparison includes the held type.
    if (m == OptionValue{std::string("GT341")} || m == OptionValue{std::int64_t{1}}) {
        s.machine = MachineMode::GT341;
    } else if (m == OptionValue{std::string("GT361")} || m == OptionValue{std::int64_t{2}}) {
        s.machine = MachineMode::GT361;
    } else if (m == OptionValue{std::string("GT381")} || m == OptionValue{std::int64_t{3}}) {
        s.machine = MachineMode::GT381;
    } else {
        return tl::unexpected(
            error(fmt::format("ArMachineMode={} is not GT341, GT361 or GT381", option_value_text(m))));
    }

    const auto pause = read_bool(resolved, "ArPause", false);
    if (!pause) return tl::unexpected(pause.error());
    s.pause = *pause;
    const auto multiple = read_bool(resolved, "ArMultiplePass", false);
    if (!multiple) return tl::unexpected(multiple.error());
    // Only false gets past this point, so nothing is stored in the settings. The same holds for
    // ArUniDirection and ArTransparent below.
    if (*multiple) {
        return tl::unexpected(
            error("ArMultiplePass=True: no pass plan in this project's table was measured with it — the "
                  "committed captures were taken without it and encoder spec §9.3's examples do not state "
                  "that axis — and it changes double_strike, hence 0x2D[14] and the sweep count"));
    }
    const auto uni = read_bool(resolved, "ArUniDirection", false);
    if (!uni) return tl::unexpected(uni.error());
    if (*uni) {
        return tl::unexpected(
            error("ArUniDirection=True: it changes how the carriage prints and the 720-cell plan sweep did "
                  "not vary it, so whether the pass plan survives it is unmeasured"));
    }
    const auto transparent = read_bool(forwarded, "ArTransparent", false);
    if (!transparent) return tl::unexpected(transparent.error());
    if (*transparent) {
        return tl::unexpected(error(
            "ArTransparent=True: the halftone stage measured ArTransparent inert, so the planes would carry "
            "no colour key-out while 0x2D[16] declared one — the stream would misdescribe its own raster"));
    }

    // The halftone's own check sees every forwarded option before any is narrowed to a settings
    // byte, and the ink mode is taken from its result so both stages agree on it.
    std::vector<JobOption> entries;
    for (const auto& [key, value] : forwarded) entries.push_back({key, value});
    const auto halftone = check_halftone_options(entries);
    if (!halftone) return tl::unexpected(error(halftone.error().text));
    s.ink = halftone->ink;

    if (s.machine == MachineMode::GT341 && s.ink != InkMode::ColorOnly) {
        return tl::unexpected(error(fmt::format(
            "ArMachineMode=GT341 with ArInk={}: GT341 has no white heads. The PPD UIConstrains the pair, the "
            "filter silently drops the white pass, and WHITE_HEADS[GT341] is VACUOUS — not one of 2,900 "
            "vendor streams pairs GT341 with a white raster — so the white dot counter this composer would "
            "write is unverifiable (encoder spec §11.2, §12.1)",
            ink_mode_name(s.ink))));
    }

    // Returns the error, or none after storing the value; `into` is untouched on failure. It reads
    // `forwarded` by reference, so every call has to come before that map is moved into the
    // result.
    auto read = [&](std::string_view key, std::uint8_t fallback, std::int64_t min, std::int64_t max,
                    std::string_view range, std::uint8_t& into) -> std::optional<MatComposeError> {
        const auto v = read_int_option(forwarded, key, fallback, min, max, range);
        if (!v) return v.error();
        into = *v;
        return std::nullopt;
    };
    // The bounds match the whiteness table, so the 0 that whiteness_for_highlight returns for
    // other values cannot reach the settings record.
    if (auto e = read("ArHighlight", 5, 1, 10,
                      "the measured range 1..=10; the filter rejects 0 and 11 with exit 170 and no whiteness "
                      "value is known outside it",
                      s.highlight))
        return tl::unexpected(std::move(*e));

    // An absent choke is acceptable only when colour is not laid over white. The 0 then goes into
    // the settings alone; no ArChoke entry is added to the forwarded options.
    if (const auto found = forwarded.find("ArChoke"); found == forwarded.end()) {
        if (s.ink == InkMode::WhiteColor) {
            return tl::unexpected(
                error("ArInk=WhiteColor without an explicit ArChoke: the two authorities disagree about the "
                      "default. The committed captures show 0x2D[21]=0 with the option absent, while the "
                      "halftone model defaults it to 2. The choke decides how far the underbase is inset, so "
                      "pass ArChoke explicitly rather than let this module pick a side"));
        }
        s.choke = 0;
    } else if (auto e = read("ArChoke", 0, 0, 255, "0..=255, the width of 0x2D[21]", s.choke)) {
        return tl::unexpected(std::move(*e));
    }

    if (auto e = read("ArSaturation", 5, 0, 40, "the PPD range 0..=40 (0x2D[6])", s.saturation))
        return tl::unexpected(std::move(*e));
    if (auto e = read("ArContrast", 5, 0, 40, "the PPD range 0..=40 (0x2D[7])", s.contrast))
        return tl::unexpected(std::move(*e));
    if (auto e = read("ArVolumeInk", 10, 1, 10, "the PPD range 1..=10", s.volume_ink))
        return tl::unexpected(std::move(*e));
    const auto black = read_bool(forwarded, "ArBlackInk", true);
    if (!black) return tl::unexpected(black.error());
    s.black_ink = *black;
    const auto gray = read_bool(forwarded, "ArCMYGray", true);
    if (!gray) return tl::unexpected(gray.error());
    s.cmy_gray = *gray;
    if (auto e = read("ArMask", 3, 1, 5, "the PPD range 1..=5", s.mask)) return tl::unexpected(std::move(*e));
    if (auto e = read("ArTolerance", 30, 0, 50, "the PPD range 0..=50 (0x2D[20])", s.tolerance))
        return tl::unexpected(std::move(*e));
    if (auto e = read("ArBrightness", 0, 0, 40, "the PPD range 0..=40 (0x2D[25])", s.brightness))
        return tl::unexpected(std::move(*e));

    // Must stay after the last read, since the map is left unspecified by the move. What is handed
    // on excludes the keys resolved here.
    out.options = std::move(forwarded);
    return out;
}

// Fills the fixed 32-byte 0x2D payload; positions not assigned stay zero. The timestamp takes
// bytes 2..5 in little-endian order, while the whiteness in 23..24 is big-endian: highlight 5
// gives 533, stored as 02 15.
MatBytes settings_record(const ComposerSettings& s, std::uint32_t timestamp, std::uint8_t print_mode) {
    MatBytes p(32, 0);
    p[1] = 6;
    put32_le(p, 2, timestamp);
    p[6] = s.saturation;
    p[7] = s.contrast;
    p[8] = s.volume_ink;
    p[11] = s.black_ink ? 1 : 0;
    // The sense is inverted here: the byte is 1 when CMY gray is off, unlike the black-ink byte
    // before it.
    p[12] = s.cmy_gray ? 0 : 1;
    p[13] = s.mask;
    p[14] = print_mode;
    p[15] = s.highlight;
    // Constant because validation refuses ArTransparent=True.
    p[16] = 0;
    p[20] = s.tolerance;
    p[21] = s.choke;
    // Depends on the numeric values of the enumerators, as does the white slot count in
    // dot_counter_payload. Reordering the enum would change both records without a compile error.
    p[22] = static_cast<std::uint8_t>(static_cast<unsigned>(s.machine) + 1);
    put16(p, 23, whiteness_for_highlight(s.highlight));
    p[25] = s.brightness;
    return p;
}

// ---- platens and pass plans -------------------------------------------------------------------

std::span<const PlatenGeometry> measured_platens() {
    // Widths and heights are in dots at 600 dpi, so 14x16 is 8400 by 9600; setup scales them for
    // 1200 dpi. The last string is what record 0x34 carries and can differ from the lookup label,
    // as "7 x 8" does from "7x8". Static storage keeps the returned span and any pointers into it
    // valid.
    static constexpr std::array<PlatenGeometry, 4> platens{{
        {"7x8", 4200, 4800, 2100, 1800, "7 x 8"},
        {"10x12", 6000, 7200, 1200, 1200, "10x12"},
        {"14x16", 8400, 9600, 0, 0, "14x16"},
        {"16x18", 9600, 10800, -600, -600, "16x18"},
    }};
    return platens;
}

// Matches the label exactly, spaces included, and returns null when there is none. The pointer
// refers to the static table and is not owned by the caller.
const PlatenGeometry* find_platen(std::string_view label) {
    for (const auto& platen : measured_platens())
        if (platen.label == label) return &platen;
    return nullptr;
}

std::span<const PassPlan> measured_pass_plans() {
    using M = MachineMode;
    using I = InkMode;
    // Each inner group is repeat, carries colour, white code, strike, pause. Every WhiteColor row
    // requires ArPause on and every other row requires it off. As ArPause defaults to false, a
    // WhiteColor job has to set it explicitly to find a plan. The vector is built once, on first
    // use, so pointers to its rows stay valid.
    static const std::vector<PassPlan> plans{
        {M::GT361, 600, I::ColorOnly, 5, false, {{1, 1, 0, 0, 0}}},
        {M::GT361, 1200, I::ColorOnly, 5, false, {{1, 1, 0, 0, 0}}},
        {M::GT361, 600, I::WhiteOnly, 5, false, {{1, 0, 2, 2, 0}, {1, 0, 1, 0, 0}}},
        {M::GT361, 600, I::WhiteColor, 1, true, {{1, 0, 1, 0, 0}, {1, 1, 0, 0, 1}}},
        {M::GT361, 600, I::WhiteColor, 5, true, {{1, 0, 2, 2, 0}, {1, 0, 1, 0, 0}, {1, 1, 0, 0, 1}}},
        {M::GT361, 600, I::WhiteColor, 10, true, {{3, 0, 2, 2, 0}, {1, 1, 0, 0, 1}}},
        {M::GT381, 600, I::WhiteColor, 5, true, {{1, 0, 2, 2, 0}, {1, 1, 0, 0, 1}}},
        {M::GT381, 600, I::WhiteColor, 10, true, {{1, 0, 2, 2, 0}, {1, 0, 1, 0, 0}, {1, 1, 0, 0, 1}}},
    };
    return plans;
}

// All five values must match; there is no nearest match. Null means the combination is not tabled.
const PassPlan* find_pass_plan(MachineMode machine, std::uint16_t dpi, InkMode ink, std::uint8_t highlight,
                               bool pause) {
    for (const auto& plan : measured_pass_plans()) {
        if (plan.machine == machine && plan.dpi == dpi && plan.ink == ink && plan.highlight == highlight &&
            plan.pause == pause)
            return &plan;
    }
    return nullptr;
}

// Each pass counts its repeats, doubled when strike is 2, and the total is scaled by the
// resolution factor. For GT361 WhiteColor at highlight 10 that is 3 × 2 + 1 × 1 = 7 at 600 dpi;
// the single colour pass at 1200 dpi gives 2. The division comes first and is an integer one.
std::uint64_t print_mode_code(std::span<const PassEntry> passes, std::uint16_t dpi) {
    std::uint64_t sum = 0;
    for (const auto& pass : passes) sum += std::uint64_t{pass.repeat} * (pass.strike == 2 ? 2 : 1);
    return dpi / 600 * sum;
}

// ---- the job ----------------------------------------------------------------------------------------

void begin_job_buffer(MatBytes& out, std::uint32_t timestamp, std::uint8_t ink_flags, std::uint8_t passes,
                      std::uint8_t sweeps) {
    // Expects an empty buffer: resize would cut a longer one down to 0x980 bytes. The zero fill
    // puts the preamble at 0x980, and its 16 bytes end where the first record must start.
    out.resize(mat_preamble_offset, 0);
    MatBytes header{0x1B, 0x7C, 0x31, 0x30, 0x40,      0x0A,   0x50,   0x00,
                    0,    0,    0,    0,    ink_flags, passes, sweeps, 0x00};
    put32_le(header, 8, timestamp);
    out.insert(out.end(), header.begin(), header.end());
}

void end_job_buffer(MatBytes& out, std::uint32_t timestamp, std::uint8_t passes) {
    MatBytes footer{0x1B, 0x7C, 0x31, 0x30, 0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put32_le(footer, 8, timestamp);
    // The size of the two closing records with their framing: 8 + 32 per pass for 0x54 and 8 + 64
    // for 0x53. Three passes give 104 + 72 = 176. A change to either payload size, or a record
    // added after them, must be reflected here.
    put32(footer, 12, 32u * passes + 80u);
    out.insert(out.end(), footer.begin(), footer.end());
}

MatBytes build_job_buffer(const MatRecordList& records, std::uint32_t timestamp, std::uint8_t ink_flags,
                          std::uint8_t passes, std::uint8_t sweeps) {
    MatBytes out;
    // The list keeps the sum of framed sizes as records are appended, so this reserves the final
    // size and the appends below need no reallocation.
    out.reserve(mat_first_record_offset + records.total_bytes + mat_footer_size);
    begin_job_buffer(out, timestamp, ink_flags, passes, sweeps);
    for (const auto& record : records.records) append_mat_record(out, record.type, record.payload);
    end_job_buffer(out, timestamp, passes);
    return out;
}

// Takes the artwork's byte count instead of its pixels, so these refusals come before the costly
// dithering. On success the result holds the head records in file order and every value the later
// steps need.
tl::expected<MatJobSetup, MatComposeError> set_up_mat_job(std::uint64_t rgb_size, std::uint32_t width,
                                                          std::uint32_t height, const PlatenGeometry& platen,
                                                          const std::vector<JobOption>& options,
                                                          std::string_view job_name, std::uint32_t copies,
                                                          std::uint32_t timestamp) {
    // A string_view can hold NUL bytes, and one inside the name would end it early for a reader of
    // the terminated field.
    if (job_name.find('\0') != std::string_view::npos)
        return tl::unexpected(error("job name contains a NUL, which is record 0x22's terminator"));
    // The limit is in bytes, so a name with multi-byte UTF-8 characters reaches it with fewer
    // characters.
    if (job_name.size() > 63) {
        return tl::unexpected(error(fmt::format(
            "job name is {} bytes; record 0x22 holds 63 plus its NUL terminator", job_name.size())));
    }
    if (copies < 1 || copies > 999) {
        return tl::unexpected(error(fmt::format(
            "copies={} is outside 1..=999: GT3Filter clamps 1000 and above to 999 and rejects 0 with exit "
            "178, so any other value is a record the printer has never been sent (encoder spec §8)",
            copies)));
    }
    if (width == 0 || height == 0)
        return tl::unexpected(error(fmt::format("artwork is {}x{} px and carries no pixels", width, height)));

    const auto validated = validate_filter_options(options);
    if (!validated) return tl::unexpected(validated.error());
    const ComposerSettings& s = validated->settings;

    const PassPlan* plan = find_pass_plan(s.machine, s.resolution, s.ink, s.highlight, s.pause);
    if (!plan) {
        std::string cells;
        for (const auto& p : measured_pass_plans()) {
            cells +=
                fmt::format("{}{}/{}dpi/{}/ArHighlight={}/ArPause={}", cells.empty() ? "" : "; ",
                            machine_mode_name(p.machine), p.dpi, ink_mode_name(p.ink), p.highlight, p.pause);
        }
        return tl::unexpected(error(fmt::format(
            "no measured pass plan for {}/{}dpi/{}/ArHighlight={}/ArPause={}: the pass plan is CARRIED from "
            "the vendor filter, never derived, and its pass count is not even monotone in ArHighlight so a "
            "neighbouring cell says nothing (encoder spec §9.3, §12.4). Tabled cells: {}",
            machine_mode_name(s.machine), s.resolution, ink_mode_name(s.ink), s.highlight, s.pause, cells)));
    }

    // Validation allows only 600 and 1200, so this is 1 or 2. A 14x16 page at 1200 dpi becomes
    // 16800 by 19200 device pixels.
    const std::uint64_t k = s.resolution / 600;
    const std::uint64_t page_w = k * platen.width, page_h = k * platen.height;
    auto geometry = [&](const char* reason) {
        return tl::unexpected(error(fmt::format("page is {}x{} device px: {}", page_w, page_h, reason)));
    };
    // It also makes the later division into `row_bytes` exact.
    if (page_w % 8 != 0)
        return geometry(
            "the raster skips are byte-granular, so a page width that is not a multiple of 8 cannot be "
            "expressed");
    if (page_w > 65535)
        return geometry("the leading and trailing skips are u16, so they cannot span this page");
    if (page_h > 65536)
        return geometry("record 0x56's line index is u16, so line 65,535 is the last addressable one");

    // The first operand is widened so the product is not computed in 32 bits. Artwork of 8400 by
    // 9600 needs 241,920,000 bytes.
    const std::uint64_t needed = std::uint64_t{width} * height * 3;
    if (rgb_size != needed) {
        return tl::unexpected(error(fmt::format(
            "the artwork buffer is {} bytes but {}x{} chunky RGB8 needs exactly {}. A buffer that disagrees "
            "with its declared size would be halftoned at the wrong width and silently produce a different "
            "image, so it is refused rather than truncated or padded.",
            rgb_size, width, height, needed)));
    }
    // Only artwork larger than the page is refused; it may be smaller in either direction.
    if (width > page_w || height > page_h) {
        return tl::unexpected(
            error(fmt::format("artwork {}x{} px does not fit the {}x{} px page of platen {} at {} dpi: "
                              "raster geometry that disagrees with the PageSize record makes GT3Filter write "
                              "a 2,680-byte truncated job with no footer and exit 189 (encoder spec §12.2)",
                              width, height, page_w, page_h, platen.label, s.resolution)));
    }

    const auto& passes = plan->passes;
    // No row now in the table trips this; it guards rows added later. The colour totals are summed
    // without a repeat factor, so a repeated colour pass would make that choice matter.
    for (std::size_t i = 0; i < passes.size(); ++i) {
        if (passes[i].carries_colour && passes[i].repeat >= 2) {
            return tl::unexpected(
                error(fmt::format("pass {} is colour-bearing with repeat={}: whether the 0x53 colour counter "
                                  "carries a repeat factor is UNIDENTIFIED — no colour-bearing pass in 4,112 "
                                  "measured passes has repeat > 1, so sum(dots) and sum(repeat*dots) are the "
                                  "same function on every stream that exists (encoder spec §11.2)",
                                  i, passes[i].repeat)));
        }
    }
    // Counts repeats alone, without the doubling for strike that print_mode_code applies: repeats
    // of 3 and 1 make 4 sweeps. The sum is kept wide so it can be checked before it is narrowed to
    // a byte.
    std::uint64_t sweeps = 0;
    for (const auto& pass : passes) sweeps += pass.repeat;
    auto too_many = [](std::uint64_t n, const char* what) {
        return tl::unexpected(error(
            fmt::format("the plan needs {} {}, which does not fit the preamble's byte-wide field", n, what)));
    };
    if (passes.size() > 255) return too_many(passes.size(), "passes");
    if (sweeps > 255) return too_many(sweeps, "carriage sweeps");
    const std::uint64_t mode_code = print_mode_code(passes, s.resolution);
    if (mode_code >= 256)
        return tl::unexpected(error(fmt::format("the print-mode code {} does not fit 0x2D[14]", mode_code)));

    // From here on nothing fails: the range checks above cover the narrowing casts below. The
    // order of the appends is the order of the records in the file.
    MatJobSetup setup;
    setup.settings = s;
    setup.passes = passes;
    for (const auto& [key, value] : validated->options) setup.halftone_options.push_back({key, value});
    {
        MatBytes r(32, 0);
        r[2] = 1;
        setup.head.append(0x33, std::move(r));
    }
    setup.head.append(0x2D, settings_record(s, timestamp, static_cast<std::uint8_t>(mode_code)));
    {
        MatBytes r(32, 0);
        r[0] = 1;
        // Stored in 600 dpi units whatever the job's resolution, which is how mat_page_geometry
        // reads them back before scaling by the dpi.
        put16(r, 2, platen.width);
        put16(r, 4, platen.height);
        // Negative origins are written as two's complement: -600 for the 16x18 platen becomes FD
        // A8.
        put16(r, 6, static_cast<std::uint16_t>(platen.origin_x));
        put16(r, 8, static_cast<std::uint16_t>(platen.origin_y));
        setup.head.append(0x04, std::move(r));
    }
    // Written without a terminator, unlike the job name in 0x22, which ends in a NUL even when it
    // is empty.
    setup.head.append(0x34, MatBytes(platen.page_size_name.begin(), platen.page_size_name.end()));
    {
        MatBytes r(8, 0);
        put16(r, 0, static_cast<std::uint16_t>(copies));
        setup.head.append(0x05, std::move(r));
    }
    setup.head.append(0x06, MatBytes{0});
    {
        MatBytes r(job_name.begin(), job_name.end());
        r.push_back(0);
        setup.head.append(0x22, std::move(r));
    }
    setup.head.append(0x08, MatBytes{1, 0, 0, 0, 0, 0, 0, 0});

    // The packer works on rows as wide as the page, not the artwork: 1050 bytes for 14x16 at 600
    // dpi and 2100 at 1200.
    setup.row_bytes = static_cast<std::uint32_t>(page_w / 8);
    // Colour is 0x10, white is 0x04 on GT381 and 0x02 otherwise, and WhiteColor combines the two.
    // GT341 only gets here with ColorOnly, so the other white case is GT361.
    setup.ink_flags = 0x10;
    if (s.ink == InkMode::WhiteOnly) setup.ink_flags = s.machine == MachineMode::GT381 ? 0x04 : 0x02;
    if (s.ink == InkMode::WhiteColor) setup.ink_flags = s.machine == MachineMode::GT381 ? 0x14 : 0x12;
    setup.sweeps = static_cast<std::uint8_t>(sweeps);
    return setup;
}

// Needs the dithered planes to know whether there is any white, which is why it is not part of
// setup. Without white rows, a pass that prints nothing is let through.
std::optional<MatComposeError> check_white_passes(const MatJobSetup& setup, bool has_white) {
    if (!has_white) return std::nullopt;
    const auto& passes = setup.passes;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        if (!passes[i].carries_colour && passes[i].white_code == 0) {
            return error(
                fmt::format("pass {} of the tabled plan prints nothing — it carries neither colour nor a "
                            "white code, so it would emit no records while the artwork still has white to "
                            "lay down. None of 4,112 measured passes does this (encoder spec §12.1); a plan "
                            "row like this is a transcription error in the table.",
                            i));
        }
    }
    return std::nullopt;
}

// Makes one 32-byte entry per pass: the 16-byte pass-start payload, then the framed size and first
// line, then zeros. `written` must hold a result for each pass in the same order, as it is indexed
// without a check.
MatBytes pass_table_payload(const MatJobSetup& setup, std::span<const PassWritten> written) {
    MatBytes r;
    for (std::size_t i = 0; i < setup.passes.size(); ++i) {
        MatBytes entry = mat_pass_start_payload(setup.passes[i], setup.settings.resolution);
        entry.resize(32, 0);
        put32(entry, 16, written[i].size);
        put32(entry, 20, written[i].first_line);
        r.insert(r.end(), entry.begin(), entry.end());
    }
    return r;
}

tl::expected<MatBytes, MatComposeError> dot_counter_payload(const MatJobSetup& setup,
                                                            std::uint64_t white_total,
                                                            const std::array<std::uint64_t, 4>& colour_dots) {
    // Twice the enumerator's numeric value gives the number of leading slots that receive a white
    // count.
    const auto white_slots = 2u * static_cast<unsigned>(setup.settings.machine);
    MatBytes r(64, 0);
    for (std::size_t slot = 0; slot < 8; ++slot) {
        std::uint64_t count = 0;
        if (slot < 4) {
            // Each white slot in use carries the full total, not a share of it.
            count = slot < white_slots ? white_total : 0;
        } else {
            // Slots 4..7 hold K, M, C, Y, while the planes are indexed K, Y, C, M. Slot 5
            // therefore reads channel 3.
            static constexpr std::array<std::size_t, 4> channel_of_slot{0, 3, 2, 1};
            count = colour_dots[channel_of_slot[slot - 4]];
        }
        // Totals are kept in 64 bits up to here, so an overflow is refused instead of wrapping.
        if (count > 0xFFFFFFFFu) {
            return tl::unexpected(error(
                fmt::format("dot counter slot {} would be {}, which overflows its u32 field", slot, count)));
        }
        // An entry is 8 bytes: the slot number in the first and the count in the last four. Slot 5
        // starts at byte 40 with its count at 44. Slots with a zero count are still numbered.
        r[8 * slot] = static_cast<std::uint8_t>(slot);
        put32(r, 8 * slot + 4, static_cast<std::uint32_t>(count));
    }
    return r;
}

tl::expected<MatBytes, MatComposeError> compose_mat_job(ByteView rgb, std::uint32_t width,
                                                        std::uint32_t height, const PlatenGeometry& platen,
                                                        const std::vector<JobOption>& options,
                                                        std::string_view job_name, std::uint32_t copies,
                                                        std::uint32_t timestamp, unsigned threads) {
    auto setup = set_up_mat_job(rgb.size(), width, height, platen, options, job_name, copies, timestamp);
    if (!setup) return tl::unexpected(setup.error());
    auto planes = dither_planes(rgb, width, height, setup->halftone_options, threads);
    if (!planes) return tl::unexpected(error(planes.error().text));
    // Index 4 is the white channel, and an empty map means the artwork needs no white.
    if (auto refused = check_white_passes(*setup, !(*planes)[4].empty()))
        return tl::unexpected(std::move(*refused));

    // Takes over the head records, so the passes are appended straight after them. The other
    // fields of `setup` are still read below.
    MatRecordList list = std::move(setup->head);
    const auto& passes = setup->passes;
    const auto& s = setup->settings;
    std::array<std::uint64_t, 4> colour_dots{};
    std::uint64_t white_total = 0;
    std::vector<PassWritten> written;
    // `colour_dots` accumulates inside the packer across passes, whereas white dots come back per
    // pass and are weighted here. With repeat 3 and white code 2, 1,000 white dots add 6,000; a
    // colour pass with white code 0 adds none.
    for (const auto& pass : passes) {
        written.push_back(
            pack_plane_rows(list, pass, s.resolution, *planes, setup->row_bytes, colour_dots, threads));
        white_total += std::uint64_t{pass.repeat} * pass.white_code * written.back().white_dots;
    }
    // This record and 0x53 have to be the last two, in keeping with the size that end_job_buffer
    // puts in the footer.
    list.append(0x54, pass_table_payload(*setup, written));
    auto counters = dot_counter_payload(*setup, white_total, colour_dots);
    if (!counters) return tl::unexpected(counters.error());
    list.append(0x53, std::move(*counters));
    return build_job_buffer(list, timestamp, setup->ink_flags, static_cast<std::uint8_t>(passes.size()),
                            setup->sweeps);
}

}  // namespace quorvex::protocol
