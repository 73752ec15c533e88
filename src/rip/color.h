#pragma once
// sRGB artwork rows to four 8-bit ink rows (C, M, Y, K), through the job's CMYK output profile
// (Little CMS) or a built-in uncalibrated separation, with brightness/contrast, tone curve,
// ink density and ink limits. Log target "quorvex::rip::color".
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/app_error.h"
#include "models/settings.h"
#include "rip/common.h"

namespace quorvex::rip {

// What the separation takes from the job: its colour settings record as it is (percentages; the
// profile id is not read, the profile comes resolved to a file), that file and the ink density.
struct ColorSeparatorInput {
    models::ColorSettings settings;
    std::optional<std::filesystem::path> icc_profile_path;
    double ink_density = 100.0;
};

// A Little CMS RGBA8 → CMYK8 transform with the context it was made in; deletes both.
class CmykTransform {
public:
    struct State;  // the context and the transform; lcms2.h stays out of this header
    explicit CmykTransform(std::unique_ptr<State> state);
    CmykTransform(CmykTransform&& other) noexcept;
    CmykTransform& operator=(CmykTransform&& other) noexcept;
    ~CmykTransform();

    // Converts `pixels` RGBA pixels. Made without Little CMS's one-pixel cache, so it may be
    // called from several threads at once.
    void convert(const std::uint8_t* rgba, std::uint8_t* cmyk, std::size_t pixels) const;

private:
    std::unique_ptr<State> state_;
};

// Prepared once per run; `separate_row` is const and may run on several threads at once.
struct ColorSeparator {
    bool icc = false;
    std::optional<CmykTransform> transform;
    std::vector<std::pair<double, double>> tone_points;  // 8-bit units, sorted, first x 0
    double density_factor = 1.0;
    double total_limit = 816.0;
    std::array<double, 4> channel_factors{1.0, 1.0, 1.0, 1.0};
    bool table_in_use = false;
    std::array<std::uint8_t, 256> table{};
};

// Checks and clamps the settings (warnings logged) and opens the profile. Refusals are
// invalid-input errors.
Result<ColorSeparator> build_color_separator(ColorSeparatorInput input);

// The inks of colours already separated, for one thread separating rows with one separator
// that does not change meanwhile (a run's rows): pictures repeat their colours, in flat areas
// and wherever the raster is larger than the picture, and each repeat is then a table look-up
// instead of a colour transform. A pixel's inks depend on its RGBA alone, so the bytes are the
// same with or without it. `reset` forgets everything (another separator).
struct InkCache {
    void reset();

    static constexpr unsigned bits = 14;
    std::vector<std::uint32_t> keys;    // R | G << 8 | B << 16 | A << 24; 0 (no alpha) is empty
    std::vector<std::uint32_t> inks;    // C, M, Y, K from the low byte up
    std::vector<std::uint8_t> pending;  // taken by a colour of the row being separated
};

// Fills the four ink rows (each `width` bytes) from `rgba` (4 × width bytes).
void separate_row(const ColorSeparator& sep, std::span<const std::uint8_t> rgba, std::span<std::uint8_t> c,
                  std::span<std::uint8_t> m, std::span<std::uint8_t> y, std::span<std::uint8_t> k);
// The same, remembering the inks of this row's colours in `cache` and reusing those it holds.
void separate_row(const ColorSeparator& sep, InkCache& cache, std::span<const std::uint8_t> rgba,
                  std::span<std::uint8_t> c, std::span<std::uint8_t> m, std::span<std::uint8_t> y,
                  std::span<std::uint8_t> k);

// Tone curve, coverage, density, cap, total and channel limits of one pixel (8-bit units in).
std::array<std::uint8_t, 4> finish_ink_pixel(const ColorSeparator& sep, double c, double m, double y,
                                             double k, std::uint8_t alpha);

Result<CmykTransform> build_srgb_to_cmyk_transform(const std::filesystem::path& profile,
                                                   RenderingIntent intent);

// Little CMS's name for a colour-space signature ("RgbData", "CmykData"; hex for unknown ones).
std::string color_space_name(std::uint32_t signature);

// Brightness and contrast: finite, clamped to -50..50 with a warning.
Result<double> clamp_adjustment(std::string_view name, double value);

}  // namespace quorvex::rip
