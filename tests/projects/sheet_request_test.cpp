// The sheet request as a command argument: the record reader's rules for the request, its items,
// its quality, media and target members.
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/record.h"
#include "projects/sheet_request.h"

namespace quorvex::projects::request_tests {
namespace {

using models::MediaKind;
using models::PrintQuality;

// Parses first and reads the request second. The prefix separates a slip in a test's own JSON from
// a refusal by the record reader, since both come back as plain strings.
json::ReadResult<GangSheetRequest> read_request(const std::string& text) {
    auto node = json::parse_node(text);
    if (!node) return tl::unexpected("not JSON: " + node.error());
    return json::from_argument<GangSheetRequest>(*node);
}

// Whole numbers apart from yMm, so the tests also cover integers given where the request holds
// reals. Cases search for this exact text to swap the item for an array form.
constexpr const char* item =
    R"({"artworkId":"a","xMm":1,"yMm":2.5,"widthMm":30,"heightMm":40,"rotationDeg":90})";
constexpr const char* settings =
    R"({"mode":"DTG","quality":"DRAFT","underbase":{"enabled":true,"density":100,"maxWhite":100,"minWhite":0,"chokeMm":0,"spreadMm":0,"gamma":1,"threshold":0,"highlightWhite":false,"blackKnockout":false,"transparencyCompensation":0},"inkDensity":100})";

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A film request with `extra` members added at its end.
std::string request_with(const std::string& extra) {
    return std::string(R"({"name":"Sheet","sheetWidthMm":560,"sheetHeightMm":1000,"dpi":300,"items":[)") +
           item + R"(],"printerProfileId":"p","quality":"PRODUCTION")" + extra + "}";
}

TEST(SheetRequest, ReadsTheObjectFormWithIntegersAsReals) {
    const auto r = read_request(request_with(""));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->name, "Sheet");
    EXPECT_EQ(r->sheet_width_mm, 560.0);
    EXPECT_EQ(r->dpi, 300.0);
    ASSERT_EQ(r->items.size(), 1u);
    // Compares the item as a whole, in member order: the integers 1, 30, 40 and 90 must arrive as
    // reals beside the 2.5.
    EXPECT_EQ(r->items[0], (GangSheetItem{"a", 1.0, 2.5, 30.0, 40.0, 90.0}));
    EXPECT_EQ(r->quality, PrintQuality::Production);
    EXPECT_FALSE(r->target);
    EXPECT_FALSE(r->media);
}

// Covers both spellings of a record. As an object, unknown keys are skipped but a repeated one is
// refused. As an array, the length decides: 7 to 9 elements for the request, 6 for an item, 2 for
// a target and 1 to 6 for media.
TEST(SheetRequest, MembersFollowTheReadingRules) {
    struct Case {
        const char* name;
        std::string text;
        // Decides the direction of the check too: with null the text must be read, otherwise it
        // must be refused with this wording somewhere in the message.
        const char* refusal;  // a part of the reader's message; null when the request reads
    };
    // Left without its closing bracket so that a case can end it at seven elements or go on. The
    // eighth place is the target and the ninth the media, both of which may be left out.
    const std::string base_array = std::string(R"(["S",560,1000,300,[)") + item + R"(],"p","PHOTO")";
    // Null is accepted where a member is optional, such as media or rollWidthMm, but refused for
    // seamDeg, which is a plain number. When several members are missing, the first in table order
    // is named: one case lacks both dpi and items and is told about dpi.
    const Case cases[] = {
        {"media null", request_with(R"(,"media":null)"), nullptr},
        {"media kind only", request_with(R"(,"media":{"kind":"ROLL_FILM"})"), nullptr},
        {"media length null", request_with(R"(,"media":{"kind":"ROLL_FILM","rollWidthMm":null})"), nullptr},
        {"media seam null", request_with(R"(,"media":{"kind":"ROLL_FILM","seamDeg":null})"),
         "invalid type: null"},
        {"media one-element array", request_with(R"(,"media":["SHEET_FILM"])"), nullptr},
        {"media seven elements", request_with(R"(,"media":["SHEET_FILM",1,2,3,4,5,6])"), "invalid length 7"},
        {"media empty array", request_with(R"(,"media":[])"), "invalid length 0"},
        {"media empty object", request_with(R"(,"media":{})"), "missing field `kind`"},
        {"media kind twice", request_with(R"(,"media":{"kind":"ROLL_FILM","kind":"SHEET_FILM"})"),
         "duplicate field `kind`"},
        {"media a string", request_with(R"(,"media":"ROLL_FILM")"), "invalid type"},
        {"quality as a unit object", replaced(request_with(""), R"("PRODUCTION")", R"({"PHOTO":null})"),
         nullptr},
        {"quality in lower case", replaced(request_with(""), R"("PRODUCTION")", R"("photo")"),
         "unknown variant `photo`"},
        {"quality object holding 1", replaced(request_with(""), R"("PRODUCTION")", R"({"PHOTO":1})"),
         "unit variant"},
        {"quality object of two",
         replaced(request_with(""), R"("PRODUCTION")", R"({"PHOTO":null,"DRAFT":null})"), "single key"},
        {"quality empty object", replaced(request_with(""), R"("PRODUCTION")", "{}"), "single key"},
        {"quality a number", replaced(request_with(""), R"("PRODUCTION")", "3"), "invalid type"},
        {"target with an extra key",
         request_with(std::string(R"(,"target":{"platenId":"x","settings":)") + settings +
                      R"(,"colour":"red"})"),
         nullptr},
        {"target array of two", request_with(std::string(R"(,"target":["x",)") + settings + "]"), nullptr},
        {"target array of three", request_with(std::string(R"(,"target":["x",)") + settings + ",1]"),
         "expected fewer elements"},
        {"target without settings", request_with(R"(,"target":{"platenId":"x"})"),
         "missing field `settings`"},
        {"target platen id a number",
         request_with(std::string(R"(,"target":{"platenId":7,"settings":)") + settings + "}"),
         "invalid type"},
        {"first missing member in table order",
         R"({"name":"S","sheetWidthMm":1,"sheetHeightMm":1,"printerProfileId":"p","quality":"DRAFT"})",
         "missing field `dpi`"},
        {"a member given twice", request_with(R"(,"name":"Again")"), "duplicate field `name`"},
        {"an item member given twice", replaced(request_with(""), R"("xMm":1,)", R"("xMm":1,"xMm":2,)"),
         "duplicate field `xMm`"},
        {"items not an array", replaced(request_with(""), std::string("[") + item + "]", "{}"),
         "invalid type"},
        {"items empty", replaced(request_with(""), std::string("[") + item + "]", "[]"), nullptr},
        {"request of seven elements", base_array + "]", nullptr},
        {"request of nine elements", base_array + R"(,null,{"kind":"ROLL_FILM"}])", nullptr},
        {"request of ten elements", base_array + ",null,null,null]", "expected fewer elements"},
        {"request of six elements", std::string(R"(["S",560,1000,300,[)") + item + R"(],"p"])",
         "invalid length 6"},
        {"item of six elements", replaced(request_with(""), item, R"(["a",0,0,10,10,0])"), nullptr},
        {"item of five elements", replaced(request_with(""), item, R"(["a",0,0,10,10])"), "invalid length 5"},
        {"item of seven elements", replaced(request_with(""), item, R"(["a",0,0,10,10,0,0])"),
         "expected fewer elements"},
        {"an unknown key", request_with(R"(,"colour":"red")"), nullptr},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure, as the line number is the same for the whole table.
        SCOPED_TRACE(c.name);
        const auto r = read_request(c.text);
        if (!c.refusal) {
            EXPECT_TRUE(r) << r.error();
        } else {
            // Must stop here if the request was read, because a result that holds a value has no
            // error to look at.
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().find(c.refusal), std::string::npos) << r.error();
        }
    }
}

