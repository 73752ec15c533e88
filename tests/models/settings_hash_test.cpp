#include "models/settings_hash.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/digest.h"
#include "models/ink.h"

// The expected texts and digests below were computed by tests/tools/settings_hash.py from the
// written rules alone, not by this program's writer. A change to any of them changes every RIP
// cache folder name and every print-history fingerprint.

namespace quorvex::models {
namespace {

constexpr const char* artwork_sha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

std::vector<InkChannel> six_unverified() {
    std::vector<InkChannel> out;
    const InkRole roles[] = {InkRole::Cyan,  InkRole::Magenta, InkRole::Yellow,
                             InkRole::Black, InkRole::White,   InkRole::White2};
    for (std::uint8_t i = 0; i < 6; ++i) out.push_back({i, roles[i], MappingState::Unverified});
    return out;
}

PrinterProfileData profile(InkSystem system, std::vector<InkChannel> channels) {
    PrinterProfileData p;
    p.id = "zuzur-a3-l1800";
    p.name = "any name";
    p.bed_width_mm = 267.0;
    p.ink_system = system;
    p.channels = std::move(channels);
    return p;
}

PlatenData platen(std::string id, std::array<double, 6> geom) {
    PlatenData p;
    p.id = std::move(id);
    p.name = "not hashed";
    p.width_mm = geom[0];
    p.height_mm = geom[1];
    p.margin_left_mm = geom[2];
    p.margin_top_mm = geom[3];
    p.margin_right_mm = geom[4];
    p.margin_bottom_mm = geom[5];
    p.origin_x_mm = 17.0;
    p.origin_y_mm = -4.0;
    return p;
}

// What a job built from only mode, quality, underbase and inkDensity holds.
JobSettings default_settings() {
    JobSettings s;
    s.mode = PrintMode::Dtg;
    s.quality = PrintQuality::Production;
    s.underbase =
        UnderbaseSettings{true, 100, 100, 0, 0, 0, 1, 0, false, false, 0, UnderbaseSource::Transparency};
    s.ink_density = 100;
    return s;
}

struct Golden {
    const char* name;
    std::string artwork;
    Placement placement;
    JobSettings settings;
    PrinterProfileData profile;
    double dpi;
    PlatenData platen;
    std::optional<std::string> icc;
    std::string text;
    std::string hash;
};

std::vector<Golden> golden_cases() {
    std::vector<Golden> cases;
    cases.push_back(
        {"defaults", artwork_sha, Placement{10, 0, 300, 400, 0, false}, default_settings(),
         profile(InkSystem::Uv, six_unverified()), 720.0, platen("platen-a3", {400, 500, 0, 0, 0, 0}),
         std::nullopt,
         R"json({"artwork_sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","placement":{"xMm":10.0,"yMm":0.0,"widthMm":300.0,"heightMm":400.0,"rotationDeg":0.0,"mirrored":false},"settings":{"mode":"DTG","quality":"PRODUCTION","underbase":{"enabled":true,"density":100.0,"maxWhite":100.0,"minWhite":0.0,"chokeMm":0.0,"spreadMm":0.0,"gamma":1.0,"threshold":0,"highlightWhite":false,"blackKnockout":false,"transparencyCompensation":0.0},"inkOrder":"WHITE_THEN_COLOR","color":{"cmykIccId":null,"renderingIntent":"PERCEPTUAL","totalInkLimit":320.0,"channelLimitC":100.0,"channelLimitM":100.0,"channelLimitY":100.0,"channelLimitK":100.0},"inkDensity":100.0,"garmentType":null,"garmentColor":null,"garmentSize":null,"substrate":null,"objectHeightMm":null,"substrateId":null},"channels":[{"slot":0,"role":"CYAN","mappingState":"UNVERIFIED"},{"slot":1,"role":"MAGENTA","mappingState":"UNVERIFIED"},{"slot":2,"role":"YELLOW","mappingState":"UNVERIFIED"},{"slot":3,"role":"BLACK","mappingState":"UNVERIFIED"},{"slot":4,"role":"WHITE","mappingState":"UNVERIFIED"},{"slot":5,"role":"WHITE2","mappingState":"UNVERIFIED"}],"ink_system":"UV","platen_id":"platen-a3","platen_geom":[400.0,500.0,0.0,0.0,0.0,0.0],"dpi":720.0,"format_version":1,"algorithm_version":1,"icc_sha256":null})json",
         "a5f88532eb56279fb954edaa17a931cc00e485af8165c1a26ba1677a69f564c4"});

    JobSettings every = default_settings();
    every.mode = PrintMode::Dtf;
    every.quality = PrintQuality::HighQuality;
    every.underbase.source = UnderbaseSource::Luminance;
    every.underbase.choke_mm = 0.3;
    every.underbase.threshold = 128;
    every.ink_order = InkOrder::ColorThenWhite;
    every.color.cmyk_icc_id = "icc-1";
    every.color.rendering_intent = RenderingIntent::Saturation;
    every.color.total_ink_limit = 280;
    every.color.brightness = 0.5;
    every.color.contrast = -3;
    every.color.tone_curve = {{0, 0}, {50, 62.5}, {100, 100}};
    every.ink_density = 85;
    every.garment_type = "T-Shirt";
    every.garment_color = "Black";
    every.garment_size = "L";
    every.substrate = "Cotton Tee";
    every.object_height_mm = 12.5;
    every.substrate_id = "substrate-cotton-tee-dark";  // never hashed
    every.ink_output = InkOutput::ColorOnly;
    every.media =
        PrintMedia{MediaKind::RollFilm, 600.0, 100000.0, std::nullopt, std::nullopt, 0.0};  // never hashed
    every.screening = ScreeningSettings{ScreeningMethod::Am, 65, 22.5, DotShape::Elliptical, 20};
    every.brush_mask = BrushMaskRef{std::string(64, 'a'), artwork_sha};
    every.texture = TextureSettings{texture_source::Image{std::string(64, 'b')}, 4, true, 10};
    cases.push_back(
        {"every_optional_member", artwork_sha, Placement{12.5, 30, 250, 300.25, 90, true}, every, profile(InkSystem::DtfPigment, {}), 1440.0, platen("platen-gt3-14x16", {14 * 25.4, 16 * 25.4, 5, 5, 5, 5}), std::string(64, 'c'), R"json({"artwork_sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","placement":{"xMm":12.5,"yMm":30.0,"widthMm":250.0,"heightMm":300.25,"rotationDeg":90.0,"mirrored":true},"settings":{"mode":"DTF","quality":"HIGH_QUALITY","underbase":{"enabled":true,"density":100.0,"maxWhite":100.0,"minWhite":0.0,"chokeMm":0.3,"spreadMm":0.0,"gamma":1.0,"threshold":128,"highlightWhite":false,"blackKnockout":false,"transparencyCompensation":0.0,"source":"LUMINANCE"},"inkOrder":"COLOR_THEN_WHITE","color":{"cmykIccId":"icc-1","renderingIntent":"SATURATION","totalInkLimit":280.0,"channelLimitC":100.0,"channelLimitM":100.0,"channelLimitY":100.0,"channelLimitK":100.0,"brightness":0.5,"contrast":-3.0,"toneCurve":[[0.0,0.0],[50.0,62.5],[100.0,100.0]]},"inkDensity":85.0,"garmentType":"T-Shirt","garmentColor":"Black","garmentSize":"L","substrate":"Cotton Tee","objectHeightMm":12.5,"substrateId":null,"inkOutput":"COLOR_ONLY","screening":{"method":"AM","lpi":65.0,"angleDeg":22.5,"dotShape":"ELLIPTICAL","softFeelPct":20.0},"brushMask":{"sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","artworkSha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},"texture":{"source":{"kind":"IMAGE","sha256":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},"levels":4,"invert":true,"threshold":10}},"channels":[],"ink_system":"DTF_PIGMENT","platen_id":"platen-gt3-14x16","platen_geom":[355.59999999999997,406.4,5.0,5.0,5.0,5.0],"dpi":1440.0,"format_version":1,"algorithm_version":1,"icc_sha256":"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"})json",
         "2db7113f10867a68b0400234e7ab79090fff1805a122cd42e42268ecf7f89f62"});

    JobSettings odd = default_settings();
    odd.quality = PrintQuality::Draft;
    odd.ink_density = 1e15;
    odd.garment_type = "T\u00ebe \"quoted\" \x01\t";
    odd.garment_color = "#FFFFFF";
    odd.garment_size = "";
    odd.substrate = "\u017dlu\u0165ou\u010dk\u00fd k\u016f\u0148 \\ \U0001F3A8";
    odd.object_height_mm = 0.000001;
    odd.texture = TextureSettings{texture_source::ArtworkLuminance{}, 8, false, 0};
    cases.push_back(
        {"odd_numbers_and_unicode", artwork_sha, Placement{0.1, 1e-7, -0.0, 1e16, 1e-5, false}, odd,
         profile(InkSystem::Custom, {{255, InkRole::Varnish, MappingState::Supported}}), 360.0,
         platen("platen-\u00e9\"q", {7 * 25.4, 1.5e300, 123456789012345.6, 2.5e-8, -1, 0.3}),
         std::string("missing:"),
         R"json({"artwork_sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","placement":{"xMm":0.1,"yMm":1e-7,"widthMm":-0.0,"heightMm":1e+16,"rotationDeg":0.00001,"mirrored":false},"settings":{"mode":"DTG","quality":"DRAFT","underbase":{"enabled":true,"density":100.0,"maxWhite":100.0,"minWhite":0.0,"chokeMm":0.0,"spreadMm":0.0,"gamma":1.0,"threshold":0,"highlightWhite":false,"blackKnockout":false,"transparencyCompensation":0.0},"inkOrder":"WHITE_THEN_COLOR","color":{"cmykIccId":null,"renderingIntent":"PERCEPTUAL","totalInkLimit":320.0,"channelLimitC":100.0,"channelLimitM":100.0,"channelLimitY":100.0,"channelLimitK":100.0},"inkDensity":1000000000000000.0,"garmentType":"Tëe \"quoted\" \u0001\t","garmentColor":"#FFFFFF","garmentSize":"","substrate":"Žluťoučký kůň \\ 🎨","objectHeightMm":1e-6,"substrateId":null,"texture":{"source":{"kind":"ARTWORK_LUMINANCE"},"levels":8,"invert":false,"threshold":0}},"channels":[{"slot":255,"role":"VARNISH","mappingState":"SUPPORTED"}],"ink_system":"CUSTOM","platen_id":"platen-é\"q","platen_geom":[177.79999999999998,1.5e+300,123456789012345.6,2.5e-8,-1.0,0.3],"dpi":360.0,"format_version":1,"algorithm_version":1,"icc_sha256":"missing:"})json",
         "ec1bbf2abb44d9a9115030aa8cbd653cd37171318f9915237a39fa7bf8003a01"});
    return cases;
}

