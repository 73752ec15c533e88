// A sheet checked against its printer profile and target platen, and stored as an artwork, a
// platen and a job, against a real migrated database with profiles and platens saved through the
// shop's own service.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "artwork/pictures.h"
#include "base/digest.h"
#include "db/artwork_repo.h"
#include "db/job_repo.h"
#include "db/lookups.h"
#include "db/platen_repo.h"
#include "image/composite.h"
#include "projects/film_job.h"
#include "shop/service.h"

namespace quorvex::projects::film_job_tests {
namespace {
namespace fs = std::filesystem;
using models::PrintMode;

// Members initialise in declaration order, and shop's initialiser reads data.ctx->db and
// data.layout(), so data has to stay above it. By the time the constructor body saves its
// profiles, both are ready. Each test that needs a database makes its own Shop.
struct Shop {
    artwork::testpics::DataDir data;
    shop::ShopService shop{data.ctx->db, data.layout()};

    // Kept as a void helper because ASSERT_TRUE returns from the enclosing function, which a
    // constructor cannot do with it. A failed save leaves only this call: the failure is recorded
    // and the constructor still goes on to the next profile.
    void profile(const std::string& id, const std::string& name, double bed_w, double bed_h,
                 std::vector<PrintMode> modes) {
        models::PrinterProfileData p;
        p.id = id;
        p.name = name;
        p.bed_width_mm = bed_w;
        p.bed_height_mm = bed_h;
        p.supported_modes = std::move(modes);
        ASSERT_TRUE(shop.save_printer_profile(p));
    }
    // Each profile leads to a different branch of the check. The 600 x 420 bed is a fixed size,
    // 600 x 0 has a width only, and 0 x 0 has no measurements. "garment" and "empty" lack DTF, one
    // with other modes to list in the refusal and one with none. "everything" lists all three
    // modes, so a combined DTF request on it cannot be refused over the profile's modes.
    Shop() {
        profile("sheet", "Sheet DTF", 600, 420, {PrintMode::Dtf});
        profile("roll", "Roll DTF", 600, 0, {PrintMode::Dtf});
        profile("unmeasured", "Unmeasured", 0, 0, {PrintMode::Dtf, PrintMode::Dtg});
        profile("garment", "Garment", 600, 420, {PrintMode::Dtg, PrintMode::UvFlatbed});
        profile("empty", "Empty", 600, 420, {});
        profile("everything", "Everything", 600, 420, {PrintMode::Dtg, PrintMode::Dtf, PrintMode::UvFlatbed});
    }
};

// The baseline that the other builders and the table rows start from. It sets neither media nor
// target, so it asks for a film job with no platen, and its dpi of 300 lies inside the 72 to 600
// range. A row then changes what it wants refused.
GangSheetRequest film(const std::string& profile, double w, double h) {
    GangSheetRequest r;
    r.name = "Sheet";
    r.sheet_width_mm = w;
    r.sheet_height_mm = h;
    r.dpi = 300;
    r.printer_profile_id = profile;
    r.quality = models::PrintQuality::Production;
    return r;
}

// Differs from film() in the media kind alone, which is enough to raise the length limit: a roll
// of 10000 mm passes, while sheet film of 1001 mm is already over its limit of 1000.
GangSheetRequest roll(const std::string& profile, double w, double h) {
    GangSheetRequest r = film(profile, w, h);
    r.media = models::PrintMedia{.kind = models::MediaKind::RollFilm};
    return r;
}

// Having a target is what makes a request a combined one. Its width and height are then compared
// with the printable area of the named platen instead of the printer bed.
GangSheetRequest combined(const std::string& profile, PrintMode mode, const std::string& platen, double w,
                          double h) {
    GangSheetRequest r = film(profile, w, h);
    r.target = CombineTarget{platen, models::JobSettings{}};
    r.target->settings.mode = mode;
    return r;
}

// The request is taken by value, so the change works on a private copy. Returning that copy lets a
// table row build its altered request in one expression.
template <typename F>
GangSheetRequest with(GangSheetRequest r, F change) {
    change(r);
    return r;
}

// Messages are compared whole, so the wording, the number format and the profile name inserted in
// them are all pinned. Which message comes back also shows the order of checks: a blank name
// together with a missing profile must report the name.
TEST(GangSheetProfile, EveryStepRefusesWithItsText) {
    Shop s;
    struct Case {
        const char* name;
        GangSheetRequest request;
        const char* message;  // null: passes
    };
    // Limits are tested on both sides: dpi 72 and 600 pass while 71.9 and 600.5 do not. Roll width
    // has a small tolerance, so 600.000001 fits a 600 mm feed and 610 does not. A combined job
    // passes on the 0 x 0 "unmeasured" profile, since it is the platen that limits it. The layout
    // of 200.6 mm is refused against 200 and shown as 201 in the text. The row for platen "nope"
    // uses a mode that "garment" lists, otherwise the mode refusal would come before the platen
    // lookup.
    const Case cases[] = {
        {"blank name, before the profile", with(film("missing", 300, 300), [](auto& r) { r.name = "   "; }),
         "Invalid input: Gang sheet name must not be empty"},
        {"dpi 71.9", with(film("sheet", 300, 300), [](auto& r) { r.dpi = 71.9; }),
         "Invalid input: Gang sheet DPI must be between 72 and 600 (got 71.9)"},
        {"dpi 600.5", with(film("sheet", 300, 300), [](auto& r) { r.dpi = 600.5; }),
         "Invalid input: Gang sheet DPI must be between 72 and 600 (got 600.5)"},
        {"dpi 72", with(film("sheet", 300, 300), [](auto& r) { r.dpi = 72; }), nullptr},
        {"dpi 600", with(film("sheet", 300, 300), [](auto& r) { r.dpi = 600; }), nullptr},
        {"49 mm wide", film("sheet", 49, 300),
         "Invalid input: Sheet width must be between 50 and 1000 mm (got 49)"},
        {"50 mm square", film("sheet", 50, 50), nullptr},
        {"sheet film 1001 mm long",
         with(film("sheet", 300, 1001),
              [](auto& r) { r.media = models::PrintMedia{.kind = models::MediaKind::SheetFilm}; }),
         "Invalid input: Sheet height must be between 50 and 1000 mm (got 1001)"},
        {"roll 10000 mm long", roll("roll", 600, 10000), nullptr},
        {"roll 10000.5 mm long", roll("roll", 600, 10000.5),
         "Invalid input: Sheet height must be between 50 and 10000 mm (got 10000.5)"},
        {"missing profile", film("missing", 300, 300), "Not found: printer profile 'missing'"},
        {"combined DTF", combined("everything", PrintMode::Dtf, "platen-a4", 100, 100),
         "Invalid input: DTF designs are combined on a film sheet, not a platen \u2014 open the gang sheet "
         "from the DTF workspace."},
        {"combined DTG on a DTF profile", combined("sheet", PrintMode::Dtg, "platen-a4", 100, 100),
         "Invalid input: The printer profile \"Sheet DTF\" does not list DTG among its print modes, so a "
         "combined DTG job could never print on it."},
        {"combined UV on a DTF profile", combined("sheet", PrintMode::UvFlatbed, "platen-a4", 100, 100),
         "Invalid input: The printer profile \"Sheet DTF\" does not list UVFLATBED among its print modes, so "
         "a combined UVFLATBED job could never print on it."},
        {"film on DTG and UV", film("garment", 300, 300),
         "Invalid input: A gang sheet is always a DTF film job, but the printer profile \"Garment\" does not "
         "list DTF among its print modes (DTG, UVFLATBED). Choose a DTF-capable profile, or edit that "
         "profile if this machine does run DTF."},
        {"film on no modes", film("empty", 300, 300),
         "Invalid input: A gang sheet is always a DTF film job, but the printer profile \"Empty\" does not "
         "list DTF among its print modes (none). Choose a DTF-capable profile, or edit that profile if this "
         "machine does run DTF."},
        {"roll on a fixed media size", roll("sheet", 300, 300),
         "Invalid input: The printer profile \"Sheet DTF\" records a fixed media size (600.0 \u00d7 420.0 "
         "mm), so it is treated as sheet-fed and roll film is not checked against it. Use sheet film; or, if "
         "this printer has a roll feed, record its media width only (length 0) so a roll is checked on "
         "width."},
        {"roll without a width", roll("unmeasured", 300, 300),
         "Invalid input: The printer profile \"Unmeasured\" has no known media width, so a 300 mm roll "
         "cannot be checked against it. Record the printer's width (or add it under its catalogue name so "
         "the published width is used)."},
        {"roll 610 mm wide", roll("roll", 610, 2000),
         "Invalid input: The roll is 610 mm wide but \"Roll DTF\" takes media up to 600.0 mm wide \u2014 use "
         "a narrower roll."},
        {"roll 600.000001 mm wide", roll("roll", 600.000001, 2000), nullptr},
        {"sheet on a width-only profile", film("roll", 300, 200),
         "Invalid input: The printer profile \"Roll DTF\" has a media width (600.0 mm) but no length on "
         "record, so a 300 \u00d7 200 mm sheet cannot be checked against it. Choose Roll film (checked on "
         "width only), or record the bed length."},
        {"sheet on an unmeasured bed", film("unmeasured", 300, 200),
         "Invalid input: The printer profile \"Unmeasured\" has no measured bed (0 \u00d7 0 mm): its "
         "printable extent has never been measured and no source available to this project states it, so a "
         "300 \u00d7 200 mm sheet cannot be checked against it. Measure the bed (or read it off the "
         "machine's spec plate) and edit the profile \u2014 the sheet size is not the problem."},
        {"610 x 400 on a 600 x 420 bed", film("sheet", 610, 400),
         "Invalid input: Sheet 610 \u00d7 400 mm exceeds the printer bed 600 \u00d7 420 mm (vendor-claimed "
         "for \"Sheet DTF\") \u2014 reduce the film size"},
        {"sheet of the whole bed", film("sheet", 600, 420), nullptr},
        {"combined of the printable size", combined("unmeasured", PrintMode::Dtg, "platen-a4", 200, 287),
         nullptr},
        {"combined past the printable size", combined("garment", PrintMode::Dtg, "platen-a4", 200.6, 287),
         "Invalid input: The layout is 201 \u00d7 287 mm but the printable area of \"A4 Platen 210 x 297\" "
         "is 200 \u00d7 287 mm."},
        {"combined on a missing platen", combined("garment", PrintMode::UvFlatbed, "nope", 100, 100),
         "Not found: platen 'nope'"},
    };
    for (const Case& c : cases) {
        // Every row runs through the same assertions, so without the trace a failure would not
        // tell which row it came from.
        SCOPED_TRACE(c.name);
        // The smallest side is passed in by the caller. The rows for 49 and 50 mm hold only while
        // this constant is 50.
        const auto r = check_gang_sheet_profile(s.data.ctx->db, c.request, gang_sheet_min_side_mm);
        if (!c.message) {
            // Must be an ASSERT, because the lines below look inside the result. It ends the whole
            // test, so later rows do not run after such a failure.
            ASSERT_TRUE(r) << r.error().message();
            // The result has two layers: success or error outside, and an optional platen inside.
            // A film request succeeds with the inner part empty, and a combined one succeeds with
            // the platen it was checked against.
            EXPECT_EQ(r->has_value(), c.request.target.has_value());
            if (c.request.target) {
                EXPECT_EQ((*r)->id, c.request.target->platen_id);
            }
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.message);
        }
    }
}

TEST(GangSheetProfile, SheetNumbersAndTheFilmPlaten) {
    EXPECT_EQ(sheet_number_text(560), "560");
    EXPECT_EQ(sheet_number_text(558.8), "558.8");
    // Noise far below a printable difference is rounded away, so a size that went through
    // arithmetic still gives "600" and not a long tail of digits.
    EXPECT_EQ(sheet_number_text(600.0000000001), "600");
    // Only the two sizes go in, so they alone tell one film platen's id, name and notes from
    // another's. Both use the short number form: 558.8 and 1000 become "film-558.8x1000", with no
    // ".0" after the whole number.
    const auto p = film_platen(558.8, 1000);
    EXPECT_EQ(p.id, "film-558.8x1000");
    EXPECT_EQ(p.name, "DTF Film 558.8 x 1000");
    EXPECT_EQ(p.category, "FILM");
    EXPECT_EQ(p.notes, "Auto-created by the gang sheet builder for 558.8 x 1000 mm DTF film.");
    EXPECT_EQ(p.margin_left_mm + p.margin_top_mm + p.margin_right_mm + p.margin_bottom_mm, 0.0);
}

TEST(GangSheetProfile, CombinedSettingsKeepOnlyTheLuminanceTexture) {
    // Request and target are given different media on purpose, RollFilm and Cylinder, so the
    // result shows which one was used. Quality comes from the request, while mode and media come
    // from the target's settings.
    GangSheetRequest r = combined("garment", PrintMode::UvFlatbed, "platen-a4", 100, 100);
    r.quality = models::PrintQuality::Photo;
    r.media = models::PrintMedia{.kind = models::MediaKind::RollFilm};
    r.target->settings.media = models::PrintMedia{.kind = models::MediaKind::Cylinder};
    r.target->settings.brush_mask = models::BrushMaskRef{"a", "b"};
    // The same levels, invert flag and threshold are used again below with another source. Only
    // the source can therefore explain why this texture is dropped and the later one kept.
    r.target->settings.texture = models::TextureSettings{models::texture_source::Image{"c"}, 3, true, 9};
    auto s = combined_job_settings(r);
    EXPECT_EQ(s.quality, models::PrintQuality::Photo);
    EXPECT_EQ(s.mode, PrintMode::UvFlatbed);
    EXPECT_EQ(s.media->kind, models::MediaKind::Cylinder);
    EXPECT_FALSE(s.brush_mask);
    EXPECT_FALSE(s.texture);
    r.target->settings.texture =
        models::TextureSettings{models::texture_source::ArtworkLuminance{}, 3, true, 9};
    s = combined_job_settings(r);
    ASSERT_TRUE(s.texture);
    // Compares the whole record, so a kept texture must carry its 3 levels, invert flag and
    // threshold of 9 through unchanged.
    EXPECT_EQ(*s.texture, *r.target->settings.texture);
}

}  // namespace
}  // namespace quorvex::projects::film_job_tests
