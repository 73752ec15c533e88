// The project document: the writer against a document written out by hand, the reader's rules as
// one table, the schema gate, the stored-original scan and the staging name.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "projects/project_file.h"
#include "testing/temp_dir.h"

namespace quorvex::projects::project_file_tests {
namespace {
namespace fs = std::filesystem;
using namespace models;

// The record behind the golden text. Its values are picked for the places where a JSON writer can
// go wrong: escapes, number forms, unset optionals, a non-finite real and the largest 32-bit
// count. Changing a value here means changing the golden text by hand as well.
QuorvexProject sample() {
    QuorvexProject p;
    p.schema_version = 1;
    p.app_version = "0.1.38";
    p.saved_at = "2026-12-17T23:59:00+00:00";
    p.name = "Tee \"front\"\\\t\x01 caf\xc3\xa9/";
    p.quantity = 5;
    // One number form for each member: 300.0 keeps its fraction, 1e16 is written 1e+16 with a
    // sign, 1.5e-7 keeps its exponent, 0.00001 stays in plain decimals, and negative zero keeps
    // its minus.
    p.placement = {.x_mm = 300.0,
                   .y_mm = 1e16,
                   .width_mm = 1.5e-7,
                   .height_mm = -0.0,
                   .rotation_deg = 0.00001,
                   .mirrored = true};
    JobSettings& s = p.settings;
    s.mode = PrintMode::Dtf;
    s.quality = PrintQuality::FineDetail;
    s.underbase.source = UnderbaseSource::Luminance;
    s.ink_order = InkOrder::ColorThenWhite;
    s.color.cmyk_icc_id = "icc-1";
    // Both zeros, the negative one too, count as "not set": neither brightness nor contrast
    // appears in the golden text. The placement height of -0.0 is written, so leaving out zero is
    // a rule of these members and not of reals in general.
    s.color.brightness = 0.0;
    s.color.contrast = -0.0;
    s.color.tone_curve = {{0.0, 2.5e20}};
    // JSON has no form for NaN, so the writer puts null. This makes the sample one-way: the reader
    // refuses null here, and since NaN is not equal to itself, the record would not even compare
    // equal to its own copy.
    s.ink_density = std::numeric_limits<double>::quiet_NaN();
    s.garment_color = "Black";
    s.object_height_mm = 12.5;
    s.ink_output = InkOutput::ColorOnly;
    // Roll width, roll length and printable height are left unset. Once the media record is
    // present they are written as null, not left out.
    s.media = PrintMedia{.kind = MediaKind::Cylinder, .diameter_mm = 70.0, .seam_deg = 90.0};
    s.screening = ScreeningSettings{.method = ScreeningMethod::Am,
                                    .lpi = 45.0,
                                    .angle_deg = 22.5,
                                    .dot_shape = DotShape::Elliptical,
                                    .soft_feel_pct = 10.0};
    s.brush_mask = BrushMaskRef{"aa", "bb"};
    // The source is a variant and becomes a nested object whose "kind" tells the alternatives
    // apart, here IMAGE with its sha256 beside it.
    s.texture =
        TextureSettings{.source = texture_source::Image{"cc"}, .levels = 4, .invert = true, .threshold = 255};
    // Filled by position: after the size come the left, top, right and bottom margins, then the
    // origin. The margins are 1, 2, 3 and 4 so that a swapped pair would show in the text.
    p.platen = {"p1", "A4", "ADULT", 210, 297, 1, 2, 3, 4, 0, 0, "", true};
    // Members not set here stay at their defaults, which shows that empty texts and lists are
    // written as "" and [] and not dropped.
    p.printer_profile.id = "pp";
    p.printer_profile.name = "Empty";
    p.printer_profile.bed_width_mm = 600;
    p.printer_profile.ink_system = InkSystem::Uv;
    // The width is the largest unsigned 32-bit value, so a writer going through a signed 32-bit
    // integer would print it wrongly. Pixel counts are written as integers, while dpi is a real
    // and gets its fraction: 300 becomes 300.0.
    p.artwork = {.file_name = "scan.png",
                 .sha256 = std::string(64, 'a'),
                 .width_px = 4294967295u,
                 .height_px = 1,
                 .dpi_x = 300,
                 .dpi_y = 299.5,
                 .dpi_assumed = false,
                 .has_alpha = true,
                 .format = "PNG",
                 .embedded = "Zg=="};
    return p;
}

// Written out by hand, not by the writer.
const std::string golden = R"({
  "schemaVersion": 1,
  "appVersion": "0.1.38",
  "savedAt": "2026-12-17T23:59:00+00:00",
  "name": "Tee \"front\"\\\t\u0001 café/",
  "quantity": 5,
  "placement": {
    "xMm": 300.0,
    "yMm": 1e+16,
    "widthMm": 1.5e-7,
    "heightMm": -0.0,
    "rotationDeg": 0.00001,
    "mirrored": true
  },
  "settings": {
    "mode": "DTF",
    "quality": "FINE_DETAIL",
    "underbase": {
      "enabled": true,
      "density": 100.0,
      "maxWhite": 100.0,
      "minWhite": 0.0,
      "chokeMm": 0.0,
      "spreadMm": 0.0,
      "gamma": 1.0,
      "threshold": 0,
      "highlightWhite": false,
      "blackKnockout": false,
      "transparencyCompensation": 0.0,
      "source": "LUMINANCE"
    },
    "inkOrder": "COLOR_THEN_WHITE",
    "color": {
      "cmykIccId": "icc-1",
      "renderingIntent": "PERCEPTUAL",
      "totalInkLimit": 320.0,
      "channelLimitC": 100.0,
      "channelLimitM": 100.0,
      "channelLimitY": 100.0,
      "channelLimitK": 100.0,
      "toneCurve": [
        [
          0.0,
          2.5e+20
        ]
      ]
    },
    "inkDensity": null,
    "garmentType": null,
    "garmentColor": "Black",
    "garmentSize": null,
    "substrate": null,
    "objectHeightMm": 12.5,
    "substrateId": null,
    "inkOutput": "COLOR_ONLY",
    "media": {
      "kind": "CYLINDER",
      "rollWidthMm": null,
      "rollLengthMm": null,
      "diameterMm": 70.0,
      "printableHeightMm": null,
      "seamDeg": 90.0
    },
    "screening": {
      "method": "AM",
      "lpi": 45.0,
      "angleDeg": 22.5,
      "dotShape": "ELLIPTICAL",
      "softFeelPct": 10.0
    },
    "brushMask": {
      "sha256": "aa",
      "artworkSha256": "bb"
    },
    "texture": {
      "source": {
        "kind": "IMAGE",
        "sha256": "cc"
      },
      "levels": 4,
      "invert": true,
      "threshold": 255
    }
  },
  "platen": {
    "id": "p1",
    "name": "A4",
    "category": "ADULT",
    "widthMm": 210.0,
    "heightMm": 297.0,
    "marginLeftMm": 1.0,
    "marginTopMm": 2.0,
    "marginRightMm": 3.0,
    "marginBottomMm": 4.0,
    "originXMm": 0.0,
    "originYMm": 0.0,
    "notes": "",
    "builtin": true
  },
  "printerProfile": {
    "id": "pp",
    "name": "Empty",
    "printerType": "",
    "baseEngine": "",
    "connection": "",
    "bedWidthMm": 600.0,
    "bedHeightMm": 0.0,
    "inkSystem": "UV",
    "channels": [],
    "supportedModes": [],
    "notes": "",
    "builtin": false
  },
  "artwork": {
    "fileName": "scan.png",
    "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "widthPx": 4294967295,
    "heightPx": 1,
    "dpiX": 300.0,
    "dpiY": 299.5,
    "dpiAssumed": false,
    "hasAlpha": true,
    "format": "PNG",
    "embedded": "Zg=="
  }
})";

