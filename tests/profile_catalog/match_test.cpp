// Ranking profiles against one device's facts: every declared rule must accept the device, the
// highest count wins, ties are reported in catalogue order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "profile_catalog/match.h"
#include "profile_catalog/validate.h"

namespace quorvex::profile_catalog {
namespace {

// Profiles from (id, match rule as JSON) pairs, read and validated as a catalogue.
std::vector<Profile> profiles(std::initializer_list<std::pair<const char*, const char*>> rules) {
    // All profiles get the family GRBL, even those with printer or Bonjour rules. MatchInput has
    // no field for a family, so ranking does not look at it, and a caller who wants one family
    // must choose the profiles beforehand.
    std::string text = R"({"schemaVersion":1,"catalogVersion":1,"profiles":[)";
    bool first = true;
    for (const auto& [id, match] : rules) {
        text += std::string(first ? "" : ",") + R"({"id":")" + id +
                R"(","displayName":"D","family":"GRBL","match":)" + match +
                R"(,"facts":{},"control":"READ_STATUS","evidence":[]})";
        first = false;
    }
    // Reading through parse_catalog gives the rules their compiled patterns, which the equality
    // test further down depends on.
    auto catalog = parse_catalog(text + "]}");
    EXPECT_TRUE(catalog) << catalog.error();
    // After a refused text the list is empty. The failure is already recorded, and the cases that
    // expect a match then fail as well.
    return catalog ? catalog->profiles : std::vector<Profile>{};
}

// Text that cannot be read is recorded as a failure and becomes an input that reports nothing, so
// the caller can go on.
MatchInput input_of(const std::string& json_text) {
    auto input = json::from_text<MatchInput>(json_text);
    EXPECT_TRUE(input) << input.error();
    return input ? *input : MatchInput{};
}

// The steps are: trim, drop a leading 0x in either case, change to small letters, then fill with
// zeros on the left up to four characters.
TEST(CatalogMatch, NormalisesReportedUsbIds) {
    // " 0X483 " becomes "483" and then "0483". Nothing is cut or checked for being hexadecimal:
    // "x" becomes "000x", and "004b8" keeps its five characters and so differs from "04b8". An
    // empty id becomes "0000".
    const std::pair<const char*, const char*> cases[] = {
        {" 0X483 ", "0483"}, {"1A86", "1a86"}, {"0x04F9", "04f9"}, {"5002", "5002"},     {"2a", "002a"},
        {"", "0000"},        {"0x", "0000"},   {"x", "000x"},      {"0x12345", "12345"}, {"004b8", "004b8"},
    };
    for (const auto& [reported, normal] : cases) {
        EXPECT_EQ(normalize_usb_id(reported), normal) << '"' << reported << '"';
    }
}

TEST(CatalogMatch, EveryDeclaredRuleMustAccept) {
    // The flsun row declares two rules and the others at most one, so a device that meets just
    // half of flsun must end with no match. The row "none" must not win by accepting everything.
    const auto catalog = profiles({
        {"gt3", R"({"usb":{"vid":"04f9","pid":"5002"}})"},
        {"flsun",
         R"({"usb":{"vid":"0483","pid":"5740"},"firmwareMachineType":{"exact":"FLSUN SuperRacer"}})"},
        {"acmer", R"({"firmwareMachineType":{"exact":"ACMER S2 V1.0"}})"},
        {"epson", R"({"ippMakeModel":{"regex":"Epson.*"}})"},
        {"ipp", R"({"bonjour":{"service":"_ipp._tcp","txt":{"ty":"QIDI Q2"}}})"},
        {"any-ipp", R"({"bonjour":{"service":"_ipps._tcp"}})"},
        {"none", "{}"},
    });
    struct Case {
        const char* what;
        const char* input;
        const char* profile;  // nullptr: NO_MATCH
        // Counts accepted rules, not the values inside them. A vendor and product id together are
        // one, and a Bonjour service with its txt entries is also one.
        std::uint32_t specificity;
    };
    // Trimming depends on the fact. The machine type loses its blanks and the carriage return,
    // which the JSON escape \r produces, while a service with a leading blank is refused. Case
    // matters for machine types but not for USB ids. Extra txt entries such as "rp" do no harm,
    // but each declared one must be equal.
    const Case cases[] = {
        {"usb in another form", R"({"usbVid":"0x04F9","usbPid":"5002"})", "gt3", 1},
        {"usb without its product", R"({"usbVid":"04f9"})", nullptr, 0},
        {"usb too long", R"({"usbVid":"004f9","usbPid":"5002"})", nullptr, 0},
        {"usb and machine type",
         R"({"usbVid":"0483","usbPid":"5740","firmwareMachineType":"FLSUN SuperRacer"})", "flsun", 2},
        {"usb without the machine type", R"({"usbVid":"0483","usbPid":"5740"})", nullptr, 0},
        {"machine type trimmed", R"({"firmwareMachineType":"  ACMER S2 V1.0\r"})", "acmer", 1},
        {"machine type in small letters", R"({"firmwareMachineType":"acmer s2 v1.0"})", nullptr, 0},
        {"anchored pattern", R"({"ippMakeModel":"Epson L800 Series"})", "epson", 1},
        {"pattern not at the start", R"({"ippMakeModel":"An Epson L800"})", nullptr, 0},
        {"service and txt", R"({"bonjourService":"_ipp._tcp","bonjourTxt":{"ty":"QIDI Q2","rp":"x"}})", "ipp",
         1},
        {"txt value differs", R"({"bonjourService":"_ipp._tcp","bonjourTxt":{"ty":"QIDI Q2C"}})", nullptr, 0},
        {"service not trimmed", R"({"bonjourService":" _ipps._tcp","bonjourTxt":{}})", nullptr, 0},
        {"empty txt takes any", R"({"bonjourService":"_ipps._tcp","bonjourTxt":{"a":"b"}})", "any-ipp", 1},
        {"nothing reported", "{}", nullptr, 0},
        {"nulls are absent", R"({"usbVid":null,"usbPid":null,"ippMakeModel":null})", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MatchOutcome out = select_best_match(catalog, input_of(c.input));
        if (c.profile) {
            // Comparing the written form checks the outcome, the id, the empty candidate list and
            // the count at once, and it also fixes the names and order of the members.
            EXPECT_EQ(json::to_text(out), std::string(R"({"outcome":"MATCHED","profileId":")") + c.profile +
                                              R"(","candidates":[],"specificity":)" +
                                              std::to_string(c.specificity) + "}");
        } else {
            EXPECT_EQ(json::to_text(out),
                      R"({"outcome":"NO_MATCH","profileId":null,"candidates":[],"specificity":0})");
        }
    }
}

