/*
 * Turns a job's settings, the profile's ink channels and an optional ICC name into an ordered list
 * of rows, each with an id, a label, the configured value as text and a reason. Nothing is read or
 * written outside the arguments, so equal inputs give equal lists. White ink rows come first and
 * depend on the channels and the underbase switch; the colour, halftone, tracking and channel rows
 * follow, and of those just the colour adjustment row is conditional. The small helpers above the
 * list builder format values for the "configured" text and decide nothing about printing.
 */
#include "driver_print/not_applied.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace quorvex::driver_print {

namespace {

// The value is already on a percent scale and is not multiplied: 87.6 gives "88%". Decimals are
// dropped, so 0.4 reads "0%" although non_zero counts it as set.
std::string percent(double x) {
    return fmt::format("{:.0f}%", x);
}

// A NaN is "set" as far as these comparisons go.
bool non_zero(double x) {
    // The comparison is exact, with no tolerance: 0.001 and negative values count as set, while
    // -0.0 equals 0.0 and does not.
    return !(x == 0.0);
}

// The switch has no default label, so a compiler with switch warnings on can point out a new
// enumerator. The return after it covers a value outside the enumerators, such as one cast from an
// integer.
std::string intent_name(models::RenderingIntent intent) {
    switch (intent) {
        case models::RenderingIntent::Perceptual:
            return "Perceptual";
        case models::RenderingIntent::RelativeColorimetric:
            return "Relative colorimetric";
        case models::RenderingIntent::Saturation:
            return "Saturation";
        case models::RenderingIntent::AbsoluteColorimetric:
            return "Absolute colorimetric";
    }
    return "Perceptual";
}

// Feeds the text of the halftone row and nothing else; the resolution of the rendered page is
// passed to render_spooler_page separately.
int native_dpi(models::PrintQuality quality) {
    switch (quality) {
        case models::PrintQuality::Draft:
            return 360;
        case models::PrintQuality::Production:
            return 720;
        case models::PrintQuality::HighQuality:
        case models::PrintQuality::FineDetail:
        case models::PrintQuality::Photo:
            return 1440;
        // Custom has no resolution of its own here and shares Production's 720, as does a value
        // outside the enumerators.
        case models::PrintQuality::Custom:
            return 720;
    }
    return 720;
}

}  // namespace

// Returns the enumerator spelling without spaces, so the halftone row reads "HighQuality quality".
// An unknown value becomes "Custom", which agrees with the 720 that native_dpi gives for both.
std::string print_quality_name(models::PrintQuality quality) {
    switch (quality) {
        case models::PrintQuality::Draft:
            return "Draft";
        case models::PrintQuality::Production:
            return "Production";
        case models::PrintQuality::HighQuality:
            return "HighQuality";
        case models::PrintQuality::FineDetail:
            return "FineDetail";
        case models::PrintQuality::Photo:
            return "Photo";
        case models::PrintQuality::Custom:
            return "Custom";
    }
    return "Custom";
}

