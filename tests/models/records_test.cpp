// Reading and writing the shared records: every record in object and array form, missing and
// repeated members, unknown variants and enumerations as "NAME" and {"NAME": null}.
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/record.h"
#include "models/artwork.h"
#include "models/ink.h"
#include "models/job.h"
#include "models/placement.h"
#include "models/rip_result.h"
#include "models/settings.h"
#include "models/shop.h"
#include "models/stored.h"

namespace quorvex::models {
namespace {

// Reads `input` and answers the record written back compactly, or "error: <message>".
template <typename T>
std::string via_text(std::string_view input) {
    auto read = json::from_text<T>(input);
    return read ? json::to_text(*read) : "error: " + read.error();
}
template <typename T>
std::string via_value(std::string_view input) {
    auto node = json::parse_node(input);
    if (!node) return "parse: " + node.error();
    auto read = json::from_node<T>(*node);
    return read ? json::to_text(*read) : "error: " + read.error();
}

struct Case {
    const char* name;
    std::function<std::string(std::string_view)> read;
    std::string input;
    std::string expected;
};

void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(c.input), c.expected) << "input: " << c.input;
    }
}

const std::string placement_10 =
    R"({"xMm":10.0,"yMm":0.0,"widthMm":300.0,"heightMm":400.0,"rotationDeg":0.0,"mirrored":false})";

TEST(PlacementRecord, ReadsObjectsAndArraysAndRefusesWhatTheRulesRefuse) {
    run({
        {"integers read as reals", via_text<Placement>,
         R"({"xMm":10,"yMm":0,"widthMm":300,"heightMm":400,"rotationDeg":0,"mirrored":false})", placement_10},
        {"array form", via_value<Placement>, "[10, 20, 300, 400, 90, true]",
         R"({"xMm":10.0,"yMm":20.0,"widthMm":300.0,"heightMm":400.0,"rotationDeg":90.0,"mirrored":true})"},
        {"extra member ignored", via_value<Placement>,
         R"({"scale":2,"xMm":10,"yMm":0,"widthMm":300,"heightMm":400,"rotationDeg":0,"mirrored":false})",
         placement_10},
        {"no default for mirrored", via_value<Placement>,
         R"({"xMm":10,"yMm":0,"widthMm":300,"heightMm":400,"rotationDeg":0})",
         "error: missing field `mirrored`"},
        {"first missing in member order", via_value<Placement>,
         R"({"yMm":0,"widthMm":300,"rotationDeg":0,"mirrored":false})", "error: missing field `xMm`"},
        {"repeated key refused in text", via_text<Placement>,
         R"({"xMm":1,"xMm":10,"yMm":0,"widthMm":300,"heightMm":400,"rotationDeg":0,"mirrored":false})",
         "error: duplicate field `xMm` at line 1 column 17"},
        {"repeated key: later wins in a value", via_value<Placement>,
         R"({"xMm":1,"xMm":10,"yMm":0,"widthMm":300,"heightMm":400,"rotationDeg":0,"mirrored":false})",
         placement_10},
        {"mirrored as a number", via_value<Placement>, "[1, 2, 3, 4, 5, 1]",
         "error: invalid type: integer `1`, expected a boolean"},
        {"null width", via_value<Placement>, "[1, 2, null, 4, 5, true]",
         "error: invalid type: null, expected f64"},
        {"short array", via_value<Placement>, "[1, 2, 3, 4, 5]",
         "error: invalid length 5, expected struct Placement with 6 elements"},
        {"long array, value", via_value<Placement>, "[1, 2, 3, 4, 5, true, 7]",
         "error: invalid length 7, expected fewer elements in array"},
        {"long array, text", via_text<Placement>, "[1,2,3,4,5,true,7]",
         "error: trailing characters at line 1 column 16"},
        {"not a record", via_value<Placement>, R"("x")",
         R"(error: invalid type: string "x", expected struct Placement)"},
        {"far outside and negative stay", via_text<Placement>, "[-5000,1e6,-10,-20,720,false]",
         R"({"xMm":-5000.0,"yMm":1000000.0,"widthMm":-10.0,"heightMm":-20.0,"rotationDeg":720.0,"mirrored":false})"},
    });
}

