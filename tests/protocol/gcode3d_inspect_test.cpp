// The inspection of a sliced G-code file from its text: claims from a settings table, the figures
// walked from moves, disagreements, the fit against a declared volume, and the report's JSON.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "protocol/gcode3d_inspect.h"

namespace quorvex::protocol {
namespace {

// A walk state whose settings table holds `comments` (each "key = value"), recorded at lines 1..n.
GcodeWalkState with_settings(const std::vector<std::string>& comments) {
    GcodeWalkState s;
    std::uint64_t line = 0;
    for (const auto& c : comments) record_gcode_comment(s, c, GcodeCommentRegion::Head, ++line);
    return s;
}

// Treats the text as a whole file: no tail, and a total size equal to the text's. The walk
// therefore counts as complete, which matters because a truncated one raises no disagreements and
// cannot be found to fit.
GcodeInspectionReport inspect(const std::string& text, std::optional<BuildVolumeMm> volume = std::nullopt) {
    return inspect_gcode_text("/x/part.gcode", "part.gcode", GcodeFileText{text, std::nullopt, text.size()},
                              volume);
}

// Bounds run in pairs of minimum and maximum for X, Y and Z, so this is 250 × 210 × 200 mm with
// its origin at zero.
constexpr BuildVolumeMm box250{0, 250, 0, 210, 0, 200};

// ---- claims ---------------------------------------------------------------------------------

struct LengthCase {
    // The comments enter the settings table in this order. An empty mm means the claim is still
    // reported, with its key and a note, but no figure was taken from it; note_part need only
    // occur somewhere in that note.
    std::vector<std::string> comments;
    std::string key;
    std::optional<double> mm;
    UnitSource source;
    std::string note_part;
};

TEST(GcodeHeaderClaims, LayerHeightAndNozzleFromTheirKeys) {
    // The first three cases show the choice of key: first_layer_height serves when layer_height is
    // absent, and loses to it even when it comes first in the file. The rest show the unit rules:
    // a bare number is taken as millimetres, 2cm becomes 20, and the unit `in` is reported but not
    // converted, so that claim keeps no figure.
    const std::vector<LengthCase> cases = {
        {{"layer_height = 0.2"},
         "layer_height",
         0.2,
         UnitSource::AssumedMillimetres,
         "Millimetres were ASSUMED, because every slicer family writes layer height"},
        {{"first_layer_height = 0.3"}, "first_layer_height", 0.3, UnitSource::AssumedMillimetres, "ASSUMED"},
        {{"first_layer_height = 0.3", "layer_height = 0.15"},
         "layer_height",
         0.15,
         UnitSource::AssumedMillimetres,
         "ASSUMED"},
        {{"layer_height = 0.2mm"},
         "layer_height",
         0.2,
         UnitSource::StatedInValue,
         "The value states millimetres."},
        {{"layer_height = 2cm"}, "layer_height", 20, UnitSource::StatedInValue, "centimetres"},
        {{"layer_height = 0.2 in"},
         "layer_height",
         std::nullopt,
         UnitSource::Unknown,
         "The value carries the unit `in`, which this app does not convert."},
        {{"layer_height = abc"},
         "layer_height",
         std::nullopt,
         UnitSource::Unknown,
         "The value `abc` is not a number, so no layer height figure was taken from it."},
        {{"layer_height = 1.2.3"}, "layer_height", std::nullopt, UnitSource::Unknown, "is not a number"},
    };
    for (const auto& c : cases) {
        const HeaderClaims claims = build_header_claims(with_settings(c.comments));
        ASSERT_TRUE(claims.layer_height) << c.comments[0];
        EXPECT_EQ(claims.layer_height->key, c.key);
        EXPECT_EQ(claims.layer_height->mm, c.mm) << c.comments[0];
        EXPECT_EQ(claims.layer_height->unit_source, c.source) << c.comments[0];
        EXPECT_NE(claims.layer_height->note.find(c.note_part), std::string::npos)
            << claims.layer_height->note;
    }
    // A comma list is one figure per extruder. Both entries are 0.4 here and still no single
    // figure is taken, so equal entries are not merged.
    const auto nozzle = build_header_claims(with_settings({"nozzle_diameter = 0.4,0.4"})).nozzle_diameter;
    ASSERT_TRUE(nozzle);
    EXPECT_FALSE(nozzle->mm);
    EXPECT_EQ(nozzle->unit_source, UnitSource::Unknown);
    EXPECT_EQ(nozzle->note,
              "The file gives one nozzle diameter figure per extruder (`0.4,0.4`), so no single figure was "
              "taken from it.");
    const auto cura =
        build_header_claims(with_settings({"EXTRUDER_TRAIN.0.NOZZLE.DIAMETER = 0.6"})).nozzle_diameter;
    ASSERT_TRUE(cura);
    EXPECT_EQ(cura->mm, 0.6);
    EXPECT_EQ(cura->source.line_number, 1U);
    EXPECT_EQ(cura->source.region, GcodeCommentRegion::Head);
}

TEST(GcodeHeaderClaims, FilamentUsedInTwoPasses) {
    // A key that states a length wins over one in grams even if the grams come first, and the
    // grams key is reported, without a figure, when nothing better is there. A plain `filament
    // used` with a bare number stays unconverted, since 1.23 could be millimetres or metres. A
    // bracketed second figure is set aside when it is a volume, as in 618.5mm (4.4cm3), but with
    // (lots) the whole rest counts as an unknown unit.
    const std::vector<LengthCase> cases = {
        {{"filament used [mm] = 1234.5"},
         "filament used [mm]",
         1234.5,
         UnitSource::StatedInKey,
         "The key states millimetres, so the filament used figure is used as written."},
        {{"filament used [mm] = 1000.0, 250.3"},
         "filament used [mm]",
         std::nullopt,
         UnitSource::StatedInKey,
         "The file gives one filament used figure per extruder (`1000.0, 250.3`)"},
        {{"filament used [mm] = lots"},
         "filament used [mm]",
         std::nullopt,
         UnitSource::StatedInKey,
         "The value `lots` is not a single number, so no filament used figure was taken from it."},
        {{"filament used = 1.23m"},
         "filament used",
         1230,
         UnitSource::StatedInValue,
         "The value states metres; converted to millimetres."},
        {{"filament used = 1.23"},
         "filament used",
         std::nullopt,
         UnitSource::Unknown,
         "slicer families disagree: PrusaSlicer writes millimetres, Cura writes metres."},
        {{"filament used [g] = 3.2"},
         "filament used [g]",
         std::nullopt,
         UnitSource::StatedInKey,
         "This key states a mass or a volume, not a length."},
        {{"filament used [g] = 3.2", "filament used [mm] = 99"},
         "filament used [mm]",
         99,
         UnitSource::StatedInKey,
         "as written"},
        // Slic3r: the length, then its volume in brackets.
        {{"filament used = 618.5mm (4.4cm3)"},
         "filament used",
         618.5,
         UnitSource::StatedInValue,
         "The value states millimetres. The second figure, `(4.4cm3)`, was not used."},
        {{"filament used = 1.5m (4.4cm3)"},
         "filament used",
         1500,
         UnitSource::StatedInValue,
         "states metres"},
        {{"filament used = 618.5mm (lots)"},
         "filament used",
         std::nullopt,
         UnitSource::Unknown,
         "The value carries the unit `mm (lots)`"},
        {{"filament used = 618.5mm (4.4cm3), 100.0mm (0.7cm3)"},
         "filament used",
         std::nullopt,
         UnitSource::Unknown,
         "one filament used figure per extruder"},
        {{"filament used = 618.5g (4.4cm3)"},
         "filament used",
         std::nullopt,
         UnitSource::Unknown,
         "The value carries the unit `g (4.4cm3)`"},
    };
    for (const auto& c : cases) {
        const HeaderClaims claims = build_header_claims(with_settings(c.comments));
        ASSERT_TRUE(claims.filament_used) << c.comments[0];
        EXPECT_EQ(claims.filament_used->key, c.key);
        EXPECT_EQ(claims.filament_used->mm, c.mm) << c.comments[0];
        EXPECT_EQ(claims.filament_used->unit_source, c.source) << c.comments[0];
        EXPECT_NE(claims.filament_used->note.find(c.note_part), std::string::npos)
            << claims.filament_used->note;
        // A filament claim without a figure must also leave a line in the general notes, and one
        // with a figure must not. The two conditions are compared for equality, so both directions
        // are checked.
        const bool has_note = std::any_of(
            claims.notes.begin(), claims.notes.end(),
            [&](const std::string& n) { return n.starts_with("The filament figure `" + c.key + " = "); });
        EXPECT_EQ(has_note, !c.mm) << c.comments[0];
    }
    EXPECT_EQ(build_header_claims(with_settings({"filament used = 12 m"})).filament_used->mm, 12000);
    EXPECT_FALSE(build_header_claims(with_settings({"filament_type = PLA"})).filament_used);
}

TEST(GcodeHeaderClaims, EstimatedTime) {
    struct Case {
        std::string comment;
        std::optional<std::uint64_t> seconds;
    };
    // 1d 2h 3m 4s is 86400 + 7200 + 180 + 4 = 93784. A trailing number without a unit is ignored,
    // so 1h 30 gives 3600. A count too long for 64 bits gives no figure, while one that fits but
    // overflows when multiplied by 86400 is held at the largest value instead of wrapping round.
    const std::vector<Case> cases = {
        {"estimated printing time (normal mode) = 1d 2h 3m 4s", 93'784},
        {"time = 6666", std::nullopt},
        {"print_time = 12 minutes", 720},
        {"print_time = 1h 30", 3'600},
        {"print_time = 1:23:45", std::nullopt},
        {"print_time = 99999999999999999999999h 1s", std::nullopt},
        {"print_time = 999999999999999999d", std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& c : cases) {
        const HeaderClaims claims = build_header_claims(with_settings({c.comment}));
        ASSERT_TRUE(claims.estimated_time) << c.comment;
        EXPECT_EQ(claims.estimated_time->seconds, c.seconds) << c.comment;
        EXPECT_EQ(claims.estimated_time->unit_source,
                  c.seconds ? UnitSource::StatedInValue : UnitSource::Unknown);
        // The note quotes the raw value and must appear exactly when no seconds were derived, so a
        // reader is told why the estimate has no figure.
        const bool note2 = std::any_of(claims.notes.begin(), claims.notes.end(), [&](const std::string& n) {
            return n == "The print-time estimate `" + claims.estimated_time->raw_value +
                            "` could not be converted to seconds because the file states no unit for it. It "
                            "is shown exactly as written.";
        });
        EXPECT_EQ(note2, !c.seconds) << c.comment;
    }
}

// Cura's print time is whole seconds; the header its engine writes before slicing holds
// placeholders, which state nothing; a number with an exponent is read whole.
TEST(GcodeHeaderClaims, CurasSecondsAndPlaceholders) {
    // Stands after the figures in the headers below, so the family is known only once those lines
    // have gone by; a bare TIME cannot be judged at the moment its line is read.
    const std::string cura = ";Generated with Cura_SteamEngine 4.13.0\n";
    const std::string moves = "G21\nG90\nM83\nG1 X1 Y1 Z0.2 E1\n";
    struct Case {
        std::string header;
        std::optional<std::uint64_t> seconds;
        std::optional<double> filament_mm;
        std::optional<double> min_x;
        bool placeholders;
    };
    // 361 is read as seconds because of the generator line, and the same TIME under another
    // generator gives nothing. 6666 is not a placeholder by itself: SlicerFamilies has it beside a
    // length of 0.001m and expects 6666 seconds. Here it comes with 0m and a minimum X far above
    // the maximum, and time, length and bounds are dropped together.
    const std::vector<Case> cases = {
        {";TIME:361\n;Filament used: 0.335133m\n;MINX:109.7\n" + cura, 361, 335.133, 109.7, false},
        {";TIME:6666\n;Filament used: 0m\n;MINX:2.14748e+06\n;MAXX:-2.14748e+06\n" + cura, std::nullopt,
         std::nullopt, std::nullopt, true},
        {";PRINT.TIME:612\n" + cura, 612, std::nullopt, std::nullopt, false},
        {";MINX:1.5e+02\n" + cura, std::nullopt, std::nullopt, 150, false},
        // Another slicer's bare number stays unconverted.
        {"; generated by Foo 1.0\n;TIME:361\n", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const HeaderClaims claims = inspect(c.header + moves).inspection.claims;
        EXPECT_EQ(claims.estimated_time ? claims.estimated_time->seconds : std::nullopt, c.seconds);
        // Stops before the optional is dereferenced. The length is compared with a tolerance,
        // since 0.335133 m times 1000 need not land on exactly 335.133.
        ASSERT_EQ(claims.filament_used.has_value(), c.filament_mm.has_value());
        if (c.filament_mm) {
            EXPECT_NEAR(*claims.filament_used->mm, *c.filament_mm, 1e-9);
        }
        EXPECT_EQ(claims.claimed_bounds ? claims.claimed_bounds->bounds[0] : std::nullopt, c.min_x);
        if (c.placeholders) {
            EXPECT_FALSE(claims.claimed_bounds);
        }
        EXPECT_EQ(std::any_of(claims.notes.begin(), claims.notes.end(),
                              [](const std::string& n) {
                                  return n.starts_with("The header holds the placeholders Cura writes");
                              }),
                  c.placeholders);
    }
    // An exponent belongs to the number only if digits follow: 2.14748e+06 is read whole, while 5e
    // gives 5 and leaves the e as trailing text.
    EXPECT_EQ(parse_leading_number("2.14748e+06"), 2147480);
    EXPECT_EQ(parse_leading_number("5e"), 5);
    EXPECT_EQ(parse_leading_number("-1E-1mm"), -0.1);
}

TEST(GcodeHeaderClaims, ValuesBoundsAndTheCap) {
    // temperature holds a list, so its claim exists without a value. maxy = none adds no bound and
    // no key but still counts as a setting, which makes seven. The only note is the standing
    // remark that these are claims.
    auto claims = build_header_claims(
        with_settings({"bed_temperature = 60", "temperature = 215,210", "minx = 2.5mm", "maxz = 48.2",
                       "maxy = none", "layer count = 100", "filament_type = PETG"}));
    ASSERT_TRUE(claims.bed_temperature);
    EXPECT_EQ(claims.bed_temperature->value, 60);
    ASSERT_TRUE(claims.nozzle_temperature);
    EXPECT_FALSE(claims.nozzle_temperature->value);
    EXPECT_EQ(claims.layer_count->value, 100);
    EXPECT_EQ(claims.filament_type->raw_value, "PETG");
    ASSERT_TRUE(claims.claimed_bounds);
    EXPECT_EQ(claims.claimed_bounds->bounds[0], 2.5);
    EXPECT_EQ(claims.claimed_bounds->bounds[5], 48.2);
    // Bounds are indexed minimum X, maximum X, minimum Y, maximum Y, minimum Z, maximum Z. Only 0
    // and 5 were stated with a number; the others must stay empty rather than become zero.
    for (int i : {1, 2, 3, 4}) EXPECT_FALSE(claims.claimed_bounds->bounds[i]);
    EXPECT_EQ(claims.claimed_bounds->keys, (std::vector<std::string>{"minx", "maxz"}));
    EXPECT_EQ(claims.settings.size(), 7U);
    EXPECT_EQ(claims.notes.size(), 1U);
    EXPECT_TRUE(claims.notes.back().starts_with("Everything in this section is a CLAIM"));
    EXPECT_EQ(build_header_claims(with_settings({"bed_temperature = 60,65"})).bed_temperature->value,
              std::nullopt);
    EXPECT_FALSE(build_header_claims(with_settings({"maxy = none"})).claimed_bounds);

    // One key more than the table holds. The keys must be distinct, since a repeated key only
    // raises the occurrence count of its row. The notice about the dropped key goes to the front
    // of the notes.
    std::vector<std::string> many;
    for (int i = 0; i < 4001; ++i) many.push_back("key" + std::to_string(100000 + i) + " = 1");
    claims = build_header_claims(with_settings(many));
    EXPECT_EQ(claims.settings.size(), 4000U);
    EXPECT_TRUE(claims.settings_capped);
    EXPECT_EQ(claims.notes.front(),
              "More than 4000 distinct settings keys were present; later keys were dropped from the table. "
              "The named fields above were resolved from the keys that were kept.");
}

TEST(GcodeHeaderClaims, Numbers) {
    // The leading parser reads a number at the start and tolerates what follows, so 215,210 gives
    // 215 and code that cares about lists has to recognise them itself. 1.2.3 is refused outright,
    // not read as 1.2.
    EXPECT_EQ(parse_leading_number("2.5mm"), 2.5);
    EXPECT_EQ(parse_leading_number(" 215,210"), 215);
    EXPECT_EQ(parse_leading_number("-3"), -3);
    EXPECT_EQ(parse_leading_number("+4.5x"), 4.5);
    EXPECT_FALSE(parse_leading_number("1.2.3"));
    EXPECT_FALSE(parse_leading_number("-"));
    EXPECT_FALSE(parse_leading_number("mm"));
    // The full parser must use up the whole text apart from surrounding blanks. It takes infinity
    // and NaN by name, but not nan(1) or 0x10, both of which C's strtod would accept, so handing
    // the text to strtod would not be enough.
    EXPECT_EQ(parse_full_number(" 1e3 "), 1000);
    EXPECT_TRUE(std::isinf(*parse_full_number("-Infinity")));
    EXPECT_TRUE(std::isnan(*parse_full_number("NaN")));
    EXPECT_FALSE(parse_full_number("nan(1)"));
    EXPECT_FALSE(parse_full_number("12 mm"));
    EXPECT_FALSE(parse_full_number("0x10"));
}

// One small file per slicer family, each with its own key spellings, its settings at the head or
// at the end.
TEST(GcodeHeaderClaims, SlicerFamilies) {
    struct Case {
        std::string text;
        GcodeGeneratorFamily family;
        std::optional<double> layer_mm;
        std::optional<double> filament_mm;
        std::optional<std::uint64_t> seconds;
    };
    const std::string moves = "G21\nG90\nM83\nG1 X1 Y1 Z0.2 E1\n";
    // The settings stand at the head in some cases and after the moves in others, and must be
    // found in both places. Derived values: 1m 2s is 62 seconds, 2h is 7200, and 0.001m is 1.0 mm.
    // A file with no generator comment is NotStated, which is distinct from Other, a generator
    // that is named but not known.
    const std::vector<Case> cases = {
        {"; generated by PrusaSlicer 2.7.1+linux on 2026-01-01\n" + moves +
             "; filament used [mm] = 1.0\n; estimated printing time (normal mode) = 1m 2s\n; layer_height = "
             "0.2\n",
         GcodeGeneratorFamily::PrusaSlicer, 0.2, 1.0, 62},
        {"; generated by SuperSlicer 2.5.59 on 2026-01-01\n" + moves +
             "; layer_height = 0.15\n; filament used [mm] = 1.0\n",
         GcodeGeneratorFamily::SuperSlicer, 0.15, 1.0, std::nullopt},
        {"; generated by OrcaSlicer 2.0.0 on 2026-01-01\n; HEADER_BLOCK_START\n; estimated printing time "
         "(normal mode) = 2h\n; HEADER_BLOCK_END\n" +
             moves + "; layer_height = 0.28\n",
         GcodeGeneratorFamily::OrcaSlicer, 0.28, std::nullopt, 7200},
        {";FLAVOR:Marlin\n;TIME:6666\n;Filament used: 0.001m\n;Layer height: 0.12\n;MINX:1\n;Generated with "
         "Cura_SteamEngine 5.4.0\n" +
             moves,
         GcodeGeneratorFamily::Cura, 0.12, 1.0, 6666},
        {"; generated by Foo 1.0\n; layer_height = 0.3mm\n" + moves, GcodeGeneratorFamily::Other, 0.3,
         std::nullopt, std::nullopt},
        {moves, GcodeGeneratorFamily::NotStated, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto report = inspect(c.text);
        const HeaderClaims& claims = report.inspection.claims;
        EXPECT_EQ(claims.family, c.family) << c.text;
        EXPECT_EQ(claims.layer_height ? claims.layer_height->mm : std::nullopt, c.layer_mm) << c.text;
        ASSERT_EQ(claims.filament_used && claims.filament_used->mm.has_value(), c.filament_mm.has_value())
            << c.text;
        if (c.filament_mm) {
            EXPECT_NEAR(*claims.filament_used->mm, *c.filament_mm, 1e-9);
        }
        EXPECT_EQ(claims.estimated_time ? claims.estimated_time->seconds : std::nullopt, c.seconds) << c.text;
        EXPECT_EQ(report.fit.verdict, FitVerdict::CannotBeVerified);  // no volume given
    }
    // A generator outside the known families is written as an object that holds its name, whereas
    // NOT_STATED is a plain string, so a reader of the JSON has to accept both forms for this
    // member.
    const auto other = serialize_gcode_inspection_report(inspect(cases[4].text));
    EXPECT_NE(
        other.find(
            R"("family":{"OTHER":"Foo"},"generatorLine":"generated by Foo 1.0","generatorName":"Foo","generatorVersion":"1.0")"),
        std::string::npos)
        << other;
}

// ---- measurement and disagreements ----------------------------------------------------------

TEST(GcodeMeasurement, LayerFiguresAndMedian) {
    struct Case {
        std::vector<double> heights;
        std::optional<double> median;
    };
    // The median is taken over the steps between neighbouring heights, not over the heights: 0.2,
    // 0.3, 0.6 and 1.0 have steps 0.1, 0.3 and 0.4, so it is 0.3. A single height has no step and
    // gives no median, rather than its own 0.2.
    const std::vector<Case> cases = {
        {{0.2, 0.4, 0.6, 0.8}, 0.2}, {{0.2, 0.3, 0.6, 1.0}, 0.3}, {{0.2}, std::nullopt}};
    for (const auto& c : cases) {
        std::string text = "G21\nG90\nM83\n";
        // to_string writes six decimals, and 0.200000 reads back as the same double as 0.2, so the
        // heights below can be compared exactly. The median is a difference of such numbers and
        // needs a tolerance.
        for (double z : c.heights) text += "G1 X1 Y1 Z" + std::to_string(z) + " E1\n";
        const auto report = inspect(text);
        ASSERT_TRUE(report.inspection.measurement.measured);
        const auto& m = *report.inspection.measurement.measured;
        EXPECT_EQ(m.layer_count, c.heights.size());
        EXPECT_EQ(m.layer_z_heights_mm, c.heights);
        ASSERT_EQ(m.median_layer_step_mm.has_value(), c.median.has_value());
        if (c.median) {
            EXPECT_NEAR(*m.median_layer_step_mm, *c.median, 1e-9);
        }
    }
}

TEST(GcodeMeasurement, ExtrusionInterpretation) {
    struct Case {
        std::string text;
        std::string starts;
        bool figures;
    };
    // No length is given unless the E mode is declared and E is itself a length. M200, the slicer
    // setting and a volumetric flavour each rule that out although M83 is present. Net and
    // retracted length come or go together.
    const std::vector<Case> cases = {
        {"G1 X1 Y1 Z0.2 E1\n", "NO FIGURE PRODUCED. The file never declares M82", false},
        {"M83\nM200 D1.75\nG1 X1 Y1 Z0.2 E1\n",
         "NO FIGURE PRODUCED. An M200 command turns on volumetric extrusion, so", false},
        {"; use_volumetric_e = 1\nM83\nG1 X1 Y1 Z0.2 E1\n",
         "NO FIGURE PRODUCED. The slicer setting use_volumetric_e is on", false},
        {"; flavor = UltiGCode\nM83\nG1 X1 Y1 Z0.2 E1\n",
         "NO FIGURE PRODUCED. The file's G-code flavour `UltiGCode` is volumetric", false},
        {"M82\nG1 X1 Y1 Z0.2 E1\nG1 X2 E3\n", "M82 (absolute E): each move's contribution", true},
        {"M83\nG1 X1 Y1 Z0.2 E1\nG1 E-0.5\n", "M83 (relative E): each move's E word", true},
    };
    for (const auto& c : cases) {
        const auto report = inspect(c.text);
        ASSERT_TRUE(report.inspection.measurement.measured) << c.text;
        const auto& m = *report.inspection.measurement.measured;
        EXPECT_TRUE(m.extrusion_interpretation.starts_with(c.starts)) << m.extrusion_interpretation;
        EXPECT_EQ(m.extruded_net_mm.has_value(), c.figures) << c.text;
        EXPECT_EQ(m.retracted_mm.has_value(), c.figures) << c.text;
    }
    // The meaning of E is open without M82 or M83: E2 after E1 adds 2 mm in relative mode and 1 mm
    // in absolute. The layer count and the extrusion box are withheld for that reason. The figures
    // are copied out here, not bound by reference, because the report is a temporary.
    const auto undeclared = *inspect("G1 X1 Y1 Z0.2 E1\nG1 Z0.4 E2\n").inspection.measurement.measured;
    EXPECT_FALSE(undeclared.extrusion_bounds);
    EXPECT_FALSE(undeclared.layer_count);
    EXPECT_TRUE(undeclared.notes.back().starts_with("2 move(s) carried an E word before any M82/M83"));
    const auto relative =
        *inspect("M83\nG1 X1 Y1 Z0.2 E1\nG1 E-0.5\nG1 X3 E2\n").inspection.measurement.measured;
    // 1 - 0.5 + 2 = 2.5 net, with 3 pushed out and 0.5 pulled back, so net is the positive sum
    // less the retraction. These values are exact in binary and allow plain equality.
    EXPECT_EQ(relative.extruded_net_mm, 2.5);
    EXPECT_EQ(relative.retracted_mm, 0.5);
    EXPECT_EQ(relative.extruded_positive_mm, 3);
}

TEST(GcodeMeasurement, MeasuredNotes) {
    struct Case {
        std::string text;
        std::string note_start;
    };
    // Each text is cut down to what triggers its note and may raise others too, so the check looks
    // for one note with the given beginning and ignores the rest.
    const std::vector<Case> cases = {
        {"G21\nM82\nG91\nG1 X1 Y1 Z1 E1\n", "AMBIGUITY: the file uses G91"},
        {"G20\nG1 X1 Y1 Z1\nG21\n", "The file switches between G20 (inches) and G21"},
        {"G20\nG1 X1 Y1 Z1\n", "The file declares INCHES (G20)."},
        {"M82\nG1 X1 E1\nM83\n", "The file switches between M82 (absolute E) and M83"},
        {"M82\nG1 X1 E1\n", "Absolute E was in force before any G92 E datum was seen."},
        {"G28\nG1 X1\n", "1 homing command(s) (G28) were found."},
        {"M303 E0 S200\nG1 X1\n", "1 PID autotune command(s) (M303)"},
        {"G1 X1 (note)\n", "1 balanced ( ... ) comment(s) were removed"},
    };
    for (const auto& c : cases) {
        const auto report = inspect(c.text);
        ASSERT_TRUE(report.inspection.measurement.measured) << c.text;
        const auto& notes = report.inspection.measurement.measured->notes;
        EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](const std::string& n) {
            return n.starts_with(c.note_start);
        })) << c.text;
    }
}

// The standard end-of-print lift moves Z alone under G91: the extrusion is still followed, and
// only an E word under G91 with M82 in force makes the length ambiguous.
TEST(GcodeMeasurement, ARelativeLiftWithoutEIsNoAmbiguity) {
    struct Case {
        std::string text;
        bool ambiguous;
    };
    // Absolute E that ends at 3, followed by an end block. What matters is whether an E word
    // occurs between G91 and G90: a Z lift or an XY move there leaves the total alone, while E-2
    // could be a step or a position. Under M83 E is relative either way, so the last case is
    // unambiguous.
    const std::string print = "G21\nG90\nM82\nG92 E0\nG1 X1 Y1 Z0.2 E1\nG1 X5 E3\n";
    const Case cases[] = {
        {print + "G91\nG1 Z5\nG90\n", false},
        {print + "G91\nG1 Z5 F600\nG1 X-10 Y10\nG90\nG1 X0 Y0\n", false},
        {print + "G91\nG1 E-2 F2400\nG1 Z5\nG90\n", true},
        {"G21\nM83\nG91\nG1 X1 E1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto report = inspect(c.text);
        ASSERT_TRUE(report.inspection.measurement.measured);
        const auto& m = *report.inspection.measurement.measured;
        EXPECT_EQ(std::any_of(m.notes.begin(), m.notes.end(),
                              [](const std::string& n) { return n.starts_with("AMBIGUITY"); }),
                  c.ambiguous);
        EXPECT_TRUE(m.relative_positioning_used);
        if (!c.ambiguous) {
            EXPECT_TRUE(m.extruded_net_mm.has_value());
        }
    }
}

// E under G91 while M82 is in force: a firmware flavour whose G91 moves E, named at the head (Cura)
// or in a settings block at the end (PrusaSlicer), is followed; with none named the file's own
// M82 is, the ambiguity is noted, and that total raises no disagreement.
TEST(GcodeMeasurement, EUnderG91FollowsTheNamedFirmware) {
    // 10 mm printed, then the end block's retraction of 2 mm under G91: 8 mm on a Marlin printer,
    // and -2 mm (the retraction read as the position -2) when E stays absolute.
    const std::string print =
        "; filament used [mm] = 8\nG21\nM82\nG92 E0\nG1 X0 Y0 Z0.2\nG1 X10 E10\nG91\nG1 E-2 Z0.2\nG90\n";
    struct Case {
        std::string text;
        double net;
        std::optional<std::string> firmware;  // the flavour the firmware note names
    };
    // The flavour may be named after the last move and still decides how the earlier E words
    // count, so the reading cannot be settled until the whole file has been seen. Names match
    // across spellings such as Marlin and marlin2. smoothie is named too, but gives the same
    // result as no name.
    const std::vector<Case> cases = {
        {";FLAVOR:Marlin\n" + print, 8, "Marlin"},
        {";FLAVOR:Griffin\n" + print, 8, "Griffin"},
        {print + "; gcode_flavor = marlin2\n", 8, "marlin2"},
        {print + "; gcode_flavor = klipper\n", 8, "klipper"},
        {print + "; gcode_flavor = smoothie\n", -2, std::nullopt},
        {print, -2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto report = inspect(c.text);
        const auto& m = *report.inspection.measurement.measured;
        ASSERT_TRUE(m.extruded_net_mm);
        EXPECT_NEAR(*m.extruded_net_mm, c.net, 1e-9);
        const bool ambiguous = std::any_of(m.notes.begin(), m.notes.end(),
                                           [](const std::string& n) { return n.starts_with("AMBIGUITY"); });
        // The ambiguity note must appear exactly when no recognised flavour settles the reading.
        EXPECT_EQ(ambiguous, !c.firmware);
        if (c.firmware) {
            EXPECT_TRUE(std::any_of(m.notes.begin(), m.notes.end(), [&](const std::string& n) {
                return n.find(fmt::format("names the firmware flavour `{}`, whose G91 makes E relative",
                                          *c.firmware)) != std::string::npos;
            }));
            EXPECT_TRUE(m.extrusion_interpretation.ends_with(fmt::format(
                "G90/G91 were applied to E as well, as the firmware flavour `{}` that the file names applies "
                "them.",
                *c.firmware)));
        }
        // Neither reading disagrees with the header: one agrees, the other is ambiguous.
        EXPECT_TRUE(report.inspection.disagreements.empty()) << report.inspection.disagreements[0].detail;
    }
}

TEST(GcodeMeasurement, NoRecognisableMoves) {
    // Text without motion is not an empty job: measured stays empty, so there is nothing to set
    // against the layer height claim and no disagreement can arise. The generator line is not
    // among the 2 keys counted, and M117 is the one unrecognised command.
    const auto report =
        inspect("; generated by PrusaSlicer 2.7.1\n; layer_height = 0.2\n; nozzle_diameter = 0.4\nM117 hi\n");
    EXPECT_FALSE(report.inspection.measurement.measured);
    EXPECT_EQ(report.inspection.measurement.no_moves_detail,
              "No G0/G1/G2/G3/G5 move was found in the scanned region. 2 comment key(s) and 1 unrecognised "
              "command line(s) were seen. This is reported as 'no moves', not as a job of zero size — the "
              "two are different statements and only one of them is true here.");
    EXPECT_TRUE(report.inspection.disagreements.empty());
    EXPECT_EQ(report.fit.blocking.size(), 1U);
    EXPECT_TRUE(report.notes.front().starts_with(
        "No G0/G1/G2/G3/G5 move was found in the part of this file that was read. No G0"));
}

TEST(GcodeDisagreements, AgainstTolerances) {
    struct Case {
        std::string header;
        std::string moves;
        std::vector<std::string> subjects;
    };
    const std::string layers = "G1 X1 Y1 Z0.2 E1\nG1 Z0.4 E1\n";
    // Many cases sit on either side of a tolerance. A filament claim of 1000 accepts 1015 but not
    // 1025, a 0.2 layer accepts a step of 0.205 but not 0.22, a minimum X of 2.5 accepts 2.9 but
    // not 3.1, and 215 °C accepts 216 but not 220. A layer count off by one is already flagged. In
    // the last case the list 215,215 supplies no claim, so the commanded 215 is compared with 210.
    const std::vector<Case> cases = {
        {"; filament used [mm] = 1000\n", "G1 X1 Y1 Z0.2 E1015\n", {}},
        {"; filament used [mm] = 1000\n", "G1 X1 Y1 Z0.2 E1025\n", {"Filament length"}},
        {"; layer count = 2\n", layers, {}},
        {"; layer count = 3\n", layers, {"Layer count"}},
        {"; layer_height = 0.2\n", "G1 X1 Y1 Z0.2 E1\nG1 Z0.405 E1\n", {}},
        {"; layer_height = 0.2\n", "G1 X1 Y1 Z0.2 E1\nG1 Z0.42 E1\n", {"Layer height"}},
        {"; minx = 2.5\n", "G1 X3.1 Y1 Z0.2 E1\n", {"Bounding box X min"}},
        {"; minx = 2.5\n", "G1 X2.9 Y1 Z0.2 E1\n", {}},
        {"; temperature = 215\n", "M104 S216\nG1 X1 Y1 Z0.2 E1\n", {}},
        {"; temperature = 215\n; bed_temperature = 60\n",
         "M104 S220\nM140 S70\nG1 X1 Y1 Z0.2 E1\n",
         {"Hotend temperature", "Bed temperature"}},
        // Stated twice (the first layer's and the rest's): the file commands the higher of each.
        {"; temperature = 215\n; first_layer_temperature = 220\n; bed_temperature = 60\n; "
         "first_layer_bed_temperature = 65\n",
         "M190 S65\nM109 S220\nG1 X1 Y1 Z0.2 E1\nM104 S215\nM140 S60\nG1 Z0.4 E1\n",
         {}},
        {"; temperature = 215\n; first_layer_temperature = 220\n",
         "M109 S230\nG1 X1 Y1 Z0.2 E1\n",
         {"Hotend temperature"}},
        {"; first_layer_temperature = 215,215\n; temperature = 210\n",
         "M109 S215\nG1 X1 Y1 Z0.2 E1\n",
         {"Hotend temperature"}},
    };
    for (const auto& c : cases) {
        const auto report = inspect(c.header + "G21\nG90\nM83\n" + c.moves);
        std::vector<std::string> subjects;
        for (const auto& d : report.inspection.disagreements) subjects.push_back(d.subject);
        EXPECT_EQ(subjects, c.subjects) << c.header << c.moves;
    }
    const auto filament =
        inspect("; filament used [mm] = 1000\nG21\nG90\nM83\nG1 X1 Y1 Z0.2 E1025\n").inspection.disagreements;
    // One entry is required before it is indexed. The percentage is taken of the claim: 25 / 1000
    // is 2.5%, where 25 / 1025 would print as 2.4%.
    ASSERT_EQ(filament.size(), 1U);
    EXPECT_EQ(filament[0].claimed, "1000.0 mm (from `filament used [mm]`)");
    EXPECT_EQ(filament[0].measured, "1025.0 mm net, walked from the E moves");
    EXPECT_TRUE(filament[0].detail.starts_with("The header and the moves differ by 25.0 mm (2.5%)."));
    const auto temp =
        inspect("; temperature = 215\nG21\nG90\nM83\nM104 S220\nG1 X1 Y1 Z0.2 E1\n").inspection.disagreements;
    ASSERT_EQ(temp.size(), 1U);
    EXPECT_EQ(temp[0].claimed, "215 °C (from `temperature`)");
    EXPECT_EQ(temp[0].measured, "220 °C, the highest M104/M109 target in the scanned region");
    // The claim compared is the highest the header states, named by its key; the claims record
    // keeps the key it found first.
    const auto twice = inspect(
        "; temperature = 215\n; first_layer_temperature = 220\nG21\nG90\nM83\nM104 S230\nG1 X1 Y1 Z0.2 E1\n");
    ASSERT_EQ(twice.inspection.disagreements.size(), 1U);
    EXPECT_EQ(twice.inspection.disagreements[0].claimed, "220 °C (from `first_layer_temperature`)");
    EXPECT_EQ(twice.inspection.claims.nozzle_temperature->key, "temperature");
    const auto box = inspect("; minx = 2.5\nG21\nG90\nM83\nG1 X3.1 Y1 Z0.2 E1\n").inspection.disagreements;
    EXPECT_EQ(box[0].claimed, "2.50 mm (from the file's own minx comments)");
    EXPECT_EQ(box[0].measured, "3.10 mm, walked from the moves");
}

TEST(GcodeMeasurement, InspectionNotes) {
    const auto report = inspect("G21\nG90\nM83\nM104 S210\nG1 X1 Y1 Z0.2 E1\n");
    ASSERT_EQ(report.inspection.notes.size(), 2U);
    EXPECT_TRUE(report.inspection.notes[0].starts_with("No generator comment was found"));
    EXPECT_TRUE(report.inspection.notes[1].starts_with(
        "This file commands heat (1 heating command(s) in the scanned region). Highest hotend target: 210 "
        "°C; highest bed target: none commanded; highest chamber target: none commanded."));
    // Chamber heat is noted on the report itself, not looked for among the inspection notes, and
    // its target keeps the half degree, while 210 above prints without decimals.
    const auto chamber = inspect("G21\nG90\nM141 S45.5\nG1 X1 Y1 Z1\n");
    EXPECT_TRUE(std::any_of(chamber.notes.begin(), chamber.notes.end(), [](const std::string& n) {
        return n.starts_with("This file commands a CHAMBER heater (M141/M191), highest target 45.5 °C.");
    }));
}

TEST(GcodeMeasurement, SpiralVaseLayerFiguresSaySo) {
    // A base layer, then Z rising on every extruding move: 200 distinct heights, 3 layer changes.
    std::string spiral = "G21\nG90\nM83\n;LAYER_CHANGE\nG1 X0 Y0 Z0.2 F600\nG1 X10 E1\nG1 Y10 E1\n";
    // Z climbs 0.002 per move, from 0.2 to 0.6 over 200 moves, the height of two more 0.2 layers.
    // Counting distinct heights would give about 200 layers against the claimed 3, so the layer
    // figures have to be withheld.
    for (int i = 1; i <= 200; ++i)
        spiral +=
            fmt::format("G1 X{} Y{} Z{:.3f} E0.1\n", i % 2 ? 10 : 0, i % 4 < 2 ? 0 : 10, 0.2 + i * 0.002);
    const std::string header = "; layer_height = 0.2\n; layer count = 3\n";
    std::string scarf = "G21\nG90\nM83\n";
    // Each layer starts 0.1 below its height, climbs in five extruding steps of 0.02, then runs 20
    // moves flat: layer 2 goes from 0.3 to 0.4. That is 15 rising moves against 60 flat ones, and
    // the file must still count as three layers.
    for (int layer = 1; layer <= 3; ++layer) {
        scarf += fmt::format(";LAYER:{}\nG1 X0 Y0 Z{:.3f}\n", layer - 1, 0.2 * layer - 0.1);
        for (int i = 1; i <= 5; ++i)
            scarf += fmt::format("G1 X{} Z{:.3f} E0.1\n", i, 0.2 * layer - 0.1 + i * 0.02);
        for (int i = 0; i < 20; ++i)
            scarf += fmt::format("G1 X{} Y{} E0.1\n", i % 2 ? 10 : 0, i % 4 < 2 ? 0 : 10);
    }
    struct Case {
        std::string text;
        bool vase;
        std::string reason;
    };
    // Either sign is enough for a vase: Z rising during the extrusion, or the settings saying so.
    // The second case extrudes at fixed heights and counts as a vase by its setting alone.
    const std::vector<Case> cases = {
        {header + spiral, true, "(Z rises during 200 extruding move(s))"},
        {header + "; spiral_vase = 1\nG21\nG90\nM83\nG1 X0 Y0 Z0.2\nG1 X1 E1\nG1 Z0.4\nG1 X2 E1\n", true,
         "(its settings say spiral_vase = 1)"},
        // Layered, marked layer by layer, each with a seam that slopes up into it ("scarf" seam).
        {header + scarf, false, ""},
        // Layered, with a priming line that rises as it extrudes: not a vase.
        {header +
             "G21\nG90\nM83\nG1 X0 Y0 Z0.1\nG1 X50 Z0.2 E5\nG1 X1 E1\nG1 Z0.4\nG1 X2 E1\nG1 Z0.6\nG1 X3 E1\n",
         false, ""},
    };
    for (const auto& c : cases) {
        const auto report = inspect(c.text);
        const MeasuredFigures& m = *report.inspection.measurement.measured;
        const auto note = std::find_if(m.notes.begin(), m.notes.end(), [](const std::string& n) {
            return n.starts_with("This file is a spiral vase (");
        });
        EXPECT_EQ(note != m.notes.end(), c.vase) << c.text;
        std::vector<std::string> subjects;
        for (const auto& d : report.inspection.disagreements) subjects.push_back(d.subject);
        if (c.vase) {
            EXPECT_NE(note->find(c.reason), std::string::npos) << *note;
            // A vase reports no layer count at all, so the claimed 3 layers and 0.2 mm have
            // nothing to be compared with.
            EXPECT_FALSE(m.layer_count);
            // The message after << is evaluated only when the check fails, which is when subjects
            // has a first element to print.
            EXPECT_TRUE(subjects.empty()) << subjects[0];
        } else {
            EXPECT_EQ(m.layer_count, 3U);
        }
    }
}

TEST(GcodeDisagreements, NoneFromATruncatedWalk) {
    // Half the file walked: its filament, layers, box and temperatures all fall short of the claims.
    std::string text =
        "; filament used [mm] = 100\n; layer count = 20\n; maxz = 4\n; temperature = "
        "230\nG21\nG90\nM83\nM104 S215\n";
    // Written to agree with its header: 20 layers of 5 mm make 100 mm, the top is 20 × 0.2 = 4.0,
    // and the hottest command, 230, comes before layer 11. A disagreement found after the cut
    // would therefore come from the cut alone.
    for (int layer = 1; layer <= 20; ++layer) {
        if (layer == 11) text += "M104 S230\n";
        text += fmt::format("G1 X1 Y1 Z{:.1f}\nG1 X20 E5\n", layer * 0.2);
    }
    const auto whole = inspect(text);
    EXPECT_TRUE(whole.inspection.disagreements.empty()) << whole.inspection.disagreements[0].subject;
    // Cuts just before layer 11, which leaves ten layers, 50 mm, a top of 2.0 and 215 °C, each far
    // enough from its claim to be flagged in a complete walk.
    const std::size_t half = text.find("M104 S230");
    // A total size beyond what was supplied is what marks the scan as partial. The moves seen lie
    // well inside box250, but the rest is unknown, so the verdict stays open.
    const auto part = inspect_gcode_text(
        "p", "p", GcodeFileText{text.substr(0, half), std::nullopt, gcode_head_cap + 1}, box250);
    EXPECT_TRUE(part.inspection.coverage.truncated);
    EXPECT_TRUE(part.inspection.disagreements.empty()) << part.inspection.disagreements[0].subject;
    EXPECT_EQ(part.inspection.notes[1],
              "No claim of the header was compared with the moves: the walk did not reach the end of the "
              "file, so every measured figure covers only part of the print and would fall short of a claim "
              "about the whole of it.");
    EXPECT_EQ(part.fit.verdict, FitVerdict::CannotBeVerified);
}

TEST(GcodeHeaderClaims, SettingsValuesStayWithinTheirBudget) {
    GcodeWalkState s;
    // One byte short of a quarter of the 16777216-byte budget, that is 4194303 bytes. Four such
    // values come to 16777212 and leave 4 bytes: the fifth does not fit, but the 3 bytes of 0.2
    // do. Hence five settings, four big ones and the layer height.
    const std::string big(max_settings_value_bytes / 4 - 1, 'v');
    for (int k = 0; k < 5; ++k)
        record_gcode_comment(s, fmt::format("key{} = {}", k, big), GcodeCommentRegion::Head, k + 1);
    record_gcode_comment(s, "layer_height = 0.2", GcodeCommentRegion::Head, 6);
    EXPECT_EQ(s.settings.size(), 5U);
    // The budget counts the values kept, not those offered. A dropped value must not be added to
    // it, or later small ones would be shut out.
    EXPECT_LE(s.settings_value_bytes, max_settings_value_bytes);
    const HeaderClaims claims = build_header_claims(s);
    EXPECT_TRUE(claims.settings_capped);
    EXPECT_TRUE(claims.notes[0].starts_with("The settings' values came to more than 16777216 bytes;"));
    // A small value after the budget was passed still fits.
    EXPECT_TRUE(claims.layer_height);
}

// ---- coverage and the fit -------------------------------------------------------------------

TEST(GcodeCoverage, CompleteAndTruncated) {
    // The arguments are head lines, head bytes, tail bytes, the limit hit, bytes supplied and
    // total bytes. All 100 bytes were scanned, so there is nothing to report.
    const auto complete = build_scan_coverage(10, 100, 0, GcodeWalkLimit::None, 100, 100);
    EXPECT_FALSE(complete.truncated);
    EXPECT_FALSE(complete.not_scanned);
    // One byte short of the file without a cap being hit: the scan is still truncated, and the
    // text names the supply as the cause rather than a limit.
    const auto part = build_scan_coverage(10, 16'777'216, 0, GcodeWalkLimit::None, 16'777'216, 16'777'217);
    EXPECT_TRUE(part.truncated);
    EXPECT_EQ(part.limit_hit, GcodeWalkLimit::None);
    EXPECT_EQ(*part.not_scanned,
              "Scanning stopped because the caller supplied only part of the file; 1 byte(s) between the "
              "scanned regions were never read. Any moves, temperature commands or settings in the unread "
              "region are absent from this report.");
    // 2000 bytes less 1000 from the head and 50 from the tail leaves 950 unread. The sentence on
    // the tail is there because tail bytes were scanned; the case above has none and does without
    // it.
    const auto lines = build_scan_coverage(400'000, 1000, 50, GcodeWalkLimit::MaxLines, 2000, 2000);
    EXPECT_EQ(lines.limit_hit, GcodeWalkLimit::MaxLines);
    EXPECT_EQ(*lines.not_scanned,
              "Scanning stopped because the line cap was reached; 950 byte(s) between the scanned regions "
              "were never read. Any moves, temperature commands or settings in the unread region are absent "
              "from this report. The last 50 byte(s) were harvested for COMMENTS ONLY — PrusaSlicer-lineage "
              "slicers append their settings block at the end of the file — and no motion from that region "
              "is in the measured geometry.");
    // Here the total is smaller than the bytes scanned; only the name of the cap in the text is
    // checked.
    EXPECT_TRUE(
        build_scan_coverage(1, 10, 0, GcodeWalkLimit::MaxBytes, 10, 5).not_scanned->find("byte cap") !=
        std::string::npos);
}

TEST(GcodeFit, Verdicts) {
    struct Case {
        std::string text;
        std::optional<BuildVolumeMm> volume;
        FitVerdict verdict;
        // Beginnings of the blocking reasons in the order they must be reported. The number of
        // reasons has to match too, so an extra one fails the case.
        std::vector<std::string> starts;
    };
    const std::string head = "G21\nG90\n";
    const double inf = std::numeric_limits<double>::infinity();
    // Fits needs known units, declared positioning, a resolved coordinate on each axis and a
    // usable volume, and many cases take away one of these. 0.005 mm outside is tolerated, 0.02 is
    // not. Exceeds stands even when an arc leaves part of the path in doubt, since a move already
    // lies outside, and the arc is listed as a second reason. After G92 X0 at X1, the later X2 is
    // 3 from the old origin, so the written coordinate no longer tells the place.
    const std::vector<Case> cases = {
        {head + "G1 X10 Y10 Z1\n", box250, FitVerdict::Fits, {}},
        {head + "G1 X-0.005 Y10 Z1\n", box250, FitVerdict::Fits, {}},
        {head + "G1 X-0.02 Y10 Z1\n",
         box250,
         FitVerdict::Exceeds,
         {"The job does not fit the declared build volume (X 0.0..250.0, Y 0.0..210.0, Z 0.0..200.0 mm): "
          "0.02 mm below the X minimum (X min -0.02, volume starts at 0.00)."}},
        {head + "G1 X260 Y10 Z1\nG2 X250 Y20 I1 J1\n",
         box250,
         FitVerdict::Exceeds,
         {"The job does not fit the declared build volume", "1 arc move(s) (G2/G3) were found."}},
        {"G90\nG1 X10 Y10 Z1\n", box250, FitVerdict::CannotBeVerified, {"The file never declares its units"}},
        {"G21\nG1 X10 Y10 Z1\n",
         box250,
         FitVerdict::CannotBeVerified,
         {"The file never declares absolute or relative"}},
        {head + "G1 X10 Y10\n",
         box250,
         FitVerdict::CannotBeVerified,
         {"Axis Z was never resolved to a coordinate — no move established it, so its travel CANNOT BE "
          "VERIFIED. It is left unknown rather than assumed to be zero."}},
        {head + "G1 Y10\n", box250, FitVerdict::CannotBeVerified, {"Axis X and Z was never resolved"}},
        {head + "G1 X1 Y1 Z1\nG92 X0\nG1 X2\n",
         box250,
         FitVerdict::CannotBeVerified,
         {"1 G92 command(s) re-datumed"}},
        {head + "G91\nG1 X1 Y1 Z1\n",
         box250,
         FitVerdict::CannotBeVerified,
         {"1 move(s) could not be placed", "Axis X and Y and Z was never resolved"}},
        {head + "G1 X1 Y1 Z1\nG5 X2 Y2 I1 J1 P1 Q1\n",
         box250,
         FitVerdict::CannotBeVerified,
         {"1 Bézier move(s) (G5)"}},
        {head + "G1 X10 Y10 Z1\n",
         std::nullopt,
         FitVerdict::CannotBeVerified,
         {"No build volume was supplied, so this job's extent"}},
        {head + "G1 X10 Y10 Z1\n",
         BuildVolumeMm{0, 0, 0, 210, 0, 200},
         FitVerdict::CannotBeVerified,
         {"The supplied build volume is not usable: X 0.0..0.0, Y 0.0..210.0, Z 0.0..200.0 mm."}},
        {head + "G1 X10 Y10 Z1\n",
         BuildVolumeMm{0, inf, 0, 210, 0, 200},
         FitVerdict::CannotBeVerified,
         {"The supplied build volume is not usable: X 0.0..inf"}},
        {head + "G1 X10 Y10 Z1\n",
         BuildVolumeMm{0, 250, std::nan(""), 210, 0, 200},
         FitVerdict::CannotBeVerified,
         {"The supplied build volume is not usable"}},
        {"; nothing\n",
         box250,
         FitVerdict::CannotBeVerified,
         {"This file contains no recognisable moves, so there is nothing to check and nothing to print. No "
          "G0"}},
    };
    for (const auto& c : cases) {
        const auto report = inspect(c.text, c.volume);
        EXPECT_EQ(report.fit.verdict, c.verdict) << c.text;
        ASSERT_EQ(report.fit.blocking.size(), c.starts.size()) << c.text << report.fit.blocking.size();
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            EXPECT_TRUE(report.fit.blocking[i].starts_with(c.starts[i])) << report.fit.blocking[i];
        }
        // The three caveats accompany each verdict, also when the file has no moves or no volume
        // was given.
        EXPECT_EQ(report.fit.caveats.size(), 3U);
    }
}

// A file that never states G20 or G21 is in millimetres when it names a firmware flavour that
// starts in them; G20 still counts, and a file naming neither units nor flavour is refused.
TEST(GcodeFit, UnitsFromANamedFlavour) {
    // Sized to tell the units apart: X20 is inside 200 mm, but as inches it is 20 × 25.4 = 508 mm
    // and outside.
    const BuildVolumeMm volume{0, 200, 0, 200, 0, 200};
    const std::string moves = "G90\nM83\nG1 X10 Y10 Z0.2\nG1 X20 E1\n";
    struct Case {
        std::string text;
        FitVerdict verdict;
        bool millimetres_note;
    };
    // The name counts at the head or after the moves. An explicit G20 beats the flavour's default,
    // and then the note on millimetres must not appear. BFB is a named flavour too, but gives no
    // units, so the verdict is the same as without a name.
    const std::vector<Case> cases = {
        {";FLAVOR:Marlin\n" + moves, FitVerdict::Fits, true},
        {moves + "; gcode_flavor = repetier\n", FitVerdict::Fits, true},
        {";FLAVOR:Marlin\nG20\n" + moves, FitVerdict::Exceeds, false},
        {";FLAVOR:BFB\n" + moves, FitVerdict::CannotBeVerified, false},
        {moves, FitVerdict::CannotBeVerified, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto report = inspect(c.text, volume);
        EXPECT_EQ(report.fit.verdict, c.verdict) << ::testing::PrintToString(report.fit.blocking);
        EXPECT_EQ(std::any_of(report.notes.begin(), report.notes.end(),
                              [](const std::string& n) {
                                  return n.starts_with(
                                      "The file never declares its units (no G20 or G21), but "
                                      "it names the firmware flavour");
                              }),
                  c.millimetres_note);
    }
}

TEST(GcodeFit, TruncatedNeverFits) {
    std::string text = "G21\nG90\n";
    while (text.size() < 2000) text += "G1 X1 Y1 Z1\n";
    // About 2000 bytes of head, no tail, and a total above the cap: the unread bytes could hold
    // moves anywhere. The moves seen are all at 1, 1, 1, so nothing but the gap keeps the verdict
    // from Fits.
    GcodeFileText part{text, std::nullopt, gcode_head_cap + 10};
    const auto report = inspect_gcode_text("p", "p", part, box250);
    EXPECT_EQ(report.fit.verdict, FitVerdict::CannotBeVerified);
    EXPECT_TRUE(report.fit.blocking[0].starts_with("Only part of the file was scanned ("));
    EXPECT_TRUE(report.inspection.coverage.truncated);
    EXPECT_EQ(report.inspection.notes.front(), *report.inspection.coverage.not_scanned);
}

TEST(GcodeCoverage, TailCommentsCountOnlyAsSettings) {
    // The tail holds a move to X900 and a heating command besides its comments. Both must be
    // ignored, as the unread gap before the tail hides the modes and position they depend on,
    // while the comments are still taken as settings. The total is one byte more than the head cap
    // and tail window together. For the same reason tail comments carry no line number.
    GcodeFileText text{"G21\nG90\nG1 X1 Y1 Z1\n",
                       std::string("; layer_height = 0.3\r\nG1 X900\nM104 S300\n; layer_height = 0.1\n"),
                       gcode_head_cap + gcode_tail_window + 1};
    const auto report = inspect_gcode_text("p", "p", text, box250);
    const auto& claims = report.inspection.claims;
    ASSERT_TRUE(claims.layer_height);
    EXPECT_EQ(claims.layer_height->source.region, GcodeCommentRegion::Tail);
    EXPECT_FALSE(claims.layer_height->source.line_number);
    // The same key twice is one row with a count, and the differing values 0.3 and 0.1 are
    // flagged.
    EXPECT_EQ(claims.settings[0].occurrences, 2U);
    EXPECT_TRUE(claims.settings[0].values_differ);
    EXPECT_EQ(report.inspection.measurement.measured->toolhead_bounds.max[0], 1);
    EXPECT_FALSE(report.inspection.measurement.measured->max_hotend_temperature_c);
    EXPECT_EQ(report.inspection.coverage.tail_bytes_scanned, text.tail->size());
    EXPECT_EQ(report.inspection.coverage.bytes_supplied, text.head.size() + text.tail->size());
    EXPECT_EQ(report.bytes_read, text.head.size() + text.tail->size());
}

TEST(GcodeCoverage, ByteOrderMarkWalksTheSame) {
    const std::string text = "; generated by PrusaSlicer 2.7\nG21\nG90\nM83\nG1 X1 Y2 Z0.2 E1\n";
    const auto plain = inspect(text, box250);
    const auto marked = inspect("\xEF\xBB\xBF" + text, box250);
    // The copy loses just the two sizes that may differ by the mark's three bytes. Coverage has
    // byte counts of its own in the JSON, and these stay in the comparison, so the mark must not
    // show up in them.
    auto strip = [](GcodeInspectionReport r) {
        r.bytes_read = 0;
        r.file_bytes = 0;
        return serialize_gcode_inspection_report(r);
    };
    EXPECT_EQ(strip(plain), strip(marked));
    EXPECT_EQ(marked.fit.verdict, FitVerdict::Fits);
    // The mark stands right before the generator comment, so unless it is skipped the first line
    // does not begin with a semicolon and the family would be lost.
    EXPECT_EQ(marked.inspection.claims.family, GcodeGeneratorFamily::PrusaSlicer);
}

// ---- the report's JSON ----------------------------------------------------------------------

TEST(GcodeReportJson, NoMovesReportByteForByte) {
    // Filled by hand instead of by a walk, so each byte of the output follows from values visible
    // here. The quotes in the path check escaping, and the Tail setting without a line number
    // checks null.
    GcodeInspectionReport r;
    r.file_path = "/a/b \"c\".gcode";
    r.file_name = "b \"c\".gcode";
    r.file_bytes = 12;
    r.bytes_read = 12;
    r.inspection.coverage = build_scan_coverage(1, 12, 0, GcodeWalkLimit::None, 12, 12);
    r.inspection.claims.family = {GcodeGeneratorFamily::Other, "Foo"};
    r.inspection.claims.generator_name = "Foo";
    r.inspection.claims.settings.push_back(
        GcodeSetting{"Layer_Height", "0.2", GcodeCommentRegion::Tail, std::nullopt, 3, true});
    r.inspection.claims.layer_height = LengthClaim{"Layer_Height",
                                                   "0.2",
                                                   {GcodeCommentRegion::Tail, std::nullopt},
                                                   0.2,
                                                   UnitSource::AssumedMillimetres,
                                                   "n"};
    r.inspection.claims.estimated_time =
        TimeClaim{"time", "6666", {GcodeCommentRegion::Head, 4}, std::nullopt, UnitSource::Unknown, "t"};
    r.inspection.claims.bed_temperature = ValueClaim{"bed", "60", {GcodeCommentRegion::Head, 2}, 60};
    r.inspection.claims.filament_type = TextClaim{"filament_type", "PLA", {GcodeCommentRegion::Head, 1}};
    // Only the first and last bound are given; the other four must be written as null, not left
    // out or set to 0.
    r.inspection.claims.claimed_bounds =
        ClaimedBounds{{2.5, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 48.0}, {"minx", "maxz"}};
    r.inspection.measurement.no_moves_detail = "d";
    r.build_volume = BuildVolumeMm{0, 250, 0, 210.5, 0, 200};
    r.fit.verdict = FitVerdict::CannotBeVerified;
    r.fit.blocking = {"b"};
    r.fit.caveats = {"c1", "c2", "c3"};
    r.notes = {"n1"};
    // The whole string is compared, so member names, their order and the number format are fixed:
    // whole doubles keep a decimal, as in 60.0, while integers such as line numbers do not.
    EXPECT_EQ(
        serialize_gcode_inspection_report(r),
        R"({"filePath":"/a/b \"c\".gcode","fileName":"b \"c\".gcode","fileBytes":12,"bytesRead":12,)"
        R"("inspection":{"coverage":{"headLinesScanned":1,"headBytesScanned":12,"tailBytesScanned":0,"truncated":false,)"
        R"("limitHit":null,"bytesSupplied":12,"totalFileBytes":12,"notScanned":null},)"
        R"("claims":{"family":{"OTHER":"Foo"},"generatorLine":null,"generatorName":"Foo","generatorVersion":null,)"
        R"("layerHeight":{"key":"Layer_Height","rawValue":"0.2","source":{"region":"TAIL","lineNumber":null},"mm":0.2,)"
        R"("unitSource":"ASSUMED_MILLIMETRES","note":"n"},"nozzleDiameter":null,)"
        R"("filamentType":{"key":"filament_type","rawValue":"PLA","source":{"region":"HEAD","lineNumber":1}},)"
        R"("nozzleTemperatureC":null,"bedTemperatureC":{"key":"bed","rawValue":"60","source":{"region":"HEAD","lineNumber":2},"value":60.0},)"
        R"("estimatedTime":{"key":"time","rawValue":"6666","source":{"region":"HEAD","lineNumber":4},"seconds":null,"unitSource":"UNKNOWN","note":"t"},)"
        R"("filamentUsed":null,"layerCount":null,)"
        R"("claimedBounds":{"minXMm":2.5,"maxXMm":null,"minYMm":null,"maxYMm":null,"minZMm":null,"maxZMm":48.0,"keys":["minx","maxz"]},)"
        R"("settings":[{"key":"Layer_Height","rawValue":"0.2","source":{"region":"TAIL","lineNumber":null},"occurrences":3,"valuesDiffered":true}],)"
        R"("settingsCapped":false,"notes":[]},)"
        R"("measurement":{"noRecognisableMoves":{"detail":"d"}},"disagreements":[],"notes":[]},)"
        R"("buildVolume":{"minXMm":0.0,"maxXMm":250.0,"minYMm":0.0,"maxYMm":210.5,"minZMm":0.0,"maxZMm":200.0},)"
        R"("fit":{"verdict":"CANNOT_BE_VERIFIED","blocking":["b"],"caveats":["c1","c2","c3"]},"notes":["n1"]})");
}

TEST(GcodeReportJson, MeasuredMembersInOrder) {
    // The second move retracts while travelling: it widens the toolhead box to X3 and Z0.4, but
    // not the extrusion box, and its height makes no layer. Net length is 1 - 0.5 = 0.5.
    auto r = inspect("G21\nG90\nM83\nG1 X1 Y2 Z0.2 E1\nG1 X3 Z0.4 E-0.5\nM117 hi\n", std::nullopt);
    // JSON has no NaN, so the one set here must come out as null.
    r.inspection.measurement.measured->max_bed_temperature_c = std::numeric_limits<double>::quiet_NaN();
    r.inspection.notes.clear();
    r.inspection.claims.notes.clear();
    r.inspection.measurement.measured->extrusion_interpretation = "i";
    r.inspection.measurement.measured->notes = {"m"};
    const std::string json = serialize_gcode_inspection_report(r);
    const std::string measured =
        R"("measurement":{"measured":{"units":"MILLIMETRES","unitsSwitchedMidFile":false,"positioning":"ABSOLUTE",)"
        R"("relativePositioningUsed":false,"extrusionMode":"RELATIVE","extrusionModeSwitched":false,)"
        R"("toolheadBounds":{"x":{"minMm":1.0,"maxMm":3.0},"y":{"minMm":2.0,"maxMm":2.0},"z":{"minMm":0.2,"maxMm":0.4}},)"
        R"("extrusionBounds":{"x":{"minMm":1.0,"maxMm":1.0},"y":{"minMm":2.0,"maxMm":2.0},"z":{"minMm":0.2,"maxMm":0.2}},)"
        R"("movesSeen":2,"extrudingMovesSeen":1,"arcMovesSeen":0,"curveMovesSeen":0,"homingCommandsSeen":0,"xyzRedatumSeen":0,)"
        R"("layerCount":1,"layerZHeightsMm":[0.2],"layerZTruncated":false,"medianLayerStepMm":null,"extrudedNetMm":0.5,)"
        R"("retractedMm":0.5,"extrudedPositiveMm":1.0,"extrusionInterpretation":"i","maxHotendTemperatureC":null,)"
        R"("maxBedTemperatureC":null,"maxChamberTemperatureC":null,"unresolvedMoves":0,"heatingCommandsSeen":0,)"
        R"("unrecognisedCommandLines":1,"unrecognisedSamples":["M117 hi"],"parenthesisedCommentsSeen":0,"notes":["m"]}},)"
        R"("disagreements":[],"notes":[]},"buildVolume":null,"fit":{"verdict":"CANNOT_BE_VERIFIED",)";
    EXPECT_NE(json.find(measured), std::string::npos) << json;
    EXPECT_NE(json.find(R"("family":"NOT_STATED")"), std::string::npos);
    EXPECT_TRUE(
        r.notes.back().ends_with("A build volume entered by an operator is their declaration about their "
                                 "machine; this app measures nothing on the machine."));
}

}  // namespace
}  // namespace quorvex::protocol
