// The catalogue reader as outside text reaches it: one table of documents, each accepted whole or
// refused whole with the reader's message and position.
#include <string>

#include <gtest/gtest.h>

#include "profile_catalog/catalog.h"
#include "testing/peak_memory.h"

namespace quorvex::profile_catalog {
namespace {

// A catalogue of one profile whose members may be replaced: `match`, `facts`, or the whole
// profile object.
std::string doc_with_profile(const std::string& profile) {
    // The text before the profile is 50 characters long, so a profile starts at column 51. In the
    // case of the repeated id the second member ends 18 characters into the profile, which gives
    // column 68. Any change to this text moves the expected columns of the cases built with it.
    return R"({"schemaVersion":1,"catalogVersion":1,"profiles":[)" + profile + "]}";
}
// With the default family the match object starts at column 103, and after an empty match the
// facts start at column 114. The arguments are pasted in unchanged, so match and facts must be
// JSON text and family goes between the quotes.
std::string profile_with(const std::string& match, const std::string& facts = "{}",
                         const std::string& family = "GRBL") {
    return R"({"id":"a","displayName":"A","family":")" + family + R"(","match":)" + match + R"(,"facts":)" +
           facts + R"(,"control":"READ_STATUS","evidence":[]})";
}
std::string doc_with_match(const std::string& match) {
    return doc_with_profile(profile_with(match));
}
std::string doc_with_facts(const std::string& facts) {
    return doc_with_profile(profile_with("{}", facts));
}

// A refused document gives an error and no partial catalogue. The messages are compared in full,
// so the order of the names in an "expected one of" list is fixed as well.
TEST(CatalogReader, AcceptsOrRefusesWholeDocuments) {
    struct Case {
        const char* what;
        // Holds the finished document, since many cases are put together by the helpers above and
        // have to outlive the table's initialisation.
        std::string text;
        // Written without the words "not a valid catalog: ", which the check below puts in front.
        const char* error;  // nullptr: accepted
    };
    // A refused member is reported at the last character of its value: the second "usb":null ends
    // at column 124. A missing field is reported at the closing brace of its object. Numbers must
    // be written as integers, so 1e0 is refused and shown as 1.0, and 4294967295 is the largest
    // u32 while one more is refused. An array may stand for an object if it gives the values in
    // the fixed order and the full number.
    const Case cases[] = {
        {"empty profile list", R"({"schemaVersion":1,"catalogVersion":3,"profiles":[]})", nullptr},
        {"keys in any order", R"({"profiles":[],"catalogVersion":3,"schemaVersion":1})", nullptr},
        {"unknown catalogue key", R"({"schemaVersion":1,"catalogVersion":3,"profiles":[],"extra":0})",
         "unknown field `extra`, expected one of `schemaVersion`, `catalogVersion`, `profiles` at line 1 "
         "column 61"},
        {"unknown profile key",
         doc_with_profile(
             R"({"id":"a","displayName":"A","family":"GRBL","match":{},"facts":{},"control":"READ_STATUS","evidence":[],"notes":""})"),
         "unknown field `notes`, expected one of `id`, `displayName`, `family`, `match`, `facts`, `control`, "
         "`evidence` at line 1 column 164"},
        {"unknown fact key",
         doc_with_facts(R"({"k":{"value":1,"source":"OBSERVED","note":"n","seen":true}})"),
         "unknown field `seen`, expected one of `value`, `source`, `note` at line 1 column 171"},
        {"repeated id",
         doc_with_profile(
             R"({"id":"a","id":"b","displayName":"A","family":"GRBL","match":{},"facts":{},"control":"READ_STATUS","evidence":[]})"),
         "duplicate field `id` at line 1 column 68"},
        {"repeated usb rule", doc_with_match(R"({"usb":null,"usb":null})"),
         "duplicate field `usb` at line 1 column 124"},
        {"missing control",
         doc_with_profile(
             R"({"id":"a","displayName":"A","family":"GRBL","match":{},"facts":{},"evidence":[]})"),
         "missing field `control` at line 1 column 130"},
        {"missing match",
         doc_with_profile(
             R"({"id":"a","displayName":"A","family":"GRBL","facts":{},"control":"READ_STATUS","evidence":[]})"),
         "missing field `match` at line 1 column 143"},
        {"version 1.0", R"({"schemaVersion":1.0,"catalogVersion":3,"profiles":[]})",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 20"},
        {"version -1", R"({"schemaVersion":-1,"catalogVersion":3,"profiles":[]})",
         "invalid value: integer `-1`, expected u32 at line 1 column 19"},
        {"version 4294967296", R"({"schemaVersion":4294967296,"catalogVersion":3,"profiles":[]})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
        {"version 1e0", R"({"schemaVersion":1e0,"catalogVersion":3,"profiles":[]})",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 20"},
        {"version 4294967295", R"({"schemaVersion":1,"catalogVersion":4294967295,"profiles":[]})", nullptr},
        {"family in small letters", doc_with_profile(profile_with("{}", "{}", "grbl")),
         "unknown variant `grbl`, expected one of `MARLIN_SERIAL`, `NETWORK_FDM`, `GRBL`, `CUPS_IPP`, "
         "`FILE_BASED` at line 1 column 93"},
        {"family GRBL", doc_with_profile(profile_with("{}")), nullptr},
        {"text where a number belongs", R"({"schemaVersion":"1","catalogVersion":3,"profiles":[]})",
         "invalid type: string \"1\", expected u32 at line 1 column 20"},
        {"number where text belongs", doc_with_match(R"({"usb":{"vid":1208,"pid":"002a"}})"),
         "invalid type: integer `1208`, expected a string at line 1 column 120"},
        {"exact and regex together", doc_with_match(R"({"firmwareMachineType":{"exact":"a","regex":"a"}})"),
         "invalid value: map with both `exact` and `regex`, expected a map with one key, `exact` or `regex` "
         "at line 1 column 149"},
        {"neither alternative", doc_with_match(R"({"firmwareMachineType":{}})"),
         "invalid length 0, expected a map with one key, `exact` or `regex` at line 1 column 127"},
        {"Exact with a capital", doc_with_match(R"({"ippMakeModel":{"Exact":"a"}})"),
         "unknown field `Exact`, expected `exact` or `regex` at line 1 column 130"},
        {"bare text for a text rule", doc_with_match(R"({"ippMakeModel":"a"})"),
         "invalid type: string \"a\", expected a map with one key, `exact` or `regex` at line 1 column 121"},
        {"repeated exact", doc_with_match(R"({"ippMakeModel":{"exact":"a","exact":"b"}})"),
         "duplicate field `exact` at line 1 column 142"},
        {"bonjour without txt", doc_with_match(R"({"bonjour":{"service":"_ipp._tcp"}})"), nullptr},
        {"bonjour txt null", doc_with_match(R"({"bonjour":{"service":"_ipp._tcp","txt":null}})"),
         "invalid type: null, expected a map at line 1 column 146"},
        {"txt value not text", doc_with_match(R"({"bonjour":{"service":"s","txt":{"a":1}}})"),
         "invalid type: integer `1`, expected a string at line 1 column 140"},
        {"unknown match rule", doc_with_match(R"({"serial":{}})"),
         "unknown field `serial`, expected one of `usb`, `firmwareMachineType`, `ippMakeModel`, `bonjour` at "
         "line 1 column 114"},
        {"source in other capitals", doc_with_facts(R"({"k":{"value":1,"source":"Observed","note":"n"}})"),
         "unknown variant `Observed`, expected one of `VENDOR_PUBLISHED`, `OBSERVED`, `OWNER_CONFIRMED` at "
         "line 1 column 148"},
        {"something after the value", R"({"schemaVersion":1,"catalogVersion":3,"profiles":[]} {})",
         "trailing characters at line 1 column 54"},
        {"not an object", "[1,2", "EOF while parsing a list at line 1 column 4"},
        {"empty text for a document", R"("")",
         "invalid type: string \"\", expected struct Catalog at line 1 column 2"},
        {"array form", R"([1,3,[["a","A","GRBL",[],{"k":[1,"OBSERVED","n"]},"READ_STATUS",[]]]])", nullptr},
        {"array form one value short", R"([1,3,[["a","A","GRBL",[],{},"READ_STATUS"]]])",
         "invalid length 6, expected struct Profile with 7 elements at line 1 column 42"},
        {"array form one value too many", R"([1,3,[["a","A","GRBL",[],{},"READ_STATUS",[],0]]])",
         "trailing characters at line 1 column 45"},
        {"array usb rule short", R"([1,3,[["a","A","GRBL",[["04b8"]],{},"READ_STATUS",[]]]])",
         "invalid length 1, expected struct UsbId with 2 elements at line 1 column 31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto catalog = parse_catalog(c.text);
        if (!c.error) {
            EXPECT_TRUE(catalog) << catalog.error();
        } else {
            // Stops the test before error() is read from a catalogue that was accepted against
            // expectation.
            ASSERT_FALSE(catalog);
            EXPECT_EQ(catalog.error(), std::string("not a valid catalog: ") + c.error);
        }
    }
}

// Repeated keys are treated in two ways. Among the fixed members of a profile or rule they are
// refused, as the table above shows, but in maps with free keys the last one stands.
TEST(CatalogReader, AbsentAndNullRulesAreOneRuleAndTheLaterFactWins) {
    auto empty = parse_catalog(doc_with_match("{}"));
    // Two rules are null and the other two are left out, so both ways of saying "no rule" are
    // compared with the empty object.
    auto nulls = parse_catalog(doc_with_match(R"({"usb":null,"bonjour":null})"));
    ASSERT_TRUE(empty) << empty.error();
    ASSERT_TRUE(nulls) << nulls.error();
    EXPECT_TRUE(empty->profiles[0].match.empty());
    EXPECT_EQ(empty->profiles[0].match, nulls->profiles[0].match);
    // The writer leaves out rules that are not set, so the nulls of the source text do not come
    // back and both spellings are written as "match":{}.
    EXPECT_EQ(
        write_catalog_profile(nulls->profiles[0]),
        R"({"id":"a","displayName":"A","family":"GRBL","match":{},"facts":{},"control":"READ_STATUS","evidence":[]})");

    // Inside "facts", "txt" and a fact's value a repeated key is the later member's.
    auto repeated = parse_catalog(doc_with_profile(profile_with(
        R"({"bonjour":{"service":"s","txt":{"ty":"x","ty":"y"}}})",
        R"({"k":{"value":1,"source":"OBSERVED","note":"first"},"k":{"value":{"a":1,"a":2.5},"source":"OBSERVED","note":"second"}})")));
    ASSERT_TRUE(repeated) << repeated.error();
    const Profile& p = repeated->profiles[0];
    // The repeated "k" leaves one entry, not two, and the following check shows that it is the
    // second.
    ASSERT_EQ(p.facts.size(), 1u);
    EXPECT_EQ(p.facts.at("k").note, "second");
    EXPECT_EQ(p.match.bonjour->txt.at("ty"), "y");
    // The same holds inside a fact's value, where {"a":1,"a":2.5} is kept as {"a":2.5}.
    EXPECT_EQ(
        write_catalog_profile(p),
        R"({"id":"a","displayName":"A","family":"GRBL","match":{"bonjour":{"service":"s","txt":{"ty":"y"}}},)"
        R"("facts":{"k":{"value":{"a":2.5},"source":"OBSERVED","note":"second"}},"control":"READ_STATUS","evidence":[]})");
}

// A fact's value keeps integer against real and holds its objects in key order; the match rules
// are written in their fixed order whatever the document's.
TEST(CatalogReader, WritesAProfileInItsFixedForm) {
    // The source puts everything out of order on purpose: "z" before "A1", txt "b" before "a", pid
    // before vid and the note before the value. The numbers cover an integer, a real with a zero
    // fraction, a negative and an exponent.
    auto catalog = parse_catalog(doc_with_profile(profile_with(
        R"({"bonjour":{"txt":{"b":"2","a":"1"},"service":"_ipp._tcp"},"ippMakeModel":{"regex":"Epson .*"},)"
        R"("firmwareMachineType":{"exact":"M"},"usb":{"pid":"002a","vid":"04b8"}})",
        R"({"z":{"note":"n","source":"OWNER_CONFIRMED","value":[1,1.0,-2,1e2,{"y":true,"x":null}]},"A1":{"value":"°","source":"VENDOR_PUBLISHED","note":"n"}})")));
    ASSERT_TRUE(catalog) << catalog.error();
    // Capitals sort before small letters, so "A1" comes before "z". In the list 1 and 1.0 stay
    // different, and 1e2 comes back as the real 100.0. The degree sign is written as it is,
    // without an escape.
    EXPECT_EQ(write_catalog_profile(catalog->profiles[0]),
              R"({"id":"a","displayName":"A","family":"GRBL","match":{"usb":{"vid":"04b8","pid":"002a"},)"
              R"("firmwareMachineType":{"exact":"M"},"ippMakeModel":{"regex":"Epson .*"},)"
              R"("bonjour":{"service":"_ipp._tcp","txt":{"a":"1","b":"2"}}},)"
              R"("facts":{"A1":{"value":"°","source":"VENDOR_PUBLISHED","note":"n"},)"
              R"("z":{"value":[1,1.0,-2,100.0,{"x":null,"y":true}],"source":"OWNER_CONFIRMED","note":"n"}},)"
              R"("control":"READ_STATUS","evidence":[]})");
}

TEST(CatalogReader, DeepValuesAndLargeDocumentsReadOrAreRefusedWhole) {
    // Makes a fact whose value is lists inside one another: a depth of 3 gives [[[]]]. The levels
    // of the document around it come on top of the depth.
    const auto nested = [](int depth) {
        return doc_with_facts(R"({"k":{"value":)" + std::string(depth, '[') + std::string(depth, ']') +
                              R"(,"source":"OBSERVED","note":"n"}})");
    };
    EXPECT_TRUE(parse_catalog(nested(100)));
    // So many levels must end in an error message. A reader that recursed without a limit could
    // run out of stack and take the whole test program down.
    auto deep = parse_catalog(nested(100000));
    ASSERT_FALSE(deep);
    // Just the words are looked for, so the exact depth of the limit and its column are not fixed
    // by this test.
    EXPECT_NE(deep.error().find("recursion limit exceeded"), std::string::npos) << deep.error();

    // Several megabytes of profiles read whole; one bad member at the end refuses all of them.
    std::string many;
    // A profile of this shape holds 15 values, so 20000 of them and the 4 around them make 300004,
    // below the budget of 500000. With more than 33333 such profiles the document would be refused
    // for its number of values.
    for (int i = 0; i < 20000; ++i) {
        if (i) many += ',';
        many +=
            R"({"id":"p)" + std::to_string(i) +
            R"(","displayName":"P","family":"GRBL","match":{"firmwareMachineType":{"regex":"Board [0-9]+"}},)"
            R"("facts":{"k":{"value":"a long text to make the document larger than a few megabytes","source":"OBSERVED","note":"n"}},)"
            R"("control":"READ_STATUS","evidence":["docs/x.md"]})";
    }
    const std::string big = R"({"schemaVersion":1,"catalogVersion":1,"profiles":[)" + many + "]}";
    // Guards the claim about size: if the profile text were shortened, the test would fail here
    // instead of quietly reading a small document.
    ASSERT_GT(big.size(), 4u << 20);
    auto read = parse_catalog(big);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->profiles.size(), 20000u);
    // The last two characters, "]}", are cut off so that one more profile can be added before the
    // list and the document are closed again. It has an id and nothing else, and displayName is
    // the first field found missing.
    auto refused = parse_catalog(big.substr(0, big.size() - 2) + R"(,{"id":"x"}]})");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("missing field `displayName`"), std::string::npos) << refused.error();
}

// A catalogue holds at most its budget of values: one fact whose value is a list of booleans brings
// a document to the budget exactly (16 values around the list) and one past it.
TEST(CatalogReader, ValuesPastTheBudgetAreRefusedBeforeTheDocumentIsBuilt) {
    // Builds the document whose single fact is a list of equal items, so the number of values can
    // be set exactly.
    const auto with_list = [](std::size_t items, std::string_view each) {
        std::string list = "[";
        // Each item needs its own length and a comma, and the brackets two more characters, so the
        // text grows without being copied again on the way.
        list.reserve(items * (each.size() + 1) + 2);
        for (std::size_t i = 0; i < items; ++i) {
            if (i) list += ',';
            list += each;
        }
        list += ']';
        return doc_with_facts(R"({"k":{"value":)" + list + R"(,"source":"OBSERVED","note":"n"}})");
    };
    // The sixteen are the document with its two versions and profile list, the profile with its
    // id, name and family, the match, the facts, the fact, the list itself, the source, the note,
    // the control and the evidence. Keys do not count. With 499984 items the total is 500000,
    // which is still accepted.
    const std::string at_budget = with_list(max_catalog_values - 16, "true");
    auto read = parse_catalog(at_budget);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->profiles.at(0).facts.at("k").value.size(), max_catalog_values - 16);

