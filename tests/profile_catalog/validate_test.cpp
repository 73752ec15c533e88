// The rules a catalogue must pass after it reads, with their messages byte for byte.
#include <string>

#include <gtest/gtest.h>

#include "profile_catalog/match.h"
#include "profile_catalog/validate.h"

namespace quorvex::profile_catalog {
namespace {

// A profile whose members default to a sound READ_STATUS profile; the case names what it changes.
struct P {
    // The id, name and control go between quotes in text(), while match, facts and evidence below
    // are raw JSON spliced in as they stand, so those three must each be a complete object or
    // array.
    std::string id = "a";
    std::string name = "A";
    std::string control = "READ_STATUS";
    std::string match = "{}";
    std::string facts = "{}";
    std::string evidence = "[]";

    // Joins the members without any escaping, so a quote or backslash in a quoted member would
    // break or change the JSON. The family is fixed, as no case here varies it.
    std::string text() const {
        return R"({"id":")" + id + R"(","displayName":")" + name + R"(","family":"GRBL","match":)" + match +
               R"(,"facts":)" + facts + R"(,"control":")" + control + R"(","evidence":)" + evidence + "}";
    }
};

// One "key":{...} member for the facts object. The value is raw JSON, so "null" gives a real null
// and "1" a number, while key and note become strings; the caller adds the braces and the commas
// between facts.
std::string fact(const std::string& key, const std::string& value, const std::string& note) {
    return "\"" + key + R"(":{"value":)" + value + R"(,"source":"OBSERVED","note":")" + note + "\"}";
}

// Builds the catalogue from JSON text rather than by filling in structs, so each case is one that
// reads without error and whose fault is left for validation to find.
Catalog read(std::uint32_t schema, std::initializer_list<P> profiles) {
    std::string text =
        R"({"schemaVersion":)" + std::to_string(schema) + R"(,"catalogVersion":1,"profiles":[)";
    bool first = true;
    for (const P& p : profiles) {
        // The comma goes before each profile except the first, so an empty list gives
        // "profiles":[] and stays valid JSON.
        if (!first) text += ',';
        first = false;
        text += p.text();
    }
    auto catalog = json::from_text<Catalog>(text + "]}");
    // EXPECT, since an ASSERT returns without a value and would not compile in a function that
    // returns a Catalog. The empty catalogue below lets the caller go on after the failure is
    // recorded.
    EXPECT_TRUE(catalog) << catalog.error();
    return catalog ? *catalog : Catalog{};
}

// Cases with two faults pin the order of the checks: the schema version before any profile, one
// profile in full before the next, a duplicate id before a blank name, a note before a null value.
// Changing that order in the validator changes which message comes back.
TEST(CatalogValidation, FirstBrokenRuleInOrder) {
    struct Case {
        const char* what;
        Catalog catalog;
        const char* error;  // nullptr: passes
    };
    // All the catalogues are read here, before the loop, so a read failure shows up without a case
    // name. In the case with keys "a" and "Zed", "a" is written first but "Zed" is reported,
    // because capitals sort before small letters in byte order. The pattern "(" is reported as
    // ^(?:()$, the form it has once wrapped in its anchors.
    const Case cases[] = {
        {"schema 2, sound profiles", read(2, {P{}}),
         "schemaVersion 2 is not 1, the only version this app understands"},
        {"schema 2 before a bad profile", read(2, {P{.id = "A"}}),
         "schemaVersion 2 is not 1, the only version this app understands"},
        {"no profiles", read(1, {}), nullptr},
        {"empty id", read(1, {P{.id = ""}}), "profile '': id must be lower-case kebab-case"},
        {"capital in the id", read(1, {P{.id = "qidi-Q2"}}),
         "profile 'qidi-Q2': id must be lower-case kebab-case"},
        {"underscore in the id", read(1, {P{.id = "a_b"}}),
         "profile 'a_b': id must be lower-case kebab-case"},
        {"non-ASCII id", read(1, {P{.id = "caf\u00e9"}}),
         "profile 'caf\u00e9': id must be lower-case kebab-case"},
        {"hyphens anywhere", read(1, {P{.id = "-a--b-"}}), nullptr},
        {"second of two ids", read(1, {P{}, P{}}), "profile 'a': duplicate id"},
        {"first profile's blank name first", read(1, {P{.name = ""}, P{}}),
         "profile 'a': displayName is empty"},
        {"duplicate before blank name", read(1, {P{}, P{.name = " "}}), "profile 'a': duplicate id"},
        {"name of three spaces", read(1, {P{.name = "   "}}), "profile 'a': displayName is empty"},
        {"name of Unicode spaces", read(1, {P{.name = "\u3000\u00a0\u2028"}}),
         "profile 'a': displayName is empty"},
        {"capital-letter key first",
         read(1, {P{.facts = "{" + fact("a", "null", "n") + "," + fact("Zed", "1", " ") + "}"}}),
         "profile 'a': fact 'Zed' has no note saying where it came from"},
        {"key starting with a digit", read(1, {P{.facts = "{" + fact("3d", "1", "n") + "}"}}), nullptr},
        {"hyphen in a key", read(1, {P{.facts = "{" + fact("build-volume", "1", "n") + "}"}}),
         "profile 'a': fact key 'build-volume' must be camelCase letters and digits"},
        {"empty key", read(1, {P{.facts = "{" + fact("", "1", "n") + "}"}}),
         "profile 'a': fact key '' must be camelCase letters and digits"},
        {"note of one space", read(1, {P{.facts = "{" + fact("k", "1", " ") + "}"}}),
         "profile 'a': fact 'k' has no note saying where it came from"},
        {"null value", read(1, {P{.facts = "{" + fact("k", "null", "n") + "}"}}),
         "profile 'a': fact 'k' is null; leave an unknown fact out instead"},
        {"note before null", read(1, {P{.facts = "{" + fact("k", "null", "") + "}"}}),
         "profile 'a': fact 'k' has no note saying where it came from"},
        {"verified without evidence", read(1, {P{.control = "VERIFIED_CONTROL"}}),
         "profile 'a': VERIFIED_CONTROL without recorded evidence"},
        {"verified with a blank entry", read(1, {P{.control = "VERIFIED_CONTROL", .evidence = R"([" "])"}}),
         "profile 'a': empty evidence entry"},
        {"verified with evidence",
         read(1, {P{.control = "VERIFIED_CONTROL", .evidence = R"(["docs/a.md"])"}}), nullptr},
        {"export-only second entry empty",
         read(1, {P{.control = "EXPORT_ONLY", .evidence = R"(["docs/a.md",""])"}}),
         "profile 'a': empty evidence entry"},
        {"capital hex", read(1, {P{.match = R"({"usb":{"vid":"04B8","pid":"002a"}})"}}),
         "profile 'a': usb vid/pid must be four lower-case hex digits"},
        {"three digits", read(1, {P{.match = R"({"usb":{"vid":"04b8","pid":"02a"}})"}}),
         "profile 'a': usb vid/pid must be four lower-case hex digits"},
        {"0x prefix", read(1, {P{.match = R"({"usb":{"vid":"0x4b8","pid":"002a"}})"}}),
         "profile 'a': usb vid/pid must be four lower-case hex digits"},
        {"trailing space", read(1, {P{.match = R"({"usb":{"vid":"04b8","pid":"02a "}})"}}),
         "profile 'a': usb vid/pid must be four lower-case hex digits"},
        {"empty exact", read(1, {P{.match = R"({"firmwareMachineType":{"exact":""}})"}}),
         "profile 'a': empty exact match"},
        {"exact of one space", read(1, {P{.match = R"({"ippMakeModel":{"exact":" "}})"}}), nullptr},
        {"regex of an opening bracket", read(1, {P{.match = R"({"firmwareMachineType":{"regex":"("}})"}}),
         "profile 'a': bad regex: missing ): ^(?:()$"},
        {"backreference", read(1, {P{.match = R"({"ippMakeModel":{"regex":"(a)\\1"}})"}}),
         "profile 'a': bad regex: invalid escape sequence: \\1"},
        {"machine type checked before make and model",
         read(1, {P{.match = R"({"firmwareMachineType":{"exact":""},"ippMakeModel":{"regex":"("}})"}}),
         "profile 'a': empty exact match"},
        {"two words", read(1, {P{.match = R"({"ippMakeModel":{"regex":"a|b"}})"}}), nullptr},
        {"empty pattern", read(1, {P{.match = R"({"ippMakeModel":{"regex":""}})"}}), nullptr},
        {"empty service", read(1, {P{.match = R"({"bonjour":{"service":""}})"}}),
         "profile 'a': bonjour service is empty"},
        {"service of one space", read(1, {P{.match = R"({"bonjour":{"service":" ","txt":{"":""}}})"}}),
         nullptr},
    };
    // Each catalogue is checked twice: directly, then after being written out and parsed again.
    // Broken ones take both ways too, so write_catalog has to write them without refusing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = validate_catalog(c.catalog);
        if (!c.error) {
            EXPECT_TRUE(result) << result.error();
        } else {
            // Stops the whole test if a broken catalogue passes, since there would be no error to
            // read on the next line; the cases after it then do not run.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        }
        // parse_catalog returns validation's message unchanged.
        auto parsed = parse_catalog(write_catalog(c.catalog));
        EXPECT_EQ(parsed.has_value(), c.error == nullptr);
        // Compares messages only when both exist; a pass where a failure was due, or the reverse,
        // is already caught by the line above.
        if (!parsed && c.error) {
            EXPECT_EQ(parsed.error(), c.error);
        }
    }
}

// The anchors enclose the whole pattern: "a|b" takes only a whole "a" or "b".
TEST(CatalogValidation, AlternationCoversTheWholeText) {
    // The pattern goes through writing and parsing first, so matching runs on the profiles
    // parse_catalog hands back.
    auto catalog = parse_catalog(write_catalog(read(1, {P{.match = R"({"ippMakeModel":{"regex":"a|b"}})"}})));
    ASSERT_TRUE(catalog) << catalog.error();
    // Without the group, ^a|b$ would find "ab" by its leading "a". Spaces around the text are
    // ignored, so " b " matches, but the one inside "a b" counts.
    for (const auto& [text, matches] : std::initializer_list<std::pair<const char*, bool>>{
             {"a", true}, {" b ", true}, {"ab", false}, {"xa", false}, {"a b", false}, {"", false}}) {
        SCOPED_TRACE(text);
        MatchInput input;
        // The only input set, so the outcome rests on this one pattern.
        input.ipp_make_model = text;
        EXPECT_EQ(select_best_match(catalog->profiles, input).outcome,
                  matches ? MatchResult::Matched : MatchResult::NoMatch);
    }
}

}  // namespace
}  // namespace quorvex::profile_catalog
