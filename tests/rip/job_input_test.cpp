/*
 * Checks the path from a job's records to a finished rip in the cache folder. One helper builds a
 * small DTF job in a temporary directory, which prepare_run_input turns into the stages' settings
 * or refuses with an error. The prepared input then goes to run_rip_into_cache, and the
 * result.json it leaves is compared twice: as text against a layout template, and parsed against
 * the returned result. The expected settings hash appears both in the first test and in the
 * template, so a change to the helper's inputs can require updating both.
 */
#include "rip/job_input.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <string_view>

#include "base/record.h"
#include "support.h"
#include "testing/temp_dir.h"

namespace quorvex::rip {
namespace {

// Writes art.png into the directory as a side effect, so the directory must outlive any use of the
// returned paths. The cache folder is only named here, not created.
RipInputs job_inputs(const quorvex::testing::TempDir& dir) {
    testing::write_rgba_png(dir / "art.png", testing::solid(20, 10, 30, 60, 90, 255));
    RipInputs in;
    in.artwork.sha256 = std::string(64, 'c');
    in.settings.mode = models::PrintMode::Dtf;
    in.settings.underbase.choke_mm = 0.1;
    in.settings.screening =
        models::ScreeningSettings{models::ScreeningMethod::Ordered, 0, 0, models::DotShape::Round, 10};
    in.platen.name = "Film";
    in.platen.width_mm = 100;
    in.platen.height_mm = 100;
    in.printer_profile.name = "Film printer";
    // The order matters: the tests expect White as the last role, and the template lists channels
    // and coverage in this same sequence.
    in.printer_profile.channels = {{1, models::InkRole::Cyan},
                                   {2, models::InkRole::Magenta},
                                   {3, models::InkRole::Yellow},
                                   {4, models::InkRole::Black},
                                   {5, models::InkRole::White}};
    in.placement = {1, 2, 20, 10, 0, false};
    // 254 dots per inch is 10 per millimetre, so the 20 by 10 mm placement becomes the 200 by 100
    // pixels in the template.
    in.dpi = 254;
    in.staged_original = dir / "art.png";
    in.cache_folder = dir / "rip-cache" / "x";
    return in;
}

TEST(JobInput, MapsTheRecordsOntoTheStages) {
    quorvex::testing::TempDir dir;
    const RipInputs in = job_inputs(dir);
    auto prepared = prepare_run_input(in);
    ASSERT_TRUE(prepared) << prepared.error().message();
    // Worked out by tests/tools/settings_hash.py (case "job_input") from these inputs.
    EXPECT_EQ(prepared->settings_hash, "ad3153bf8fcf9363f39054025621cd344e4c065b406645bb5c9c22611b5e4306");
    EXPECT_EQ(prepared->mode, PrintMode::Dtf);
    EXPECT_DOUBLE_EQ(prepared->underbase.choke_mm, 0.1);
    ASSERT_TRUE(prepared->screening);
    EXPECT_EQ(prepared->screening->method, ScreeningMethod::Ordered);
    EXPECT_EQ(prepared->profile_roles.back(), InkRole::White);
}

// "result.json" as written out by hand: keys in record order, two-space indentation, every list
// element and member on a line of its own. <folder>, <real> and <time> stand for the cache folder,
// a real number and an RFC 3339 UTC time; the values themselves are checked by reading it back.
constexpr std::string_view result_layout = R"({
  "settingsHash": "ad3153bf8fcf9363f39054025621cd344e4c065b406645bb5c9c22611b5e4306",
  "widthPx": 200,
  "heightPx": 100,
  "dpi": 254.0,
  "originXMm": 1.0,
  "originYMm": 2.0,
  "channels": [
    "CYAN",
    "MAGENTA",
    "YELLOW",
    "BLACK",
    "WHITE"
  ],
  "payloadPath": "<folder>/payload.vrax",
  "previewComposite": "<folder>/composite.png",
  "previewWhite": "<folder>/white.png",
  "previewColor": "<folder>/color.png",
  "previewTotal": "<folder>/total.png",
  "previewHeight": "",
  "textureFile": "",
  "coverage": [
    {
      "channel": "CYAN",
      "coverage": <real>,
      "estimatedMl": <real>
    },
    {
      "channel": "MAGENTA",
      "coverage": <real>,
      "estimatedMl": <real>
    },
    {
      "channel": "YELLOW",
      "coverage": <real>,
      "estimatedMl": <real>
    },
    {
      "channel": "BLACK",
      "coverage": <real>,
      "estimatedMl": <real>
    },
    {
      "channel": "WHITE",
      "coverage": <real>,
      "estimatedMl": <real>
    }
  ],
  "rippedAt": "<time>"
})";

// Turns the template into one regular expression, replacing each placeholder with a pattern and
// taking the rest literally. The whole text has to match, so an extra key or a trailing newline
// fails.
bool matches_layout(const std::string& text, const std::string& folder) {
    std::string pattern;
    const std::string_view layout = result_layout;
    for (std::size_t i = 0; i < layout.size();) {
        if (layout.substr(i).starts_with("<folder>")) {
            for (char c : folder)
                pattern +=
                    std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : std::string("\\") + c;
            i += 8;
        } else if (layout.substr(i).starts_with("<real>")) {
            // A decimal point is required: 0.0 and 1.5e-7 match, while a bare 0 does not.
            pattern += R"(-?[0-9]+\.[0-9]+(e[-+][0-9]+)?)";
            i += 6;
        } else if (layout.substr(i).starts_with("<time>")) {
            pattern += R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?\+00:00)";
            i += 6;
        } else {
            const char c = layout[i++];
            // Punctuation such as braces and dots is escaped to lose its regex meaning. Letters
            // and digits are not, since a backslash would give some of them one, as in \d.
            pattern += std::isalnum(static_cast<unsigned char>(c)) || c == '\n' ? std::string(1, c)
                                                                                : std::string("\\") + c;
        }
    }
    return std::regex_match(text, std::regex(pattern));
}

TEST(JobInput, RunsIntoTheCacheAndWritesTheRecord) {
    quorvex::testing::TempDir dir;
    auto prepared = prepare_run_input(job_inputs(dir));
    ASSERT_TRUE(prepared) << prepared.error().message();
    // The prepared input is moved from here, so it must not be read afterwards.
    auto result = run_rip_into_cache(std::move(*prepared));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->channels.size(), 5u);
    const auto stored = testing::read_file(dir / "rip-cache" / "x" / "result.json");
    EXPECT_TRUE(matches_layout(std::string(stored.begin(), stored.end()), (dir / "rip-cache" / "x").string()))
        << std::string(stored.begin(), stored.end());
    auto read = models::rip_result_from_json(std::string(stored.begin(), stored.end()));
    ASSERT_TRUE(read) << read.error();
    // Covers the values the layout leaves open, such as coverage, ink volumes and the time.
    EXPECT_EQ(*read, *result);

    // Same job with only the resolution changed, so the refusal can be put down to that alone.
    RipInputs bad = job_inputs(dir);
    bad.dpi = -1;
    auto refused = prepare_run_input(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().payload(), "Output DPI must be positive, got -1");
}

}  // namespace
}  // namespace quorvex::rip
