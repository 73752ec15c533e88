// The GT-3 halftone: its option check, its table documents (the built-in ones and hostile ones),
// and the error diffusion, checked by hand on tiny pictures with hand-made tables and against the
// edge cases of the planes on the built-in tables.
#include "protocol/mat_dither.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/digest.h"
#include "base/json.h"

namespace quorvex::protocol {
namespace {

using Options = std::vector<JobOption>;

// Three equal bytes per pixel put the picture exactly on the R==G==B axis that the dither demands.
// The parentheses matter: they pick the constructor taking a count and a value, where braces would
// ask for a list of two bytes.
MatBytes grey_picture(std::size_t width, std::size_t height, std::uint8_t grey) {
    return MatBytes(width * height * 3, grey);
}

// Rows of a picture of `width`, each one grey level.
MatBytes rows_of_greys(std::size_t width, std::initializer_list<std::uint8_t> rows) {
    // The height is the number of greys in the list, and callers must pass the dither that same
    // height. For example, rows_of_greys(4, {255, 0}) gives 12 bytes of 255 followed by 12 bytes
    // of 0, a blank row above a black one.
    MatBytes rgb;
    for (const auto g : rows) rgb.insert(rgb.end(), width * 3, g);
    return rgb;
}

// A plane holds entries just for lines that have dots, so an empty plane means a channel that
// prints nothing. The result is 0 for a picture without ink.
std::size_t present_channels(const PlaneSet& planes) {
    std::size_t n = 0;
    for (const auto& plane : planes) n += plane.empty() ? 0 : 1;
    return n;
}

// ---- options --------------------------------------------------------------------------------------

TEST(HalftoneOptions, AcceptedForms) {
    // The expected settings after defaults have been filled in. Resolution has no field because
    // 600 is expected from all accepted forms and is checked in the loop.
    struct Case {
        const char* name;
        Options options;
        InkMode ink;
        std::int64_t choke;
        std::uint8_t volume;
    };
    // An alias and its full name fill the same setting, so ArInk=WhiteOnly followed by
    // ink_mode=ColorOnly ends as ColorOnly. Outside WhiteColor a choke is not even parsed: the
    // text "junk" passes and the default 2 stays. Under WhiteColor the text "0" is read and
    // replaces it.
    const std::vector<Case> cases{
        {"defaults", {}, InkMode::ColorOnly, 2, 10},
        {"600dpi text", {{"ArResolution", std::string("600dpi")}}, InkMode::ColorOnly, 2, 10},
        {"600 text", {{"ArResolution", std::string(" 600 ")}}, InkMode::ColorOnly, 2, 10},
        {"600 number", {{"ArResolution", std::int64_t{600}}}, InkMode::ColorOnly, 2, 10},
        {"aliases",
         {{"dpi", std::string("600")},
          {"ink_mode", std::string("WhiteOnly")},
          {"volume_ink", std::string("3")}},
         InkMode::WhiteOnly,
         2,
         3},
        {"resolution alias", {{"resolution", std::int64_t{600}}}, InkMode::ColorOnly, 2, 10},
        {"choke under WhiteColor",
         {{"ArInk", std::string("WhiteColor")}, {"ArChoke", std::string("0")}},
         InkMode::WhiteColor,
         0,
         10},
        {"choke ignored elsewhere", {{"ArChoke", std::string("junk")}}, InkMode::ColorOnly, 2, 10},
        {"mask ignored outside WhiteColor", {{"ArMask", std::string("3")}}, InkMode::ColorOnly, 2, 10},
        {"later entry wins",
         {{"ArInk", std::string("WhiteOnly")}, {"ink_mode", std::string("ColorOnly")}},
         InkMode::ColorOnly,
         2,
         10},
        {"composer's keys pass",
         {{"ArHighlight", std::int64_t{99}}, {"ArSaturation", std::string("x")}},
         InkMode::ColorOnly,
         2,
         10},
    };
    for (const auto& c : cases) {
        const auto settings = check_halftone_options(c.options);
        // The assertion must come before the reads through settings, since a refusal holds no
        // value to read. The streamed error text is evaluated only when the assertion fails, so
        // error() is not called on an accepted result.
        ASSERT_TRUE(settings) << c.name << ": " << settings.error().text;
        EXPECT_EQ(settings->ink, c.ink) << c.name;
        EXPECT_EQ(settings->choke, c.choke) << c.name;
        EXPECT_EQ(settings->volume_ink, c.volume) << c.name;
        EXPECT_EQ(settings->dpi, 600) << c.name;
    }
}

TEST(HalftoneOptions, Refusals) {
    // The sorted key list as the refusal prints it. It is shared by the unknown-option cases, so a
    // newly modelled option has to be added here once, in its alphabetical place.
    const std::string keys =
        "ArBlackInk, ArBrightness, ArCMYGray, ArChoke, ArContrast, ArHighlight, ArInk, ArMask, ArResolution, "
        "ArSaturation, ArTolerance, ArTransparent, ArVolumeInk";
    struct Case {
        Options options;
        std::string text;
    };
    // Aliases are reported under the full name, so dpi shows up as ArResolution. A value that
    // parses is printed as the parsed number: "1200dpi" becomes 1200 and "+1" becomes 1. A value
    // that does not parse is quoted as given. The digits 99999999999999999999 exceed the 64-bit
    // maximum of 9223372036854775807, so they fail as unparsable and not as unsupported. Key names
    // and ink names are case-sensitive, as "arink" and "colorOnly" show.
    const std::vector<Case> cases{
        {{{"ArMachineMode", std::string("GT361")}},
         "unknown option \"ArMachineMode\"; this module models only " + keys +
             " (and the ink_mode/dpi/resolution/volume_ink aliases)"},
        {{{"arink", std::string("ColorOnly")}},
         "unknown option \"arink\"; this module models only " + keys +
             " (and the ink_mode/dpi/resolution/volume_ink aliases)"},
        {{{"ArResolution", std::int64_t{1200}}},
         "ArResolution=1200 is not reproduced exactly for ArInk=ColorOnly; supported: 600"},
        {{{"dpi", std::string("1200dpi")}},
         "ArResolution=1200 is not reproduced exactly for ArInk=ColorOnly; supported: 600"},
        {{{"dpi", std::string("6OO")}},
         "ArResolution=6OO does not parse as an integer; refusing rather than guessing a default"},
        {{{"ArContrast", std::string("")}},
         "ArContrast= does not parse as an integer; refusing rather than guessing a default"},
        {{{"ArContrast", std::int64_t{7}}},
         "ArContrast=7 is not reproduced exactly for ArInk=ColorOnly; supported: 5"},
        {{{"ArBrightness", std::string("+1")}},
         "ArBrightness=1 is not reproduced exactly for ArInk=ColorOnly; supported: 0"},
        {{{"ArVolumeInk", std::int64_t{11}}},
         "ArVolumeInk=11 is not reproduced exactly for ArInk=ColorOnly; supported: 1, 2, 3, 4, 5, 6, 7, 8, "
         "9, 10"},
        {{{"ArVolumeInk", std::string("99999999999999999999")}},
         "ArVolumeInk=99999999999999999999 does not parse as an integer; refusing rather than guessing a "
         "default"},
        {{{"ArInk", std::string("colorOnly")}},
         "ArInk=colorOnly is not reproduced exactly for ArInk=colorOnly; supported: ColorOnly, WhiteOnly, "
         "WhiteColor"},
        {{{"ArInk", std::int64_t{0}}},
         "ArInk=0 is not reproduced exactly for ArInk=0; supported: ColorOnly, WhiteOnly, WhiteColor"},
        {{{"ArInk", std::string("WhiteColor")}, {"ArMask", std::string("3")}},
         "ArMask=3 is not reproduced exactly for ArInk=WhiteColor; supported: 3"},
        {{{"ArInk", std::string("WhiteColor")}, {"ArChoke", std::string("two")}},
         "ArChoke=two does not parse as an integer; refusing rather than guessing a default"},
        // An unknown key is reported even after a value that would fail.
        {{{"ArContrast", std::int64_t{7}}, {"Bogus", std::int64_t{1}}},
         "unknown option \"Bogus\"; this module models only " + keys +
             " (and the ink_mode/dpi/resolution/volume_ink aliases)"},
    };
    for (const auto& c : cases) {
        const auto settings = check_halftone_options(c.options);
        ASSERT_FALSE(settings) << c.text;
        // The whole text is compared, so the wording of a refusal, its spacing and the order of
        // the supported values are part of the contract. Changing a message means changing it here
        // too.
        EXPECT_EQ(settings.error().text, c.text);
    }
}

// ---- table documents ------------------------------------------------------------------------------

struct Docs {
    // The documents stay as editable values, so a case can spoil one entry and leave the rest
    // valid. They become text only in parse().
    json::Value ht;
    json::Value contone;
};

// Well-formed documents of the right shapes.
Docs valid_docs() {
    // The lengths are the ones the parser demands: 256 seeds, 4096 thresholds, 256 entries per
    // curve and 4 amounts per row. The fills differ from table to table (rows of 1, 2, 3, 4, then
    // 5, then 6), so a curve read into the wrong field shows up in the values.
    Docs d;
    d.ht = json::Value::object();
    d.ht["seed"] = json::Value(std::vector<int>(256, 65533));
    d.ht["dither"] = json::Value(std::vector<int>(4096, 128));
    d.contone = json::Value::object();
    const std::vector<std::vector<int>> rows(256, std::vector<int>{1, 2, 3, 4});
    d.contone["neutral"] = rows;
    d.contone["neutral_whitecolor"] = rows;
    d.contone["white_only"] = std::vector<int>(256, 5);
    d.contone["white_color"] = std::vector<int>(256, 6);
    return d;
}

// The parser takes text, so the values are written out first. That is also why its shape errors
// can carry a line position.
LoadedTables parse(const Docs& d) {
    return parse_dither_tables(json::write(d.ht), json::write(d.contone));
}

TEST(DitherTables, RefusedDocuments) {
    struct Case {
        const char* name;
        // Applied to a fresh valid document, so the spoiled entry is the sole cause of the
        // refusal.
        std::function<void(Docs&)> spoil;
        std::string text;  // the whole text, or its start when it ends in "…"
    };
    // Two kinds of refusal appear here. Wrong types, missing fields and integers outside the
    // field's type name the document and a position. Wrong lengths and amounts out of range name
    // the table and entry alone. The value 18446744073709551615 is the largest unsigned 64-bit
    // integer, so it passes the type check and is caught by the range check. With both colour
    // curves spoiled, neutral[255] is reported ahead of neutral_whitecolor[0]: the order of the
    // curves counts, not the row number.
    const std::vector<Case> cases{
        {"neutral row above range",
         [](Docs& d) {
             d.contone["neutral"][7] = {1, 2, 65281, 3};
         },
         "neutral[7] out of contone range: [1, 2, 65281, 3]"},
        {"neutral before neutral_whitecolor",
         [](Docs& d) {
             d.contone["neutral_whitecolor"][0] = {70000, 0, 0, 0};
             d.contone["neutral"][255] = {0, 0, 0, 65281};
         },
         "neutral[255] out of contone range: [0, 0, 0, 65281]"},
        {"neutral_whitecolor length", [](Docs& d) { d.contone["neutral_whitecolor"].erase(0); },
         "neutral_whitecolor has 255 entries, need 256"},
        {"white_only entry", [](Docs& d) { d.contone["white_only"][255] = 65281; },
         "white_only[255] out of contone range: 65281"},
        {"white_color huge entry", [](Docs& d) { d.contone["white_color"][3] = 18446744073709551615ull; },
         "white_color[3] out of contone range: 18446744073709551615"},
        {"seed length", [](Docs& d) { d.ht["seed"].erase(0); }, "seed table has 255 entries, need 256"},
        {"dither length", [](Docs& d) { d.ht["dither"].push_back(1); },
         "dither table has 4097 entries, need 4096"},
        {"seed beyond 16 bits", [](Docs& d) { d.ht["seed"][9] = 65536; },
         "ht_tables.json: invalid value: integer `65536`, expected u16…"},
        {"negative threshold", [](Docs& d) { d.ht["dither"][0] = -1; },
         "ht_tables.json: invalid value: integer `-1`, expected u8…"},
        {"missing dither", [](Docs& d) { d.ht.erase("dither"); }, "ht_tables.json: missing field `dither`…"},
        {"missing white_color", [](Docs& d) { d.contone.erase("white_color"); },
         "contone_tables.json: missing field `white_color`…"},
        {"row of three",
         [](Docs& d) {
             d.contone["neutral"][0] = {1, 2, 3};
         },
         "contone_tables.json: invalid length 3, expected an array of length 4…"},
        {"text amount", [](Docs& d) { d.contone["white_only"][0] = "5"; },
         "contone_tables.json: invalid type: string \"5\", expected u64…"},
    };
    for (const auto& c : cases) {
        Docs d = valid_docs();
        c.spoil(d);
        const auto loaded = parse(d);
        ASSERT_FALSE(loaded) << c.name;
        std::string want = c.text;
        // The marker means that the expected text is a prefix. The ellipsis takes several bytes in
        // UTF-8, so its length is measured and not taken as 1; cutting a single byte would leave
        // part of it behind and the comparison would fail.
        if (want.ends_with("…")) {
            want.resize(want.size() - std::string("…").size());
            EXPECT_EQ(loaded.error().substr(0, want.size()), want) << c.name << ": " << loaded.error();
            // The position itself is left open, because it depends on how the writer lays out the
            // text. It is enough that one is given.
            EXPECT_NE(loaded.error().find(" at line "), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(loaded.error(), want) << c.name;
        }
    }
}

TEST(DitherTables, RepeatedKeysAndBrokenTextAreRefused) {
    const Docs d = valid_docs();
    const std::string ht = json::write(d.ht), contone = json::write(d.contone);
    // Repeats written into the text: a parsed value would keep only one of them.
    const std::string ht_twice = "{\"seed\":[1],\"seed\":" + json::write(d.ht["seed"]) + "," + ht.substr(1);
    // Dropping the first character removes the opening brace, so the extra key can be spliced in
    // front of the rest of the document. The added list is empty, a wrong length as well, yet the
    // repeat is what has to be reported.
    const std::string contone_twice = "{\"white_color\":[]," + contone.substr(1);
    // The cut at 41 characters ends right after "at", which leaves the position out of the
    // comparison. The contone message below is cut at 53 for the same reason.
    EXPECT_EQ(parse_dither_tables(ht_twice, contone).error().substr(0, 41),
              "ht_tables.json: duplicate field `seed` at");
    EXPECT_EQ(parse_dither_tables(ht, contone_twice).error().substr(0, 53),
              "contone_tables.json: duplicate field `white_color` at");
    // The contone text is valid here, so the first document must take the blame. Just the 16
    // characters of its name prefix are compared, which leaves the parser free in how it words a
    // syntax error.
    for (const std::string broken : {"", "{", "[]", "{\"seed\":[1,]}", "{} x"}) {
        const auto loaded = parse_dither_tables(broken, contone);
        ASSERT_FALSE(loaded) << broken;
        EXPECT_EQ(loaded.error().substr(0, 16), "ht_tables.json: ") << broken;
    }
    // The text null is well-formed JSON but not an object, so it must be refused as well, this
    // time under the name of the second document.
    EXPECT_EQ(parse_dither_tables(ht, "null").error().substr(0, 21), "contone_tables.json: ");
}

TEST(DitherTables, OtherKeysAreSkipped) {
    Docs d = valid_docs();
    d.ht["_provenance"] = "anything";
    d.ht["extra"] = json::Value::array({1, "x", nullptr});
    // The name neutral also occurs inside the skipped value. A reader that matched names at any
    // depth would take this note for the curve.
    d.contone["_provenance"] = {{"neutral", "a note"}};
    // Skipped values are not held to the rules of the tables: a negative number, a fraction, a
    // text, and further down a number far above the contone range all pass, because their keys are
    // unknown.
    d.contone["cal"] = json::Value::array({-5, 1.5, "y"});
    d.contone["inconsistent"] = json::Value::object({{"a", {{"b", 99999999}}}});
    const auto loaded = parse(d);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->seed[0], 65533);
    EXPECT_EQ(loaded->neutral[3], (HalftoneTables::Row{1, 2, 3, 4}));
    EXPECT_EQ(loaded->white_color[255], 6);
}

TEST(DitherTables, AFailedLoadIsKeptWithoutParsingAgain) {
    Docs d = valid_docs();
    d.contone["neutral"][2] = {65281, 1, 2, 3};
    const std::string ht = json::write(d.ht), contone = json::write(d.contone);
    // Building the source parses nothing, as the count of 0 shows. The first get() does the work,
    // and its outcome is kept whether it is a success or an error.
    const DitherTableSource source(ht, contone);
    EXPECT_EQ(source.parse_count(), 0u);
    // Both results are bound as references, so comparing their addresses proves that the same
    // stored object came back. Copies would have different addresses even with equal contents.
    const auto& first = source.get();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), "neutral[2] out of contone range: [65281, 1, 2, 3]");
    const auto& second = source.get();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(source.parse_count(), 1u);

