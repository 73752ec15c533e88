// The capability report read from what a machine entry holds, the GRBL preset table, and the
// number form the report's texts use.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/record.h"
#include "machine/capability.h"
#include "machine/presets.h"

namespace quorvex::machine {
namespace {

using S = CapabilityStatus;

// The order counts as well as the wording, because the full report is compared with this list as a
// whole. Some topics, such as optical power, occur twice in different words; those are separate
// entries and do not break the rule against duplicates.
const std::vector<std::string> always_needed = {
    "Laser optical power (watts): No GRBL query reports optical power, so this app states none. Read it off "
    "the laser module's own labelling.",
    "Machine make and model: GRBL reports a firmware build, never a model name. Any vendor shown in this app "
    "is the operator's declaration of what they own.",
    "Engraving / cutting result on this machine: Never tested by this app on this machine. Run a job on "
    "scrap and confirm the result by eye. This entry is why nothing in this report reads VERIFIED.",
    "Laser optical power (watts): No GRBL query reports optical power. Read it from the laser module's own "
    "labelling or the supplier's paperwork; it can never be inferred from firmware, and this app will not "
    "state one.",
    "Machine make and model: GRBL reports a firmware build, not a model name. The preset the operator picked "
    "is their declaration of what they own; nothing the controller says confirms it.",
    "Usable material area: $130/$131 are AXIS TRAVEL limits, which is not the same as the frame size or the "
    "area a workpiece can actually occupy (clamps, rails and the head's own body all take some of it). "
    "Measure the machine.",
    "Focus height / focal length: Not reported by GRBL. Set on the machine by the operator.",
    "Air assist, rotary axis and other accessories: Not reported by GRBL 1.1. Confirm physically at the "
    "machine.",
    "Whether this machine engraves or cuts correctly: Never tested by this app on this machine. Run a job on "
    "scrap material and confirm the result by eye. This is why no capability in this report can read "
    "VERIFIED.",
};

// Nine settings, the number the report must state. Values are kept as the text the controller
// sent, so "400.000" has to be parsed before it can appear as 400. $22 is on while $20 and $21 are
// off, which gives the last three detected rows different answers to tell apart.
const std::map<std::uint16_t, std::string> full_settings = {{130, "400.000"}, {131, "300"}, {132, "50"},
                                                            {32, "1"},        {30, "1000"}, {31, "0"},
                                                            {22, "1"},        {20, "0"},    {21, "0"}};

MachineEntry entry_of(LinkKind kind, std::optional<std::string> banner, std::optional<std::string> build,
                      std::map<std::uint16_t, std::string> settings = {},
                      std::optional<std::string> options = {}) {
    MachineEntry entry;
    entry.link_kind = kind;
    entry.banner = std::move(banner);
    entry.firmware = std::move(build);
    entry.options = std::move(options);
    entry.settings = std::move(settings);
    return entry;
}

// Matches the whole text; use holds_prefix where only the topic or the opening words matter.
bool holds(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}
// Lets a test name a question by its topic, such as "Homing cycle ($22): ", without fixing the
// rest of its wording.
bool holds_prefix(const std::vector<std::string>& list, std::string_view prefix) {
    return std::any_of(list.begin(), list.end(), [&](const auto& t) { return t.starts_with(prefix); });
}

// What every report holds, whatever the entry.
void expect_invariants(const MachineCapabilityReport& report) {
    // The fifteen rows fall into three blocks: 0 to 7 depend on what the controller said, 8 to 10
    // stay unverified, and 11 to 14 are unsupported. The size is asserted first because the loops
    // index up to 14. A failed ASSERT leaves only this helper, and the calling test continues.
    ASSERT_EQ(report.entries.size(), 15U);
    for (std::size_t i = 11; i < 15; ++i) EXPECT_EQ(report.entries[i].status, S::Unsupported);
    for (std::size_t i = 0; i < 11; ++i) EXPECT_NE(report.entries[i].status, S::Unsupported);
    for (std::size_t i = 8; i < 11; ++i) EXPECT_EQ(report.entries[i].status, S::Unverified);
    // A set drops repeated texts, so equal sizes mean that no question is asked twice.
    const std::set<std::string> unique(report.evidence_needed.begin(), report.evidence_needed.end());
    EXPECT_EQ(unique.size(), report.evidence_needed.size());
    for (const auto& text : always_needed) EXPECT_TRUE(holds(report.evidence_needed, text)) << text;
}

TEST(CapabilityReport, AGrblControllerThatReportedEverything) {
    // Both the banner and the build string are present, and the build string is the one quoted.
    // Its version is the part before the date: 1.1h from 1.1h.20190825:.
    const auto report = build_grbl_capability_report(
        entry_of(LinkKind::Serial, "Grbl 1.1h ['$' for help]", "1.1h.20190825:", full_settings),
        std::nullopt);
    expect_invariants(report);
    EXPECT_FALSE(report.is_simulation);
    EXPECT_EQ(report.source,
              "Serial link to a controller whose banner identifies it as GRBL. Every DETECTED line below is "
              "something it reported in this session.");
    EXPECT_EQ(report.declared_preset, std::nullopt);
    const std::vector<std::string> details = {
        "Identified as GRBL from its own reply 1.1h.20190825:. Version: 1.1h. This is the controller's "
        "account of its firmware, not a model identification.",
        "9 setting lines were received and parsed.",
        "$130 and $131 were both reported: 400 x 300 mm of AXIS TRAVEL. Travel is not the same as usable "
        "material area — measure the machine before trusting it as one.",
        "The controller reported laser mode ENABLED ($32 non-zero).",
        "The controller reported $30 = 1000 as the S value meaning full power ($31 = 0).",
        "The controller reported this as enabled.",
        "The controller reported this as disabled.",
        "The controller reported this as disabled.",
    };
    // The position in the list is the row number, so details must keep the order of the report's
    // first eight rows.
    for (std::size_t i = 0; i < details.size(); ++i) {
        EXPECT_EQ(report.entries[i].status, S::Detected) << i;
        EXPECT_EQ(report.entries[i].detail, details[i]);
    }
    // Whole-list equality also proves the negative: with every setting present, no further
    // question is added.
    EXPECT_EQ(report.evidence_needed, always_needed);  // nothing else is missing
    const std::string json = json::to_text(report);
    // Fixes the serialised form: camelCase keys in a set order, an absent preset written as null
    // and the status as an upper-case word.
    EXPECT_TRUE(json.starts_with("{\"source\":\"Serial link")) << json;
    EXPECT_NE(json.find("\"isSimulation\":false,\"declaredPreset\":null,\"entries\":[{\"function\":"
                        "\"Controller identification ($I)\",\"status\":\"DETECTED\",\"detail\":"),
              std::string::npos);
}

// Family and version from the stored texts; the first row's status and detail, the source's
// beginning, and whether the firmware-family question and note A appear.
TEST(CapabilityReport, FamilyAndVersionFollowTheBannerAndTheBuildString) {
    // The last two flags are separate because an unknown family is always questioned once
    // something has answered, while the note about the build string needs a build string to exist.
    struct Case {
        std::optional<std::string> banner;
        std::optional<std::string> build;
        S status;
        std::string detail_start;
        std::string source_start;
        bool family_question;
        bool note_a;
    };
    // The banner decides the family, and upper or lower case does not matter. A build string alone
    // proves only GRBL's message syntax, so "1.1h.20190825:" without a banner stays unverified. A
    // blank build string counts as none, and the banner is quoted instead. "1.1h-custom" has no
    // date part to cut off and is kept whole as the version. If nothing answered at all, there is
    // no family to question.
    const Case cases[] = {
        {"GrBlHaL 1.1f ['$' or '$HELP' for help]", std::nullopt, S::Detected,
         "Identified as grblHAL from its own reply GrBlHaL 1.1f ['$' or '$HELP' for help]. Version: not "
         "stated.",
         "Serial link to a controller whose banner identifies it as grblHAL.", false, false},
        {"Grbl 1.1f ['$' for help]", "  ", S::Detected,
         "Identified as GRBL from its own reply Grbl 1.1f ['$' for help]. Version: 1.1f.",
         "Serial link to a controller whose banner identifies it as GRBL.", false, false},
        {"Grbl 1.1h", "1.1h-custom", S::Detected,
         "Identified as GRBL from its own reply 1.1h-custom. Version: 1.1h-custom.",
         "Serial link to a controller whose banner identifies it as GRBL.", false, false},
        {"LIHUIYU", "0.9j.20160303:", S::Unverified,
         "The controller answered 0.9j.20160303: in GRBL's bracket framing, so it speaks GRBL's message "
         "syntax",
         "Serial link to a controller that answered, but whose replies do NOT identify it as GRBL.", true,
         true},
        {std::nullopt, "1.1h.20190825:", S::Unverified,
         "The controller answered 1.1h.20190825: in GRBL's bracket",
         "Serial link to a controller that answered", true, true},
        {"Marlin 2.1.2", std::nullopt, S::Unverified,
         "The controller answered Marlin 2.1.2, which this app does not recognise as GRBL, and no GRBL "
         "message framing was seen.",
         "Serial link to a controller that answered", true, false},
        {std::nullopt, std::nullopt, S::Unverified,
         "No identification text arrived. Send $I and capture the [VER:...] reply.",
         "Serial link opened, but NOTHING answered.", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail_start);
        // No settings are passed, so only the two identification texts differ from case to case.
        const auto report =
            build_grbl_capability_report(entry_of(LinkKind::Serial, c.banner, c.build), std::nullopt);
        expect_invariants(report);
        EXPECT_EQ(report.entries[0].status, c.status);
        EXPECT_TRUE(report.entries[0].detail.starts_with(c.detail_start)) << report.entries[0].detail;
        EXPECT_TRUE(report.source.starts_with(c.source_start)) << report.source;
        // Compares with the expected flag instead of only checking for presence, so a question
        // that appears where it should not fails as well.
        EXPECT_EQ(holds_prefix(report.evidence_needed, "Controller firmware family: "), c.family_question);
        EXPECT_EQ(holds_prefix(report.evidence_needed, "The $I build string "), c.note_a);
        // With a build string but no recognised banner, the reader must be told in two places:
        // under the firmware family and under the identification row.
        if (c.note_a) {
            EXPECT_TRUE(holds_prefix(report.evidence_needed,
                                     "Controller firmware family: A $I build string arrived"));
            EXPECT_TRUE(holds_prefix(report.evidence_needed,
                                     "Controller identification ($I): The controller answered"));
        }
    }
}

// Being a simulation and having answers are separate matters. A default entry is reported as a
// simulation, so it can't pass for real hardware, but with no answers its rows are unverified, not
// emulated.
TEST(CapabilityReport, SimulatedAnswersAreEmulatedAndAnUnopenedMachineKnowsNothing) {
    const auto never = build_grbl_capability_report(MachineEntry{}, std::nullopt);
    expect_invariants(never);
    EXPECT_TRUE(never.is_simulation);
    EXPECT_EQ(never.source,
              "SIMULATION — these answers came from a virtual controller. No physical machine responded, and "
              "nothing in this report describes real hardware.");
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(never.entries[i].status, S::Unverified) << i;

    // The link is serial and the texts are those of the complete report above; only the SIMULATED
    // mark in the options differs. That alone must turn the eight detected rows into emulated
    // ones.
    const auto by_options = build_grbl_capability_report(
        entry_of(LinkKind::Serial, "Grbl 1.1h", "1.1h.20190825:", full_settings, "V,15,SIMULATED"),
        std::nullopt);
    EXPECT_TRUE(by_options.is_simulation);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(by_options.entries[i].status, S::Emulated) << i;
}

// Malformed and partial settings: the rows they make UNVERIFIED, and the open questions and notes.
TEST(CapabilityReport, MalformedSettingsMakeRowsUnverifiedAndAskQuestions) {
    // A case lists only the rows and questions it is about; whatever it leaves out is not checked
    // beyond the common invariants.
    struct Case {
        std::string name;
        std::map<std::uint16_t, std::string> settings;
        std::vector<std::pair<std::size_t, std::string>> rows;  // row index and its detail's beginning
        std::vector<std::string> asked;                         // evidence texts' beginnings
        // Guards against asking for something the controller did supply, or commenting on a value
        // that could not be read.
        std::vector<std::string> not_asked;
    };
    // Text that is not a number counts as not reported: with $130 "abc" and $131 "0", only the Y
    // travel has arrived. Zero, negative or infinite travel has arrived but yields no work area,
    // and the note repeats the values, with "+inf" shown as inf. The power scale is stricter: $30
    // must be finite and above zero, and a negative $31 is "not stated" without spoiling $30. A
    // $32 of 0 is a real answer, mode off, so nothing is asked. Spaces around a number are
    // ignored.
    const Case cases[] = {
        {"garbage",
         {{130, "abc"}, {131, "0"}, {30, "inf"}, {32, "abc"}, {22, ""}},
         {{2, "Not established."},
          {3, "$32 was not reported."},
          {4, "$30 was not reported,"},
          {5, "$22 was not reported"}},
         {"Work area (X/Y travel): $131 (Y travel) was reported but $130 (X travel) was not.",
          "Laser mode ($32): $32 was not reported", "Homing cycle ($22): ", "Z axis travel ($132): "},
         {"Laser PWM range ($30/$31): ", "The controller reported $130", "Controller configuration ($$): "}},
        {"zero travel",
         {{130, "400"}, {131, "0"}},
         {{2, "Not established."}},
         {"Work area (X/Y travel): Both $130 and $131 arrived but",
          "The controller reported $130=400 and $131=0. A work area is not derived"},
         {}},
        {"one axis",
         {{130, "400"}},
         {{2, "Not established."}},
         {"Work area (X/Y travel): $130 (X travel) was reported but $131 (Y travel) was not."},
         {"The controller reported $130"}},
        {"infinite travel",
         {{130, "+inf"}, {131, "-12.5"}},
         {},
         {"The controller reported $130=inf and $131=-12.5."},
         {}},
        {"power without minimum, mode off",
         {{30, "1000"}, {32, "0"}, {31, "-1"}},
         {{4, "The controller reported $30 = 1000 as the S value meaning full power ($31 = not stated)."},
          {3, "The controller reported laser mode DISABLED ($32 = 0)."}},
         {},
         {"Laser mode ($32): ", "Laser PWM range ($30/$31): "}},
        {"zero power",
         {{30, "0"}, {31, "410.5"}},
         {{4, "$30 was not reported,"}},
         {"Laser power scale ($30/$31): $30 was not reported"},
         {"Laser PWM range ($30/$31): "}},
        {"fractional power",
         {{30, " 410.5 "}, {31, "0.1"}},
         {{4, "The controller reported $30 = 410.5 as the S value meaning full power ($31 = 0.1)."}},
         {},
         {}},
        {"none at all",
         {},
         {{1, "No usable $$ dump."}},
         {"Controller configuration ($$): The $$ dump arrived empty",
          "Work area (X/Y travel): Neither $130 (X travel) nor $131 (Y travel) was reported."},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The banner always identifies GRBL, so differences between the cases come from the
        // settings alone.
        const auto report = build_grbl_capability_report(
            entry_of(LinkKind::Serial, "Grbl 1.1h", std::nullopt, c.settings), std::nullopt);
        expect_invariants(report);
        // Only the beginning of a detail is compared, so the advice that follows it can be
        // reworded without touching the table.
        for (const auto& [row, start] : c.rows) {
            EXPECT_TRUE(report.entries[row].detail.starts_with(start)) << report.entries[row].detail;
        }
        for (const auto& start : c.asked) EXPECT_TRUE(holds_prefix(report.evidence_needed, start)) << start;
        for (const auto& start : c.not_asked)
            EXPECT_FALSE(holds_prefix(report.evidence_needed, start)) << start;
    }
}

// The texts are read by people, so numbers must not switch to exponents: 1e21 is written with all
// its 22 digits and 1e-7 as 0.0000001. Whole values lose their decimal point, and 0.1 keeps its
// short form instead of the longer binary expansion. Comparing text also makes the NaN case
// possible, since NaN is never equal to itself.
TEST(CapabilityReport, NumbersArePlainDecimals) {
    const std::pair<double, std::string> cases[] = {
        {400.0, "400"},
        {410.5, "410.5"},
        {0.1, "0.1"},
        {-12.5, "-12.5"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "NaN"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(report_number(value), text);
}

// Counts code points, not bytes, by skipping UTF-8 continuation bytes, whose top two bits are 10.
// A dash stored as E2 80 94 adds one: E2 masks to C0 and is counted, while 80 and 94 both mask to
// 80. The lengths expected below are in these units, so size() would give a larger figure for any
// text with such characters.
std::size_t characters(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

TEST(GrblPresets, SevenPresetsThatCarryNoMachineFacts) {
    const auto table = grbl_preset_table();
    std::vector<std::string> ids;
    for (const auto& p : table) ids.push_back(p.id);
    // The order is part of the check, and the lines below rely on it when they pick presets by
    // index.
    EXPECT_EQ(ids, (std::vector<std::string>{"grbl-generic", "grbl-acmer", "grbl-ortur", "grbl-atomstack",
                                             "grbl-sculpfun", "grbl-neje", "grbl-twotrees"}));
    EXPECT_EQ(characters(preset_note), 912U);
    EXPECT_EQ(table[0].vendor, "");
    // The generic preset's note is the shared note plus 251 characters of its own, starting with
    // the space checked below.
    EXPECT_EQ(characters(table[0].notes), 1163U);
    EXPECT_TRUE(table[0].notes.starts_with(std::string(preset_note) + " Pick this for any GRBL controller"));
    // Starts at 1 because only the generic preset adds to the shared note.
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_EQ(table[i].notes, preset_note);
    // A preset is a name the operator picks, not a measurement. Work area and power must stay
    // absent, or a vendor's name would bring in figures that no controller reported. The baud rate
    // is only a candidate to try.
    for (const auto& p : table) {
        EXPECT_EQ(p.expected_controller_family, "GRBL");
        EXPECT_EQ(p.candidate_baud, 115200U);
        EXPECT_EQ(p.work_area_mm, std::nullopt);
        EXPECT_EQ(p.max_laser_power_w, std::nullopt);
    }
    EXPECT_EQ(table[6].display_name, "Two Trees (GRBL)");
    EXPECT_EQ(table[6].vendor, "Two Trees");
    // The empty work area and power must appear as null, not be left out, so a reader of the JSON
    // can see that they are unknown.
    const std::string json = json::to_text(table[1]);
    EXPECT_TRUE(json.starts_with(
        "{\"id\":\"grbl-acmer\",\"vendor\":\"ACMER\",\"displayName\":\"ACMER "
        "(GRBL)\",\"expectedControllerFamily\":\"GRBL\",\"candidateBaud\":115200,\"workAreaMm\":null,"
        "\"maxLaserPowerW\":null,\"notes\":\"NAME AND PROTOCOL FAMILY ONLY."))
        << json;
    // The lookup is by exact id: the same name in capitals finds nothing, although banners are
    // matched without regard to case.
    EXPECT_EQ(find_grbl_preset("grbl-neje")->vendor, "NEJE");
    EXPECT_FALSE(find_grbl_preset("GRBL-NEJE"));
}

}  // namespace
}  // namespace quorvex::machine