const std::string underbase_json =
    R"({"enabled":true,"density":100,"maxWhite":100,"minWhite":0,"chokeMm":0,"spreadMm":0,"gamma":1,"threshold":0,"highlightWhite":false,"blackKnockout":false,"transparencyCompensation":0})";
const std::string underbase_written =
    R"({"enabled":true,"density":100.0,"maxWhite":100.0,"minWhite":0.0,"chokeMm":0.0,"spreadMm":0.0,"gamma":1.0,"threshold":0,"highlightWhite":false,"blackKnockout":false,"transparencyCompensation":0.0})";
const std::string color_written =
    R"({"cmykIccId":null,"renderingIntent":"PERCEPTUAL","totalInkLimit":320.0,"channelLimitC":100.0,"channelLimitM":100.0,"channelLimitY":100.0,"channelLimitK":100.0})";

std::string settings_with(const std::string& members) {
    return R"({"mode":"DTG","quality":"PRODUCTION","underbase":)" + underbase_json + R"(,"inkDensity":100)" +
           members + "}";
}
std::string minimal_written(const std::string& tail = "") {
    return R"({"mode":"DTG","quality":"PRODUCTION","underbase":)" + underbase_written +
           R"(,"inkOrder":"WHITE_THEN_COLOR","color":)" + color_written +
           R"(,"inkDensity":100.0,"garmentType":null,"garmentColor":null,"garmentSize":null,"substrate":null,"objectHeightMm":null,"substrateId":null)" +
           tail + "}";
}

TEST(UnderbaseAndColorSettings, DefaultsOmissionsAndRefusals) {
    run({
        {"empty colour object is the defaults", via_text<ColorSettings>, "{}", color_written},
        {"empty underbase names enabled", via_text<UnderbaseSettings>, "{}",
         "error: missing field `enabled` at line 1 column 2"},
        {"source defaults to transparency and is not written", via_text<UnderbaseSettings>, underbase_json,
         underbase_written},
        {"luminance written last", via_value<UnderbaseSettings>,
         underbase_json.substr(0, underbase_json.size() - 1) + R"(,"source":"LUMINANCE"})",
         underbase_written.substr(0, underbase_written.size() - 1) + R"(,"source":"LUMINANCE"})"},
        {"eleven elements read", via_value<UnderbaseSettings>, "[true,100,100,0,0,0,1,0,false,false,0]",
         underbase_written},
        {"ten elements refused", via_value<UnderbaseSettings>, "[true,100,100,0,0,0,1,0,false,false]",
         "error: invalid length 10, expected struct UnderbaseSettings with 12 elements"},
        {"threshold 255", via_value<UnderbaseSettings>, "[true,100,100,0,0,0,1,255,false,false,0]",
         R"({"enabled":true,"density":100.0,"maxWhite":100.0,"minWhite":0.0,"chokeMm":0.0,"spreadMm":0.0,"gamma":1.0,"threshold":255,"highlightWhite":false,"blackKnockout":false,"transparencyCompensation":0.0})"},
        {"threshold 256", via_value<UnderbaseSettings>, "[true,100,100,0,0,0,1,256,false,false,0]",
         "error: invalid value: integer `256`, expected u8"},
        {"threshold -1", via_value<UnderbaseSettings>, "[true,100,100,0,0,0,1,-1,false,false,0]",
         "error: invalid value: integer `-1`, expected u8"},
        {"threshold 12.0", via_value<UnderbaseSettings>, "[true,100,100,0,0,0,1,12.0,false,false,0]",
         "error: invalid type: floating point `12.0`, expected u8"},
        {"repeated gamma", via_text<UnderbaseSettings>, R"({"gamma":1,"gamma":2})",
         "error: duplicate field `gamma` at line 1 column 20"},
        {"negative zero brightness not written", via_value<ColorSettings>,
         R"({"brightness":-0.0,"contrast":0})", color_written},
        {"brightness written when set", via_value<ColorSettings>, R"({"brightness":0.5})",
         color_written.substr(0, color_written.size() - 1) + R"(,"brightness":0.5})"},
        {"lower-case intent", via_value<ColorSettings>, R"({"renderingIntent":"saturation"})",
         "error: unknown variant `saturation`, expected one of `PERCEPTUAL`, `RELATIVE_COLORIMETRIC`, "
         "`SATURATION`, `ABSOLUTE_COLORIMETRIC`"},
        {"intent as a one-key map", via_value<ColorSettings>, R"({"renderingIntent":{"SATURATION":null}})",
         R"({"cmykIccId":null,"renderingIntent":"SATURATION","totalInkLimit":320.0,"channelLimitC":100.0,"channelLimitM":100.0,"channelLimitY":100.0,"channelLimitK":100.0})"},
        {"integer curve points", via_value<ColorSettings>,
         R"({"toneCurve":[[0,0],[100,100]],"other":{"a":[1]}})",
         color_written.substr(0, color_written.size() - 1) + R"(,"toneCurve":[[0.0,0.0],[100.0,100.0]]})"},
        {"empty curve not written", via_value<ColorSettings>, R"({"toneCurve":[]})", color_written},
        {"point of three", via_value<ColorSettings>, R"({"toneCurve":[[0,0,0]]})",
         "error: invalid length 3, expected fewer elements in array"},
        {"point of one", via_value<ColorSettings>, R"({"toneCurve":[[5]]})",
         "error: invalid length 1, expected an array of length 2"},
        {"short colour array takes defaults", via_value<ColorSettings>, R"(["icc-7"])",
         R"({"cmykIccId":"icc-7","renderingIntent":"PERCEPTUAL","totalInkLimit":320.0,"channelLimitC":100.0,"channelLimitM":100.0,"channelLimitY":100.0,"channelLimitK":100.0})"},
        {"null profile", via_value<ColorSettings>, R"({"cmykIccId":null})", color_written},
    });
}

