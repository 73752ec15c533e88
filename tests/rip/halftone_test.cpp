/*
 * Checks how rows of ink bytes become packed rows of dots by ordered, AM and error-diffusion
 * screening, and how settings choose or refuse a screen. A Halftoner carries state from row to
 * row, so rows must be fed in order and one object must not be shared between comparisons. Error
 * diffusion is compared exactly, in dots and in carried errors, with a reference written in this
 * file. Grouped channels are then compared with the same channels screened alone; a group is
 * started on its members, fed row by row, and ended before the members are read.
 */
#include "rip/halftone.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "support.h"

namespace quorvex::rip {
namespace {

using testing::dot;

// Goes straight to new_halftoner with a kind and a cell size, past the checks and choices that
// build_channel_halftoner makes from settings, quality and ink role.
Halftoner make(HalftoneKind kind, std::uint32_t width, double cell = 8, double angle = 0) {
    return new_halftoner(kind, cell, angle, width);
}

// Counts only the first width pixels, so the spare bits of the last byte never add to the total.
std::size_t count_dots(const std::vector<std::uint8_t>& packed, std::size_t width) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < width; ++i) n += dot(packed, i);
    return n;
}

TEST(Halftone, NoInkNeverPrintsFullInkAlwaysPrints) {
    for (HalftoneKind kind : {HalftoneKind::AmRound, HalftoneKind::AmElliptical, HalftoneKind::ErrorDiffusion,
                              HalftoneKind::Ordered}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Width 13 takes two bytes, the second using only its top five bits, hence 0xF8. Blank and
        // full rows alternate on one Halftoner: a full pixel that prints leaves an error of 255 −
        // 255 = 0, so diffusion has nothing to carry into the blank row after it.
        Halftoner h = make(kind, 13, 6.5, 15);
        for (int r = 0; r < 20; ++r) {
            const auto none = halftone_row(h, std::vector<std::uint8_t>(13, 0));
            EXPECT_EQ(none, (std::vector<std::uint8_t>{0, 0}));
            const auto full = halftone_row(h, std::vector<std::uint8_t>(13, 255));
            EXPECT_EQ(full, (std::vector<std::uint8_t>{0xFF, 0xF8}));  // bits past the row end stay 0
        }
    }
}

TEST(Halftone, OrderedThresholds) {
    Halftoner h = make(HalftoneKind::Ordered, 16);
    std::size_t at_two = 0, at_three = 0;
    for (int r = 0; r < 8; ++r) {
        at_two += count_dots(halftone_row(h, std::vector<std::uint8_t>(16, 2)), 16);
    }
    // The first loop used up eight rows, so this one starts again at the top row of the 8 × 8
    // pattern and r == 0 meets its first threshold.
    for (int r = 0; r < 8; ++r) {
        const auto row = halftone_row(h, std::vector<std::uint8_t>(16, 3));
        at_three += count_dots(row, 16);
        if (r == 0) {
            EXPECT_EQ(row, (std::vector<std::uint8_t>{0x80, 0x80}));  // Bayer index 0 at (0, 0)
        }
    }
    // The lowest threshold therefore lies above 2 and not above 3, and the next one above 3.
    EXPECT_EQ(at_two, 0u);
    EXPECT_EQ(at_three, 2u);  // one per 8 × 8 block
}

TEST(Halftone, AmValueOnePrintsTheSixteenLowestRanksPerCell) {
    // 640 dpi at 10 lpi: a 64-pixel cell at 0°, so the tile maps one to one onto each cell.
    auto h = build_channel_halftoner(ScreeningSettings{ScreeningMethod::Am, 10, 0, DotShape::Round, 0},
                                     PrintQuality::Production, 128, InkRole::Black, 640);
    ASSERT_TRUE(h) << h.error().message();
    std::size_t dots = 0;
    for (int r = 0; r < 64; ++r) dots += count_dots(halftone_row(*h, std::vector<std::uint8_t>(128, 1)), 128);
    // A cell has 64 × 64 = 4096 ranks and ink 1 covers 4096 / 255 = 16.06 of them, so 16 dots. The
    // row of 128 pixels spans two cells, and 64 rows cover them once.
    EXPECT_EQ(dots, 2u * 16u);
}