    // The picture and options are valid, so the refusal can come only from the tables. The stored
    // error is passed on word for word behind a prefix.
    const auto planes = dither_planes_with(second, grey_picture(2, 2, 0), 2, 2, {});
    ASSERT_FALSE(planes);
    EXPECT_EQ(planes.error().text,
              "embedded halftone tables are invalid: neutral[2] out of contone range: [65281, 1, 2, 3]");
}

TEST(DitherTables, ConcurrentFirstCallsParseOnce) {
    const Docs d = valid_docs();
    const std::string ht = json::write(d.ht), contone = json::write(d.contone);
    const DitherTableSource source(ht, contone);
    // The slots exist before any thread starts, and each thread writes just its own, so the vector
    // needs no lock. Growing it from inside the threads would be a data race.
    std::vector<const LoadedTables*> seen(8);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing i while the threads run.
    // The rest is captured by reference, which holds because the threads are joined before this
    // scope ends.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &source.get(); });
    for (auto& t : threads) t.join();
    // Read after the joins, so all eight calls have finished. One parse and eight equal addresses
    // mean that the late callers waited for the first result and did not build their own.
    EXPECT_EQ(source.parse_count(), 1u);
    for (const auto* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_TRUE(*seen[0]);
}

TEST(DitherTables, BuiltInTablesAreSyntheticSubstitutes) {
    const auto& loaded = load_dither_tables();
    ASSERT_TRUE(loaded) << loaded.error();
    const HalftoneTables& t = *loaded;
    EXPECT_FALSE(embedded_tables_supplied());
    EXPECT_FALSE(tables_match_reference_rows(t));
    // These entries are the ones that ReferenceRowsAreRecognised fills in. Checking some of them
    // singly shows which table has changed when the combined check above no longer holds.
    EXPECT_NE(t.neutral[0], (HalftoneTables::Row{65280, 4205, 5096, 3706}));
    EXPECT_NE(t.neutral[254], (HalftoneTables::Row{0, 49, 42, 42}));
    EXPECT_NE(t.neutral_whitecolor[0], (HalftoneTables::Row{65280, 2771, 3300, 2237}));
    EXPECT_NE(t.white_only[1], 32);
    EXPECT_NE(t.white_color[0], 21779);
    EXPECT_NE(embedded_ht_tables_json().find("SYNTHETIC SUBSTITUTE"), std::string_view::npos);
    EXPECT_NE(embedded_contone_tables_json().find("not vendor data"), std::string_view::npos);

    // The shapes and ranges the halftone relies on.
    for (const auto v : t.dither) {
        EXPECT_GE(v, 2);
        EXPECT_LE(v, 222);
    }
    for (const auto v : t.seed) {
        // Seeds are stored as unsigned 16-bit values but act as signed ones. The cast turns 65533
        // into -3 and 65491 into -45, the lowest seed allowed here.
        const auto s = static_cast<std::int16_t>(v);
        EXPECT_GE(s, -45);
        EXPECT_LE(s, 6);
    }
    for (const auto* curve : {&t.neutral, &t.neutral_whitecolor}) {
        EXPECT_EQ((*curve)[255], (HalftoneTables::Row{0, 0, 0, 0}));
        for (std::size_t g = 1; g < 256; ++g) {
            // Amounts may not rise as the grey gets lighter, and grey 255 carries none at all, so
            // blank paper gets no ink.
            for (std::size_t c = 0; c < 4; ++c) EXPECT_LE((*curve)[g][c], (*curve)[g - 1][c]) << g;
            // Every row fits the ink budget of volume ink 10, so that curve is the table.
            EXPECT_LE(std::uint32_t{(*curve)[g][0]} + (*curve)[g][1] + (*curve)[g][2] + (*curve)[g][3],
                      117504u);
        }
    }
    for (const auto* curve : {&t.white_only, &t.white_color}) {
        // The white curves run the other way: they rise with the grey up to 254 and then drop to 0
        // at 255. That is why the loop below stops before 255; the last step would break the
        // rising order.
        EXPECT_EQ((*curve)[255], 0);
        for (std::size_t g = 1; g < 255; ++g) EXPECT_GE((*curve)[g], (*curve)[g - 1]) << g;
    }
}

TEST(DitherTables, ReferenceRowsAreRecognised) {
    // The entries set below are enough for a match, so recognition does not depend on the rest of
    // the tables.
    HalftoneTables t;
    t.neutral[0] = {65280, 4205, 5096, 3706};
    t.neutral[254] = {0, 49, 42, 42};
    t.neutral_whitecolor[0] = {65280, 2771, 3300, 2237};
    t.white_only[0] = 0;
    t.white_only[1] = 32;
    t.white_only[2] = 64;
    t.white_only[3] = 101;
    t.white_only[253] = 57289;
    t.white_only[254] = 57990;
    t.white_color[0] = t.white_color[1] = 21779;
    t.white_color[253] = 57499;
    t.white_color[254] = 57990;
    EXPECT_TRUE(tables_match_reference_rows(t));
    // A difference of 1 in a single entry must end the match. The comparison is exact, with no
    // tolerance.
    t.white_color[254] = 57991;
    EXPECT_FALSE(tables_match_reference_rows(t));
}

// ---- error diffusion by hand -------------------------------------------------------------------

// Hand-made tables: grey 0 carries 32768 in every curve (under the ink budget of volume 10, K
// keeps it and Y, C, M scale to 28245), grey 255 nothing, grey 1 the full amount in K and white,
// greys 10 and 11 the K amounts 768 and 767; seeds 0 and thresholds 128 unless set.
HalftoneTables hand_tables() {
    HalftoneTables t;
    t.seed.fill(0);
    t.dither.fill(128);
    // Both colour curves get the same row and both white curves the same amount, so an expected
    // dot does not depend on which curve an ink mode reads. The scaling at volume 10 works out
    // like this: the budget is 117504 and K takes 32768, which leaves 84736 for three inks asking
    // for 98304 together. The factor is about 0.862, and 32768 becomes 28245.
    auto set = [&](std::size_t g, std::uint16_t k, std::uint16_t rest, std::uint16_t white) {
        t.neutral[g] = {k, rest, rest, rest};
        t.neutral_whitecolor[g] = {k, rest, rest, rest};
        t.white_only[g] = white;
        t.white_color[g] = white;
    };
    set(0, 32768, 32768, 32768);
    set(1, contone_max, 0, contone_max);
    set(10, 768, 0, 0);
    set(11, 767, 0, 0);
    return t;
}

PlaneSet dither(const HalftoneTables& t, const MatBytes& rgb, std::size_t width, std::size_t height,
                const Options& options = {}) {
    // The tables are wrapped as a successful load, which goes around the parser and its range
    // checks. Callers can thus use any values they like.
    const LoadedTables loaded = t;
    auto planes = dither_planes_with(loaded, rgb, width, height, options, 1);
    // A fatal assertion cannot be used in a function that returns a value. A refusal is recorded
    // as a failure and an empty plane set is returned, so callers should check a plane's size
    // before they read rows from it.
    EXPECT_TRUE(planes) << planes.error().text;
    return planes ? *planes : PlaneSet{};
}

TEST(ErrorDiffusion, ANegativeSeedActsAsMinusThreeTimes65536) {
    // Seed 65533 is −3 × 65536 in every cell, so pixel 0's accumulator is −196608 + v × 256
    // against a threshold of 0: a dot from v = 768, none at 767. Read as +65533 × 65536 it
    // would dot at any amount.
    HalftoneTables t = hand_tables();
    t.seed.fill(65533);
    t.dither.fill(0);
    const auto at_768 = dither(t, grey_picture(1, 1, 10), 1, 1);
    ASSERT_EQ(at_768[0].size(), 1u);
    // Pixel 0 is the highest bit of the first byte. The neighbouring case misses by one step: 767
    // × 256 is 196352, which leaves the accumulator at -256, below the threshold of 0.
    EXPECT_EQ(at_768[0].at(0), MatBytes{0x80});
    const auto at_767 = dither(t, grey_picture(1, 1, 11), 1, 1);
    EXPECT_TRUE(at_767[0].empty());
}

TEST(ErrorDiffusion, FullAmountDotsEverywhereWhateverTheThreshold) {
    HalftoneTables t = hand_tables();
    // With seed 0 the first pixel needs amount × 256 to reach 255 × 65536, which means an amount
    // of 65280. The full amount just meets the highest threshold a byte can hold, and it must go
    // on doing so along the row and down the lines.
    t.dither.fill(255);
    for (const auto ink : {"ColorOnly", "WhiteOnly"}) {
        const auto planes = dither(t, grey_picture(11, 3, 1), 11, 3, {{"ArInk", std::string(ink)}});
        for (std::size_t c = 0; c < mat_channel_count; ++c) {
            // Grey 1 has no Y, C or M, so ColorOnly may fill channel 0 alone. Under WhiteOnly the
            // same picture must fill channel 4 alone.
            const bool expected = std::string(ink) == "ColorOnly" ? c == 0 : c == 4;
            if (!expected) {
                EXPECT_TRUE(planes[c].empty()) << ink << " " << c;
                continue;
            }
            // Eleven pixels take two bytes: eight dots give 0xFF, and the last three sit in the
            // top bits of the second byte, 0xE0. All three lines must be present.
            ASSERT_EQ(planes[c].size(), 3u) << ink << " " << c;
            for (const auto& [line, row] : planes[c])
                EXPECT_EQ(row, (MatBytes{0xFF, 0xE0})) << ink << " " << c;
        }
    }
}

TEST(ErrorDiffusion, SerpentineDirections) {
    // Seeds 0, thresholds 128 × 65536, amount 32768 (128 × 256): on a fresh line the first pixel
    // reached dots, the next does not, the next dots again, so a row of 4 reads 1010 from the
    // side it starts on. A blank row before a half row leaves zero errors behind it.
    const HalftoneTables t = hand_tables();
    struct Case {
        const char* name;
        MatBytes rgb;
        std::size_t height;
        const char* ink;
        std::size_t channel;
        std::uint32_t line;
        std::uint8_t bits;
    };
    // White runs against the colour direction on the same row, and both turn round from one row to
    // the next. Pixel 0 is the top bit, so 1010 from the left is 0xA0, and the same pattern
    // started from the right reads 0101, or 0x50.
    const std::vector<Case> cases{
        {"colour row 0 left to right", rows_of_greys(4, {0}), 1, "ColorOnly", 0, 0, 0xA0},
        {"colour row 1 right to left", rows_of_greys(4, {255, 0}), 2, "ColorOnly", 0, 1, 0x50},
        {"white row 0 right to left", rows_of_greys(4, {0}), 1, "WhiteOnly", 4, 0, 0x50},
        {"white row 1 left to right", rows_of_greys(4, {255, 0}), 2, "WhiteOnly", 4, 1, 0xA0},
    };
    for (const auto& c : cases) {
        const auto planes = dither(t, c.rgb, 4, c.height, {{"ArInk", std::string(c.ink)}});
        // A blank row leaves no entry, so the plane holds one row even when the picture has two.
        // The line number is the key and must be that of the half row.
        ASSERT_EQ(planes[c.channel].size(), 1u) << c.name;
        EXPECT_EQ(planes[c.channel].begin()->first, c.line) << c.name;
        EXPECT_EQ(planes[c.channel].begin()->second, MatBytes{c.bits}) << c.name;
    }
}

TEST(ErrorDiffusion, GeneratorStartsPerRow) {
    // The generator from 1 gives threshold indexes 5, 2308, 791, 3312, 2396, 1965, 1434, 3669:
    // colour row 0 takes them K, Y, C, M, row 1 the next four; white has its own generator, so
    // its rows start at 5 and 2308. One low threshold (at the index named) lets exactly that
    // unit's first pixel of that row dot (K 32768, the others 28245: above 100 × 256, below 200 × 256).
    struct Case {
        std::size_t index;
        const char* ink;
        std::size_t channel;
        std::uint32_t line;
    };
    // The second-row cases have a blank row above them, yet their indexes are the fifth to eighth
    // of the sequence. A row without ink must therefore still draw its numbers; skipping the draw
    // would shift the thresholds of all later rows.
    const std::vector<Case> cases{
        {5, "ColorOnly", 0, 0},    {2308, "ColorOnly", 1, 0}, {791, "ColorOnly", 2, 0},
        {3312, "ColorOnly", 3, 0}, {2396, "ColorOnly", 0, 1}, {1965, "ColorOnly", 1, 1},
        {1434, "ColorOnly", 2, 1}, {3669, "ColorOnly", 3, 1}, {5, "WhiteOnly", 4, 0},
        {2308, "WhiteOnly", 4, 1},
    };
    for (const auto& c : cases) {
        HalftoneTables t = hand_tables();
        t.dither.fill(200);
        t.dither[c.index] = 100;
        // The picture is one pixel wide, so no error from a neighbour in the row can add a dot.
        // The height passed below is line + 1, to match the number of rows built here.
        const MatBytes rgb = c.line == 0 ? rows_of_greys(1, {0}) : rows_of_greys(1, {255, 0});
        const auto planes = dither(t, rgb, 1, c.line + 1, {{"ArInk", std::string(c.ink)}});
        for (std::size_t ch = 0; ch < mat_channel_count; ++ch) {
            if (ch == c.channel) {
                ASSERT_EQ(planes[ch].size(), 1u) << c.index;
                EXPECT_EQ(planes[ch].begin()->first, c.line) << c.index;
            } else {
                EXPECT_TRUE(planes[ch].empty()) << c.index << " channel " << ch;
            }
        }
    }
}

TEST(ErrorDiffusion, VolumeInkScalesTheColourCurveInSinglePrecision) {
    // Volume 1: budget 11750. Row (8000, 3000, 4000, 5000) is over it: f = 3750 / 12000 = 0.3125
    // gives (8000, 937, 1250, 1562). Row (20000, …) is over the budget in K alone: (11750, 0, 0, 0).
    // Seen through a 1 × 1 picture with threshold t: a dot iff amount × 256 ≥ t × 65536.
    HalftoneTables t = hand_tables();
    t.neutral[20] = {8000, 3000, 4000, 5000};
    t.neutral[21] = {20000, 3000, 3000, 3000};
    struct Case {
        std::uint8_t grey;
        std::size_t channel;
        std::uint8_t dot_at;  // highest threshold that still dots: floor(amount / 256)
    };
    // Amounts are cut down to whole numbers, so 3000 × 0.3125 = 937.5 counts as 937. Its highest
    // threshold is then 3: 937 × 256 is 239872, which reaches 3 × 65536 = 196608 but not 4 × 65536
    // = 262144. In the same way 11750 / 256 is 45.9 and gives 45.
    const std::vector<Case> cases{{20, 0, 31}, {20, 1, 3}, {20, 2, 4}, {20, 3, 6}, {21, 0, 45}};
    for (const auto& c : cases) {
        // Trying the highest threshold that dots and the one after it brackets the amount within a
        // span of 256. One threshold alone would prove just a lower or an upper bound.
        for (const int threshold : {int{c.dot_at}, c.dot_at + 1}) {
            t.dither.fill(static_cast<std::uint8_t>(threshold));
            const auto planes =
                dither(t, grey_picture(1, 1, c.grey), 1, 1, {{"ArVolumeInk", std::int64_t{1}}});
            EXPECT_EQ(planes[c.channel].size(), threshold == c.dot_at ? 1u : 0u)
                << int{c.grey} << " channel " << c.channel << " threshold " << threshold;
        }
    }
    // Threshold 1 would show any remaining amount of 256 or more in Y, C or M. Threshold 0 would
    // not do, since by the rule above an amount of 0 meets it.
    t.dither.fill(1);
    const auto planes = dither(t, grey_picture(1, 1, 21), 1, 1, {{"ArVolumeInk", std::int64_t{1}}});
    EXPECT_TRUE(planes[1].empty() && planes[2].empty() && planes[3].empty());
}

// ---- planes on the built-in tables --------------------------------------------------------------

TEST(DitherPlanes, OneOffAxisPixelFailsTheWholeCall) {
    MatBytes rgb = grey_picture(3, 2, 128);
    // In a picture 3 pixels wide, index 4 is row 1, column 1. It is off the axis in blue, and
    // index 5 is off in green. Both are counted, but the position reported is that of the lower
    // index.
    rgb[3 * 4 + 0] = 10;
    rgb[3 * 4 + 1] = 10;
    rgb[3 * 4 + 2] = 11;
    rgb[3 * 5 + 1] = 0;
    const auto planes = dither_planes(rgb, 3, 2, {});
    ASSERT_FALSE(planes);
    EXPECT_EQ(planes.error().text,
              "2 of 6 pixels are not exactly neutral (first at index 4, row 1 col 1). Off the R==G==B axis "
              "this halftone is not bit-exact: one changed pixel corrupts ~1.4M output pixels. Flatten the "
              "artwork to a single grey channel and replicate it, then retry.");
}

// The neutral check reads several pixels at a time: one changed byte is found wherever it lies
// in such a group and whichever of the three it is, and greys that differ from pixel to pixel
// are no fault. The picture is neutral noise, so no two neighbours need to agree.
TEST(DitherPlanes, EveryOffAxisByteIsFound) {
    // The 87 pixels do not divide evenly into groups of 2, 4 or 8, so the bytes left over after
    // the last full group are checked too.
    const std::size_t w = 29, h = 3;
    MatBytes neutral(w * h * 3);
    for (std::size_t i = 0; i < w * h; ++i)
        neutral[3 * i] = neutral[3 * i + 1] = neutral[3 * i + 2] = static_cast<std::uint8_t>(i * 37 + 11);
    // The unchanged picture must pass first. Otherwise the refusals below could have some other
    // cause than the changed byte.
    ASSERT_TRUE(dither_planes(neutral, w, h, {}));
    for (std::size_t at = 0; at < neutral.size(); ++at) {
        MatBytes rgb = neutral;
        // Flipping the lowest bit makes the smallest possible difference and always changes the
        // byte. Byte 100, for example, belongs to pixel 33, so the message must say index 33, row
        // 1, col 4.
        rgb[at] ^= 0x01;
        const auto planes = dither_planes(rgb, w, h, {}, 1);
        ASSERT_FALSE(planes) << "byte " << at;
        const std::size_t pixel = at / 3;
        EXPECT_EQ(planes.error().text.substr(0, planes.error().text.find(". Off")),
                  fmt::format("1 of {} pixels are not exactly neutral (first at index {}, row {} col {})",
                              w * h, pixel, pixel / w, pixel % w))
            << "byte " << at;
    }
}

TEST(DitherPlanes, SizesAndBuffers) {
    struct Case {
        const char* name;
        std::size_t bytes;
        std::uint64_t width, height;
        std::string error;  // empty: an empty plane set
    };
    // A side of zero gives an empty result, even with bytes in the buffer. The two overflow cases
    // differ: 2^62 × 4 is 2^64, so the pixel count itself wraps, to 0, and 12 bytes would seem
    // enough. In the other, 2^63 pixels still fit in 64 bits and only the factor of 3 bytes per
    // pixel overflows.
    const std::vector<Case> cases{
        {"zero width", 0, 0, 5, ""},
        {"zero height with bytes", 30, 10, 0, ""},
        {"one byte short", 29, 5, 2, "raster too short: 29 bytes < 30 needed for 5x2 RGB8"},
        {"overflow", 12, std::uint64_t{1} << 62, 4, "page 4611686018427387904x4 overflows addressable size"},
        {"overflow by three", 12, std::uint64_t{1} << 32, std::uint64_t{1} << 31,
         "page 4294967296x2147483648 overflows addressable size"},
    };
    for (const auto& c : cases) {
        const MatBytes rgb(c.bytes, 0);
        const auto planes = dither_planes(rgb, c.width, c.height, {});
        if (c.error.empty()) {
            ASSERT_TRUE(planes) << c.name;
            EXPECT_EQ(present_channels(*planes), 0u) << c.name;
        } else {
            ASSERT_FALSE(planes) << c.name;
            EXPECT_EQ(planes.error().text, c.error) << c.name;
        }
    }
    // Bytes past the picture are ignored.
    MatBytes longer = grey_picture(4, 4, 90);
    const auto exact = dither_planes(longer, 4, 4, {});
    // The added bytes are not neutral, so reading them as a pixel would lead to a refusal and not
    // just to different dots.
    longer.insert(longer.end(), {1, 2, 3, 4});
    const auto with_tail = dither_planes(longer, 4, 4, {});
    ASSERT_TRUE(exact && with_tail);
    EXPECT_EQ(*exact, *with_tail);
}

TEST(DitherPlanes, WhiteCarriesNoInkAndCallsRepeat) {
    // Choke 0 is given for all three modes so that WhiteColor gives up no white to a choke. The
    // other two modes ignore the option.
    for (const auto ink : {"ColorOnly", "WhiteOnly", "WhiteColor"}) {
        const auto planes = dither_planes(grey_picture(40, 30, 255), 40, 30,
                                          {{"ArInk", std::string(ink)}, {"ArChoke", std::int64_t{0}}});
        ASSERT_TRUE(planes) << ink;
        EXPECT_EQ(present_channels(*planes), 0u) << ink;
    }
    // A ramp of greys: every call from scratch gives the same planes, at any thread count.
    const std::size_t w = 256, h = 40;
    // The width of 256 gives each column its own grey, so all table rows are used. Column 255
    // carries no colour while others do, which makes the artwork only partly colour-bearing.
    // WhiteColor would refuse it with a choke above 0.
    MatBytes ramp(w * h * 3);
    for (std::size_t i = 0; i < w * h; ++i)
        ramp[3 * i] = ramp[3 * i + 1] = ramp[3 * i + 2] = static_cast<std::uint8_t>(i % w);
    for (const auto ink : {"ColorOnly", "WhiteOnly", "WhiteColor"}) {
        const Options options{{"ArInk", std::string(ink)}, {"ArChoke", std::int64_t{0}}};
        const auto first = dither_planes(ramp, w, h, options, 1);
        ASSERT_TRUE(first) << first.error().text;
        // Without this, the comparisons below would also hold for plane sets that are all empty.
        EXPECT_GT(present_channels(*first), 0u) << ink;
        for (const unsigned threads : {1u, 2u, 5u, 0u}) {
            const auto again = dither_planes(ramp, w, h, options, threads);
            ASSERT_TRUE(again);
            EXPECT_EQ(*again, *first) << ink << " threads " << threads;
        }
    }
}

TEST(DitherPlanes, WhiteOnlyHasNoColourChannel) {
    const auto planes = dither_planes(grey_picture(64, 16, 0), 64, 16, {{"ArInk", std::string("WhiteOnly")}});
    ASSERT_TRUE(planes);
    for (std::size_t c = 0; c < 4; ++c) EXPECT_TRUE((*planes)[c].empty()) << c;
    // Grey 0 carries white under WhiteOnly only through the white curve: here it is 0.
    const auto mid = dither_planes(grey_picture(64, 16, 128), 64, 16, {{"ArInk", std::string("WhiteOnly")}});
    ASSERT_TRUE(mid);
    // Grey 128 does print white, so the empty colour planes checked next come from the ink mode
    // and not from a picture without ink.
    EXPECT_FALSE((*mid)[4].empty());
    for (std::size_t c = 0; c < 4; ++c) EXPECT_TRUE((*mid)[c].empty()) << c;
}

TEST(DitherPlanes, ChokeOfWhiteUnderColour) {
    const std::size_t w = 24, h = 20;
    const Options choke2{{"ArInk", std::string("WhiteColor")}, {"ArChoke", std::int64_t{2}}};

    // Colour everywhere: white only inside a 2-pixel frame.
    const auto framed = dither_planes(grey_picture(w, h, 100), w, h, choke2);
    ASSERT_TRUE(framed) << framed.error().text;
    const auto& white = (*framed)[4];
    ASSERT_FALSE(white.empty());
    EXPECT_GE(white.begin()->first, 2u);
    EXPECT_LE(white.rbegin()->first, h - 3);
    std::size_t dots = 0;
    for (const auto& [line, row] : white) {
        for (std::size_t x = 0; x < w; ++x) {
            // The leftmost pixel of a byte is its top bit. Pixel 10 is in byte 1 under the mask
            // 0x20, for example.
            const bool dot = row[x / 8] & (0x80 >> (x % 8));
            dots += dot;
            if (x < 2 || x >= w - 2) {
                EXPECT_FALSE(dot) << line << "," << x;
            }
        }
    }
    EXPECT_GT(dots, 0u);

    // Choke 0 on the same artwork keeps white up to the edges.
    const auto unchoked = dither_planes(grey_picture(w, h, 100), w, h,
                                        {{"ArInk", std::string("WhiteColor")}, {"ArChoke", std::int64_t{0}}});
    ASSERT_TRUE(unchoked);
    EXPECT_NE((*unchoked)[4], white);

    // A choke as wide as the picture (or as high) removes all white.
    for (const std::int64_t choke : {std::int64_t{w}, std::int64_t{h}, std::int64_t{1} << 40}) {
        const auto none = dither_planes(grey_picture(w, h, 100), w, h,
                                        {{"ArInk", std::string("WhiteColor")}, {"ArChoke", choke}});
        ASSERT_TRUE(none);
        EXPECT_TRUE((*none)[4].empty()) << choke;
        EXPECT_FALSE((*none)[0].empty()) << choke;
    }

    // Partly colour-bearing artwork: refused with a choke, halftoned with choke 0.
    MatBytes partly = grey_picture(w, h, 100);
    // This blanks the first row. Its 24 pixels lose their colour, which leaves the 456 of 480 that
    // the message counts.
    std::fill(partly.begin(), partly.begin() + 3 * w, 255);
    const auto refused = dither_planes(partly, w, h, choke2);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text,
              "ArInk=WhiteColor with ArChoke=2 on artwork that is partly colour-bearing and partly not (456 "
              "of 480 px carry colour): the choke boundary rule is not yet recovered. Use ArChoke=0, or "
              "artwork whose colour coverage is uniform.");
    EXPECT_TRUE(
        dither_planes(partly, w, h, {{"ArInk", std::string("WhiteColor")}, {"ArChoke", std::int64_t{0}}}));
    // Negative chokes do not choke.
    EXPECT_TRUE(
        dither_planes(partly, w, h, {{"ArInk", std::string("WhiteColor")}, {"ArChoke", std::int64_t{-3}}}));
}

