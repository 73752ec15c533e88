#include "projects/sheet_composite.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "base/huge_pages.h"
#include "base/real_text.h"
#include "base/run_shares.h"
#include "projects/resample.h"

namespace quorvex::projects {
namespace {

constexpr double fit_tolerance_mm = 0.1;
constexpr double turn_tolerance_deg = 1e-9;

// An item as it is drawn: where its picture's top-left pixel lands and the picture it needs.
struct Plan {
    std::int64_t px = 0, py = 0;
    std::uint32_t pw = 0, ph = 0;  // footprint in pixels
    bool turned = false;
};

// One picture at one footprint and turn, shared by the items that need it.
using Variant = std::tuple<const image::RgbaRaster*, std::uint32_t, std::uint32_t, bool>;

Result<Plan> plan_item(std::size_t index, const PlacedSheetItem& item, double sheet_w, double sheet_h,
                       double dpi) {
    Plan plan;
    if (std::abs(item.rotation_deg) <= turn_tolerance_deg) {
        plan.turned = false;
    } else if (std::abs(item.rotation_deg - 90.0) <= turn_tolerance_deg) {
        plan.turned = true;
    } else {
        return fail(AppError::invalid_input(fmt::format(
            "Gang sheet item at index {} has rotation {}\u00b0; only 0\u00b0 and 90\u00b0 are supported",
            index, real_text(item.rotation_deg))));
    }
    if (!(item.width_mm > 0.0) || !(item.height_mm > 0.0)) {
        return fail(AppError::invalid_input(
            fmt::format("Gang sheet item at index {} has a non-positive footprint ({} x {} mm)", index,
                        real_text(item.width_mm), real_text(item.height_mm))));
    }
    if (item.x_mm < -fit_tolerance_mm || item.y_mm < -fit_tolerance_mm ||
        item.x_mm + item.width_mm > sheet_w + fit_tolerance_mm ||
        item.y_mm + item.height_mm > sheet_h + fit_tolerance_mm) {
        return fail(AppError::invalid_input(
            fmt::format("Gang sheet item at index {} ({:.2f} x {:.2f} mm at ({:.2f}, {:.2f})) does not fit "
                        "the {:.2f} x {:.2f} mm sheet",
                        index, item.width_mm, item.height_mm, item.x_mm, item.y_mm, sheet_w, sheet_h)));
    }
    // The footprint fits the sheet, so both sides are within the canvas limit.
    plan.pw = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(sheet_pixels(item.width_mm, dpi), 1, sheet_canvas_limit_px));
    plan.ph = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(sheet_pixels(item.height_mm, dpi), 1, sheet_canvas_limit_px));
    plan.px = sheet_pixels(item.x_mm, dpi);
    plan.py = sheet_pixels(item.y_mm, dpi);
    return plan;
}

// One picture at one footprint and turn, as the items that share it draw it from: the footprint,
// or, for a quarter turn, the footprint's sides swapped (the turn itself happens while drawing,
// so no turned copy is made).
struct VariantWork {
    std::shared_ptr<const image::RgbaRaster> source;  // until the picture is made
    std::uint32_t width = 0, height = 0;
    std::size_t uses = 0;  // items still to draw from it
    std::shared_ptr<const image::RgbaRaster> ready;
};

std::size_t thread_count(unsigned asked) {
    return asked > 0 ? asked : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
}

// Makes the pictures of variants[from, to), rows in bands spread over `threads` threads.
void make_variants(std::vector<VariantWork>& variants, std::size_t from, std::size_t to, unsigned threads) {
    constexpr std::uint32_t band_rows = 16;
    std::vector<std::unique_ptr<CatmullRomResize>> resizes;
    std::vector<std::pair<std::size_t, std::uint32_t>> bands;  // (resize, first row)
    std::vector<std::size_t> of_resize;                        // the variant of each resize
    for (std::size_t v = from; v < to; ++v) {
        VariantWork& work = variants[v];
        if (work.source->width == work.width && work.source->height == work.height) {
            work.ready = std::move(work.source);
            continue;
        }
        resizes.push_back(std::make_unique<CatmullRomResize>(*work.source, work.width, work.height));
        of_resize.push_back(v);
        for (std::uint32_t y = 0; y < work.height; y += band_rows) bands.emplace_back(resizes.size() - 1, y);
    }
    std::atomic<std::size_t> next{0};
    run_shares(std::min(thread_count(threads), bands.size()), [&](std::size_t) {
        for (std::size_t b = next++; b < bands.size(); b = next++) {
            CatmullRomResize& resize = *resizes[bands[b].first];
            const std::uint32_t y = bands[b].second;
            resize.make_rows(y, std::min(resize.height(), y + band_rows));
        }
    });
    for (std::size_t r = 0; r < resizes.size(); ++r) {
        VariantWork& work = variants[of_resize[r]];
        work.ready = std::make_shared<const image::RgbaRaster>(resizes[r]->take());
        work.source.reset();
    }
}

