/*
 * Describes a few small types to quorvex::json through trait specializations and checks how they
 * are written and read. The field lists in the traits drive both directions. Reading takes two
 * routes: from_text works on the text and puts line and column in its errors, while parse_node
 * builds a tree that from_node or from_argument turns into a record, with errors that carry no
 * position. The specializations must come after the types and before the tests, since using a
 * trait before its specialization is declared is ill-formed; that is why the namespaces are closed
 * and reopened.
 */
#include "base/record.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

enum class Mode { Dtg, Dtf, UvFlatbed };

struct Inner {
    double width_mm = 0;
    std::optional<std::string> note;
    std::vector<std::uint32_t> counts;
};

// A strict record: a key it does not declare is refused, not skipped.
struct Strict {
    std::string id;
    std::optional<Inner> inner;
};

struct Outer {
    std::string name;
    Mode mode = Mode::Dtg;
    std::uint32_t quantity = 0;
    Inner inner;
    std::optional<double> scale;
    bool flag = false;
};

}  // namespace
}  // namespace quorvex

template <>
struct quorvex::json::EnumTraits<quorvex::Mode> {
    // Names pair with enumerators by position: Mode::UvFlatbed has the value 2 and is written as
    // names[2]. Reordering either list alone would change what is read and written.
    static constexpr std::array<std::string_view, 3> names{"DTG", "DTF", "UV_FLATBED"};
};
template <>
struct quorvex::json::RecordTraits<quorvex::Inner> {
    static constexpr std::string_view name = "Inner";
    // The order here is both the order of writing and the order of elements in the array form. An
    // empty counts is left out on writing, so it also needs default_if_missing, or a record just
    // written could not be read back.
    static constexpr auto fields =
        std::make_tuple(field("widthMm", &Inner::width_mm), field("note", &Inner::note, omit_if_none),
                        field("counts", &Inner::counts, omit_if_empty | default_if_missing));
};
template <>
struct quorvex::json::RecordTraits<quorvex::Outer> {
    static constexpr std::string_view name = "Outer";
    // scale has no omission option, so an empty one is written as null instead of disappearing as
    // note does.
    static constexpr auto fields =
        std::make_tuple(field("name", &Outer::name), field("mode", &Outer::mode),
                        field("quantity", &Outer::quantity), field("inner", &Outer::inner),
                        field("scale", &Outer::scale), field("flag", &Outer::flag, default_if_missing));
};

template <>
struct quorvex::json::RecordTraits<quorvex::Strict> {
    static constexpr std::string_view name = "Strict";
    // Turns an undeclared key into a reading error; the traits of Inner and Outer leave this out,
    // and such keys are skipped there.
    static constexpr bool strict = true;
    static constexpr auto fields = std::make_tuple(field("id", &Strict::id), field("inner", &Strict::inner));
};

namespace quorvex {
namespace {

TEST(Record, WritesMembersInDeclaredOrderWithOmissions) {
    Outer o{"Tee \"one\"", Mode::UvFlatbed, 3, {720, std::nullopt, {}}, std::nullopt, true};
    EXPECT_EQ(
        json::to_text(o),
        R"({"name":"Tee \"one\"","mode":"UV_FLATBED","quantity":3,"inner":{"widthMm":720.0},"scale":null,"flag":true})");
    o.inner.note = "x";
    o.inner.counts = {1, 2};
    o.scale = 0.5;
    EXPECT_EQ(
        json::to_text(o),
        R"({"name":"Tee \"one\"","mode":"UV_FLATBED","quantity":3,"inner":{"widthMm":720.0,"note":"x","counts":[1,2]},"scale":0.5,"flag":true})");
    // Outer has no operator==, so the round trip is judged by writing the result again.
    auto back = json::from_text<Outer>(json::to_text(o));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(json::to_text(*back), json::to_text(o));
}

TEST(Record, ObjectAndArrayFormsReadAlike) {
    // The keys come in another order than declared, zzz is unknown and skipped, and the mode is
    // given as a map with one key and a null value.
    auto a = json::from_text<Outer>(
        R"({"inner":{"widthMm":1},"quantity":2,"mode":{"DTF":null},"name":"n","zzz":[1]})");
    // In the array form an optional member without a default must still be given (as null);
    // only members declared default_if_missing may be left off the end.
    auto b = json::from_text<Outer>(R"(["n","DTF",2,[1,null],null])");
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(json::to_text(*a), json::to_text(*b));
    EXPECT_EQ(a->mode, Mode::Dtf);
    EXPECT_FALSE(a->scale.has_value());
}

