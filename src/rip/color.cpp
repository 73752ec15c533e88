/*
 * Turns rows of RGBA pixels into four rows of 8-bit ink, through a Little CMS transform when a
 * CMYK profile is set and through a built-in formula otherwise. build_color_separator checks the
 * settings once and stores them as ready factors, tables and points; separate_row then only reads
 * that ColorSeparator. Both routes end in finish_ink_pixel, which applies the tone curve, alpha,
 * density and ink limits. An InkCache can carry finished inks from row to row. Its keys hold
 * nothing but pixel bytes, so its contents are valid for one separator only.
 */
#include "rip/color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <lcms2.h>

#include "base/file_read.h"
#include "base/log.h"
#include "base/real_text.h"
#include "rip/lcms.h"

namespace quorvex::rip {
namespace {

auto logger() {
    return log::get("quorvex::rip::color");
}

// Ends the process: meant for calls that break the contract, such as rows of unequal width,
// whereas bad settings are returned as errors.
[[noreturn]] void precondition(const std::string& text) {
    std::fputs((text + "\n").c_str(), stderr);
    std::abort();
}

// `refusal` needs one placeholder for the value and `warning` two, for the value and its clamped
// form. Both are runtime format strings, so the compiler does not check that they match.
Result<double> clamp_percent(double value, double lo, double hi, std::string_view refusal,
                             std::string_view warning) {
    // Has to come before the clamp: NaN compares false with both bounds, so std::clamp would hand
    // it back unchanged.
    if (!std::isfinite(value))
        return fail(AppError::invalid_input(fmt::format(fmt::runtime(refusal), real_text(value))));
    const double clamped = std::clamp(value, lo, hi);
    if (clamped != value) {
        logger()->warn(fmt::runtime(warning), real_text(value), real_text(clamped));
    }
    return clamped;
}

}  // namespace

// The short name of an ICC colour space signature, as messages show it.
std::string color_space_name(std::uint32_t signature) {
    const auto sig = static_cast<cmsColorSpaceSignature>(signature);
    switch (sig) {
        case cmsSigXYZData:
            return "XYZData";
        case cmsSigLabData:
            return "LabData";
        case cmsSigLuvData:
            return "LuvData";
        case cmsSigYCbCrData:
            return "YCbCrData";
        case cmsSigYxyData:
            return "YxyData";
        case cmsSigRgbData:
            return "RgbData";
        case cmsSigGrayData:
            return "GrayData";
        case cmsSigHsvData:
            return "HsvData";
        case cmsSigHlsData:
            return "HlsData";
        case cmsSigCmykData:
            return "CmykData";
        case cmsSigCmyData:
            return "CmyData";
        default:
            // The width of 10 includes the "0x", so an unlisted signature shows as eight hex
            // digits: 1 becomes 0x00000001.
            return fmt::format("{:#010x}", static_cast<unsigned>(sig));
    }
}

// Held through a pointer, so moving a CmykTransform leaves the context at its address while the
// transform made in it stays valid.
struct CmykTransform::State {
    lcms::Context context;
    lcms::Transform transform;  // made in `context`, so released before it
};

// The special members are defined here because State is complete only in this source, and
// unique_ptr needs the complete type to destroy it.
CmykTransform::CmykTransform(std::unique_ptr<State> state) : state_(std::move(state)) {}
CmykTransform::CmykTransform(CmykTransform&& other) noexcept = default;
CmykTransform& CmykTransform::operator=(CmykTransform&& other) noexcept = default;
CmykTransform::~CmykTransform() = default;

// `pixels` counts pixels, not bytes: both buffers need four bytes for each. Alpha is an extra
// channel that does not influence the inks, so callers apply coverage themselves. A moved-from
// object has no state and must not be used here.
void CmykTransform::convert(const std::uint8_t* rgba, std::uint8_t* cmyk, std::size_t pixels) const {
    cmsDoTransform(state_->transform.get(), rgba, cmyk, static_cast<cmsUInt32Number>(pixels));
}

// Values from -50 to 50 pass unchanged; 80 becomes 50 with a warning. Infinities are refused like
// NaN and not pulled to the nearest bound.
Result<double> clamp_adjustment(std::string_view name, double value) {
    if (!std::isfinite(value)) {
        return fail(AppError::invalid_input(
            fmt::format("{} must be a finite number, got {}", name, real_text(value))));
    }
    const double clamped = std::clamp(value, -50.0, 50.0);
    if (clamped != value) {
        logger()->warn("{} {} outside {}..{}, clamped to {}", name, real_text(value), -50, 50,
                       real_text(clamped));
    }
    return clamped;
}

Result<lcms::Profile> open_cmyk_profile(lcms::Context& context, const std::filesystem::path& path) {
    const auto cannot_load = [&](const std::string& why) {
        return fail(AppError::invalid_input(
            fmt::format("Cannot load CMYK ICC profile '{}': {}", path.string(), why)));
    };
    auto read = read_file_bytes(path);
    if (!read) return cannot_load(read.error().payload());
    const std::vector<std::uint8_t>& bytes = *read;
    if (bytes.empty()) return cannot_load("the file is empty");
    // Little CMS copies the block when it opens a profile from memory for reading, so the profile
    // stays usable after `read` is destroyed on return.
    lcms::Profile profile(
        cmsOpenProfileFromMemTHR(context.get(), bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!profile) return cannot_load(lcms::with_lcms_text(context, "not a valid ICC profile"));
    // A valid profile can still describe another device, such as an RGB monitor. It is stopped
    // here, because the transform below writes four CMYK bytes per pixel.
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile.get());
    if (space != cmsSigCmykData) {
        return fail(
            AppError::invalid_input(fmt::format("ICC profile '{}' is not a CMYK profile (color space {}); a "
                                                "CMYK output profile is required for DTG/DTF/UV separation",
                                                path.string(), color_space_name(space))));
    }
    return profile;
}

Result<CmykTransform> build_srgb_to_cmyk_transform(const std::filesystem::path& path,
                                                   RenderingIntent intent) {
    // Declared before the two profiles, so on an early return they are closed while their context
    // still exists.
    auto state = std::make_unique<CmykTransform::State>();
    lcms::Context& context = state->context;
    // Failing to make the built-in sRGB profile only happens when memory is gone.
    lcms::Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
    if (!srgb) std::abort();
    auto out = open_cmyk_profile(context, path);
    if (!out) return fail(out.error());
    // The intent is passed on as a number, so the RenderingIntent enumerators must keep the values
    // Little CMS uses. Once the transform exists it no longer needs the profiles, which are closed
    // when this function returns.
    state->transform.reset(cmsCreateTransformTHR(context.get(), srgb.get(), TYPE_RGBA_8, out->get(),
                                                 TYPE_CMYK_8, static_cast<cmsUInt32Number>(intent),
                                                 cmsFLAGS_NOCACHE));
    if (!state->transform) {
        // The reply keeps Little CMS's generic text; what it found wrong goes to the log.
        if (const std::string why = context.take_error(); !why.empty()) {
            logger()->warn("sRGB → CMYK transform from ICC profile '{}': {}", path.string(), why);
        }
        return fail(AppError::invalid_input(
            fmt::format("Cannot build sRGB → CMYK transform from ICC profile '{}': {}", path.string(),
                        "Couldn't create transform")));
    }
    return CmykTransform(std::move(state));
}

// Numeric settings are checked before the profile file is opened, so a bad number is reported
// first. Out-of-range percentages and adjustments are clamped, but a faulty tone curve is refused,
// as no single correction would be obvious.
Result<ColorSeparator> build_color_separator(ColorSeparatorInput in) {
    const models::ColorSettings& settings = in.settings;
    ColorSeparator sep;
    auto density = clamp_percent(in.ink_density, 50, 150, "Ink density must be a finite percentage, got {}",
                                 "Ink density {}% outside 50-150%, clamped to {}%");
    if (!density) return fail(density.error());
    sep.density_factor = *density / 100;

    auto total = clamp_percent(settings.total_ink_limit, 100, 400,
                               "Total ink limit must be a finite percentage, got {}",
                               "Total ink limit {}% outside 100-400%, clamped to {}%");
    if (!total) return fail(total.error());
    // Converted to the unit of a sum of four 8-bit inks, where 400% is 1020: a limit of 300% gives
    // 765.
    sep.total_limit = *total / 400 * 4 * 255;

    const double limits[4] = {settings.channel_limit_c, settings.channel_limit_m, settings.channel_limit_y,
                              settings.channel_limit_k};
    for (int i = 0; i < 4; ++i) {
        auto limit =
            clamp_percent(limits[i], 50, 100, "Channel ink limit must be a finite percentage, got {}",
                          "Channel ink limit {}% outside 50-100%, clamped to {}%");
        if (!limit) return fail(limit.error());
        // A factor and not a ceiling: 80% turns 255 into 204 and also 100 into 80.
        sep.channel_factors[i] = *limit / 100;
    }

    auto brightness = clamp_adjustment("Brightness", settings.brightness);
    if (!brightness) return fail(brightness.error());
    auto contrast = clamp_adjustment("Contrast", settings.contrast);
    if (!contrast) return fail(contrast.error());
    // With both at 0 the formula below returns its input, so the table is left out and pixels skip
    // the lookup.
    if (*brightness != 0 || *contrast != 0) {
        sep.table_in_use = true;
        for (int i = 0; i < 256; ++i) {
            // Contrast stretches around the middle, 127.5, and brightness adds a share of 255.
            // With contrast 20 and brightness 10, input 200 gives 72.5 * 1.2 + 127.5 + 25.5 = 240.
            // Input 255 gives 306, so v can leave the 8-bit range before it reaches round_to_u8.
            const double v = (i - 127.5) * (1 + *contrast / 100) + 127.5 + *brightness * 2.55;
            sep.table[i] = round_to_u8(v);
        }
    }

    if (!settings.tone_curve.empty()) {
        if (settings.tone_curve.size() > 16) {
            return fail(AppError::invalid_input(fmt::format("A tone curve may have at most {} points, got {}",
                                                            16, settings.tone_curve.size())));
        }
        for (const auto& [x, y] : settings.tone_curve) {
            if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || x > 100 || y < 0 || y > 100) {
                return fail(AppError::invalid_input(
                    fmt::format("Tone curve point ({}, {}) must have input and output between 0 and 100%",
                                real_text(x), real_text(y))));
            }
        }
        std::vector<std::pair<double, double>> points;
        for (const auto& [x, y] : settings.tone_curve) points.emplace_back(x, y);
        // Points may arrive in any order. Sorting puts equal inputs side by side, so one pass over
        // neighbours finds every duplicate.
        std::stable_sort(points.begin(), points.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 1; i < points.size(); ++i) {
            // Two points at one input would make x1 - x0 zero, the divisor in finish_ink_pixel.
            if (points[i].first == points[i - 1].first) {
                return fail(AppError::invalid_input("Tone curve has two points at the same input"));
            }
        }
        // Missing ends are filled in so that the curve spans the whole range and has at least two
        // points: a lone (50, 60) becomes (0, 0), (50, 60), (100, 100). An end point given by the
        // user is kept, even if its output is not 0 or 100.
        if (points.front().first > 0) points.insert(points.begin(), {0.0, 0.0});
        if (points.back().first < 100) points.emplace_back(100.0, 100.0);
        for (auto& [x, y] : points) {
            // From percent to the 0 to 255 scale of the ink values, so finish_ink_pixel can
            // compare them directly.
            x *= 2.55;
            y *= 2.55;
        }
        sep.tone_points = std::move(points);
    }