// s over d, straight alpha; the partial case in single precision, fractions dropped.
void blend_pixel(const std::uint8_t* s, std::uint8_t* d) {
    const std::uint8_t sa = s[3];
    if (sa == 0) return;
    if (sa == 255) {
        std::copy_n(s, 4, d);
        return;
    }
    const float fa = static_cast<float>(sa) / 255.0f;
    const float ba = static_cast<float>(d[3]) / 255.0f;
    const float ao = fa + ba - fa * ba;
    if (ao == 0.0f) return;
    for (int c = 0; c < 3; ++c) {
        const float sc = static_cast<float>(s[c]) / 255.0f;
        const float dc = static_cast<float>(d[c]) / 255.0f;
        const float v = 255.0f * (sc * fa + dc * ba * (1.0f - fa)) / ao;
        d[c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
    d[3] = static_cast<std::uint8_t>(std::clamp(255.0f * ao, 0.0f, 255.0f));
}

// Draws the part of `picture` that lies on the canvas's rows [from, to) with its top-left pixel at
// (px, py); turned, the picture lies turned 90° clockwise: its pixel (x, y) at
// (px + height − 1 − y, py + x).
void draw(image::RgbaRaster& canvas, std::int64_t from, std::int64_t to, const image::RgbaRaster& picture,
          bool turned, std::int64_t px, std::int64_t py) {
    const std::int64_t w = turned ? picture.height : picture.width;
    const std::int64_t h = turned ? picture.width : picture.height;
    const std::int64_t x0 = std::max<std::int64_t>(0, px), x1 = std::min<std::int64_t>(canvas.width, px + w);
    const std::int64_t y0 = std::max({std::int64_t{0}, from, py});
    const std::int64_t y1 = std::min({std::int64_t{canvas.height}, to, py + h});
    if (x0 >= x1 || y0 >= y1) return;
    for (std::int64_t y = y0; y < y1; ++y) {
        std::uint8_t* d = canvas.pixels.data() +
                          (static_cast<std::size_t>(y) * canvas.width + static_cast<std::size_t>(x0)) * 4;
        if (!turned) {
            const std::uint8_t* s =
                picture.pixels.data() +
                (static_cast<std::size_t>(y - py) * picture.width + static_cast<std::size_t>(x0 - px)) * 4;
            for (std::int64_t x = x0; x < x1; ++x, s += 4, d += 4) blend_pixel(s, d);
            continue;
        }
        // Row y − py of the turned picture is column y − py of the picture, read upwards.
        const std::size_t column = static_cast<std::size_t>(y - py);
        for (std::int64_t x = x0; x < x1; ++x, d += 4) {
            const std::size_t row = static_cast<std::size_t>(picture.height - 1 - (x - px));
            blend_pixel(picture.pixels.data() + (row * picture.width + column) * 4, d);
        }
    }
}

// Draws items [from, to) in list order, the canvas cut into bands of rows that are drawn on
// `threads` threads at once: each band sees every item in order, so a pixel is blended exactly
// as when one thread draws everything.
void draw_items(image::RgbaRaster& canvas, const std::vector<VariantWork>& variants,
                const std::vector<std::size_t>& variant_of, const std::vector<Plan>& plans, std::size_t from,
                std::size_t to, unsigned threads) {
    constexpr std::int64_t band_rows = 32;
    const std::int64_t bands = (std::int64_t{canvas.height} + band_rows - 1) / band_rows;
    std::atomic<std::int64_t> next{0};
    run_shares(
        std::min<std::size_t>(thread_count(threads), static_cast<std::size_t>(bands)), [&](std::size_t) {
            for (std::int64_t band = next++; band < bands; band = next++) {
                const std::int64_t top = band * band_rows, bottom = top + band_rows;
                for (std::size_t i = from; i < to; ++i) {
                    const Plan& plan = plans[i];
                    // Turned or not, the footprint is pw × ph pixels.
                    if (plan.py >= bottom || plan.py + plan.ph <= top) continue;
                    draw(canvas, top, bottom, *variants[variant_of[i]].ready, plan.turned, plan.px, plan.py);
                }
            }
        });
}

}  // namespace

std::int64_t sheet_pixels(double mm, double dpi) {
    const double v = std::round(mm / 25.4 * dpi);
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

namespace {

// The canvas's size in pixels, or a refusal.
Result<std::pair<std::int64_t, std::int64_t>> canvas_size(double width_mm, double height_mm, double dpi) {
    if (!(dpi > 0.0)) {
        return fail(AppError::invalid_input(
            fmt::format("Compositing DPI must be positive (got {})", real_text(dpi))));
    }
    if (!(width_mm > 0.0) || !(height_mm > 0.0)) {
        return fail(AppError::invalid_input(fmt::format("Sheet size must be positive (got {} x {} mm)",
                                                        real_text(width_mm), real_text(height_mm))));
    }
    const std::int64_t cw = sheet_pixels(width_mm, dpi), ch = sheet_pixels(height_mm, dpi);
    if (cw <= 0 || ch <= 0) {
        return fail(
            AppError::invalid_input(fmt::format("A {} x {} mm sheet at {} DPI rounds to zero pixels",
                                                real_text(width_mm), real_text(height_mm), real_text(dpi))));
    }
    if (cw > sheet_canvas_limit_px || ch > sheet_canvas_limit_px) {
        return fail(AppError::invalid_input(fmt::format(
            "A {} x {} mm sheet at {} DPI would need a {} x {} px canvas, exceeding the {} px limit \u2014 "
            "lower the compositing DPI",
            real_text(width_mm), real_text(height_mm), real_text(dpi), cw, ch, sheet_canvas_limit_px)));
    }
    return std::pair{cw, ch};
}

std::size_t canvas_bytes(std::int64_t cw, std::int64_t ch) {
    return static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch) * 4;
}

}  // namespace

BlankSheetCanvas blank_sheet_canvas(double width_mm, double height_mm, double dpi) {
    const auto size = canvas_size(width_mm, height_mm, dpi);
    if (!size) return {};
    return BlankSheetCanvas{vector_with_huge_pages<std::uint8_t>(canvas_bytes(size->first, size->second))};
}

Result<image::RgbaRaster> composite_gang_sheet(std::vector<PlacedSheetItem> items, double width_mm,
                                               double height_mm, double dpi, unsigned threads,
                                               std::size_t batch_bytes, BlankSheetCanvas blank) {
    const auto size = canvas_size(width_mm, height_mm, dpi);
    if (!size) return fail(size.error());
    const std::int64_t cw = size->first, ch = size->second;

    // Every item is checked before anything is drawn: a refusal drops the canvas anyway, and no
    // picture is resampled for a sheet that is refused.
    std::vector<Plan> plans;
    plans.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto plan = plan_item(i, items[i], width_mm, height_mm, dpi);
        if (!plan) return fail(plan.error());
        plans.push_back(*plan);
    }

    // The distinct pictures to make, in the order of their first items.
    std::vector<VariantWork> variants;
    std::vector<std::size_t> variant_of(items.size());
    {
        std::map<Variant, std::size_t> index;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Plan& plan = plans[i];
            const auto [at, added] = index.try_emplace(
                Variant{items[i].picture.get(), plan.pw, plan.ph, plan.turned}, variants.size());
            if (added) {
                variants.push_back(VariantWork{items[i].picture, plan.turned ? plan.ph : plan.pw,
                                               plan.turned ? plan.pw : plan.ph, 0, nullptr});
            }
            variant_of[i] = at->second;
            ++variants[at->second].uses;
        }
    }

    if (blank.pixels.size() != canvas_bytes(cw, ch)) {
        blank.pixels = {};
        blank.pixels = vector_with_huge_pages<std::uint8_t>(canvas_bytes(cw, ch));
    }
    image::RgbaRaster canvas{static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch),
                             std::move(blank.pixels)};
    std::size_t made = 0;  // variants[0, made) are made or already drawn and let go
    for (std::size_t i = 0; i < items.size();) {
        if (variant_of[i] >= made) {
            // The next batch: as many of the following pictures as fit the budget, at least one.
            std::size_t to = made, bytes = 0;
            do {
                bytes += std::size_t{variants[to].width} * variants[to].height * 4;
                ++to;
            } while (to < variants.size() &&
                     bytes + std::size_t{variants[to].width} * variants[to].height * 4 <= batch_bytes);
            make_variants(variants, made, to, threads);
            made = to;
        }
        // The items from here whose pictures are made, drawn together.
        std::size_t end = i + 1;
        while (end < items.size() && variant_of[end] < made) ++end;
        draw_items(canvas, variants, variant_of, plans, i, end, threads);
        for (; i < end; ++i) {
            VariantWork& work = variants[variant_of[i]];
            if (--work.uses == 0) work.ready.reset();
            items[i].picture.reset();  // each source picture goes with its last item's reference
        }
    }
    return canvas;
}

}  // namespace quorvex::projects