// Throws instead of asserting, because ASSERT macros need a function that returns void. It is
// meant for text that has to be valid JSON; the rules table parses for itself so it can name the
// failing row.
json::Document parsed(const std::string& text) {
    auto doc = json::parse_node(text);
    if (!doc) throw std::runtime_error(doc.error());
    return *doc;
}

TEST(ProjectFile, WriterMatchesTheHandWrittenDocument) {
    const std::string text = write_project_json(sample());
    // Exact text comparison, so member order, two-space indentation and the lack of a final line
    // break are part of the format being held.
    EXPECT_EQ(text, golden);
    EXPECT_EQ(write_project_json(sample()), text) << "the same record writes the same text";
    // Read back and written again: the same text (the non-finite density is the one loss).
    QuorvexProject finite = sample();
    // A finite density is needed twice over: null would be refused on reading, and NaN would make
    // the equality check below fail even after a perfect round trip.
    finite.settings.ink_density = 80.0;
    const std::string first = write_project_json(finite);
    auto back = project_from_document(parsed(first));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, finite);
    // Catches what the equality above cannot. -0.0 compares equal to 0.0, so a lost sign on the
    // placement height would only show in the text.
    EXPECT_EQ(write_project_json(*back), first);
}

// Optional settings at their defaults are left out on writing, and the reader has to fill the same
// defaults back in. If the two sides disagreed on a default, a saved project would change its
// meaning when opened.
TEST(ProjectFile, DefaultSettingsLeaveOutWhatTheyMayAndReadBackAsDefaults) {
    QuorvexProject p = sample();
    p.settings = JobSettings{};
    p.artwork.embedded.reset();
    const std::string text = write_project_json(p);
    for (const char* absent : {"\"inkOutput\"", "\"media\"", "\"screening\"", "\"brushMask\"", "\"texture\"",
                               "\"brightness\"", "\"contrast\"", "\"toneCurve\"", "\"source\": \"TRANS"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
    // An empty embedded artwork is written as null, unlike the settings above that vanish. The
    // closing braces in the pattern also pin it as the last member of the last record.
    EXPECT_NE(text.find("\"embedded\": null\n  }\n}"), std::string::npos);
    auto back = project_from_document(parsed(text));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->settings, JobSettings{});
    EXPECT_FALSE(back->artwork.embedded);
}

// The golden text with a finite ink density, so that it reads.
std::string readable() {
    // Works on a copy, since the unedited golden text is needed too: one row of the table expects
    // its null density to be refused.
    std::string text = golden;
    const std::string_view null_density = "\"inkDensity\": null";
    return text.replace(text.find(null_density), null_density.size(), "\"inkDensity\": 80.0");
}

// Replaces the first occurrence of `from` in the readable golden text.
std::string edited(std::string_view from, std::string_view to) {
    std::string text = readable();
    const auto at = text.find(from);
    // A pattern that no longer matches has to stop the test. Otherwise the row would check the
    // unedited document, and rows that expect it to read would pass without testing anything.
    if (at == std::string::npos) throw std::runtime_error("no " + std::string(from));
    return text.replace(at, from.size(), to);
}

TEST(ProjectFile, ReaderRules) {
    struct Case {
        std::string what;
        std::string text;
        std::string error;  // empty: reads; else a part of the refusal
    };
    // The edits must leave valid JSON, which is why the last placement member is replaced and not
    // just removed: a comma would be left hanging. Since the first match is the one edited,
    // patterns carry enough of the value to hit the right record; "aaaa finds the artwork's sha256
    // and passes over the brush mask's "aa". Integers must be written as integers, so 2.0 and 5e0
    // are refused, but a real accepts 300. Slot 255 fits and 256 does not, and quantity stops
    // short of 4294967296, which is 2 to the power 32.
    const std::vector<Case> cases = {
        {"the golden document", readable(), ""},
        {"a non-finite required real", golden, "invalid type: null, expected f64"},
        {"missing document member", edited("  \"quantity\": 5,\n", ""), "missing field `quantity`"},
        {"missing placement member", edited("    \"mirrored\": true\n", "    \"x\": 1\n"),
         "missing field `mirrored`"},
        {"missing platen member", edited("    \"category\": \"ADULT\",\n", ""), "missing field `category`"},
        {"missing profile member", edited("    \"channels\": [],\n", ""), "missing field `channels`"},
        {"missing artwork member", edited("    \"format\": \"PNG\",\n", ""), "missing field `format`"},
        {"missing settings member", edited("    \"mode\": \"DTF\",\n", ""), "missing field `mode`"},
        {"missing channel member",
         edited("\"channels\": []", "\"channels\": [{\"slot\": 1, \"role\": \"CYAN\"}]"),
         "missing field `mappingState`"},
        {"extra members everywhere",
         edited("{\n  \"schemaVersion\": 1,", "{\"x\": [1, {}], \"schemaVersion\": 1, \"z\": null,"), ""},
        {"extra member in placement", edited("\"mirrored\": true", "\"mirrored\": true, \"extra\": 1"), ""},
        {"extra member in platen", edited("\"builtin\": true", "\"builtin\": true, \"extra\": {}"), ""},
        {"extra member in a channel",
         edited("\"channels\": []",
                "\"channels\": [{\"slot\": 255, \"role\": \"WHITE2\", \"mappingState\": \"SUPPORTED\", "
                "\"x\": 1}]"),
         ""},
        {"extra member in artwork", edited("\"format\": \"PNG\"", "\"format\": \"PNG\", \"thumb\": \"x\""),
         ""},
        {"embedded absent", edited(",\n    \"embedded\": \"Zg==\"", ""), ""},
        {"quantity 2.0", edited("\"quantity\": 5", "\"quantity\": 2.0"), "invalid type"},
        {"quantity -1", edited("\"quantity\": 5", "\"quantity\": -1"), "invalid value"},
        {"quantity 4294967296", edited("\"quantity\": 5", "\"quantity\": 4294967296"), "invalid value"},
        {"quantity 5e0", edited("\"quantity\": 5", "\"quantity\": 5e0"), "invalid type"},
        {"slot 256",
         edited("\"channels\": []",
                "\"channels\": [{\"slot\": 256, \"role\": \"CYAN\", \"mappingState\": \"SUPPORTED\"}]"),
         "invalid value"},
        {"widthMm 300 as an integer", edited("\"widthMm\": 210.0", "\"widthMm\": 300"), ""},
        {"lower-case enumeration", edited("\"inkSystem\": \"UV\"", "\"inkSystem\": \"uv\""),
         "unknown variant"},
        {"lower-case mode", edited("\"mode\": \"DTF\"", "\"mode\": \"dtf\""), "unknown variant"},
        {"null for a text", edited("\"name\": \"A4\"", "\"name\": null"), "invalid type: null"},
        {"null for a required real", edited("\"dpiX\": 300.0", "\"dpiX\": null"), "invalid type: null"},
        {"a record of the wrong type", edited("\"artwork\": {", "\"artwork\": 1, \"x\": {"),
         "expected struct QuorvexProjectArtwork"},
        {"repeated sha256", edited("\"sha256\": \"aaaa", "\"sha256\": \"bb\", \"sha256\": \"aaaa"),
         "duplicate field `sha256`"},
        {"repeated embedded", edited("\"embedded\": \"Zg==\"", "\"embedded\": null, \"embedded\": \"Zg==\""),
         "duplicate field `embedded`"},
    };
    for (const auto& c : cases) {
        auto doc = json::parse_node(c.text);
        // Separates bad JSON from a refused project. The rows with repeated members get past this
        // point, so the parser keeps duplicates and it is the reader that refuses them, even when
        // the first value is null.
        ASSERT_TRUE(doc) << c.what << ": " << doc.error();
        auto read = project_from_document(*doc);
        if (c.error.empty()) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a result that holds a project.
            EXPECT_TRUE(read) << c.what << ": " << read.error().message();
            continue;
        }
        ASSERT_FALSE(read) << c.what;
        // The fixed opening of the message is checked in full, while the detail after it is only
        // searched for, so a row can name just the part that matters to it.
        EXPECT_TRUE(read.error().message().starts_with("Invalid input: Malformed .quorvex project: "))
            << read.error().message();
        EXPECT_NE(read.error().message().find(c.error), std::string::npos)
            << c.what << ": " << read.error().message();
    }
}

