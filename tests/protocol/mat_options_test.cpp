// The GT-3 driver options as the composer reads them: what each accepted form gives, the
// settings record it writes, and the refusals with their texts, in the order the checks run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/mat_compose.h"

namespace quorvex::protocol {
namespace {

using Options = std::vector<JobOption>;
using Text = std::string;

// The list is taken by value and the machine goes in front, so a case writes only the option it is
// about. Cases that test the machine itself spell out their whole list, because this helper would
// add a second ArMachineMode to it.
Options with_machine(Options options) {
    options.insert(options.begin(), {"ArMachineMode", Text("GT361")});
    return options;
}

// Drives validate_filter_options through a table. Each case carries its own check, since the cases
// look at different fields of the settings and only two of them look at the map of forwarded
// options.
TEST(FilterOptions, AcceptedValues) {
    struct Case {
        const char* name;
        Options options;
        std::function<void(const ComposerSettings&, const OptionMap&)> check;
    };
    const std::vector<Case> cases{
        {"defaults", with_machine({}),
         [](const ComposerSettings& s, const OptionMap& map) {
             // With only the machine given, the validator fills in the rest. Two of these defaults
             // shape the refusals further down: ink ColorOnly is the ink named when a resolution
             // or contrast is refused, and choke 0 can stand as a default only because the ink is
             // not WhiteColor, which demands an explicit ArChoke.
             EXPECT_EQ(s.resolution, 600);
             EXPECT_EQ(s.machine, MachineMode::GT361);
             EXPECT_EQ(s.ink, InkMode::ColorOnly);
             EXPECT_FALSE(s.pause);
             EXPECT_EQ(s.highlight, 5);
             EXPECT_EQ(s.choke, 0);
             EXPECT_EQ(s.saturation, 5);
             EXPECT_EQ(s.contrast, 5);
             EXPECT_EQ(s.volume_ink, 10);
             EXPECT_TRUE(s.black_ink);
             EXPECT_TRUE(s.cmy_gray);
             EXPECT_EQ(s.mask, 3);
             EXPECT_EQ(s.tolerance, 30);
             EXPECT_EQ(s.brightness, 0);
             // Defaults live in the settings and are not copied into the map, and ArMachineMode is
             // resolved rather than forwarded, so nothing is left to put here.
             EXPECT_TRUE(map.empty());
         }},
        {"machine as integer 2",
         {{"ArMachineMode", std::int64_t{2}}},
         [](const ComposerSettings& s, const OptionMap&) { EXPECT_EQ(s.machine, MachineMode::GT361); }},
        {"machine as integer 3",
         {{"ArMachineMode", std::int64_t{3}}},
         [](const ComposerSettings& s, const OptionMap&) { EXPECT_EQ(s.machine, MachineMode::GT381); }},
        {"pause as integer 1", with_machine({{"ArPause", std::int64_t{1}}}),
         [](const ComposerSettings& s, const OptionMap&) { EXPECT_TRUE(s.pause); }},
        {"pause as True", with_machine({{"ArPause", Text("True")}}),
         [](const ComposerSettings& s, const OptionMap&) { EXPECT_TRUE(s.pause); }},
        {"false booleans",
         with_machine({{"ArMultiplePass", std::int64_t{0}},
                       {"ArUniDirection", Text("False")},
                       {"ArTransparent", Text("False")},
                       {"ArBlackInk", Text("False")},
                       {"ArCMYGray", std::int64_t{0}}}),
         [](const ComposerSettings& s, const OptionMap&) {
             // ArMultiplePass, ArUniDirection and ArTransparent are in this case to show that
             // their false forms pass; their true forms are refused. The two fields checked here
             // default to true, so options that were accepted but ignored would fail the check.
             EXPECT_FALSE(s.black_ink);
             EXPECT_FALSE(s.cmy_gray);
         }},
        {"ranges at their ends",
         with_machine({{"ArHighlight", Text(" +10 ")},
                       {"ArSaturation", std::int64_t{40}},
                       {"ArTolerance", Text("0")},
                       {"ArMask", std::int64_t{1}},
                       {"volume_ink", Text("1")}}),
         [](const ComposerSettings& s, const OptionMap& map) {
             // The text " +10 " reads as 10, since blanks around a number and one plus sign are
             // allowed. These values sit at ends of the ranges that the refusals quote: 10 of
             // 1..=10, 40 of 0..=40, 0 of 0..=50 and 1 of 1..=5.
             EXPECT_EQ(s.highlight, 10);
             EXPECT_EQ(s.saturation, 40);
             EXPECT_EQ(s.tolerance, 0);
             EXPECT_EQ(s.mask, 1);
             EXPECT_EQ(s.volume_ink, 1);
             // The map holds the forwarded keys under their mapped names, ordered by bytes.
             std::vector<std::string> keys;
             // volume_ink was given under its short name and comes out as ArVolumeInk. The order
             // is that of the map, not of the list: ArMask was given fourth and comes second.
             for (const auto& [key, value] : map) keys.push_back(key);
             EXPECT_EQ(keys, (std::vector<std::string>{"ArHighlight", "ArMask", "ArSaturation", "ArTolerance",
                                                       "ArVolumeInk"}));
         }},
        {"white colour with its choke",
         with_machine(
             {{"ink_mode", Text("WhiteColor")}, {"ArChoke", std::int64_t{255}}, {"ArPause", Text("True")}}),
         [](const ComposerSettings& s, const OptionMap&) {
             // ink_mode is accepted as another name for ArInk. The choke must be given along with
             // WhiteColor, and 255 is the largest value that fits its single byte in the record.
             EXPECT_EQ(s.ink, InkMode::WhiteColor);
             EXPECT_EQ(s.choke, 255);
         }},
        {"choke outside WhiteColor", with_machine({{"ArChoke", Text("7")}}),
         [](const ComposerSettings& s, const OptionMap&) { EXPECT_EQ(s.choke, 7); }},
    };
    for (const auto& c : cases) {
        // The result holds settings only on success, so this must be an ASSERT: the next line
        // dereferences it. A refused case therefore ends the test, and the cases after it do not
        // run.
        const auto validated = validate_filter_options(c.options);
        ASSERT_TRUE(validated) << c.name << ": " << validated.error().text;
        c.check(validated->settings, validated->options);
    }
}

// Pins both the wording and the order of the checks. Where a list breaks several rules, the
// expected text shows which check answers first: the first case also has a bad machine and a bad
// ArPause, yet the unknown key is reported although it comes last in the list.
TEST(FilterOptions, Refusals) {
    const std::string unknown_tail =
        "; the composer resolves ArMachineMode, ArMultiplePass, ArPause, ArUniDirection and forwards "
        "ArBlackInk, ArBrightness, ArCMYGray, ArChoke, ArContrast, ArHighlight, ArInk, ArMask, ArResolution, "
        "ArSaturation, ArTolerance, ArTransparent, ArVolumeInk to the halftone";
    struct Case {
        // A value is either text or a 64-bit integer, and for the machine and the booleans the two
        // are not interchangeable: integer 2 picks GT361 and integer 1 turns ArPause on, while the
        // texts "2" and "1" are refused. Number options such as ArTolerance take both forms.
        Options options;
        std::string text;
    };
    // Messages name the mapped key and the value after reading, so dpi with "1200dpi" is reported
    // as ArResolution=1200. When a key is repeated the later value counts: 600 followed by 1200 is
    // refused for the 1200. Names and booleans must match exactly, so "gt361", "true" and " True"
    // fail, although blanks around a number are fine. A number is parsed before its range is
    // checked: "9223372036854775808" for ArChoke is refused as no integer, "-1" as out of range.
    // With WhiteColor, an ArChoke of -1 gets the range text, not the one about an absent choke.
    const std::vector<Case> cases{
        // Key recognition runs before every other check.
        {{{"ArPause", Text("1")}, {"ArMachineMode", Text("GT999")}, {"Colour", Text("x")}},
         "unknown option \"Colour\"" + unknown_tail},
        {{{"ArMachineMode", Text("GT361")},
          {"ArResolution", Text("600")},
          {"ArResolution", std::int64_t{1200}}},
         "ArResolution=1200 is not reproduced exactly for ArInk=ColorOnly; supported: 600"},
        {with_machine({{"dpi", Text("1200dpi")}}),
         "ArResolution=1200 is not reproduced exactly for ArInk=ColorOnly; supported: 600"},
        {with_machine({{"ArResolution", std::int64_t{300}}}),
         "ArResolution=300 is not a modelled resolution; only 600dpi and 1200dpi occur in the evidence"},
        {with_machine({{"ArResolution", Text("600 dpi")}}),
         "ArResolution=600 dpi is not a modelled resolution; only 600dpi and 1200dpi occur in the evidence"},
        {with_machine({{"resolution", Text("1200api")}}),
         "ArResolution=1200api: cupsfilter emits a 32-bpp RGBA raster for the \"api\" resolutions and "
         "GT3Filter dies with SIGSEGV writing nothing, so two of the PPD's four resolution choices have no "
         "ground truth at all (encoder spec §12.1)"},
        {{},
         "ArMachineMode is required: it picks the white-head count, the preamble's white ink bit and the "
         "pass plan, and no default for it is recoverable from the evidence"},
        {{{"ArMachineMode", std::int64_t{4}}}, "ArMachineMode=4 is not GT341, GT361 or GT381"},
        {{{"ArMachineMode", Text("gt361")}}, "ArMachineMode=gt361 is not GT341, GT361 or GT381"},
        {{{"ArMachineMode", Text("2")}}, "ArMachineMode=2 is not GT341, GT361 or GT381"},
        {with_machine({{"ArPause", Text("1")}}), "ArPause=1 is not a PPD boolean (True, False, 1 or 0)"},
        {with_machine({{"ArPause", Text("true")}}),
         "ArPause=true is not a PPD boolean (True, False, 1 or 0)"},
        {with_machine({{"ArPause", std::int64_t{2}}}),
         "ArPause=2 is not a PPD boolean (True, False, 1 or 0)"},
        {with_machine({{"ArMultiplePass", Text("True")}}),
         "ArMultiplePass=True: no pass plan in this project's table was measured with it — the committed "
         "captures were taken without it and encoder spec §9.3's examples do not state that axis — and it "
         "changes double_strike, hence 0x2D[14] and the sweep count"},
        {with_machine({{"ArUniDirection", std::int64_t{1}}}),
         "ArUniDirection=True: it changes how the carriage prints and the 720-cell plan sweep did not vary "
         "it, so whether the pass plan survives it is unmeasured"},
        {with_machine({{"ArTransparent", Text("True")}}),
         "ArTransparent=True: the halftone stage measured ArTransparent inert, so the planes would carry no "
         "colour key-out while 0x2D[16] declared one — the stream would misdescribe its own raster"},
        {with_machine({{"ArContrast", std::int64_t{7}}}),
         "ArContrast=7 is not reproduced exactly for ArInk=ColorOnly; supported: 5"},
        {{{"ArMachineMode", Text("GT341")}, {"ArInk", Text("WhiteOnly")}},
         "ArMachineMode=GT341 with ArInk=WhiteOnly: GT341 has no white heads. The PPD UIConstrains the pair, "
         "the filter silently drops the white pass, and WHITE_HEADS[GT341] is VACUOUS — not one of 2,900 "
         "vendor streams pairs GT341 with a white raster — so the white dot counter this composer would "
         "write is unverifiable (encoder spec §11.2, §12.1)"},
        {with_machine({{"ArHighlight", std::int64_t{0}}}),
         "ArHighlight=0 is outside the measured range 1..=10; the filter rejects 0 and 11 with exit 170 and "
         "no whiteness value is known outside it"},
        {with_machine({{"ArHighlight", Text("5.0")}}),
         "ArHighlight=5.0 does not parse as an integer; refusing rather than guessing a default"},
        {with_machine({{"ArHighlight", Text("+")}}),
         "ArHighlight=+ does not parse as an integer; refusing rather than guessing a default"},
        {with_machine({{"ArInk", Text("WhiteColor")}}),
         "ArInk=WhiteColor without an explicit ArChoke: the two authorities disagree about the default. The "
         "committed captures show 0x2D[21]=0 with the option absent, while the halftone model defaults it to "
         "2. The choke decides how far the underbase is inset, so pass ArChoke explicitly rather than let "
         "this module pick a side"},
        {with_machine({{"ArChoke", std::int64_t{-1}}}),
         "ArChoke=-1 is outside 0..=255, the width of 0x2D[21]"},
        {with_machine({{"ArInk", Text("WhiteColor")}, {"ArChoke", Text("-1")}}),
         "ArChoke=-1 is outside 0..=255, the width of 0x2D[21]"},
        {with_machine({{"ArChoke", Text("9223372036854775808")}}),
         "ArChoke=9223372036854775808 does not parse as an integer; refusing rather than guessing a default"},
        {with_machine({{"ArSaturation", std::int64_t{41}}}),
         "ArSaturation=41 is outside the PPD range 0..=40 (0x2D[6])"},
        {with_machine({{"ArMask", std::int64_t{6}}}), "ArMask=6 is outside the PPD range 1..=5"},
        {with_machine({{"ArTolerance", std::int64_t{51}}}),
         "ArTolerance=51 is outside the PPD range 0..=50 (0x2D[20])"},
        {with_machine({{"ArBlackInk", Text("yes")}}),
         "ArBlackInk=yes is not a PPD boolean (True, False, 1 or 0)"},
        {with_machine({{"ArCMYGray", Text(" True")}}),
         "ArCMYGray= True is not a PPD boolean (True, False, 1 or 0)"},
    };
    for (const auto& c : cases) {
        const auto validated = validate_filter_options(c.options);
        // The cases have no names, so the expected text identifies the one that was accepted by
        // mistake. error() may be read only on a refusal, hence the ASSERT before the comparison.
        ASSERT_FALSE(validated) << c.text;
        EXPECT_EQ(validated.error().text, c.text);
    }
}

// An integer option is one optional sign and decimal digits, with blanks allowed only around the
// whole. The value must fit a signed 64-bit integer: both limits are read exactly, and one past
// the upper limit gives no value instead of wrapping or clamping.
TEST(FilterOptions, IntegerReading) {
    struct Case {
        OptionValue value;
        std::optional<std::int64_t> parsed;
    };
    const std::vector<Case> cases{
        {std::int64_t{-5}, -5},
        {Text(" 42\t"), 42},
        {Text("+7"), 7},
        {Text("-9223372036854775808"), std::numeric_limits<std::int64_t>::min()},
        {Text("9223372036854775807"), std::numeric_limits<std::int64_t>::max()},
        {Text("9223372036854775808"), std::nullopt},
        {Text("99999999999999999999999"), std::nullopt},
        {Text(""), std::nullopt},
        {Text("-"), std::nullopt},
        {Text("+-1"), std::nullopt},
        {Text("1 2"), std::nullopt},
        {Text("600dpi"), std::nullopt},
        {Text("0x10"), std::nullopt},
    };
    // Comparing optionals covers both outcomes at once: a refused text must equal nullopt, and a
    // read one must hold the exact number.
    for (const auto& c : cases) EXPECT_EQ(parse_option_int(c.value), c.parsed) << option_value_text(c.value);

    // A boolean is integer 1 or 0, or the exact text True or False. The text "0" has no value at
    // all, which is different from false.
    EXPECT_EQ(parse_ppd_bool(std::int64_t{1}), true);
    EXPECT_EQ(parse_ppd_bool(Text("False")), false);
    EXPECT_EQ(parse_ppd_bool(Text("0")), std::nullopt);
    EXPECT_EQ(parse_ppd_bool(Text("TRUE")), std::nullopt);
}

// Checks the 32-byte record byte by byte, first for the defaults and then for a few changed
// options, so that a field that moves or changes its byte order shows up.
TEST(FilterOptions, SettingsRecord) {
    auto record_of = [](Options options) {
        const auto validated = validate_filter_options(with_machine(std::move(options)));
        EXPECT_TRUE(validated) << validated.error().text;
        return settings_record(validated->settings, 0x11223344, 3);
    };
    // Starting from zeros makes the comparison cover the unlisted bytes too. Bytes 12 and 21, for
    // instance, must be zero while ArCMYGray is on and the choke is 0.
    MatBytes expected(32, 0);
    expected[1] = 6;
    // The 32-bit argument 0x11223344 is stored low byte first in bytes 2 to 5. Its four bytes
    // differ, so a swapped order cannot pass.
    expected[2] = 0x44;
    expected[3] = 0x33;
    expected[4] = 0x22;
    expected[5] = 0x11;
    expected[6] = 5;
    expected[7] = 5;
    expected[8] = 10;
    expected[11] = 1;
    expected[13] = 3;
    expected[14] = 3;
    expected[15] = 5;
    expected[20] = 30;
    expected[22] = 2;
    // The whiteness that belongs to highlight 5, stored high byte first, unlike the value in bytes
    // 2 to 5: 533 is 0x0215, so the bytes are 2 and 21.
    expected[23] = 533 >> 8;
    expected[24] = 533 & 0xFF;
    EXPECT_EQ(record_of({}), expected);

    // ArCMYGray False writes 1 into byte 12; leaving it out writes 0.
    auto gray = record_of({{"ArCMYGray", Text("False")},
                           {"ArBlackInk", std::int64_t{0}},
                           {"ArHighlight", std::int64_t{10}},
                           {"ArTolerance", std::int64_t{50}}});
    EXPECT_EQ(gray[11], 0);
    EXPECT_EQ(gray[12], 1);
    EXPECT_EQ(gray[15], 10);
    EXPECT_EQ(gray[20], 50);
    // Highlight 10 gives 1067, that is 4 × 256 + 43. Byte 15 holds the highlight itself and these
    // two bytes the value derived from it, so they have to change together.
    EXPECT_EQ(gray[23] << 8 | gray[24], 1067);

    // The steps are uneven (100, 100, 66, 67, 134 and so on), so no single factor gives the table
    // and all ten entries are compared. Highlights start at 1, hence the index h - 1.
    const std::vector<std::uint16_t> whiteness{200, 300, 400, 466, 533, 667, 800, 867, 933, 1067};
    for (std::uint8_t h = 1; h <= 10; ++h) EXPECT_EQ(whiteness_for_highlight(h), whiteness[h - 1]);
}

}  // namespace
}  // namespace quorvex::protocol