// A tie is between profiles with the same highest count. Those with a lower count are left out of
// the candidates.
TEST(CatalogMatch, TiesAreReportedInCatalogueOrderAndNeverBroken) {
    const auto catalog = profiles({
        {"b-usb-type", R"({"usb":{"vid":"1a86","pid":"7523"},"firmwareMachineType":{"regex":"ACMER.*"}})"},
        {"a-usb-only", R"({"usb":{"vid":"1a86","pid":"7523"}})"},
        {"c-usb-exact",
         R"({"usb":{"vid":"1a86","pid":"7523"},"firmwareMachineType":{"exact":"ACMER S2 V1.0"}})"},
    });
    // The first row scores 2 by usb and pattern, the second 1 by usb alone, the third 2 by usb and
    // exact text. An exact text earns no more than a pattern, so the first and third tie.
    const auto tied = select_best_match(
        catalog, input_of(R"({"usbVid":"1A86","usbPid":"7523","firmwareMachineType":"ACMER S2 V1.0"})"));
    EXPECT_EQ(
        json::to_text(tied),
        R"({"outcome":"AMBIGUOUS","profileId":null,"candidates":["b-usb-type","c-usb-exact"],"specificity":2})");
    // "ACMER S1" fails the exact text, and that removes the third row altogether instead of
    // leaving it with 1 for its usb rule. The pattern row then stands alone at 2, ahead of the usb
    // row at 1.
    const auto one = select_best_match(
        catalog, input_of(R"({"usbVid":"1a86","usbPid":"7523","firmwareMachineType":"ACMER S1"})"));
    EXPECT_EQ(json::to_text(one),
              R"({"outcome":"MATCHED","profileId":"b-usb-type","candidates":[],"specificity":2})");
    EXPECT_EQ(select_best_match({}, MatchInput{}).outcome, MatchResult::NoMatch);
}

// A rule built in code holds no compiled pattern: the matcher compiles it, and one that does not
// compile matches nothing.
TEST(CatalogMatch, RulesBuiltInCodeCompileOnUse) {
    Profile p;
    p.id = "p";
    // The null pointer is the compiled pattern that the reader would otherwise have filled in.
    p.match.ipp_make_model = TextMatch{TextMatch::Kind::Regex, "Brother GT-3.*", nullptr};
    MatchInput input;
    input.ipp_make_model = "Brother GT-341";
    EXPECT_EQ(profile_match_specificity(p, input), 1u);
    // The parenthesis is left open, so the text is no valid pattern. The answer must be nullopt,
    // which means refused, and not an error or a count. It also shows that the new text is used
    // and not the pattern compiled for the call before.
    p.match.ipp_make_model->text = "Brother (GT";
    EXPECT_EQ(profile_match_specificity(p, input), std::nullopt);
}