// The table above only tells whether a text is accepted. This checks what the accepted forms turn
// into, above all the members that were left out or given as null.
TEST(SheetRequest, ReadMembersCarryTheirValues) {
    const auto roll = read_request(request_with(R"(,"media":{"kind":"ROLL_FILM","rollWidthMm":null})"));
    // Tests the result and then the optional inside it, as the next line dereferences both.
    ASSERT_TRUE(roll && roll->media);
    // A null roll width reads like an absent one, leaving the four optional members empty. The
    // last member isn't optional and falls back to 0.0.
    EXPECT_EQ(*roll->media, (models::PrintMedia{MediaKind::RollFilm, std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt, 0.0}));
    const auto sheet = read_request(request_with(R"(,"media":["SHEET_FILM"])"));
    ASSERT_TRUE(sheet && sheet->media);
    EXPECT_EQ(sheet->media->kind, MediaKind::SheetFilm);

    // An object with the variant as its only key and null as its value means the same as the bare
    // string "PHOTO".
    const auto photo = read_request(replaced(request_with(""), R"("PRODUCTION")", R"({"PHOTO":null})"));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->quality, PrintQuality::Photo);

    // The shortest array form: ending after the quality leaves target and media empty, with no
    // nulls needed to hold their places.
    const auto seven = read_request(std::string(R"(["S",560,1000,300,[)") + item + R"(],"p","PHOTO"])");
    ASSERT_TRUE(seven);
    EXPECT_FALSE(seven->target);
    EXPECT_FALSE(seven->media);
    EXPECT_EQ(seven->quality, PrintQuality::Photo);

    // The unknown `colour` comes after the settings and is skipped, without disturbing the members
    // already read.
    const auto target = read_request(request_with(std::string(R"(,"target":{"platenId":"x","settings":)") +
                                                  settings + R"(,"colour":"red"})"));
    ASSERT_TRUE(target && target->target);
    EXPECT_EQ(target->target->platen_id, "x");
    EXPECT_EQ(target->target->settings.mode, models::PrintMode::Dtg);
}

}  // namespace
}  // namespace quorvex::projects::request_tests