// Every plane of a picture that mixes white runs of every length, flat greys, full black and
// noise, as digests taken from the pixel-at-a-time diffusion: a faster path through white runs
// or across threads must leave every dot where it was.
TEST(DitherPlanes, MixedPictureKeepsItsDots) {
    const std::size_t w = 203, h = 61;
    MatBytes rgb(w * h * 3);
    std::uint32_t s = 12345;
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            // The generator steps once per pixel, also where the noise is not used, so a pixel's
            // noise depends on its position alone. The unsigned arithmetic wraps at 32 bits by
            // definition. Moving this step into a branch, or swapping the loops, would change the
            // picture and with it all the digests.
            s = s * 1103515245u + 12345u;
            std::uint8_t g = 255;
            // These rows are 3, 10, 17 and so on. The distance between the lone pixels is y + 2,
            // so row 3 has one every 5 pixels and row 59 one every 61. White runs of many lengths
            // arise that way.
            if (y % 7 == 3)
                g = x % (y + 2) == 0 ? 128 : 255;  // lone pixels between white runs
            else if (x < 40)
                g = static_cast<std::uint8_t>(x * 6);  // a ramp into full black
            else if (x < 80)
                g = (s >> 16) % 3 == 0 ? 255 : static_cast<std::uint8_t>(s >> 24);
            else if (x < 120)
                g = y < 30 ? 0 : 96;
            else if (x > 150 && (x + y) % 17 < 9)
                g = 200;
            rgb[3 * (y * w + x)] = rgb[3 * (y * w + x) + 1] = rgb[3 * (y * w + x) + 2] = g;
        }
    }
    auto digest = [](const PlaneSet& planes) {
        MatBytes all;
        for (std::size_t c = 0; c < planes.size(); ++c) {
            for (const auto& [line, row] : planes[c]) {
                // The channel and the line go in ahead of the row bytes, with the line as four
                // bytes, lowest first, so the digest does not depend on the machine's byte order.
                // Without them, a row moved to another line or channel could leave the digest
                // unchanged.
                all.push_back(static_cast<std::uint8_t>(c));
                for (int k = 0; k < 4; ++k) all.push_back(static_cast<std::uint8_t>(line >> (8 * k)));
                all.insert(all.end(), row.begin(), row.end());
            }
        }
        return sha256_hex(all);
    };
    struct Case {
        const char* ink;
        std::int64_t volume;
        const char* sha256;
    };
    const std::vector<Case> cases{
        {"ColorOnly", 10, "f372abc44099a2788f6111ddb6566bce3ac05669a51d1870fb9ba2ec136ca789"},
        {"ColorOnly", 4, "aabdd6a20b4479973a923d2680eb8f29b9296273428ba6a117716b0f8d0a6eea"},
        {"WhiteOnly", 10, "17d78ac052f555573357764632dee630e39d303fe01b6bf5927beda5032a2069"},
        {"WhiteColor", 10, "85aceee807184f78b60a7340c1c2a3ca080984532aa206581639c31ee438f28f"},
    };
    for (const auto& c : cases) {
        // Choke 0 is needed because the picture mixes blank and inked pixels, which WhiteColor
        // refuses with a choke above 0. The volume tells the two ColorOnly cases apart.
        const Options options{
            {"ArInk", std::string(c.ink)}, {"ArVolumeInk", c.volume}, {"ArChoke", std::int64_t{0}}};
        for (const unsigned threads : {1u, 3u, 7u, 0u}) {
            const auto planes = dither_planes(rgb, w, h, options, threads);
            ASSERT_TRUE(planes) << planes.error().text;
            EXPECT_EQ(digest(*planes), c.sha256) << c.ink << " " << c.volume << " threads " << threads;
        }
    }
}