// Each id occurs at most once in a result, because the two "white-underbase" rows sit in opposite
// branches. The position of a row follows the order of the pushes below, so moving a block
// reorders the list.
std::vector<NotAppliedSetting> list_driver_settings_not_applied(
    const models::JobSettings& settings, const std::vector<models::InkChannel>& channels,
    const std::optional<std::string>& icc_name) {
    using models::InkRole;
    std::vector<NotAppliedSetting> out;
    // Counts both white roles, for use in the message text: a profile with one White and one
    // White2 channel reports 2.
    const auto whites = std::count_if(channels.begin(), channels.end(), [](const models::InkChannel& c) {
        return c.role == InkRole::White || c.role == InkRole::White2;
    });
    // Looks for White alone, unlike the count above. A profile that declares just White2 has a
    // count of 1 but gets no white row at all.
    const bool white_group = std::any_of(channels.begin(), channels.end(), [](const models::InkChannel& c) {
        return c.role == InkRole::White;
    });
    const auto& u = settings.underbase;
    if (white_group) {
        // The source, choke and compensation rows are nested in this branch, so with the underbase
        // off they are left out even when their values are set.
        if (u.enabled) {
            // The configured text still shows the density next to the shaping values, although the
            // reason tells the reader that density does reach the driver. The two optional
            // suffixes carry their own leading comma, so they vanish cleanly when off.
            out.push_back(
                {"white-underbase", "White underbase shaping",
                 fmt::format("ENABLED — density {}, max {}, min {}, gamma {:.2f}, alpha threshold {}{}{}",
                             percent(u.density), percent(u.max_white), percent(u.min_white), u.gamma,
                             u.threshold, u.highlight_white ? ", highlight white" : "",
                             u.black_knockout ? ", black knockout" : ""),
                 fmt::format(
                     "Not applied. Max and min white, gamma, the alpha threshold, highlight white and black "
                     "knockout shape a white plane OUR separation computes, and that separation does not run "
                     "here. THE DENSITY IS THE EXCEPTION and is deliberately absent from this list: it "
                     "crosses to the driver as ArHighlight and ArMask, so this path does lay white on the {} "
                     "white channel(s) this profile declares — the driver generates it from the RGB page.",
                     whites)});
            if (u.source == models::UnderbaseSource::Luminance) {
                out.push_back({"white-underbase-source", "White follows",
                               "Luminance (opacity × artwork lightness)",
                               "Not applied. The driver builds white from the RGB page through ArHighlight "
                               "and ArMask; it does not follow artwork lightness, so dark areas get the same "
                               "white they would under Transparency."});
            }
            // One set value is enough for the row, and both are then printed: a choke of 0.2 with
            // no spread gives "choke 0.20 mm, spread 0.00 mm".
            if (non_zero(u.choke_mm) || non_zero(u.spread_mm)) {
                out.push_back({"white-choke-spread", "Underbase choke / spread",
                               fmt::format("choke {:.2f} mm, spread {:.2f} mm", u.choke_mm, u.spread_mm),
                               "Not applied. Choke and spread are morphology on the white plane, and there "
                               "is no white plane on this path."});
            }
            if (non_zero(u.transparency_compensation)) {
                out.push_back({"white-transparency-compensation", "Underbase transparency compensation",
                               percent(u.transparency_compensation),
                               "Not applied — same reason: it modifies the white plane."});
            }
        } else {
            // Uses the same id as the enabled case, so a profile with a White channel gets a
            // "white-underbase" row either way and a reader can look it up by id.
            out.push_back(
                {"white-underbase", "White underbase shaping", "Disabled on this job",
                 fmt::format("The colour pass lays no white. The underbase is off, so it is submitted as "
                             "ArInk=ColorOnly with neither ArHighlight nor ArMask, and the {} white "
                             "channel(s) this profile declares receive nothing from it. White-only layers "
                             "stacked before it are separate jobs and are not covered by this line. The "
                             "shaping values are moot for a second reason as well: they describe a white "
                             "plane OUR separation computes, and that separation does not run here.",
                             whites)});
        }
    }
    const auto& c = settings.color;
    // An absent name is itself reported, as the built-in separation, so this row appears whether
    // or not a profile was assigned.
    out.push_back({"cmyk-icc", "CMYK ICC profile",
                   icc_name ? fmt::format("\"{}\" (assigned to this job)", *icc_name)
                            : std::string("Built-in UNCALIBRATED separation"),
                   "Not applied. Our RGB→CMYK separation does not run on this path; the driver converts the "
                   "RGB page image with its own colour management."});
    out.push_back({"rendering-intent", "Rendering intent", intent_name(c.rendering_intent),
                   "Not applied — it is a parameter of the ICC transform that does not run here."});
    out.push_back({"ink-limits", "Ink limits",
                   fmt::format("total {}, C {}, M {}, Y {}, K {}", percent(c.total_ink_limit),
                               percent(c.channel_limit_c), percent(c.channel_limit_m),
                               percent(c.channel_limit_y), percent(c.channel_limit_k)),
                   "Not applied. Limiting happens inside our separation. The driver decides how much ink it "
                   "lays down, and it does not know the substrate you selected."});
    // A tone curve with a single point is enough to list the row, even with brightness and
    // contrast at zero. The "+" format shows the sign of zero and positive numbers too: 10 gives
    // "+10" and 0 gives "+0".
    if (non_zero(c.brightness) || non_zero(c.contrast) || !c.tone_curve.empty()) {
        out.push_back({"colour-adjustments", "Brightness, contrast and tone curve",
                       fmt::format("brightness {:+.0f}, contrast {:+.0f}, {} curve point(s)", c.brightness,
                                   c.contrast, c.tone_curve.size()),
                       "Not applied. These run inside our separation, which does not run here."});
    }
    // Listed at every value, with no test for a neutral one, since the multiplier has no channels
    // to act on here.
    out.push_back({"ink-density", "Colour ink density", percent(settings.ink_density),
                   "Not applied — a multiplier on our separated channels, which do not exist here."});
    // A Draft job reads "Draft quality → 360 dpi, …". Name and number come from two separate
    // switches, so a new quality needs a case in both.
    out.push_back({"halftone-and-resolution", "Halftoning and output resolution",
                   fmt::format("{} quality → {} dpi, our error-diffusion / ordered dither",
                               print_quality_name(settings.quality), native_dpi(settings.quality)),
                   "Not applied. The driver halftones the RGB image itself at whatever resolution and pass "
                   "structure the queue is set to. The dpi chosen here only decides how finely the page "
                   "image is rendered before the driver receives it."});
    // A history row IS written when the spooler accepts the colour pass; what is missing is ink
    // telemetry and any sign of the print finishing.
    out.push_back(
        {"ink-and-cost-tracking", "Ink usage, cost and job history",
         "Recorded automatically for native-path prints",
         "Partly applied. A history row is written when the spooler accepts the colour pass, naming the "
         "queue and the spooler job, but it records the hand-over, not a finished print, and no ink "
         "telemetry is recorded, because the app never observes this print start or finish. Real ink leaves "
         "the machine either way, so ink reporting and job costing will UNDER-COUNT by exactly what this "
         "print lays down. Record it by hand if those figures matter."});
    // Counts every channel of the profile, whites included; an empty channel list gives 0 and the
    // row stays.
    out.push_back({"channel-map", "Head channel map",
                   fmt::format("{} configured channel(s) on this profile", channels.size()),
                   "Not applied. Which physical slot carries which ink is a question for our own raster; the "
                   "driver addresses the head through its own mapping."});
    // The list is never empty: seven rows are unconditional, and the white and colour adjustment
    // rows can bring it to twelve.
    return out;
}

}  // namespace quorvex::driver_print