TEST(JobSettingsRecord, ReadsWithDefaultsAndRefusesWhatTheRulesRefuse) {
    run({
        {"minimal object", via_text<JobSettings>, settings_with(""), minimal_written()},
        {"default ink output not written", via_text<JobSettings>,
         settings_with(R"(,"inkOutput":"WHITE_AND_COLOR")"), minimal_written()},
        {"other ink output written", via_value<JobSettings>, settings_with(R"(,"inkOutput":"WHITE_ONLY")"),
         minimal_written(R"(,"inkOutput":"WHITE_ONLY")")},
        {"empty text stays a text", via_value<JobSettings>, settings_with(R"(,"garmentColor":"")"),
         R"({"mode":"DTG","quality":"PRODUCTION","underbase":)" + underbase_written +
             R"(,"inkOrder":"WHITE_THEN_COLOR","color":)" + color_written +
             R"(,"inkDensity":100.0,"garmentType":null,"garmentColor":"","garmentSize":null,"substrate":null,"objectHeightMm":null,"substrateId":null})"},
        {"null optional is none", via_value<JobSettings>,
         settings_with(R"(,"objectHeightMm":null,"media":null)"), minimal_written()},
        {"mode and quality missing", via_value<JobSettings>, R"({"underbase":{},"inkDensity":1})",
         "error: missing field `enabled`"},
        {"mode missing first", via_value<JobSettings>,
         R"({"underbase":)" + underbase_json + R"(,"inkDensity":1})", "error: missing field `mode`"},
        {"no default ink density", via_value<JobSettings>,
         R"({"mode":"DTG","quality":"DRAFT","underbase":)" + underbase_json + "}",
         "error: missing field `inkDensity`"},
        {"null colour refused", via_value<JobSettings>, settings_with(R"(,"color":null)"),
         "error: invalid type: null, expected struct ColorSettings"},
        {"lower-case mode", via_value<JobSettings>, R"({"mode":"dtg"})",
         "error: unknown variant `dtg`, expected one of `DTG`, `DTF`, `UV_FLATBED`"},
        {"white is no ink order", via_value<JobSettings>, R"({"inkOrder":"white"})",
         "error: unknown variant `white`, expected `WHITE_THEN_COLOR` or `COLOR_THEN_WHITE`"},
        {"mode as a number, value", via_value<JobSettings>, R"({"mode":1})",
         "error: invalid type: integer `1`, expected string or map"},
        {"mode as a number, text", via_text<JobSettings>, R"({"mode":1})",
         "error: expected value at line 1 column 9"},
        {"mode as an empty map", via_value<JobSettings>, R"({"mode":{}})",
         "error: invalid value: map, expected map with a single key"},
        {"mode map with a value", via_value<JobSettings>, R"({"mode":{"DTF":1}})",
         "error: invalid type: integer `1`, expected unit variant"},
        {"ink density as a string", via_value<JobSettings>, settings_with(R"(,"inkDensity":"85")"),
         R"(error: invalid type: string "85", expected f64)"},
        {"repeated quality, text", via_text<JobSettings>, settings_with(R"(,"quality":"DRAFT")"),
         "error: duplicate field `quality` at line 1 column 265"},
        {"eleven-element array", via_value<JobSettings>,
         R"(["DTG","PRODUCTION",)" + underbase_json +
             R"(,"WHITE_THEN_COLOR",{},100,null,null,null,null,null])",
         minimal_written()},
        {"ten-element array", via_value<JobSettings>,
         R"(["DTG","PRODUCTION",)" + underbase_json + R"(,"WHITE_THEN_COLOR",{},100,null,null,null,null])",
         "error: invalid length 10, expected struct JobSettings with 17 elements"},
        {"array ending before ink density", via_value<JobSettings>,
         R"(["DTG","PRODUCTION",)" + underbase_json + "]",
         "error: invalid length 5, expected struct JobSettings with 17 elements"},
        {"not a record", via_value<JobSettings>, "true",
         "error: invalid type: boolean `true`, expected struct JobSettings"},
    });
    // The mode as a one-key map reads as that mode.
    auto dtf = json::from_text<JobSettings>(settings_with("").replace(8, 5, R"({"DTF":null})"));
    ASSERT_TRUE(dtf) << dtf.error();
    EXPECT_EQ(dtf->mode, PrintMode::Dtf);
}

