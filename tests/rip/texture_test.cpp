/*
 * Checks how a pixel becomes one of a few texture heights, and how the manifest describes the
 * passes that build those heights. The height cases go through a small wrapper around the
 * per-pixel function, and a sweep over the greys then pins the full set of outputs. The manifest
 * test expects the same four heights again as the minimum greys of its passes, so a change in the
 * rounding shows up in both.
 */
#include "rip/texture.h"

#include <set>

#include <gtest/gtest.h>

#include "base/json.h"

namespace quorvex::rip {
namespace {

std::uint8_t height_of(TextureParams p, std::array<std::uint8_t, 4> px) {
    return texture_height(p, px.data());
}

TEST(Texture, HeightLevels) {
    struct Case {
        const char* name;
        TextureParams p;
        std::array<std::uint8_t, 4> px;
        std::uint8_t height;
    };
    // The expected heights round lightness up to the next level, then scale back to a byte. With 4
    // levels, 120 is 1.88 steps, so level 2 and 127.5, rounded to 128; 128 is 2.008 steps, so
    // level 3 and 191. White at alpha 100 counts as 100: with 2 levels that is 0.78 of a step, so
    // level 1 and 128.
    const Case cases[] = {
        {"white, 4 levels", {.levels = 4}, {255, 255, 255, 255}, 255},
        {"mid grey, 4 levels", {.levels = 4}, {120, 120, 120, 255}, 128},
        {"just above a step", {.levels = 4}, {128, 128, 128, 255}, 191},
        {"dark, 4 levels", {.levels = 4}, {20, 20, 20, 255}, 64},
        {"1 level", {.levels = 1}, {1, 1, 1, 255}, 255},
        {"0 levels count as 1", {.levels = 0}, {1, 1, 1, 255}, 255},
        {"invert white", {.levels = 4, .invert = true}, {255, 255, 255, 255}, 0},
        {"invert black", {.levels = 4, .invert = true}, {0, 0, 0, 255}, 255},
        {"transparent", {.levels = 4}, {255, 255, 255, 0}, 0},
        {"below threshold", {.levels = 8, .threshold = 200}, {199, 199, 199, 255}, 0},
        {"at threshold", {.levels = 8, .threshold = 200}, {200, 200, 200, 255}, 223},
        {"coverage weights lightness", {.levels = 2}, {255, 255, 255, 100}, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(height_of(c.p, c.px), c.height);
    }
    // Four levels give five values, because 0 stays apart: grey 1 already rounds up to the first
    // level, 64.
    std::set<int> values;
    for (int v = 0; v < 256; ++v) {
        values.insert(height_of({.levels = 4}, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                                                static_cast<std::uint8_t>(v), 255}));
    }
    EXPECT_EQ(values, (std::set<int>{0, 64, 128, 191, 255}));
}

TEST(Texture, ManifestDocument) {
    // The sizes in millimetres agree with the pixels at 720 dpi: 100 / 720 × 25.4 is 3.5278, and
    // 50 pixels give half of that.
    const auto doc = build_texture_manifest({.source = TextureSourceKind::Image, .levels = 4}, 100, 50, true,
                                            false, 720, 3.5277777777777777, 1.7638888888888888, 12.5, 0);
    const std::string text = json::write_pretty(doc);
    EXPECT_EQ(
        doc["passes"],
        json::parse(
            R"([{"minGray":64,"pass":1},{"minGray":128,"pass":2},{"minGray":191,"pass":3},{"minGray":255,"pass":4}])")
            .value());
    EXPECT_EQ(doc["source"], "separate grayscale image");
    EXPECT_EQ(doc["varnishInPayload"], false);
    EXPECT_EQ(doc["varnishNote"],
              "This printer profile has no varnish channel; nothing in the RIP output uses this file.");
    const auto with = build_texture_manifest({.levels = 1}, 1, 1, false, true, NAN, 1, 1, 0, 0);
    EXPECT_EQ(with["varnishNote"],
              "The RIP output also carries ONE varnish plane (density follows height). It is not raised "
              "height by itself.");
    // JSON has no notation for NaN, so an unknown resolution has to appear as null.
    EXPECT_TRUE(with["dpi"].is_null());
    EXPECT_EQ(with["source"], "artwork lightness");
    // Keys in ascending byte order, two-space indentation.
    EXPECT_EQ(text.substr(0, 20), "{\n  \"dpi\": 720.0,\n  ");
    EXPECT_LT(text.find("\"heightMm\""), text.find("\"heightPx\""));
    EXPECT_LT(text.find("\"widthMm\""), text.find("\"widthPx\""));
}

}  // namespace
}  // namespace quorvex::rip
