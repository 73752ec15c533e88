// Marlin reply lines as a printer sends them, well-formed and hostile: the classifier, the three
// report parsers, the heater names and the firmware key scanner.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/marlin.h"

namespace quorvex::protocol {
namespace {
using namespace marlin;

using Heater = HeaterReading;
// The kind separates heaters that share an index: "T:" gives an active hotend with index 0, "T0:"
// a numbered hotend that also has index 0, and "B:" a bed. An expectation that compared the index
// alone would let one pass for another.
constexpr auto HOT = HeaterKind::ACTIVE_HOTEND;
constexpr auto NUM = HeaterKind::NUMBERED_HOTEND;
constexpr auto BED = HeaterKind::BED;

// Builds the report a row expects. The arguments are taken by value and moved on, so a row can
// pass braced lists directly. The raw text comes last and has to repeat the input line, because
// the report keeps its own copy and the comparison includes it.
TemperatureReport temps(std::vector<Heater> heaters, std::vector<std::pair<std::string, std::string>> extras,
                        std::string raw) {
    return {std::move(heaters), std::move(extras), std::move(raw)};
}

// Each row compares the whole variant, so both the alternative chosen and each of its fields must
// match. Where two readings of a line are possible, the row fixes which one wins: "ok X:1" stays
// an Ok with a report attached, while "X:1 T:2" is Other.
TEST(MarlinReplyLine, ClassifiesEachKindOfLine) {
    struct Case {
        std::string line;
        MarlinReply expected;
    };
    // Limits show best in pairs. "ok N12" fills the line number, but 4294967296 is one more than
    // 32 bits hold, so that token falls through to the report's extras, as does "N+5" with its
    // sign. "ok N1 N2" keeps the last number. Surrounding white space is dropped from the raw
    // text, yet the blank after "echo:" in "echo: busy: processing" stays and keeps that line from
    // being Busy.
    const std::vector<Case> cases = {
        {"", Empty{}},
        {" \t\r", Empty{}},
        {"OK", Ok{}},
        {"ok", Ok{}},
        {"ok N12 P15 B3", Ok{12, 15, 3, std::nullopt}},
        {"ok N1 N2", Ok{2, std::nullopt, std::nullopt, std::nullopt}},
        {"ok T:20.0 /0.0 B:19.5 /0.0",
         Ok{{}, {}, {}, temps({{HOT, 0, 20.0, 0.0}, {BED, 0, 19.5, 0.0}}, {}, "ok T:20.0 /0.0 B:19.5 /0.0")}},
        {"ok X:1", Ok{{}, {}, {}, temps({}, {{"X", "1"}}, "ok X:1")}},
        {"ok N4294967296", Ok{{}, {}, {}, temps({}, {{"N4294967296", ""}}, "ok N4294967296")}},
        {"ok N+5", Ok{{}, {}, {}, temps({}, {{"N+5", ""}}, "ok N+5")}},
        {"okay", Other{"okay"}},
        {"ok:", Other{"ok:"}},
        {"!!", Error{"", "!!", true}},
        {"!! Thermal runaway ", Error{"Thermal runaway", "!! Thermal runaway", true}},
        {"Error:Printer halted. kill() called!",
         Error{"Printer halted. kill() called!", "Error:Printer halted. kill() called!", false}},
        {"error: Line Number is not Last Line Number+1, Last Line: 3",
         Error{"Line Number is not Last Line Number+1, Last Line: 3",
               "error: Line Number is not Last Line Number+1, Last Line: 3", false}},
        {"echo:busy: processing", Busy{"processing", "echo:busy: processing"}},
        {"ECHO:BUSY:paused for user", Busy{"paused for user", "ECHO:BUSY:paused for user"}},
        {"echo: busy: processing", Echo{" busy: processing"}},
        {"echo:Unknown command: \"M9999\"", Echo{"Unknown command: \"M9999\""}},
        {"Resend: 12", Resend{12, "Resend: 12"}},
        {"Resend:12", Resend{12, "Resend:12"}},
        {"resend 12", Resend{12, "resend 12"}},
        {"rs 12", Resend{12, "rs 12"}},
        {"RS::7", Resend{7, "RS::7"}},
        {"rs", ResendUnparsed{"rs"}},
        {"rs N5", ResendUnparsed{"rs N5"}},
        {"Resend: 4294967296", ResendUnparsed{"Resend: 4294967296"}},
        {"rsx 5", Other{"rsx 5"}},
        {"START", Start{}},
        {"  start\r", Start{}},
        {"start now", Other{"start now"}},
        {"Cap:AUTOREPORT_TEMP:1", Capability{"AUTOREPORT_TEMP", true, "Cap:AUTOREPORT_TEMP:1"}},
        {"cap: EEPROM :0", Capability{"EEPROM", false, "cap: EEPROM :0"}},
        {"Cap:EEPROM:yes", Capability{"EEPROM", std::nullopt, "Cap:EEPROM:yes"}},
        {"Cap:NOVALUE", Other{"Cap:NOVALUE"}},
        {"// action:pause", Comment{"action:pause"}},
        {"T:210.5 /210.0", Temperatures{temps({{HOT, 0, 210.5, 210.0}}, {}, "T:210.5 /210.0")}},
        {"X:1 T:2", Other{"X:1 T:2"}},
        {"T256:200", Other{"T256:200"}},
        {"t:200", Other{"t:200"}},
        {"Tx:200", Other{"Tx:200"}},
        {"wait", Other{"wait"}},
    };
    // Plain equality works here because no row holds a NaN; the temperature rows further down need
    // a field-by-field comparison for that reason.
    for (const auto& c : cases) {
        EXPECT_EQ(parse_marlin_reply_line(c.line), c.expected) << c.line;
    }
}

TEST(MarlinReplyLine, FirmwareLineKeepsKeysAndValuesWithSpaces) {
    const std::string line =
        "FIRMWARE_NAME:Marlin 2.0.9.3 (Oct 12 2022 10:00:00) SOURCE_CODE_URL:https://example.invalid/fw "
        "PROTOCOL_VERSION:1.0 MACHINE_TYPE:Super Racer EXTRUDER_COUNT:1 "
        "UUID:00000000-0000-4000-8000-000000000000";
    const auto reply = parse_marlin_reply_line(line);
    // Has to stop the test on a wrong alternative, since std::get on the next line would throw.
    ASSERT_TRUE(std::holds_alternative<Firmware>(reply));
    const auto& info = std::get<Firmware>(reply).info;
    // A list of pairs, not a map: the fields must come back in the order of the line.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"FIRMWARE_NAME", "Marlin 2.0.9.3 (Oct 12 2022 10:00:00)"},
        {"SOURCE_CODE_URL", "https://example.invalid/fw"},
        {"PROTOCOL_VERSION", "1.0"},
        {"MACHINE_TYPE", "Super Racer"},
        {"EXTRUDER_COUNT", "1"},
        {"UUID", "00000000-0000-4000-8000-000000000000"},
    };
    EXPECT_EQ(info.fields, expected);
    EXPECT_EQ(info.raw, line);
}

// Each row is a line that could be split in more than one way. A key without a value, as in
// "FIRMWARE_NAME:", still yields an entry with an empty string, so a reader can tell it from a key
// that is absent.
TEST(MarlinReplyLine, FirmwareKeyScannerEdges) {
    struct Case {
        std::string line;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    const std::vector<Case> cases = {
        // the lower-case prefix selects the variant but is no key
        {"firmware_name:Marlin MACHINE_TYPE:X", {{"MACHINE_TYPE", "X"}}},
        {"FIRMWARE_NAME:", {{"FIRMWARE_NAME", ""}}},
        // a key must follow white space; "a:b" inside a value and lower-case keys are text
        {"FIRMWARE_NAME:A URL:http://x:80/a lower:1 EXTRUDER_COUNT:two",
         {{"FIRMWARE_NAME", "A"}, {"URL", "http://x:80/a lower:1"}, {"EXTRUDER_COUNT", "two"}}},
        // ":" right after white space is no key; a key can't start with a digit
        {"FIRMWARE_NAME:x :y 1A:z", {{"FIRMWARE_NAME", "x :y 1A:z"}}},
        // scanning resumes after the colon: "B:" is a key within "A:B:"
        {"FIRMWARE_NAME:A:B:c", {{"FIRMWARE_NAME", "A:B:c"}}},
    };
    for (const auto& c : cases) {
        const auto reply = parse_marlin_reply_line(c.line);
        ASSERT_TRUE(std::holds_alternative<Firmware>(reply)) << c.line;
        EXPECT_EQ(std::get<Firmware>(reply).info.fields, c.fields) << c.line;
    }
}

// An empty expectation means the line is no temperature report at all. This parser is stricter
// than the tail of an "ok" line: "C:30 P:20" is refused here, whereas "ok X:1" yields a report
// with extras and no heater.
TEST(MarlinTemperatures, TokenRules) {
    struct Case {
        std::string line;
        std::optional<TemperatureReport> expected;
    };
    // Parsing goes token by token and remembers the last reading, so that a following "/30" can
    // become its target. In "T:20 /abc /30" the reading 20 is remembered, "/abc" goes to the
    // extras without clearing it, and 30 becomes the target. In "T:20 word /30" the word clears
    // it, and "/30" ends up as an extra.
    const std::vector<Case> cases = {
        {"T:20 /0 B:19 /0 @:0 B@:0",
         temps({{HOT, 0, 20, 0}, {BED, 0, 19, 0}}, {{"@", "0"}, {"B@", "0"}}, "T:20 /0 B:19 /0 @:0 B@:0")},
        {"T0:200/210 T1:25.5/0", temps({{NUM, 0, 200, 210}, {NUM, 1, 25.5, 0}}, {}, "T0:200/210 T1:25.5/0")},
        {"T00:1", temps({{NUM, 0, 1, std::nullopt}}, {}, "T00:1")},
        {"T255:1", temps({{NUM, 255, 1, std::nullopt}}, {}, "T255:1")},
        // an unreadable target goes to extras and a later readable one still attaches
        {"T:20 /abc /30", temps({{HOT, 0, 20, 30}}, {{"/abc", ""}}, "T:20 /abc /30")},
        // a second target is extra; a target after a non-heater is extra
        {"T:20 /30 /40 C:5 /6",
         temps({{HOT, 0, 20, 30}}, {{"/40", ""}, {"C", "5"}, {"/6", ""}}, "T:20 /30 /40 C:5 /6")},
        // a bare word clears the remembered reading
        {"T:20 word /30", temps({{HOT, 0, 20, std::nullopt}}, {{"word", ""}, {"/30", ""}}, "T:20 word /30")},
        // the reading's target in its own token stays when a slash token follows
        {"B:60/70 /80", temps({{BED, 0, 60, 70}}, {{"/80", ""}}, "B:60/70 /80")},
        {"T:abc/ B:", temps({{HOT, 0, std::nullopt, std::nullopt}, {BED, 0, std::nullopt, std::nullopt}}, {},
                            "T:abc/ B:")},
        {"T:nan /inf", temps({{HOT, 0, std::nan(""), INFINITY}}, {}, "T:nan /inf")},
        {"lower t:20", std::nullopt},
        {"C:30 P:20", std::nullopt},
        {"X:1 E:2 T:3", std::nullopt},
        {"", std::nullopt},
    };
    // Compared member by member, because the row "T:nan /inf" would fail a whole-report equality:
    // NaN is unequal to itself.
    for (const auto& c : cases) {
        const auto got = parse_temperature_report(c.line);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.line;
        if (!got) continue;
        EXPECT_EQ(got->extras, c.expected->extras) << c.line;
        EXPECT_EQ(got->raw, c.expected->raw) << c.line;
        // The sizes must agree before the loop, which indexes both lists with the same counter.
        ASSERT_EQ(got->heaters.size(), c.expected->heaters.size()) << c.line;
        for (std::size_t i = 0; i < got->heaters.size(); ++i) {
            const auto& g = got->heaters[i];
            const auto& e = c.expected->heaters[i];
            EXPECT_EQ(g.kind, e.kind) << c.line;
            EXPECT_EQ(g.index, e.index) << c.line;
            // Two readings match when both are absent, both are NaN, or both are equal numbers. An
            // absent value and a NaN are different results: "T:abc/" gives no value, "T:nan" gives
            // one. Once the first line has passed, !a means that both are empty.
            auto same = [](std::optional<double> a, std::optional<double> b) {
                if (a.has_value() != b.has_value()) return false;
                return !a || (std::isnan(*a) && std::isnan(*b)) || *a == *b;
            };
            EXPECT_TRUE(same(g.actual, e.actual)) << c.line << " heater " << i;
            EXPECT_TRUE(same(g.target, e.target)) << c.line << " heater " << i;
        }
    }
}

// The index is a byte, so 255 is the last hotend. Leading zeros are accepted, and the long run of
// nines must be refused, not wrapped to a small index. Letter case counts, and a bed takes no
// number, hence "B0" in the refused list.
TEST(MarlinTemperatures, HeaterNames) {
    using Got = std::optional<std::pair<HeaterKind, std::uint8_t>>;
    // The parentheses around Got{{...}} keep the macro from splitting the braces at their comma.
    EXPECT_EQ(heater_from_name("T"), (Got{{HOT, 0}}));
    EXPECT_EQ(heater_from_name("B"), (Got{{BED, 0}}));
    EXPECT_EQ(heater_from_name("T7"), (Got{{NUM, 7}}));
    EXPECT_EQ(heater_from_name("T0255"), (Got{{NUM, 255}}));
    for (const char* name :
         {"t", "b", "T256", "T99999999999999999999", "Tx", "T-1", "T+1", "C", "", "TB", "B0"}) {
        EXPECT_EQ(heater_from_name(name), std::nullopt) << name;
    }
}

// An axis that is missing or unreadable stays empty and doesn't spoil the rest, so "X:" alone is
// still a report. A repeated axis takes its last value: "X:1 X:2" reads as 2.
TEST(MarlinPosition, ReadsCoordinatesAndIgnoresCounts) {
    struct Case {
        std::string line;
        std::optional<PositionReport> expected;
    };
    // The counts after "Count" reuse the axis letters. If reading went on past that word, the
    // later X:800 would replace X:10.00, as any repeated axis does.
    const std::string m114 = "X:10.00 Y:20.00 Z:0.20 E:1.50 Count X:800 Y:1600 Z:80";
    const std::vector<Case> cases = {
        {m114, PositionReport{10.0, 20.0, 0.2, 1.5, m114}},
        {"  X:1 X:2 Q:9 Y:bad\r",
         PositionReport{2.0, std::nullopt, std::nullopt, std::nullopt, "X:1 X:2 Q:9 Y:bad"}},
        {"X:", PositionReport{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "X:"}},
        {"X:1 Count  E:5", PositionReport{1.0, std::nullopt, std::nullopt, std::nullopt, "X:1 Count  E:5"}},
        {"x:1", std::nullopt},
        {"X 1", std::nullopt},
        {"ok X:1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_position_report(c.line), c.expected) << c.line;
}

// Both numbers are 64-bit: 18446744073709551615 is read, and one more refuses the line. A plus
// sign is accepted here, unlike in "ok N+5". The words match in either letter case, but the text
// must be complete, so the full stop in "Not SD printing." makes it no match.
TEST(MarlinSd, ProgressLines) {
    struct Case {
        std::string line;
        std::optional<SdProgress> expected;
    };
    const std::vector<Case> cases = {
        {"sd printing byte 10/100", SdPrinting{10, 100, "sd printing byte 10/100"}},
        {"SD printing byte  +5 / 18446744073709551615 ",
         SdPrinting{5, UINT64_MAX, "SD printing byte  +5 / 18446744073709551615"}},
        {"SD printing byte 1/18446744073709551616", std::nullopt},
        {"SD printing byte 10/", std::nullopt},
        {"SD printing byte 10", std::nullopt},
        {"SD printing byte -1/10", std::nullopt},
        {"SD printing byte", std::nullopt},
        {"NOT SD PRINTING", SdNotPrinting{"NOT SD PRINTING"}},
        {"Not SD printing.", std::nullopt},
        {"Done printing file", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_sd_progress(c.line), c.expected) << c.line;
}

// The text is compared as it stands, with no trimming or case folding. "M1050" guards against a
// prefix match and "M105\n" against a caller that passes the line with its ending.
TEST(MarlinStatusQueries, OnlyTheFiveExactTexts) {
    for (const char* q : {"M115", "M105", "M114", "M27", "M119"}) EXPECT_TRUE(is_marlin_status_query(q)) << q;
    for (const char* q : {"M105 ", " M105", "m105", "M420", "M503", "M112", "M1050", "", "M105\n", "G28"}) {
        EXPECT_FALSE(is_marlin_status_query(q)) << q;
    }
}

// Whatever a printer sends, the parsers answer and never crash.
TEST(MarlinReplyLine, HostileBytes) {
    // The first two strings carry an explicit length. Without it the first would end at its
    // embedded NUL, after six of its nine bytes.
    const std::vector<std::string> lines = {
        std::string("ok T:2\0/0", 9),
        std::string("\xff\xfe T:\xc3\x28 B:1", 11),
        std::string(5000, 'T'),
        std::string(5000, ':'),
        std::string(5000, '/'),
        "T:" + std::string(4000, '9'),
        "SD printing byte " + std::string(300, '9') + "/1",
        "FIRMWARE_NAME:" + std::string(4000, 'A'),
        "Resend:" + std::string(100, ':'),
    };
    // The results are thrown away on purpose: a row passes when all three calls return, and an
    // exception or a crash fails the test.
    for (const auto& line : lines) {
        (void)parse_marlin_reply_line(line);
        (void)parse_position_report(line);
        (void)parse_sd_progress(line);
    }
    // 4000 nines lie far beyond the largest double. Such a reading becomes infinity and still
    // counts as a value, whereas whole numbers out of range are refused.
    const auto huge = parse_temperature_report("T:" + std::string(4000, '9'));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->heaters.at(0).actual, INFINITY);
}

}  // namespace
}  // namespace quorvex::protocol