// The colour planes row by row: the picture taken in pieces of 64 pixels that cut rows anywhere,
// the pieces taken last first and joined afterwards, give the rows of dither_planes; a picture
// off the grey axis is refused in dither_planes' words, its count summed over the pieces.
TEST(ColourRows, PiecesInAnyOrderGiveTheWholePicturesPlanes) {
    const std::size_t w = 203, h = 61;
    MatBytes rgb(w * h * 3);
    std::uint32_t s = 777;
    for (std::size_t i = 0; i < w * h; ++i) {
        s = s * 1103515245u + 12345u;
        const std::size_t x = i % w, y = i / w;
        std::uint8_t g = 255;
        if (x < 50)
            g = static_cast<std::uint8_t>(x * 5);
        else if (x < 100)
            g = (s >> 16) % 4 == 0 ? 255 : static_cast<std::uint8_t>(s >> 24);
        else if ((x + y) % 13 < 5)
            g = 96;
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = g;
    }
    const Options options{{"ArInk", std::string("ColorOnly")}, {"ArVolumeInk", std::int64_t{7}}};
    const auto whole = dither_planes(rgb, w, h, options, 1);
    ASSERT_TRUE(whole);

    auto rows = ColourRows::start(load_dither_tables(), w, h, options);
    ASSERT_TRUE(rows) << rows.error().text;
    // A piece is 320 pixels and a row is 203, so the first cut falls at row 1, column 117. The
    // 12383 pixels make 39 pieces, the last of them just 223 pixels long, which is why its end is
    // clipped with std::min below.
    const std::uint64_t pixels = w * h, piece = 64 * 5;
    std::vector<std::uint64_t> starts;
    for (std::uint64_t b = 0; b < pixels; b += piece) starts.push_back(b);
    for (auto at = starts.rbegin(); at != starts.rend(); ++at) {
        const auto scan = (*rows)->take(rgb, *at, std::min(pixels, *at + piece));
        EXPECT_EQ(scan.off_axis, 0u);
    }
    // Joining starts at the second piece, since nothing comes before the first. It runs after all
    // pieces have been taken, when both sides of each cut are known.
    for (std::size_t k = 1; k < starts.size(); ++k) (*rows)->join(starts[k]);
    PlaneSet planes;
    for (std::size_t c = 0; c < 4; ++c) {
        for (std::size_t y = 0; y < h; ++y) {
            // The buffer is one packed row, 26 bytes for 203 pixels, and is cleared anew for each
            // call. A row is stored only when walk reports true, because dither_planes leaves out
            // blank rows and the sets are compared whole. Lines are walked in rising order within
            // a channel, the direction in which the diffusion passes its errors on.
            MatBytes row((w + 7) / 8, 0);
            if ((*rows)->walk(c, y, row.data())) planes[c].emplace(static_cast<std::uint32_t>(y), row);
        }
    }
    EXPECT_EQ(planes, *whole);

    // Two pixels off the axis, in different pieces.
    MatBytes tinted = rgb;
    // Pixel 700 falls in the piece that starts at 640 and pixel 9000 in the one that starts at
    // 8960, so no single scan sees both faults.
    tinted[3 * 700 + 1] ^= 1;
    tinted[3 * 9000 + 2] ^= 1;
    const auto refused = dither_planes(tinted, w, h, options, 1);
    ASSERT_FALSE(refused);
    auto again = ColourRows::start(load_dither_tables(), w, h, options);
    ASSERT_TRUE(again);
    ColourRows::Scan total;
    for (auto at = starts.rbegin(); at != starts.rend(); ++at) {
        const auto scan = (*again)->take(tinted, *at, std::min(pixels, *at + piece));
        // The pieces come last first, so pixel 9000 is met before 700 and the smaller index has to
        // replace it. The test for a zero count accepts the first find, and it works only because
        // the sum is updated after this line.
        if (scan.off_axis > 0 && (total.off_axis == 0 || scan.first < total.first)) total.first = scan.first;
        total.off_axis += scan.off_axis;
    }
    EXPECT_EQ(total.off_axis, 2u);
    EXPECT_EQ((*again)->not_neutral(total).text, refused.error().text);

    // Only the colour planes come row by row.
    EXPECT_FALSE(ColourRows::start(load_dither_tables(), w, h, {{"ArInk", std::string("WhiteOnly")}}));
}