TEST(Halftone, ErrorDiffusionIsSerpentine) {
    Halftoner h = make(HalftoneKind::ErrorDiffusion, 4);
    // 128 prints (128 ≥ 128); its error −127 holds the next pixel back, and so on.
    EXPECT_EQ(halftone_row(h, std::vector<std::uint8_t>(4, 128)), std::vector<std::uint8_t>{0xA0});

    Halftoner g = make(HalftoneKind::ErrorDiffusion, 2);
    // The blank row leaves no error behind and only moves the Halftoner on to an odd row, where
    // the direction turns.
    EXPECT_EQ(halftone_row(g, std::vector<std::uint8_t>{0, 0}), std::vector<std::uint8_t>{0x00});
    // Right to left: the right pixel's 100 pushes 43.75 onto the left one, which then prints.
    EXPECT_EQ(halftone_row(g, std::vector<std::uint8_t>{100, 100}), std::vector<std::uint8_t>{0x80});
}

TEST(Halftone, KindAngleAndSoftness) {
    struct Case {
        const char* name;
        std::optional<ScreeningSettings> s;
        PrintQuality q;
        InkRole role;
        HalftoneKind kind;
        double angle, softness;
    };
    // The AM angle is the set angle plus an offset for the ink: from 22.5, cyan turns by −30,
    // magenta by +30 and yellow by +45, while white keeps 22.5. Soft feel 90 leaves a softness of
    // 0.1 on the colour inks, but white stays at 1.
    const ScreeningSettings am{ScreeningMethod::Am, 60, 22.5, DotShape::Elliptical, 90};
    const Case cases[] = {
        {"absent draft", std::nullopt, PrintQuality::Draft, InkRole::Cyan, HalftoneKind::Ordered, 0, 1},
        {"absent production", std::nullopt, PrintQuality::Production, InkRole::Cyan,
         HalftoneKind::ErrorDiffusion, 0, 1},
        {"auto draft", ScreeningSettings{}, PrintQuality::Draft, InkRole::Black, HalftoneKind::Ordered, 0, 1},
        {"auto photo", ScreeningSettings{}, PrintQuality::Photo, InkRole::Black, HalftoneKind::ErrorDiffusion,
         0, 1},
        {"am cyan", am, PrintQuality::Draft, InkRole::Cyan, HalftoneKind::AmElliptical, -7.5, 0.1},
        {"am magenta", am, PrintQuality::Draft, InkRole::Magenta, HalftoneKind::AmElliptical, 52.5, 0.1},
        {"am yellow", am, PrintQuality::Draft, InkRole::Yellow, HalftoneKind::AmElliptical, 67.5, 0.1},
        {"am white keeps softness", am, PrintQuality::Draft, InkRole::White, HalftoneKind::AmElliptical, 22.5,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = build_channel_halftoner(c.s, c.q, 10, c.role, 720);
        ASSERT_TRUE(h) << h.error().message();
        EXPECT_EQ(h->kind, c.kind);
        EXPECT_DOUBLE_EQ(h->angle, c.angle);
        // 0.1 has no exact binary form, so softness is compared within a small tolerance.
        EXPECT_NEAR(h->softness, c.softness, 1e-12);
    }
}

TEST(Halftone, SettingsRefusals) {
    struct Case {
        ScreeningSettings s;
        double dpi;
        const char* message;
    };
    // Soft feel is checked even where the method is not AM, as the first two cases show. In the
    // last one 360 / 200 = 1.8 pixels per cell is under 2, and the limit offered in the message is
    // 360 / 2 = 180.
    const Case cases[] = {
        {{ScreeningMethod::Ordered, 60, 0, DotShape::Round, 95}, 720, "Soft feel must be 0–90% (got 95)."},
        {{ScreeningMethod::Auto, 60, 0, DotShape::Round, NAN}, 720, "Soft feel must be 0–90% (got NaN)."},
        {{ScreeningMethod::Am, 5, 0, DotShape::Round, 0},
         720,
         "AM screen needs 10–300 LPI and a finite angle (got 5 LPI, 0°)."},
        {{ScreeningMethod::Am, 60, INFINITY, DotShape::Round, 0},
         720,
         "AM screen needs 10–300 LPI and a finite angle (got 60 LPI, inf°)."},
        {{ScreeningMethod::Am, 200, 0, DotShape::Round, 0},
         360,
         "200 LPI is too fine for a 360 dpi raster: a dot cell would be under 2 pixels. Use at most 180 LPI "
         "at this resolution."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const InkRole roles[] = {InkRole::Cyan, InkRole::White};
        auto r = build_halftoners(roles, c.s, PrintQuality::Production, 10, c.dpi);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidInput);
        EXPECT_EQ(r.error().payload(), c.message);
    }
    const InkRole roles[] = {InkRole::Cyan, InkRole::White, InkRole::White2, InkRole::Varnish};
    auto list = build_halftoners(roles, std::nullopt, PrintQuality::Production, 10, 720);
    ASSERT_TRUE(list);
    // Four roles give two halftoners, so the list does not run parallel to the roles passed in.
    EXPECT_EQ(list->size(), 2u);
}

}  // namespace
}  // namespace quorvex::rip

