// The job settings the driver does not honour, as the user reads them.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver_print/not_applied.h"

namespace quorvex::driver_print {
namespace {

using models::InkChannel;
using models::InkRole;
using ::testing::HasSubstr;

// Keeps the list's order, which the tests below compare as well as its contents.
std::vector<std::string> ids(const std::vector<NotAppliedSetting>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.id);
    return out;
}

// Returns a reference into the list. A temporary list works only while the whole expression that
// made it is being evaluated, as in the separation check further down. An unknown id throws, which
// ends the test as failed.
const NotAppliedSetting& entry(const std::vector<NotAppliedSetting>& list, const std::string& id) {
    for (const auto& s : list) {
        if (s.id == id) return s;
    }
    throw std::runtime_error("no entry " + id);
}

// The base profile without white; the tests copy it and append channels.
const std::vector<InkChannel> cmyk{
    {1, InkRole::Cyan}, {2, InkRole::Magenta}, {3, InkRole::Yellow}, {4, InkRole::Black}};

TEST(NotApplied, WhiteGroupFollowsTheProfilesWhiteChannel) {
    models::JobSettings s;
    // Choke, compensation and source are moved off their defaults, so their entries would appear
    // if the missing white channel did not hold them back.
    s.underbase.choke_mm = 0.5;
    s.underbase.transparency_compensation = 10;
    s.underbase.source = models::UnderbaseSource::Luminance;
    const std::vector<std::string> rest{"cmyk-icc",    "rendering-intent",        "ink-limits",
                                        "ink-density", "halftone-and-resolution", "ink-and-cost-tracking",
                                        "channel-map"};
    EXPECT_EQ(ids(list_driver_settings_not_applied(s, cmyk, std::nullopt)), rest);

    // A second white channel alone does not bring in the white group.
    auto white2_only = cmyk;
    white2_only.push_back({5, InkRole::White2});
    EXPECT_EQ(ids(list_driver_settings_not_applied(s, white2_only, std::nullopt)), rest);

    // With White present the four white entries come first, and the reason then counts White2 too:
    // 2 channels.
    auto both = white2_only;
    both.push_back({6, InkRole::White});
    auto enabled = list_driver_settings_not_applied(s, both, std::nullopt);
    EXPECT_THAT(ids(enabled),
                ::testing::ElementsAre("white-underbase", "white-underbase-source", "white-choke-spread",
                                       "white-transparency-compensation", "cmyk-icc", "rendering-intent",
                                       "ink-limits", "ink-density", "halftone-and-resolution",
                                       "ink-and-cost-tracking", "channel-map"));
    EXPECT_THAT(enabled[0].reason, HasSubstr("lay white on the 2 white channel(s)"));
    EXPECT_EQ(entry(enabled, "white-choke-spread").configured, "choke 0.50 mm, spread 0.00 mm");
    EXPECT_EQ(entry(enabled, "white-transparency-compensation").configured, "10%");
    // Four colour channels plus the two white ones.
    EXPECT_EQ(entry(enabled, "channel-map").configured, "6 configured channel(s) on this profile");

    // Switching the underbase off shrinks the white group to one entry, although choke and
    // compensation are still set. The next id is therefore already cmyk-icc.
    s.underbase.enabled = false;
    auto disabled = list_driver_settings_not_applied(s, both, std::nullopt);
    EXPECT_EQ(disabled[0].configured, "Disabled on this job");
    EXPECT_THAT(disabled[0].reason,
                HasSubstr("the 2 white channel(s) this profile declares receive nothing"));
    EXPECT_EQ(disabled[1].id, "cmyk-icc");
}

TEST(NotApplied, ConfiguredValuesAreWrittenAsTheUserSetThem) {
    models::JobSettings s;
    // Filled by position, so a field inserted or moved in the underbase settings shifts these
    // values. The expected text below shows where 80, 100, 1.2 and 8 must land.
    s.underbase = {true, 80, 100, 0, 0, 0, 1.2, 8, true, false, 0, models::UnderbaseSource::Transparency};
    // One changed adjustment is enough for the colour entry to appear; the untouched contrast is
    // then written with its sign, as +0.
    s.color.brightness = -5;
    s.quality = models::PrintQuality::Photo;
    s.color.rendering_intent = models::RenderingIntent::RelativeColorimetric;
    auto channels = cmyk;
    channels.push_back({5, InkRole::White});
    const auto list = list_driver_settings_not_applied(s, channels, std::string("Coated FOGRA39"));
    // The white underbase entry leads the list whenever the profile has a White channel, so index
    // 0 is enough here.
    EXPECT_EQ(list[0].configured,
              "ENABLED — density 80%, max 100%, min 0%, gamma 1.20, alpha threshold 8, highlight white");
    EXPECT_EQ(entry(list, "colour-adjustments").configured, "brightness -5, contrast +0, 0 curve point(s)");
    EXPECT_EQ(entry(list, "halftone-and-resolution").configured,
              "Photo quality → 1440 dpi, our error-diffusion / ordered dither");
    EXPECT_EQ(entry(list, "cmyk-icc").configured, "\"Coated FOGRA39\" (assigned to this job)");
    EXPECT_EQ(entry(list, "rendering-intent").configured, "Relative colorimetric");
    // The limits are not set in this test; these are the defaults written out.
    EXPECT_EQ(entry(list, "ink-limits").configured, "total 320%, C 100%, M 100%, Y 100%, K 100%");
    // Without an assigned profile the entry stays in the list and names the built-in separation
    // instead.
    EXPECT_EQ(entry(list_driver_settings_not_applied({}, cmyk, std::nullopt), "cmyk-icc").configured,
              "Built-in UNCALIBRATED separation");
}

// A system print does write a history row when the spooler accepts the colour pass; the list
// must not claim otherwise.
TEST(NotApplied, HistoryLineTellsWhatIsRecorded) {
    // Default settings on a profile without white are enough: this entry does not depend on the
    // job.
    const auto list = list_driver_settings_not_applied({}, cmyk, std::nullopt);
    const auto& history = entry(list, "ink-and-cost-tracking");
    EXPECT_THAT(history.reason,
                HasSubstr("A history row is written when the spooler accepts the colour pass"));
    EXPECT_THAT(history.reason, ::testing::Not(HasSubstr("No history row")));
}

}  // namespace
}  // namespace quorvex::driver_print