// Runs of one grey that cross the choke's band, so that a run is cut where the white starts and
// ends: the planes as digests, at every thread count.
TEST(DitherPlanes, ChokedWhiteKeepsItsDotsWhereRunsCrossTheBand) {
    const std::size_t w = 203, h = 37;
    MatBytes rgb(w * h * 3);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            // Runs of 1 to 9 pixels, their greys all carrying colour.
            const std::size_t run = (x + 3 * y) / (1 + (y + x / 16) % 9);
            // The greys stay between 20 and 199, so all pixels carry colour and the choke of 5 is
            // accepted. A grey of 255 anywhere would make the coverage uneven and turn the whole
            // call into a refusal.
            const auto g = static_cast<std::uint8_t>(20 + (run * 37 + y) % 180);
            rgb[3 * (y * w + x)] = rgb[3 * (y * w + x) + 1] = rgb[3 * (y * w + x) + 2] = g;
        }
    }
    auto digest = [](const PlaneSet& planes) {
        MatBytes all;
        for (std::size_t c = 0; c < planes.size(); ++c) {
            for (const auto& [line, row] : planes[c]) {
                all.push_back(static_cast<std::uint8_t>(c));
                for (int k = 0; k < 4; ++k) all.push_back(static_cast<std::uint8_t>(line >> (8 * k)));
                all.insert(all.end(), row.begin(), row.end());
            }
        }
        return sha256_hex(all);
    };
    const Options options{{"ArInk", std::string("WhiteColor")}, {"ArChoke", std::int64_t{5}}};
    const char* expected = "ac6d0264018bb7eb2d5abef52060a959505867be58550ac8a7d8879733c95bca";
    for (const unsigned threads : {1u, 3u, 7u, 0u}) {
        const auto planes = dither_planes(rgb, w, h, options, threads);
        ASSERT_TRUE(planes) << planes.error().text;
        // This shows that the choke leaves some white inside its band. If it removed all of it,
        // the digest would cover colour rows alone and say nothing about cut runs.
        EXPECT_FALSE((*planes)[4].empty());
        EXPECT_EQ(digest(*planes), expected) << "threads " << threads;
    }
}

TEST(DitherPlanes, PackedRowsKeepBitsPastTheWidthClear) {
    const auto planes = dither_planes(grey_picture(13, 7, 0), 13, 7, {});
    ASSERT_TRUE(planes);
    ASSERT_FALSE((*planes)[0].empty());
    for (std::size_t c = 0; c < 4; ++c) {
        for (const auto& [line, row] : (*planes)[c]) {
            ASSERT_EQ(row.size(), 2u);
            // Thirteen pixels fill one byte and five bits of the second, so the low three bits lie
            // past the width and must be 0. Stray bits there would change the row bytes, and so
            // any digest or comparison made of them.
            EXPECT_EQ(row[1] & 0x07, 0) << c << " " << line;
            // A stored row must have at least one dot. Counting a plane's entries, as other tests
            // here do, relies on blank rows being left out.
            EXPECT_TRUE(std::any_of(row.begin(), row.end(), [](std::uint8_t b) { return b != 0; }));
        }
    }
}

}  // namespace
}  // namespace quorvex::protocol