TEST(MediaScreeningTextureRecords, ReadWriteAndRefuse) {
    const std::string image_sha(64, 'b');
    run({
        {"cylinder", via_text<PrintMedia>, R"({"kind":"CYLINDER","diameterMm":80,"printableHeightMm":200})",
         R"({"kind":"CYLINDER","rollWidthMm":null,"rollLengthMm":null,"diameterMm":80.0,"printableHeightMm":200.0,"seamDeg":0.0})"},
        {"media of one element", via_value<PrintMedia>, R"(["ROLL_FILM"])",
         R"({"kind":"ROLL_FILM","rollWidthMm":null,"rollLengthMm":null,"diameterMm":null,"printableHeightMm":null,"seamDeg":0.0})"},
        {"null seam", via_value<PrintMedia>, R"({"kind":"CYLINDER","seamDeg":null})",
         "error: invalid type: null, expected f64"},
        {"no kind", via_value<PrintMedia>,
         R"({"rollWidthMm":1,"rollLengthMm":2,"diameterMm":3,"printableHeightMm":4,"seamDeg":5})",
         "error: missing field `kind`"},
        {"lower-case kind", via_value<PrintMedia>, R"({"kind":"cylinder"})",
         "error: unknown variant `cylinder`, expected one of `ROLL_FILM`, `SHEET_FILM`, `FLAT_OBJECT`, "
         "`CYLINDER`"},
        {"repeated seam", via_text<PrintMedia>, R"({"kind":"CYLINDER","seamDeg":1,"seamDeg":2})",
         "error: duplicate field `seamDeg` at line 1 column 42"},
        {"screening first missing", via_value<ScreeningSettings>,
         R"({"method":"AM","angleDeg":15,"softFeelPct":0})", "error: missing field `lpi`"},
        {"screening kept as given", via_value<ScreeningSettings>,
         R"({"method":"AM","lpi":5,"angleDeg":15,"dotShape":"ROUND","softFeelPct":150,"note":"x"})",
         R"({"method":"AM","lpi":5.0,"angleDeg":15.0,"dotShape":"ROUND","softFeelPct":150.0})"},
        {"short screening array", via_value<ScreeningSettings>, R"(["AUTO",60])",
         "error: invalid length 2, expected struct ScreeningSettings with 5 elements"},
        {"brush mask without artwork", via_value<BrushMaskRef>, R"({"sha256":"ab"})",
         "error: missing field `artworkSha256`"},
        {"texture defaults", via_value<TextureSettings>,
         R"({"source":{"kind":"ARTWORK_LUMINANCE"},"levels":0})",
         R"({"source":{"kind":"ARTWORK_LUMINANCE"},"levels":0,"invert":false,"threshold":0})"},
        {"texture array of two", via_value<TextureSettings>, R"([{"kind":"ARTWORK_LUMINANCE"},3])",
         R"({"source":{"kind":"ARTWORK_LUMINANCE"},"levels":3,"invert":false,"threshold":0})"},
        {"levels 300", via_value<TextureSettings>, R"({"source":{"kind":"ARTWORK_LUMINANCE"},"levels":300})",
         "error: invalid value: integer `300`, expected u8"},
        {"levels 2.0", via_value<TextureSettings>, R"({"source":{"kind":"ARTWORK_LUMINANCE"},"levels":2.0})",
         "error: invalid type: floating point `2.0`, expected u8"},
        {"invert as 1", via_value<TextureSettings>,
         R"({"source":{"kind":"ARTWORK_LUMINANCE"},"levels":2,"invert":1})",
         "error: invalid type: integer `1`, expected a boolean"},
        {"null source", via_value<TextureSettings>, R"({"source":null,"levels":2})",
         "error: invalid type: null, expected internally tagged enum TextureSource"},
    });
    run({
        {"brush mask drops the artwork", via_value<TextureSource>,
         R"({"kind":"BRUSH_MASK","sha256":"s1","artworkSha256":"a"})",
         R"({"kind":"BRUSH_MASK","sha256":"s1"})"},
        {"kind last, text", via_text<TextureSource>, R"({"sha256":"s2","kind":"IMAGE"})",
         R"({"kind":"IMAGE","sha256":"s2"})"},
        {"luminance drops sha", via_text<TextureSource>, R"({"kind":"ARTWORK_LUMINANCE","sha256":"s3"})",
         R"({"kind":"ARTWORK_LUMINANCE"})"},
        {"bare string", via_value<TextureSource>, R"("IMAGE")",
         R"(error: invalid type: string "IMAGE", expected internally tagged enum TextureSource)"},
        {"lower-case kind", via_value<TextureSource>, R"({"kind":"image","sha256":"x"})",
         "error: unknown variant `image`, expected one of `ARTWORK_LUMINANCE`, `IMAGE`, `BRUSH_MASK`"},
        {"kind not a string", via_value<TextureSource>, R"({"kind":1})",
         "error: invalid type: integer `1`, expected variant identifier"},
        {"no kind", via_value<TextureSource>, R"({"sha256":"x"})", "error: missing field `kind`"},
        {"image without sha", via_value<TextureSource>, R"({"kind":"IMAGE"})",
         "error: missing field `sha256`"},
        {"repeated kind, text", via_text<TextureSource>, R"({"kind":"IMAGE","kind":"IMAGE","sha256":"x"})",
         "error: duplicate field `kind` at line 1 column 30"},
        {"repeated sha, text", via_text<TextureSource>, R"({"kind":"IMAGE","sha256":"x","sha256":"y"})",
         "error: duplicate field `sha256` at line 1 column 41"},
        {"array form", via_value<TextureSource>, R"(["BRUSH_MASK","s4"])",
         R"({"kind":"BRUSH_MASK","sha256":"s4"})"},
        {"array without sha", via_value<TextureSource>, R"(["IMAGE"])",
         "error: invalid length 0, expected struct variant TextureSource::Image with 1 element"},
        {"empty array", via_value<TextureSource>, "[]", "error: missing field `kind`"},
    });
}