// The gate looks at the version alone. The bare {"schemaVersion": 1} passes with everything else
// absent, and the version 2 row has a wrong name and artwork but still gets the advice to update.
// If the full reader ran first, a newer file would be reported as malformed.
TEST(ProjectFile, SchemaGateComesFirst) {
    const std::string unusable =
        "Invalid input: Not a .quorvex project: missing or non-numeric schemaVersion field";
    struct Case {
        std::string text;
        std::string error;  // empty: passes
    };
    // Only a plain non-negative integer counts as a version, so 1.0 and 1e0 are unusable although
    // they equal 1. 18446744073709551616 is 2 to the power 64, one past the unsigned 64-bit range,
    // and is reported as unusable, not as a newer version. With two versions given, neither is
    // chosen.
    const std::vector<Case> cases = {
        {"{\"schemaVersion\": 1}", ""},
        {"{}", unusable},
        {"{\"schemaVersion\": \"1\"}", unusable},
        {"{\"schemaVersion\": 1.0}", unusable},
        {"{\"schemaVersion\": 1e0}", unusable},
        {"{\"schemaVersion\": -1}", unusable},
        {"{\"schemaVersion\": null}", unusable},
        {"[1]", unusable},
        {"{\"schemaVersion\": 18446744073709551616}", unusable},
        {"{\"schemaVersion\": 0}",
         "Invalid input: Invalid .quorvex project: schemaVersion 0 does not exist (the first schema version "
         "is 1)"},
        {"{\"schemaVersion\": 2, \"name\": 7, \"artwork\": []}",
         "Unsupported: This project was saved with schema version 2, but this build of Quorvex Redozu Vizera "
         "reads up to schema version 1. Update Quorvex Redozu Vizera to open this project."},
        {"{\"schemaVersion\": 1, \"schemaVersion\": 2}",
         "Invalid input: Malformed .quorvex project: duplicate field `schemaVersion`"},
    };
    for (const auto& c : cases) {
        // The parsed document is a temporary that ends with this statement, so the result must not
        // point into it.
        auto gate = check_project_schema(parsed(c.text).root());
        if (c.error.empty()) {
            EXPECT_TRUE(gate) << c.text;
        } else {
            ASSERT_FALSE(gate) << c.text;
            EXPECT_EQ(gate.error().message(), c.error) << c.text;
        }
    }
}