    // Not an error: the density, limits, adjustments and tone curve prepared above apply to the
    // built-in separation too.
    if (!in.icc_profile_path) {
        logger()->info("No CMYK ICC profile configured; using the built-in uncalibrated separation");
        return sep;
    }
    auto transform = build_srgb_to_cmyk_transform(*in.icc_profile_path, settings.rendering_intent);
    if (!transform) return fail(transform.error());
    // Set together with the transform and only after it was built, since separate_with
    // dereferences the transform on the strength of this flag.
    sep.icc = true;
    sep.transform.emplace(std::move(*transform));
    return sep;
}

// Takes inks on a 0 to 255 scale; the order of the steps matters. Without a tone curve, four inks
// of 200 at full alpha, density 1.2 and total limit 765 become 240 each. Their sum of 960 is
// scaled by 0.796875 to 191.25 each, and a channel factor of 0.9 leaves 172.
std::array<std::uint8_t, 4> finish_ink_pixel(const ColorSeparator& sep, double c, double m, double y,
                                             double k, std::uint8_t alpha) {
    double v[4] = {c, m, y, k};
    const auto& pts = sep.tone_points;
    if (!pts.empty()) {
        for (double& value : v) {
            // Finds the first point at or beyond the value. Starting at 1 guarantees a left
            // neighbour, so a value of 0 falls into the first segment.
            std::size_t j = 1;
            while (j < pts.size() && pts[j].first < value) ++j;
            // Reached when the value lies past the last point. A full 255 can do so, because 100 *
            // 2.55 comes out slightly below 255 in double arithmetic.
            if (j == pts.size()) {
                value = pts.back().second;
            } else {
                const auto& [x0, y0] = pts[j - 1];
                const auto& [x1, y1] = pts[j];
                // Linear between neighbours: with points (0, 0) and (127.5, 153), a value of 51
                // becomes 51 * 153 / 127.5 = 61.2.
                value = y0 + (value - x0) * (y1 - y0) / (x1 - x0);
            }
        }
    }
    const double coverage = alpha / 255.0;
    // Coverage comes after the curve, so a curve that lifts 0 still puts no ink where alpha is 0.
    // Capping here keeps a density above 100% from counting as more than full ink in the sum.
    for (double& value : v) value = std::min(value * coverage * sep.density_factor, 255.0);
    const double sum = v[0] + v[1] + v[2] + v[3];
    if (sum > sep.total_limit) {
        // One factor for all four inks keeps their proportions and so the hue. The limit is at
        // least 255 after clamping, so `sum` cannot be 0 here.
        const double f = sep.total_limit / sum;
        for (double& value : v) value *= f;
    }
    std::array<std::uint8_t, 4> out{};
    // Applied last: the factors are at most 1, so apart from rounding they cannot lift the sum
    // back over the total limit.
    for (int i = 0; i < 4; ++i) out[i] = round_to_u8(v[i] * sep.channel_factors[i]);
    return out;
}