TEST(CatalogMatch, BuiltInProfiles) {
    auto builtin = parse_catalog(builtin_catalog_text());
    // The loop reads builtin->profiles, so the test has to stop here if the text was refused.
    ASSERT_TRUE(builtin) << builtin.error();
    // Facts without a rule to meet them do not count: the second input also reports a make and
    // model, yet its profile scores 1 for the usb rule. The id 1a86:7523 alone must match nothing
    // in the built-in catalogue, and the same goes for the ACMER machine type.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"usbVid":"0483","usbPid":"5740","firmwareMachineType":"FLSUN SuperRacer"})",
         R"({"outcome":"MATCHED","profileId":"flsun-super-racer","candidates":[],"specificity":2})"},
        {R"({"usbVid":"04F9","usbPid":"0x5002","ippMakeModel":"Brother GT-3"})",
         R"({"outcome":"MATCHED","profileId":"brother-gt3xx","candidates":[],"specificity":1})"},
        {R"({"usbVid":"04b8","usbPid":"002A"})",
         R"({"outcome":"MATCHED","profileId":"epson-l800-engine","candidates":[],"specificity":1})"},
        {R"({"usbVid":"1a86","usbPid":"7523"})",
         R"({"outcome":"NO_MATCH","profileId":null,"candidates":[],"specificity":0})"},
        {R"({"firmwareMachineType":"ACMER S2 V1.0"})",
         R"({"outcome":"NO_MATCH","profileId":null,"candidates":[],"specificity":0})"},
        {"{}", R"({"outcome":"NO_MATCH","profileId":null,"candidates":[],"specificity":0})"},
    };
    for (const auto& [input, outcome] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(json::to_text(select_best_match(builtin->profiles, input_of(input))), outcome);
    }
}

// Equality compares rules as they are written, not by which devices they accept.
TEST(CatalogMatch, RuleEquality) {
    const auto rule = [](const char* text) {
        auto r = json::from_text<MatchRule>(text);
        EXPECT_TRUE(r) << r.error();
        return r ? *r : MatchRule{};
    };
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // A null rule equals an absent one, a missing txt equals an empty one, and the order of txt
    // entries is of no account. Texts are compared exactly, though: "002a" and "002A" are
    // different rules even though both ids normalise to the same value, and a trailing blank makes
    // a difference too.
    const Case cases[] = {
        {"{}", R"({"usb":null,"firmwareMachineType":null,"ippMakeModel":null,"bonjour":null})", true},
        {R"({"firmwareMachineType":{"exact":"M"}})", R"({"firmwareMachineType":{"regex":"M"}})", false},
        {R"({"firmwareMachineType":{"exact":"M"}})", R"({"ippMakeModel":{"exact":"M"}})", false},
        {R"({"firmwareMachineType":{"exact":"M"}})", R"({"firmwareMachineType":{"exact":"M "}})", false},
        {R"({"bonjour":{"service":"s"}})", R"({"bonjour":{"service":"s","txt":{}}})", true},
        {R"({"bonjour":{"service":"s","txt":{"a":"1","b":"2"}}})",
         R"({"bonjour":{"service":"s","txt":{"b":"2","a":"1"}}})", true},
        {R"({"bonjour":{"service":"s","txt":{"a":"1"}}})",
         R"({"bonjour":{"service":"s","txt":{"a":"1","b":"2"}}})", false},
        {R"({"usb":{"vid":"04b8","pid":"002a"}})", R"({"usb":{"vid":"04b8","pid":"002A"}})", false},
        {R"({"usb":{"vid":"04b8","pid":"002a"}})", "{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(rule(c.a) == rule(c.b), c.equal);
        // The same pair is compared the other way round, so a comparison that looked at the txt
        // entries of one side alone would fail on the pair where one map holds an extra entry.
        EXPECT_EQ(rule(c.b) == rule(c.a), c.equal);
    }
    // A compiled pattern is not part of the rule.
    auto compiled = profiles({{"p", R"({"ippMakeModel":{"regex":"M"}})"}});
    ASSERT_EQ(compiled.size(), 1u);
    // This makes sure that a pattern really is there. Without it the comparison below would show
    // nothing about leaving the pattern out.
    ASSERT_TRUE(compiled[0].match.ipp_make_model->compiled);
    EXPECT_EQ(compiled[0].match, rule(R"({"ippMakeModel":{"regex":"M"}})"));
}

TEST(CatalogMatch, InputReadsStrictly) {
    // Null is accepted for the text facts, as the ranking cases above show, but not for
    // bonjourTxt, which must be a map or be left out.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"usbVID":"04b8"})",
         "unknown field `usbVID`, expected one of `usbVid`, `usbPid`, `firmwareMachineType`, `ippMakeModel`, "
         "`bonjourService`, `bonjourTxt`"},
        {R"({"usbVid":"04b8","usbVid":"04b8"})", "duplicate field `usbVid`"},
        {R"({"bonjourTxt":null})", "invalid type: null, expected a map"},
        {R"({"usbPid":5002})", "invalid type: integer `5002`, expected a string"},
        {R"({"bonjourTxt":{"ty":1}})", "invalid type: integer `1`, expected a string"},
        {R"("04b8")", "invalid type: string \"04b8\", expected struct MatchInput"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        // The text is first read into a node and the input is then read from that, so the messages
        // carry no line and column. The node has to keep both members of a repeated key, or the
        // duplicate could not be reported.
        auto doc = json::parse_node(text);
        ASSERT_TRUE(doc);
        auto input = json::from_argument<MatchInput>(*doc);
        ASSERT_FALSE(input);
        EXPECT_EQ(input.error(), error);
    }
}

}  // namespace
}  // namespace quorvex::profile_catalog