namespace quorvex::rip {
namespace {

// Serpentine Floyd-Steinberg written straight from its definition, each step adding into the
// error arrays: the reference for the kernel that keeps its running errors in registers.
struct ReferenceDiffusion {
    std::vector<float> cur, next;
    std::uint64_t row = 0;
    explicit ReferenceDiffusion(std::size_t w) : cur(w, 0.0f), next(w, 0.0f) {}
    std::vector<std::uint8_t> screen(const std::vector<std::uint8_t>& ink) {
        const auto w = static_cast<std::ptrdiff_t>(ink.size());
        std::vector<std::uint8_t> out(packed_row_bytes(static_cast<std::uint32_t>(w)), 0);
        // After the swap next still holds the errors of the row just finished, which must be
        // cleared before new ones are added.
        std::fill(next.begin(), next.end(), 0.0f);
        // d is the direction of travel, so the weights mirror with it: 7/16 goes ahead on this
        // row, and 3/16 behind, 5/16 below and 1/16 ahead on the next. Shares that would fall
        // outside the row are dropped, not moved to another pixel.
        const auto step = [&](std::ptrdiff_t p, std::ptrdiff_t d) {
            const float f = static_cast<float>(ink[p]) + cur[p];
            float g = 0.0f;
            if (f >= 128.0f) {
                out[p >> 3] |= static_cast<std::uint8_t>(0x80u >> (p & 7));
                g = 255.0f;
            }
            // The clamp matters only for unusual values: with a dot, the error passes 255 only
            // when f is above 510.
            const float e = std::clamp(f - g, -255.0f, 255.0f);
            if (p + d >= 0 && p + d < w) cur[p + d] += e * (7.0f / 16.0f);
            if (p - d >= 0 && p - d < w) next[p - d] += e * (3.0f / 16.0f);
            next[p] += e * (5.0f / 16.0f);
            if (p + d >= 0 && p + d < w) next[p + d] += e * (1.0f / 16.0f);
        };
        if (row % 2 == 0) {
            for (std::ptrdiff_t p = 0; p < w; ++p) step(p, 1);
        } else {
            for (std::ptrdiff_t p = w - 1; p >= 0; --p) step(p, -1);
        }
        std::swap(cur, next);
        ++row;
        return out;
    }
};

TEST(Halftone, ErrorDiffusionMatchesTheReferenceBitForBit) {
    std::mt19937 rng(11);
    // At width 1 no pixel has a neighbour, so only the 5/16 share survives; 8 ends on a byte edge
    // and 17 one pixel into a new byte.
    for (std::uint32_t width : {1u, 2u, 3u, 8u, 17u, 300u}) {
        SCOPED_TRACE(width);
        Halftoner h = make(HalftoneKind::ErrorDiffusion, width);
        ReferenceDiffusion ref(width);
        for (int r = 0; r < 40; ++r) {
            std::vector<std::uint8_t> ink(width);
            // Rows of noise, flat tones, blank rows and hard edges.
            for (std::uint32_t i = 0; i < width; ++i) {
                switch (r % 4) {
                    case 0:
                        ink[i] = static_cast<std::uint8_t>(rng());
                        break;
                    case 1:
                        // The cast wraps, so the tone changes from one such row to the next: row 5
                        // gives 185 and row 9 gives 333 − 256 = 77.
                        ink[i] = static_cast<std::uint8_t>(r * 37);
                        break;
                    case 2:
                        ink[i] = 0;
                        break;
                    default:
                        ink[i] = i % 5 < 2 ? 255 : 1;
                        break;
                }
            }
            ASSERT_EQ(halftone_row(h, ink), ref.screen(ink)) << "row " << r;
            // Equal dots can hide errors that have drifted apart a little, so the carried errors
            // are checked after each row too.
            ASSERT_EQ(h.current_errors, ref.cur) << "row " << r;
        }
    }
}

// Channels screened side by side in a group give each channel's own dots and errors, in both
// directions, at widths that end inside a byte and on its edge, with one member up to as many
// as a group carries, in vectors of four lanes and, on a processor with AVX2, of eight.
TEST(Halftone, GroupedErrorDiffusionMatchesEachChannelAlone) {
    std::mt19937 rng(5);
    std::vector<std::size_t> vector_lanes{4};
    if (max_diffusion_lanes() == 8) vector_lanes.push_back(8);
    for (std::uint32_t width : {1u, 2u, 7u, 8u, 9u, 17u, 300u}) {
        for (const std::size_t vector : vector_lanes) {
            for (std::size_t lanes = 1; lanes <= vector; ++lanes) {
                SCOPED_TRACE(::testing::Message()
                             << "width " << width << ", " << lanes << " of " << vector << " lanes");
                std::vector<Halftoner> alone(lanes, make(HalftoneKind::ErrorDiffusion, width));
                std::vector<Halftoner> grouped(lanes, make(HalftoneKind::ErrorDiffusion, width));
                // The group works through pointers into grouped, so that vector must not grow or
                // move until the group has ended.
                std::vector<Halftoner*> members;
                for (auto& h : grouped) members.push_back(&h);
                DiffusionGroup group = start_diffusion_group(members, vector);
                for (int r = 0; r < 24; ++r) {
                    std::vector<std::vector<std::uint8_t>> inks(lanes, std::vector<std::uint8_t>(width));
                    // Outputs start as 0xAA, so the group has to write whole bytes, including the
                    // unused bits after the row end, and not merely add its dots.
                    std::vector<std::vector<std::uint8_t>> outs(
                        lanes, std::vector<std::uint8_t>(packed_row_bytes(width), 0xAA));
                    for (std::size_t j = 0; j < lanes; ++j) {
                        for (std::uint32_t i = 0; i < width; ++i) {
                            // Adding j gives neighbouring lanes different patterns in the same
                            // row, so swapped or mixed lanes would show. It also brings each
                            // pattern into both scan directions, which r alone would tie to one.
                            switch ((r + j) % 4) {
                                case 0:
                                    inks[j][i] = static_cast<std::uint8_t>(rng());
                                    break;
                                case 1:
                                    inks[j][i] = static_cast<std::uint8_t>(r * 37 + j);
                                    break;
                                case 2:
                                    inks[j][i] = 0;
                                    break;
                                default:
                                    inks[j][i] = i % 5 < 2 ? 255 : 1;
                                    break;
                            }
                        }
                    }
                    std::vector<std::span<const std::uint8_t>> in(inks.begin(), inks.end());
                    std::vector<std::span<std::uint8_t>> out(outs.begin(), outs.end());
                    diffuse_group_row(group, in, out);
                    for (std::size_t j = 0; j < lanes; ++j) {
                        ASSERT_EQ(outs[j], halftone_row(alone[j], inks[j])) << "row " << r << ", lane " << j;
                    }
                }
                // The members' errors and row numbers are compared only after this call, which
                // closes the group's work on them.
                end_diffusion_group(group);
                for (std::size_t j = 0; j < lanes; ++j) {
                    EXPECT_EQ(grouped[j].current_errors, alone[j].current_errors);
                    EXPECT_EQ(grouped[j].row, alone[j].row);
                }
            }
        }
    }
}

// The eight-lane group's three steps run apart, as the pipeline runs them on different threads:
// every row's inks laid side by side first, then the error chain over all of them, then the dots
// packed; each channel still gets its own dots and errors. A step that kept state of its own
// between rows, or a mask byte left over from an earlier row, would show here. The chain leaves
// out the clamp of a dot's error while no value passes 510; carried errors far beyond what
// screening leaves (given to the first row) make values pass it in one lane or several, where
// the clamp must still apply.
TEST(Halftone, EightLaneGroupInStepsMatchesEachChannelAlone) {
    if (max_diffusion_lanes() != 8) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(11);
    // With 400 carried in, a pixel of ink 255 reaches 655; it prints and leaves 400, which must be
    // clamped to 255. With −400, a pixel of ink 0 stays blank and its error must stop at −255.
    // Zero covers ordinary rows.
    for (float carried : {0.0f, 400.0f, -400.0f}) {
        for (std::uint32_t width : {1u, 7u, 8u, 9u, 16u, 17u, 301u}) {
            for (std::size_t lanes : {1u, 3u, 5u, 8u}) {
                SCOPED_TRACE(::testing::Message()
                             << "width " << width << ", " << lanes << " lanes, carried " << carried);
                constexpr int rows = 12;
                std::vector<Halftoner> alone(lanes, make(HalftoneKind::ErrorDiffusion, width));
                // One lane in two starts with the carried errors, at every other pixel.
                for (std::size_t j = 0; j < lanes; j += 2) {
                    for (std::uint32_t i = 0; i < width; i += 2) alone[j].current_errors[i] = carried;
                }
                // Copied after the carried errors are set, so both sides start from the same
                // state.
                std::vector<Halftoner> grouped = alone;
                std::vector<Halftoner*> members;
                for (auto& h : grouped) members.push_back(&h);
                DiffusionGroup group = start_diffusion_group(members, 8);
                std::vector<std::vector<std::vector<std::uint8_t>>> inks(rows);
                std::vector<std::vector<std::uint8_t>> interleaved(
                    rows, std::vector<std::uint8_t>(group_interleaved_bytes(width)));
                for (int r = 0; r < rows; ++r) {
                    inks[r].assign(lanes, std::vector<std::uint8_t>(width));
                    for (std::size_t j = 0; j < lanes; ++j) {
                        for (std::uint32_t i = 0; i < width; ++i) {
                            inks[r][j][i] = (r + j) % 3 == 0 ? static_cast<std::uint8_t>(rng())
                                            : (r + j) % 3 == 1
                                                ? static_cast<std::uint8_t>(200 + j)
                                                : static_cast<std::uint8_t>(i % 4 == 0 ? 255 : 0);
                        }
                    }
                    std::vector<std::span<const std::uint8_t>> in(inks[r].begin(), inks[r].end());
                    // Takes only ink rows, a width and a buffer, not the group, so rows can be
                    // laid out ahead of the chain without touching its state.
                    interleave_group_inks(in, width, interleaved[r]);
                }
                // Mask rows start as garbage: the chain must set every byte the packing reads.
                std::vector<std::vector<std::uint8_t>> masks(
                    rows, std::vector<std::uint8_t>(group_mask_bytes(width), 0xFF));
                // The one step that takes the group: its errors and scan direction pass from row
                // to row, so the rows must go through in order.
                for (int r = 0; r < rows; ++r) diffuse_group_interleaved(group, interleaved[r], masks[r]);
                for (int r = 0; r < rows; ++r) {
                    std::vector<std::vector<std::uint8_t>> outs(
                        lanes, std::vector<std::uint8_t>(packed_row_bytes(width), 0xAA));
                    std::vector<std::span<std::uint8_t>> out(outs.begin(), outs.end());
                    // Needs only the finished mask row and the width, so it can run after the
                    // chain has moved on, as it does here with all rows already diffused.
                    gather_group_dots(masks[r], width, out);
                    for (std::size_t j = 0; j < lanes; ++j) {
                        // The call to halftone_row inside the assertion also moves the lone
                        // channel on by one row, so it must run exactly once per row and lane.
                        ASSERT_EQ(outs[j], halftone_row(alone[j], inks[r][j]))
                            << "row " << r << ", lane " << j;
                    }
                }
                end_diffusion_group(group);
                for (std::size_t j = 0; j < lanes; ++j) {
                    EXPECT_EQ(grouped[j].current_errors, alone[j].current_errors);
                    EXPECT_EQ(grouped[j].row, alone[j].row);
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvex::rip