TEST(SettingsHash, GoldenTextsAndDigests) {
    for (const Golden& c : golden_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings_hash_text(c.artwork, c.placement, c.settings, c.profile, c.dpi, c.platen, c.icc),
                  c.text);
        auto hash =
            compute_settings_hash(c.artwork, c.placement, c.settings, c.profile, c.dpi, c.platen, c.icc);
        ASSERT_TRUE(hash) << hash.error().message();
        EXPECT_EQ(*hash, c.hash);
    }
}

TEST(SettingsHash, IgnoresMediaSubstrateLinkAndPlatenOriginButNotMargins) {
    const Golden base = golden_cases().front();
    auto hash_of = [&](const JobSettings& s, const PlatenData& p) {
        return *compute_settings_hash(base.artwork, base.placement, s, base.profile, base.dpi, p, base.icc);
    };
    const std::string reference = hash_of(base.settings, base.platen);

    JobSettings with_media = base.settings;
    with_media.media = PrintMedia{MediaKind::Cylinder, std::nullopt, std::nullopt, 80.0, 200.0, 0.0};
    with_media.substrate_id = "substrate-uv-glass";
    EXPECT_EQ(hash_of(with_media, base.platen), reference);

    PlatenData moved = base.platen;
    moved.origin_x_mm = 99;
    moved.origin_y_mm = 99;
    moved.name = "renamed";
    EXPECT_EQ(hash_of(base.settings, moved), reference);

    PlatenData margin = base.platen;
    margin.margin_bottom_mm = 1;
    EXPECT_NE(hash_of(base.settings, margin), reference);

    JobSettings coloured = base.settings;
    coloured.garment_color = "Navy";
    EXPECT_NE(hash_of(coloured, base.platen), reference);

    // Naming the default ink output explicitly is the same settings.
    JobSettings explicit_output = base.settings;
    explicit_output.ink_output = InkOutput::WhiteAndColor;
    EXPECT_EQ(hash_of(explicit_output, base.platen), reference);
}

}  // namespace
}  // namespace quorvex::models