// One listing is handed to every call, and each call carries on from where the last one stopped.
// The loop ends when a call finds nothing more. Names come in directory order, which is
// unspecified, so callers must not rely on it.
std::vector<std::string> originals_in(const fs::path& folder) {
    std::vector<std::string> names;
    fs::directory_iterator listing(folder);
    while (auto found = find_original_in_dir(listing)) names.push_back(found->filename().string());
    return names;
}

TEST(ProjectFile, FindOriginalInDir) {
    testing::TempDir dir;
    const fs::path f = dir.path();
    // A match is exactly "original" in lower case, with at most one extension. A second extension,
    // a capital letter, a leading dot or a longer stem each rule a name out.
    for (const char* name : {"original.png", "original.tif", "original", "original.tar.gz", "Original.png",
                             ".original", "thumb.png", "originals.png"}) {
        std::ofstream(f / name) << "x";
    }
    fs::create_directory(f / "original.jpg");  // a folder never counts
    // Links are judged by their own name but by the type of what they lead to. This one reaches a
    // regular file and counts, although the target is called thumb.png; the next one leads nowhere
    // and does not.
    fs::create_symlink(f / "thumb.png", f / "original.webp");
    fs::create_symlink(f / "missing", f / "original.bmp");
    const auto found = originals_in(f);
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
              (std::set<std::string>{"original.png", "original.tif", "original", "original.webp"}));
    // The set above would hide a file returned twice, so the number of results is checked
    // separately.
    EXPECT_EQ(found.size(), 4u) << "each once";

    // A fresh folder whose only file is a near miss: the scan must come back empty instead of
    // settling for the closest name.
    testing::TempDir only;
    std::ofstream(only.path() / "original.tar.gz") << "x";
    EXPECT_TRUE(originals_in(only.path()).empty());
}

TEST(ProjectFile, RestoreFileName) {
    // Only the last real part of a path survives, so "../../scan.png" cannot lead out of the
    // target folder. Trailing slashes and "." are skipped, which makes "a/b/./" give "b", but a
    // final ".." gives the fallback name and not the folder before it. The explicit length of 9
    // keeps the zero byte inside the string (4 + 1 + 4); without it the text would end at "evil".
    // Names of up to 255 bytes are kept whole, and a longer one is replaced, not cut.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"scan.png", "scan.png"},
        {"../../scan.png", "scan.png"},
        {"scans/", "scans"},
        {"a/b/./", "b"},
        {"..", "artwork.bin"},
        {"a/..", "artwork.bin"},
        {"", "artwork.bin"},
        {"/", "artwork.bin"},
        {".", "artwork.bin"},
        {"caf\xc3\xa9.png", "caf\xc3\xa9.png"},
        {std::string("evil\0.png", 9), "artwork.bin"},
        {std::string(256, 'n'), "artwork.bin"},
        {std::string(255, 'n'), std::string(255, 'n')},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(restore_file_name(in), out) << in;
}

}  // namespace
}  // namespace quorvex::projects::project_file_tests
