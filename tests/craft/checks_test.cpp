// The field checks every craft record's save shares, one table per check.
#include <cerrno>

#include <gtest/gtest.h>

#include "craft/checks.h"
#include "craft_db.h"

namespace quorvex::craft {
namespace {

using db::testing::error_of;
using db::testing::is_version_four_id;

// `n` counts pieces, not bytes: 200 copies of a four-byte character make 800 bytes.
std::string times(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Tells counting in characters from counting in bytes or UTF-16 units: 200 of these must pass a
// limit of 200, though they take 800 bytes or 400 units.
const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E, four bytes in UTF-8

struct Case {
    const char* name;
    std::string value;
    std::string expected;  // the cleaned value, or the refusal's display text
};

template <typename Check>
void run(const std::vector<Case>& cases, Check check) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = check(c.value);
        // Success and refusal are folded into one string, so each row needs a single expected
        // value. A check that wrongly accepts or refuses shows up as a text mismatch.
        EXPECT_EQ(got ? *got : got.error().message(), c.expected);
    }
}

TEST(RecordId, EmptyMakesAVersionFourIdAndAnyOtherMustBeLowerCaseUuidAsGiven) {
    std::string id;
    auto created = ensure_record_id("craft material", id);
    ASSERT_TRUE(created) << created.error().message();
    // True means that a new id was made and written into `id`; the later cases expect false for an
    // id that was supplied.
    EXPECT_TRUE(*created);
    EXPECT_TRUE(is_version_four_id(id)) << id;

    const std::string zero = "00000000-0000-0000-0000-000000000000";
    const std::string lower = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // The refusal quotes the input exactly as given, including spaces and tabs, and names the kind
    // of record passed to the check.
    const auto refusal = [](const std::string& given) {
        return "Invalid input: Invalid owned machine id \"" + given + "\" — expected a lowercase UUID.";
    };
    // Only the hyphenated lower-case form passes. The other spellings of the same UUID are
    // refused, not normalised, so one record cannot be stored under two different texts.
    run({{"all zero: version digit not tested", zero, zero},
         {"lower case", lower, lower},
         {"upper case", "0F8FAD5B-D9CB-469F-A165-70867728950E",
          refusal("0F8FAD5B-D9CB-469F-A165-70867728950E")},
         {"braces", "{" + lower + "}", refusal("{" + lower + "}")},
         {"32 digits", "0f8fad5bd9cb469fa16570867728950e", refusal("0f8fad5bd9cb469fa16570867728950e")},
         {"urn", "urn:uuid:" + lower, refusal("urn:uuid:" + lower)},
         {"space before: never trimmed", " " + lower, refusal(" " + lower)},
         {"tab after", lower + "\t", refusal(lower + "\t")},
         {"hyphen misplaced", "0f8fad5bd-9cb-469f-a165-70867728950e",
          refusal("0f8fad5bd-9cb-469f-a165-70867728950e")}},
        [](std::string given) -> Result<std::string> {
            // `given` is a by-value copy because the check takes a string it may fill in.
            // Returning it afterwards shows that an accepted id was left untouched.
            auto created = ensure_record_id("owned machine", given);
            if (!created) return fail(created.error());
            EXPECT_FALSE(*created);
            return given;
        });
}

TEST(RecordId, NoRandomBytesRefusesTheSaveAndMakesNoId) {
    std::string id;
    // Replaces the random source with one that always fails, so the error path runs without
    // depending on the system. ENOSYS is error 38 on Linux, which the expected text contains.
    auto created = ensure_record_id("craft material", id, [](std::span<std::uint8_t>) -> Status {
        return fail(AppError::io_errno(ENOSYS));
    });
    EXPECT_EQ(error_of(created),
              "Could not make an id for the new craft material: the system gave no random bytes (Function "
              "not implemented (os error 38)). Nothing was saved.");
    // A failed attempt must leave the id empty, so no partly made id can be used by mistake.
    EXPECT_EQ(id, "");
}

TEST(ReferenceId, TrimmedNotEmptyAtMost200CharactersWithoutControlCharacters) {
    // Trimming comes first, then the length, then the search for control characters. That is why a
    // tab or U+0085 at the end is accepted while the same character inside is refused, and why 201
    // control characters are reported as too long.
    run({{"blanks around", " \t cricut-maker-3 \u3000", "cricut-maker-3"},
         {"tab at the end is trimmed", "fine-point\t", "fine-point"},
         {"U+0085 at the end is white space", "fine-point\u0085", "fine-point"},
         {"empty", "", "Invalid input: Tool id must not be empty."},
         {"spaces and tabs only", " \t \t", "Invalid input: Tool id must not be empty."},
         {"200 characters", times("a", 200), times("a", 200)},
         {"201 characters", times("a", 201), "Invalid input: Tool id is 201 characters; the limit is 200."},
         {"200 four-byte characters", times(clef, 200), times(clef, 200)},
         {"201 four-byte characters", times(clef, 201),
          "Invalid input: Tool id is 201 characters; the limit is 200."},
         {"tab inside", "fine\tpoint", "Invalid input: Tool id contains control characters."},
         {"line feed inside", "fine\npoint", "Invalid input: Tool id contains control characters."},
         {"DEL inside", "fine\x7fpoint", "Invalid input: Tool id contains control characters."},
         {"U+0085 inside", "fine\u0085point", "Invalid input: Tool id contains control characters."},
         {"U+009F inside", "fine\u009Fpoint", "Invalid input: Tool id contains control characters."},
         {"no-break space inside is no control character", "fine\u00A0point", "fine\u00A0point"},
         {"too long is told before control characters", times("\x01", 201),
          "Invalid input: Tool id is 201 characters; the limit is 200."}},
        [](const std::string& v) { return check_reference_id("Tool", v); });
}

TEST(RequiredText, TrimmedNotEmptyAtMost200CharactersControlCharactersAllowed) {
    // Unlike a reference id, a required text keeps control characters inside it. DEL is not white
    // space, so it survives at the end too, as in "Roll\t7\x7f".
    run({{"blanks around", "  Glitter HTV \n", "Glitter HTV"},
         {"spaces and tabs only", " \t  \t", "Invalid input: Material name must not be empty."},
         {"200 characters", times("x", 200), times("x", 200)},
         {"201 characters", times("x", 201),
          "Invalid input: Material name is 201 characters; the limit is 200."},
         {"200 four-byte characters", times(clef, 200), times(clef, 200)},
         {"tab and DEL inside", "Roll\t7\x7f", "Roll\t7\x7f"}},
        [](const std::string& v) { return check_required_text("Material name", v); });
}

TEST(OptionalText, TrimmedPossiblyEmptyAtMostTheLimit) {
    // An empty result is valid here. The length is measured after trimming: a space on each side
    // of 20000 characters makes 20002 before trimming, and still passes.
    run({{"white space only", " \t\u2003 ", ""},
         {"empty", "", ""},
         {"at the limit", times("n", 20000), times("n", 20000)},
         {"over the limit", times("n", 20001),
          "Invalid input: Settings notes is 20001 characters; the limit is 20000."},
         {"counted in characters", " " + times(clef, 20000) + " ", times(clef, 20000)},
         {"control characters allowed", "blade 3\tpressure 4\n", "blade 3\tpressure 4"}},
        [](const std::string& v) { return check_optional_text("Settings notes", v, 20000); });
}

}  // namespace
}  // namespace quorvex::craft