TEST(InkVocabulary, ChannelsRolesAndInkSystems) {
    run({
        {"members in any order", via_text<InkChannel>,
         R"({"role":"WHITE","mappingState":"SUPPORTED","slot":4,"note":1})",
         R"({"slot":4,"role":"WHITE","mappingState":"SUPPORTED"})"},
        {"array form", via_value<InkChannel>, R"([2,"YELLOW","UNSUPPORTED"])",
         R"({"slot":2,"role":"YELLOW","mappingState":"UNSUPPORTED"})"},
        {"no mapping state", via_value<InkChannel>, R"({"slot":0,"role":"CYAN"})",
         "error: missing field `mappingState`"},
        {"neither slot nor role", via_value<InkChannel>, R"({"mappingState":"SUPPORTED"})",
         "error: missing field `slot`"},
        {"slot 256", via_value<InkChannel>, R"([256,"CYAN","SUPPORTED"])",
         "error: invalid value: integer `256`, expected u8"},
        {"slot -1", via_value<InkChannel>, R"([-1,"CYAN","SUPPORTED"])",
         "error: invalid value: integer `-1`, expected u8"},
        {"slot 2.0", via_value<InkChannel>, R"([2.0,"CYAN","SUPPORTED"])",
         "error: invalid type: floating point `2.0`, expected u8"},
        {"lower-case role", via_value<InkChannel>, R"([0,"white","SUPPORTED"])",
         "error: unknown variant `white`, expected one of `CYAN`, `MAGENTA`, `YELLOW`, `BLACK`, `WHITE`, "
         "`WHITE2`, `VARNISH`, `UNASSIGNED`"},
        {"short array", via_value<InkChannel>, "[0]",
         "error: invalid length 1, expected struct InkChannel with 3 elements"},
        {"not a record", via_value<InkChannel>, "5",
         "error: invalid type: integer `5`, expected struct InkChannel"},
    });
    auto empty = ink_channels_from_json(" [] ");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(*channels_to_json({}), "[]");
    EXPECT_EQ(ink_channels_from_json("[] x").error(), "trailing characters at line 1 column 4");
    auto roles = ink_roles_from_json(R"(["WHITE","WHITE"])");
    ASSERT_TRUE(roles);
    EXPECT_EQ(*roles, (std::vector<InkRole>{InkRole::White, InkRole::White}));

    auto parse = [](std::string_view text) { return *json::parse_node(text); };
    EXPECT_EQ(*ink_system_from_value(parse(R"("CUSTOM")")), InkSystem::Custom);
    EXPECT_EQ(*ink_system_from_value(parse(R"({"CUSTOM":null})")), InkSystem::Custom);
    EXPECT_EQ(ink_system_from_value(parse(R"({"CUSTOM":1})")).error(),
              "invalid type: integer `1`, expected unit variant");
    EXPECT_EQ(ink_system_from_value(parse(R"({"UV":null,"CUSTOM":null})")).error(),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(ink_system_from_value(parse("[]")).error(), "invalid type: sequence, expected string or map");
    EXPECT_EQ(*ink_system_from_name("UV"), InkSystem::Uv);
    EXPECT_EQ(ink_system_from_name("\"UV\"").error(),
              "unknown variant `\"UV\"`, expected one of `DTG_TEXTILE`, `DTF_PIGMENT`, `UV`, `CUSTOM`");
    EXPECT_EQ(ink_system_text(InkSystem::DtfPigment), "DTF_PIGMENT");

    json::Writer pretty(true);
    pretty.begin_array();
    write_ink_role_name(InkRole::White2, pretty);
    pretty.end_array();
    EXPECT_EQ(pretty.take(), "[\n  \"WHITE2\"\n]");
}

const std::string rip_result_text =
    R"({"settingsHash":"h","widthPx":2400,"heightPx":3000,"dpi":720,"originXMm":1.5,"originYMm":0,"channels":["CYAN","WHITE"],"payloadPath":"/p","previewComposite":"/c","previewWhite":"/w","previewColor":"/k","coverage":[{"channel":"CYAN","coverage":0.25,"estimatedMl":0.1}],"rippedAt":"2026-01-01T00:00:00Z"})";

TEST(RipResultRecord, OptionalPathsAndRefusals) {
    run({
        {"three paths default to empty", via_text<RipResult>, rip_result_text,
         R"({"settingsHash":"h","widthPx":2400,"heightPx":3000,"dpi":720.0,"originXMm":1.5,"originYMm":0.0,"channels":["CYAN","WHITE"],"payloadPath":"/p","previewComposite":"/c","previewWhite":"/w","previewColor":"/k","previewTotal":"","previewHeight":"","textureFile":"","coverage":[{"channel":"CYAN","coverage":0.25,"estimatedMl":0.1}],"rippedAt":"2026-01-01T00:00:00Z"})"},
        {"an information reply without the payload", via_value<RipResult>,
         R"({"settingsHash":"h","widthPx":1,"heightPx":1,"dpi":1,"originXMm":0,"originYMm":0,"channels":[],"previewComposite":"","previewWhite":"","previewColor":"","coverage":[],"rippedAt":"","stale":true})",
         "error: missing field `payloadPath`"},
        {"fractional width", via_value<RipResult>, R"({"widthPx":2400.0})",
         "error: invalid type: floating point `2400.0`, expected u32"},
        {"mixed-case coverage channel", via_value<RipResult>,
         R"({"coverage":[{"channel":"Cyan","coverage":0,"estimatedMl":0}]})",
         "error: unknown variant `Cyan`, expected one of `CYAN`, `MAGENTA`, `YELLOW`, `BLACK`, `WHITE`, "
         "`WHITE2`, `VARNISH`, `UNASSIGNED`"},
    });
    auto read = rip_result_from_json(rip_result_text);
    ASSERT_TRUE(read) << read.error();
    auto again = rip_result_from_json(json::to_text(*read));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *read);
    EXPECT_FALSE(rip_result_from_json(rip_result_text + " x"));
}