TEST(Record, TextReadingErrors) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Columns count from 1. The duplicate name is reported at 22, the end of its value "b" and not
    // of the key, and a missing field at the closing brace, here 49. In the array form the seventh
    // element fails at the comma before it, column 32. The number 4294967296 is one more than a
    // u32 can hold.
    const Case cases[] = {
        {R"({"mode":"DTG","quantity":1,"inner":{"widthMm":1}})", "missing field `name` at line 1 column 49"},
        {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 22"},
        {R"({"name":"a","mode":"dtg","quantity":1,"inner":{"widthMm":1}})",
         "unknown variant `dtg`, expected one of `DTG`, `DTF`, `UV_FLATBED` at line 1 column 24"},
        {R"({"name":"a","mode":"DTG","quantity":-1,"inner":{"widthMm":1}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 38"},
        {R"({"name":"a","mode":"DTG","quantity":4294967296,"inner":{"widthMm":1}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 46"},
        {R"({"name":"a","mode":"DTG","quantity":"1","inner":{"widthMm":1}})",
         "invalid type: string \"1\", expected u32 at line 1 column 39"},
        {R"({"name":"a","mode":"DTG","quantity":1.5,"inner":{"widthMm":1}})",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 39"},
        {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
        {R"({"name":"a","mode":5})", "expected value at line 1 column 20"},
        {R"(["a","DTG"])", "invalid length 2, expected struct Outer with 6 elements at line 1 column 11"},
        {R"(["a","DTG",1,[1]])",
         "invalid length 1, expected struct Inner with 3 elements at line 1 column 16"},
        {R"(["a","DTG",1,[1,null],null,true,7])", "trailing characters at line 1 column 32"},
        {R"("a")", "invalid type: string \"a\", expected struct Outer at line 1 column 3"},
        {R"({"name":"a","mode":"DTG","quantity":1,"inner":{"widthMm":"w"}})",
         "invalid type: string \"w\", expected f64 at line 1 column 60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = json::from_text<Outer>(c.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(Record, ValueReadingKeepsTheLaterKeyAndHasNoPositions) {
    auto node =
        json::parse_node(R"({"name":"a","name":"b","mode":"DTG","quantity":1,"inner":{"widthMm":1}})");
    ASSERT_TRUE(node);
    // A repeated key is no error on this route: the later name wins, where from_text reports a
    // duplicate.
    auto r = json::from_node<Outer>(*node);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->name, "b");

    struct Case {
        const char* text;
        const char* error;
    };
    // A wrong value ends the reading when it is met, so the mode errors appear although quantity
    // and inner are missing too. The last case gives seven elements for six fields.
    const Case cases[] = {
        {R"({"mode":5,"name":"a"})", "invalid type: integer `5`, expected string or map"},
        {R"({"mode":{"DTG":1},"name":"a"})", "invalid type: integer `1`, expected unit variant"},
        {R"({"mode":{"DTG":null,"DTF":null},"name":"a"})",
         "invalid value: map, expected map with a single key"},
        {R"({"name":"a","mode":"DTG","quantity":1})", "missing field `inner`"},
        {R"(["a","DTG",1,{"widthMm":1},null,false,7])", "invalid length 7, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto n = json::parse_node(c.text);
        ASSERT_TRUE(n) << n.error();
        auto v = json::from_node<Outer>(*n);
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error(), c.error);
    }
}

TEST(Record, OneOfListsNamesLikeTheReader) {
    const std::string_view names[] = {"A", "B", "C"};
    // The second argument is how many names to take from the front. Two are joined with "or" and
    // three become a list, the same wording as in the unknown field and unknown variant errors.
    EXPECT_EQ(json::one_of(names, 1), "`A`");
    EXPECT_EQ(json::one_of(names, 2), "`A` or `B`");
    EXPECT_EQ(json::one_of(names, 3), "one of `A`, `B`, `C`");
}

}  // namespace
}  // namespace quorvex

namespace quorvex {
namespace {

// A strict record refuses a key it does not declare, naming the key and the keys it has, however
// it is read; a lenient record nested in it still skips its own unknown keys, and a lenient record
// around nothing strict is untouched (the object-form test above skips "zzz").
TEST(Record, StrictRecordRefusesUnknownKeysEverywhere) {
    const std::string unknown = "unknown field `ID`, expected `id` or `inner`";
    auto text = json::from_text<Strict>(R"({"id":"a","ID":"b"})");
    ASSERT_FALSE(text);
    // Column 18 is the end of the value "b", so the position lies after the refused key.
    EXPECT_EQ(text.error(), unknown + " at line 1 column 18");

    auto doc = json::parse_node(R"({"ID":"b","id":"a"})");
    ASSERT_TRUE(doc);
    auto value = json::from_node<Strict>(*doc);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), unknown);
    auto argument = json::from_argument<Strict>(*doc);
    ASSERT_FALSE(argument);
    EXPECT_EQ(argument.error(), unknown);

    auto repeated = json::parse_node(R"({"id":"a","id":"b"})");
    ASSERT_TRUE(repeated);
    // Unlike from_node, from_argument refuses a repeated key, and it does so without a position
    // because it also reads from the tree.
    auto twice = json::from_argument<Strict>(*repeated);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "duplicate field `id`");

    auto nested = json::from_text<Strict>(R"({"id":"a","inner":{"widthMm":2,"extra":true}})");
    ASSERT_TRUE(nested) << nested.error();
    EXPECT_EQ(nested->inner->width_mm, 2);
}

}  // namespace
}  // namespace quorvex