namespace {

// Where a colour sits in the cache, and the cache made ready for use.
struct CacheSlots {
    // Allocates on first use and again after a reset. The three arrays are filled and cleared
    // together, so testing one is enough.
    static void ready(InkCache& cache) {
        if (!cache.keys.empty()) return;
        // Key 0 marks a free slot. It cannot match a looked-up colour, because pixels with alpha 0
        // are skipped and others have a nonzero top byte.
        cache.keys.assign(std::size_t{1} << InkCache::bits, 0);
        cache.inks.assign(std::size_t{1} << InkCache::bits, 0);
        cache.pending.assign(std::size_t{1} << InkCache::bits, 0);
    }
    // Red sits in the low byte and alpha in the top one: (1, 2, 3, 255) gives 0xFF030201. Alpha
    // belongs to the key because it changes the inks.
    static std::uint32_t key_of(const std::uint8_t* px) {
        return px[0] | (std::uint32_t{px[1]} << 8) | (std::uint32_t{px[2]} << 16) |
               (std::uint32_t{px[3]} << 24);
    }
    // Keeps the top `bits` bits of the wrapped product, so the index always fits arrays of 1 <<
    // bits entries; with 12 bits it would range from 0 to 4095. Different colours can share a
    // slot, hence the key comparison on lookup.
    static std::uint32_t slot(std::uint32_t key) { return (key * 0x9E3779B1u) >> (32 - InkCache::bits); }
};

void separate_with(const ColorSeparator& sep, InkCache* cache, std::span<const std::uint8_t> rgba,
                   std::span<std::uint8_t> c, std::span<std::uint8_t> m, std::span<std::uint8_t> y,
                   std::span<std::uint8_t> k) {
    const std::size_t width = c.size();
    // Checked on every call, as the loops below index all rows by `width` without further tests.
    if (rgba.size() != width * 4) {
        precondition(
            fmt::format("rgba row must be 4 bytes per pixel ({} bytes for width {})", rgba.size(), width));
    }
    if (m.size() != width || y.size() != width || k.size() != width) {
        precondition("all four channel rows must share one width");
    }
    if (!sep.icc) {
        // 159 is 255 - 96: black starts once the smallest of the three inks exceeds 96, and this
        // factor stretches the remainder to the full range.
        constexpr double k_scale = 255.0 / 159.0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint8_t* px = rgba.data() + i * 4;
            const std::uint8_t a = px[3];
            if (a == 0) {
                c[i] = m[i] = y[i] = k[i] = 0;
                continue;
            }
            std::uint8_t r = px[0], g = px[1], b = px[2];
            if (sep.table_in_use) {
                r = sep.table[r];
                g = sep.table[g];
                b = sep.table[b];
            }
            double cc = 255 - r, mm = 255 - g, yy = 255 - b;
            // Black pixels have 255 in all three inks, so kk is 159 * 255 / 159 = 255 and each
            // colour drops to 255 - 216.75 = 38.25. A grey of 159 has inks of 96 and gets no black
            // at all.
            const double kk = std::max(std::min({cc, mm, yy}) - 96, 0.0) * k_scale;
            cc = std::max(cc - 0.85 * kk, 0.0);
            mm = std::max(mm - 0.85 * kk, 0.0);
            yy = std::max(yy - 0.85 * kk, 0.0);
            const auto ink = finish_ink_pixel(sep, cc, mm, yy, kk, a);
            c[i] = ink[0];
            m[i] = ink[1];
            y[i] = ink[2];
            k[i] = ink[3];
        }
        return;
    }
    // A pixel without alpha gets no ink whatever the profile makes of its colour (the coverage
    // factor is 0), so only covered pixels are transformed, and each distinct colour once: the
    // transform has no cache, so every pixel is converted on its own and a colour's inks are the
    // same wherever it is converted.
    std::size_t lo = 0;
    while (lo < width && rgba[lo * 4 + 3] == 0) ++lo;
    std::size_t hi = width;
    while (hi > lo && rgba[(hi - 1) * 4 + 3] == 0) --hi;
    // No ink outside the covered span; inside it every pixel is written below.
    for (auto row : {c, m, y, k}) {
        std::fill(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(lo), std::uint8_t{0});
        std::fill(row.begin() + static_cast<std::ptrdiff_t>(hi), row.end(), std::uint8_t{0});
    }
    if (lo == hi) return;
    const std::size_t span = hi - lo;
    // Per pixel of the span: its inks (C from the low byte up) when known, else the index of its
    // colour among those to transform; `no_ink` for a pixel without alpha.
    constexpr std::int32_t no_ink = -2;
    // Reused between calls on a thread to save allocations. Resizing keeps old contents, so an
    // entry must be written before it is read; `known` stays unwritten for pixels without alpha,
    // and the last loop does not read it for them.
    thread_local std::vector<std::uint32_t> known;
    thread_local std::vector<std::int32_t> miss_of;
    thread_local std::vector<std::uint8_t> misses, cmyk;  // colours to transform (table applied), their CMYK
    thread_local std::vector<std::uint32_t> miss_keys, miss_inks;
    known.resize(span);
    miss_of.resize(span);
    misses.clear();
    miss_keys.clear();
    // Must run before the array pointers are taken below, since it may allocate the arrays.
    if (cache) CacheSlots::ready(*cache);
    // Queues a colour and returns its index, which locates it in `miss_keys` and, times four, in
    // `misses`. The key is made of the original bytes, while the queued colour has the table
    // applied; alpha is queued unchanged for finish_ink_pixel.
    const auto add_miss = [&](std::uint32_t key, const std::uint8_t* px) {
        const auto index = static_cast<std::int32_t>(miss_keys.size());
        miss_keys.push_back(key);
        if (sep.table_in_use) {
            misses.insert(misses.end(), {sep.table[px[0]], sep.table[px[1]], sep.table[px[2]], px[3]});
        } else {
            misses.insert(misses.end(), px, px + 4);
        }
        return index;
    };
    // Raw pointers for the loop: the thread-local vectors and the cache's arrays are not looked
    // up again for every pixel.
    std::uint32_t* known_at = known.data();
    std::int32_t* miss_at = miss_of.data();
    std::uint32_t* cache_keys = cache ? cache->keys.data() : nullptr;
    std::uint32_t* cache_inks = cache ? cache->inks.data() : nullptr;
    std::uint8_t* cache_pending = cache ? cache->pending.data() : nullptr;
    const std::uint8_t* row = rgba.data() + lo * 4;
    std::uint32_t prev_key = 0;  // no pixel with alpha has key 0
    std::uint32_t prev_known = 0;
    std::int32_t prev_miss = -1;
    for (std::size_t j = 0; j < span; ++j) {
        const std::uint8_t* px = row + j * 4;
        if (px[3] == 0) {
            miss_at[j] = no_ink;
            continue;
        }
        const std::uint32_t key = CacheSlots::key_of(px);
        // Runs of one colour skip the lookup and reuse the previous answer. Transparent pixels
        // leave prev_key alone, so a run continues across them.
        if (key != prev_key) {
            prev_key = key;
            prev_known = 0;
            if (cache_keys) {
                const std::uint32_t h = CacheSlots::slot(key);
                if (cache_keys[h] == key) {
                    // While pending, the slot holds an index into this call's queue, not inks: the
                    // colour was met earlier in this row and is still to be transformed.
                    if (cache_pending[h]) {
                        prev_miss = static_cast<std::int32_t>(cache_inks[h]);
                    } else {
                        prev_miss = -1;
                        prev_known = cache_inks[h];
                    }
                } else {
                    prev_miss = add_miss(key, px);
                    // The newcomer takes the slot from whatever colour held it. If that one was
                    // pending, its pixels keep their index and still get their inks; should it
                    // return, it is queued again.
                    cache_keys[h] = key;
                    cache_inks[h] = static_cast<std::uint32_t>(prev_miss);
                    cache_pending[h] = 1;
                }
            } else {
                // Without a cache only neighbouring pixels of one colour share an entry; a colour
                // that comes back later in the row is queued anew.
                prev_miss = add_miss(key, px);
            }
        }
        known_at[j] = prev_known;
        miss_at[j] = prev_miss;
    }
    const std::size_t n = miss_keys.size();
    // Zero here means that the cache already held the inks of every covered pixel.
    if (n > 0) {
        cmyk.resize(n * 4);
        sep.transform->convert(misses.data(), cmyk.data(), n);
        miss_inks.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* px = cmyk.data() + i * 4;
            const auto ink = finish_ink_pixel(sep, px[0], px[1], px[2], px[3], misses[i * 4 + 3]);
            const std::uint32_t packed = ink[0] | (std::uint32_t{ink[1]} << 8) |
                                         (std::uint32_t{ink[2]} << 16) | (std::uint32_t{ink[3]} << 24);
            miss_inks[i] = packed;
            if (cache) {
                const std::uint32_t h = CacheSlots::slot(miss_keys[i]);
                // The slot may have passed to another colour since. If A, B and A again collide,
                // the queue is A, B, A: the first A stores its inks and clears the flag, B no
                // longer matches, and the last A finds nothing pending. No slot stays pending
                // after this loop, so a later call never mistakes an old index for inks.
                if (cache->keys[h] == miss_keys[i] && cache->pending[h]) {
                    cache->inks[h] = packed;
                    cache->pending[h] = 0;
                }
            }
        }
    }
    const std::uint32_t* miss_ink_at = miss_inks.data();
    std::uint8_t* c_at = c.data() + lo;
    std::uint8_t* m_at = m.data() + lo;
    std::uint8_t* y_at = y.data() + lo;
    std::uint8_t* k_at = k.data() + lo;
    for (std::size_t j = 0; j < span; ++j) {
        const std::int32_t miss = miss_at[j];
        // An index of 0 or more points to inks made in this call, no_ink means an empty pixel, and
        // the remaining -1 means that the cache supplied the inks.
        const std::uint32_t ink = miss >= 0        ? miss_ink_at[static_cast<std::size_t>(miss)]
                                  : miss == no_ink ? 0u
                                                   : known_at[j];
        c_at[j] = static_cast<std::uint8_t>(ink);
        m_at[j] = static_cast<std::uint8_t>(ink >> 8);
        y_at[j] = static_cast<std::uint8_t>(ink >> 16);
        k_at[j] = static_cast<std::uint8_t>(ink >> 24);
    }
}

}  // namespace

// Needed before the cache is used with another separator, as old entries would still match by
// pixel bytes. The next cached ICC row allocates the arrays again.
void InkCache::reset() {
    keys.clear();
    inks.clear();
    pending.clear();
}

void separate_row(const ColorSeparator& sep, std::span<const std::uint8_t> rgba, std::span<std::uint8_t> c,
                  std::span<std::uint8_t> m, std::span<std::uint8_t> y, std::span<std::uint8_t> k) {
    separate_with(sep, nullptr, rgba, c, m, y, k);
}

// Gives the same inks as the overload without a cache. The cache is changed without locking, so
// two threads must not share one at the same time; the built-in separation leaves it untouched.
void separate_row(const ColorSeparator& sep, InkCache& cache, std::span<const std::uint8_t> rgba,
                  std::span<std::uint8_t> c, std::span<std::uint8_t> m, std::span<std::uint8_t> y,
                  std::span<std::uint8_t> k) {
    separate_with(sep, &cache, rgba, c, m, y, k);
}

}  // namespace quorvex::rip