std::string job_json(const std::string& replace_from = "", const std::string& replace_to = "") {
    std::string text =
        R"({"id":"j1","name":"Tee","artworkId":"a1","platenId":"p1","printerProfileId":"pp1","placement":)" +
        placement_10 + R"(,"settings":)" + minimal_written() +
        R"(,"status":"READY","quantity":3,"completedQuantity":1,"queuePosition":-3,"errorMessage":null,"createdAt":"c","updatedAt":"u"})";
    if (!replace_from.empty()) text.replace(text.find(replace_from), replace_from.size(), replace_to);
    return text;
}

TEST(JobAndPresetRecords, ReadWriteAndRefuse) {
    run({
        {"round trip", via_text<JobData>, job_json(), job_json()},
        {"absent error message", via_text<JobData>, job_json(R"("errorMessage":null,)", ""), job_json()},
        {"no completed quantity", via_text<JobData>, job_json(R"("completedQuantity":1,)", ""),
         "error: missing field `completedQuantity` at line 1 column 876"},
        {"negative quantity", via_value<JobData>, job_json(R"("quantity":3)", R"("quantity":-1)"),
         "error: invalid value: integer `-1`, expected u32"},
        {"fractional quantity", via_value<JobData>, job_json(R"("quantity":3)", R"("quantity":1.5)"),
         "error: invalid type: floating point `1.5`, expected u32"},
        {"unknown status", via_value<JobData>, job_json(R"("READY")", R"("DONE")"),
         "error: unknown variant `DONE`, expected one of `PREPARING`, `RIP`, `READY`, `PRINTING`, `PAUSED`, "
         "`HELD`, `COMPLETE`, `ERROR`, `CANCELED`"},
        {"array needs the optional member", via_value<JobData>,
         R"(["j","n","a","p","pp",[1,2,3,4,5,false],[]])",
         "error: invalid length 0, expected struct JobSettings with 17 elements"},
    });

    const std::string preset =
        R"({"id":"p","name":"Dark tees","printMode":"DTG","printerProfileId":"pp","platenId":"pl","placement":)" +
        placement_10 + R"(,"settings":)" + minimal_written() +
        R"(,"locked":true,"createdAt":"c","updatedAt":"u"})";
    auto value = *json::parse(preset);
    auto read = preset_data_from_value(value);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->artwork_id);
    EXPECT_EQ(json::to_text(*read), preset.substr(0, preset.find(R"(,"locked")")) + R"(,"artworkId":null)" +
                                        preset.substr(preset.find(R"(,"locked")")));
    value.erase("locked");
    EXPECT_EQ(preset_data_from_value(value).error(), "missing field `locked`");
    value["printMode"] = "dtg";
    EXPECT_EQ(preset_data_from_value(value).error(),
              "unknown variant `dtg`, expected one of `DTG`, `DTF`, `UV_FLATBED`");
}