    // One item more makes 500001 values, so the last value of the document is the one that goes
    // past the budget.
    const std::string past = with_list(max_catalog_values - 15, "true");
    auto refused = parse_catalog(past);
    ASSERT_FALSE(refused);
    // The items are "true", so the last "[]" in the text is the evidence. rfind counts from 0 and
    // columns from 1, so the number is the column just before that bracket: the refusal comes as
    // the value begins.
    EXPECT_EQ(refused.error(), "not a valid catalog: more than 500000 values at line 1 column " +
                                   std::to_string(past.rfind("[]")));  // "evidence", the last value

    // A download's worth of empty lists, 1.7 million values, is refused holding no more than the
    // budget's nodes beside its text.
    const std::string hostile = with_list(1'666'000, "[]");
    ASSERT_LT(hostile.size(), 5'000'000u);
    // The measurement begins after the text has been built and is read straight after the parse,
    // before the checks below do any work of their own.
    const quorvex::testing::PeakGrowth growth;
    auto empty_lists = parse_catalog(hostile);
    const std::uint64_t grown = growth.bytes();
    ASSERT_FALSE(empty_lists);
    EXPECT_NE(empty_lists.error().find("more than 500000 values"), std::string::npos) << empty_lists.error();
    // The bound is 500000 values at 80 bytes plus 8 MiB, about 48 million bytes. Building all 1.67
    // million lists at that size would take about 133 million, so a reader that counted afterwards
    // would not pass.
    EXPECT_LT(grown, max_catalog_values * 80 + (8u << 20));
}

// The name must match to the letter. The message is the one the catalogue reader gives for an
// unknown family, but without a line and column, because there is no document to point into.
TEST(CatalogReader, FamilyFromItsExactName) {
    EXPECT_EQ(profile_family_from_name("NETWORK_FDM").value(), ProfileFamily::NetworkFdm);
    auto bad = profile_family_from_name("Grbl");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(),
              "unknown variant `Grbl`, expected one of `MARLIN_SERIAL`, `NETWORK_FDM`, `GRBL`, `CUPS_IPP`, "
              "`FILE_BASED`");
}

}  // namespace
}  // namespace quorvex::profile_catalog