TEST(PrintHistory, DecodesRowsAndRefusesCorruptOnes) {
    HistoryRow row{42, job_json(), "2026-01-02T00:00:00Z", std::nullopt, std::nullopt, std::string("308")};
    auto entry = decode_history_row(row);
    ASSERT_TRUE(entry) << entry.error().message();
    EXPECT_EQ(entry->id, "42");
    EXPECT_FALSE(entry->system_print);
    row.system_print_queue = "Epson_L800";
    EXPECT_EQ(decode_history_row(row)->system_print, (SystemPrint{"Epson_L800", std::string("308")}));

    row.job_json = job_json(R"("READY")", R"("DONE")");
    auto corrupt = decode_history_row(row);
    ASSERT_FALSE(corrupt);
    EXPECT_EQ(corrupt.error().kind(), AppError::Kind::Message);
    EXPECT_EQ(
        corrupt.error().message(),
        "Print history record 42 is corrupt and cannot be decoded (unknown variant `DONE`, expected one of "
        "`PREPARING`, `RIP`, `READY`, `PRINTING`, `PAUSED`, `HELD`, `COMPLETE`, `ERROR`, `CANCELED` at line "
        "1 column 790). History is a production record — refusing to return partial results.");
}

TEST(ArtworkRecordAndValueWriters, WriteTheirFixedForms) {
    ArtworkRecord art{"id-1", "logo.png",  "/src/logo.png", "png", 10,   20,           300,
                      300,    true,        false,           1234,  "ff", std::nullopt, std::nullopt,
                      "t",    std::nullopt};
    EXPECT_EQ(
        json::to_text(art),
        R"({"id":"id-1","fileName":"logo.png","sourcePath":"/src/logo.png","format":"png","widthPx":10,"heightPx":20,"dpiX":300.0,"dpiY":300.0,"dpiAssumed":true,"hasAlpha":false,"fileSizeBytes":1234,"sha256":"ff","thumbPath":null,"previewPath":null,"importedAt":"t","pureWhite":null})");
    art.pure_white = ArtworkPureWhite{1000, 40, 12, 250};
    EXPECT_NE(
        json::to_text(art).find(
            R"("pureWhite":{"nonTransparentPx":1000,"pureWhitePx":40,"nearWhitePx":12,"nearWhiteMin":250}})"),
        std::string::npos);

    EXPECT_EQ(
        json::write(print_media_to_value(
            PrintMedia{MediaKind::Cylinder, std::nullopt, std::nullopt, 80.0, 200.0, 0.0})),
        R"({"diameterMm":80.0,"kind":"CYLINDER","printableHeightMm":200.0,"rollLengthMm":null,"rollWidthMm":null,"seamDeg":0.0})");
    EXPECT_TRUE(print_media_to_value(std::nullopt).is_null());
    EXPECT_EQ(json::write(print_mode_to_value(PrintMode::Dtf)), R"("DTF")");
    EXPECT_EQ(json::write(ink_output_to_value(InkOutput::ColorOnly)), R"("COLOR_ONLY")");
    EXPECT_EQ(*print_mode_text(PrintMode::UvFlatbed), "UV_FLATBED");
    std::string modes = "x";
    supported_modes_to_json({PrintMode::Dtg, PrintMode::UvFlatbed}, modes);
    EXPECT_EQ(modes, R"(x["DTG","UV_FLATBED"])");
    EXPECT_EQ(substrate_category_text(SubstrateCategory::DtfFilm), "DTF_FILM");
    EXPECT_EQ(color_class_text(ColorClass::Na), "NA");
    EXPECT_EQ(cost_unit_text(CostUnit::PerSqm), "PER_SQM");
}

TEST(StoredJson, RefusesRealsThatAreNotFinite) {
    Placement p{1, 2, 3, 4, 5, false};
    EXPECT_EQ(*to_stored_json("placement", p), json::to_text(p));
    p.x_mm = std::numeric_limits<double>::infinity();
    EXPECT_EQ(to_stored_json("placement", p).error().message(),
              "Invalid input: placement member `xMm` must be a finite number; nothing was stored.");

    JobSettings s;
    s.color.tone_curve = {{0, 0}, {std::nan(""), 1}};
    EXPECT_EQ(to_stored_json("settings", s).error().payload(),
              "settings member `color.toneCurve[1][0]` must be a finite number; nothing was stored.");
    s.color.tone_curve.clear();
    s.media = PrintMedia{MediaKind::RollFilm, -std::numeric_limits<double>::infinity()};
    EXPECT_EQ(to_stored_json("settings", s).error().payload(),
              "settings member `media.rollWidthMm` must be a finite number; nothing was stored.");
}

}  // namespace
}  // namespace quorvex::models
