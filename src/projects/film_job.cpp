/*
 * Turns a gang sheet request into a stored job. `check_gang_sheet_profile` refuses what the
 * printer profile or the target platen cannot take, and yields the target's platen, or an empty
 * optional for a film sheet. That result is the `target_platen` of `create_dtf_film_job`, which
 * stores the sheet's PNG, lets `sheet_job` build the job and inserts it; neither of these repeats
 * the profile checks. With a target the job takes the target's settings and platen; without one it
 * gets fixed film settings and a film platen that is found or created by size.
 */
#include "projects/film_job.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "artwork/service.h"
#include "artwork/sheet_store.h"
#include "base/digest.h"
#include "base/real_text.h"
#include "base/time.h"
#include "base/utf8.h"
#include "db/connection.h"
#include "db/job_writes.h"
#include "db/lookups.h"
#include "db/platen_repo.h"

namespace quorvex::projects {
namespace {

// These limits are inclusive. The lower limit of a sheet side is not among them: the caller passes
// it to `check_gang_sheet_profile`.
constexpr double min_dpi = 72.0;
constexpr double max_dpi = 600.0;
constexpr double max_side_mm = 1000.0;
constexpr double max_roll_length_mm = 10000.0;
// How far a sheet may pass a bed, media width or printable area and still fit it.
constexpr double size_epsilon_mm = 0.000001;

// A print mode as the refusals name it.
std::string_view mode_text(models::PrintMode mode) {
    switch (mode) {
        case models::PrintMode::Dtg:
            return "DTG";
        case models::PrintMode::Dtf:
            return "DTF";
        case models::PrintMode::UvFlatbed:
            return "UVFLATBED";
    }
    return "";
}

bool lists_mode(const models::PrinterProfileData& profile, models::PrintMode mode) {
    return std::find(profile.supported_modes.begin(), profile.supported_modes.end(), mode) !=
           profile.supported_modes.end();
}

std::string modes_text(const models::PrinterProfileData& profile) {
    if (profile.supported_modes.empty()) return "none";
    std::string out;
    for (const auto mode : profile.supported_modes) {
        if (!out.empty()) out += ", ";
        out += mode_text(mode);
    }
    return out;
}

// A target takes precedence: a request that has one is not treated as roll film, even when its
// media is a roll, so its sides keep the shorter limit.
bool is_roll_film(const GangSheetRequest& request) {
    return !request.target && request.media && request.media->kind == models::MediaKind::RollFilm;
}

Status refuse(std::string text) {
    return fail(AppError::invalid_input(std::move(text)));
}

Status check_side(std::string_view which, double value, double min_side, double max_side) {
    // Asks whether the value is inside the range, not whether it is outside, so a NaN fails both
    // comparisons and is refused.
    if (value >= min_side && value <= max_side) return {};
    return refuse(fmt::format("Sheet {} must be between {} and {} mm (got {})", which, real_text(min_side),
                              real_text(max_side), real_text(value)));
}

// The modes allowed for a job on a platen. DTF is turned away before the profile is looked at, so
// it is refused here even when the profile lists it.
Status check_combined_modes(const models::PrinterProfileData& profile, models::PrintMode mode) {
    if (mode == models::PrintMode::Dtf) {
        return refuse(
            "DTF designs are combined on a film sheet, not a platen \u2014 open the gang sheet from the DTF "
            "workspace.");
    }
    if (!lists_mode(profile, mode)) {
        return refuse(
            fmt::format("The printer profile \"{}\" does not list {} among its print modes, so a combined {} "
                        "job could never print on it.",
                        profile.name, mode_text(mode), mode_text(mode)));
    }
    return {};
}

// Roll film is checked on the printer's media width alone; its length was bounded with the sides.
Status check_roll_width(const models::PrinterProfileData& profile, double w) {
    const double bw = profile.bed_width_mm, bh = profile.bed_height_mm;
    // For a roll, a recorded length marks the printer as sheet-fed, so this test comes before any
    // look at the width. A profile of 600 × 0 mm goes on to the width check; one of 600 × 900 mm
    // is refused even for a 300 mm roll.
    if (bh > 0.0) {
        return refuse(fmt::format(
            "The printer profile \"{}\" records a fixed media size ({:.1f} \u00d7 {:.1f} mm), so it is "
            "treated as sheet-fed and roll film is not checked against it. Use sheet film; or, if this "
            "printer has a roll feed, record its media width only (length 0) so a roll is checked on width.",
            profile.name, bw, bh));
    }
    if (bw <= 0.0) {
        return refuse(
            fmt::format("The printer profile \"{}\" has no known media width, so a {:.0f} mm roll cannot be "
                        "checked against it. Record the printer's width (or add it under its catalogue name "
                        "so the published width is used).",
                        profile.name, w));
    }
    // The tolerance absorbs floating-point noise: a 600.0000001 mm roll still passes on a 600 mm
    // printer, a 600.1 mm one does not.
    if (w > bw + size_epsilon_mm) {
        return refuse(
            fmt::format("The roll is {:.0f} mm wide but \"{}\" takes media up to {:.1f} mm wide \u2014 use a "
                        "narrower roll.",
                        w, profile.name, bw));
    }
    return {};
}

Status check_sheet_on_bed(const models::PrinterProfileData& profile, double w, double h) {
    const double bw = profile.bed_width_mm, bh = profile.bed_height_mm;
    // Must come before the next test, which would also catch a missing length but would report the
    // bed as never measured. Here the width is known, so the user is pointed to roll film instead.
    if (bw > 0.0 && bh <= 0.0) {
        return refuse(
            fmt::format("The printer profile \"{}\" has a media width ({:.1f} mm) but no length on record, "
                        "so a {:.0f} \u00d7 {:.0f} mm sheet cannot be checked against it. Choose Roll film "
                        "(checked on width only), or record the bed length.",
                        profile.name, bw, w, h));
    }
    if (bw <= 0.0 || bh <= 0.0) {
        return refuse(fmt::format(
            "The printer profile \"{}\" has no measured bed ({:.0f} \u00d7 {:.0f} mm): its printable extent "
            "has never been measured and no source available to this project states it, so a {:.0f} \u00d7 "
            "{:.0f} mm sheet cannot be checked against it. Measure the bed (or read it off the machine's "
            "spec plate) and edit the profile \u2014 the sheet size is not the problem.",
            profile.name, bw, bh, w, h));
    }
    // Width is compared with width and height with height; no turned position is tried. A 400 ×
    // 300 mm sheet is refused on a 300 × 400 mm bed.
    if (w > bw + size_epsilon_mm || h > bh + size_epsilon_mm) {
        return refuse(
            fmt::format("Sheet {:.0f} \u00d7 {:.0f} mm exceeds the printer bed {:.0f} \u00d7 {:.0f} mm "
                        "(vendor-claimed for \"{}\") \u2014 reduce the film size",
                        w, h, bw, bh, profile.name));
    }
    return {};
}

// What the margins leave of the platen. Margins that add up to more than the platen give a
// negative figure, which no sheet of positive size fits or equals.
double printable_width(const models::PlatenData& p) {
    return p.width_mm - p.margin_left_mm - p.margin_right_mm;
}
double printable_height(const models::PlatenData& p) {
    return p.height_mm - p.margin_top_mm - p.margin_bottom_mm;
}

// A platen that carries a W × H sheet as it is: its printable area is the sheet's size.
bool carries_sheet(const models::PlatenData& p, double w, double h) {
    // Equality within the tolerance, not a fit: a larger platen does not count. A platen 320 mm
    // wide with side margins of 10 mm each carries a 300 mm sheet, not a 290 mm one.
    return std::abs(printable_width(p) - w) <= size_epsilon_mm &&
           std::abs(printable_height(p) - h) <= size_epsilon_mm;
}

// The film platen of the sheet's size: one already named so whose printable area is the sheet's,
// else the row holding the film platen's id when it has that area, else a new row under that id,
// or under a fresh one when a row of another size holds it (a user's edit is never overwritten).
Result<models::PlatenData> film_platen_for(Guarded<db::Connection>& db, double w, double h) {
    models::PlatenData film = film_platen(w, h);
    // Every stored platen is read once, and both searches below work on this list. Rows added by
    // others after this point are noticed only through the result of the insert.
    auto rows = db::list_platen_rows(db);
    if (!rows) return fail(rows.error());
    // The search goes by name and size, not by id, because a film platen may have been stored
    // under an id with a random suffix. Without it, each further sheet of that size would add
    // another row.
    for (const auto& row : *rows) {
        if (row.name == film.name && carries_sheet(row, w, h)) return row;
    }
    const auto same_id =
        std::find_if(rows->begin(), rows->end(), [&](const auto& row) { return row.id == film.id; });
    if (same_id != rows->end() && carries_sheet(*same_id, w, h)) return *same_id;
    // Insert only when the list showed the id free. If a row of another size holds it, control
    // falls through to the fresh id below.
    if (same_id == rows->end()) {
        auto added = db::add_platen_row_if_absent(db, film);
        if (!added) return fail(added.error());
        // False means that the id was taken after the list was read, so the row is fetched and
        // judged by its size like any other.
        if (*added) return film;
        // Another command added that id in between: used when it carries the sheet.
        auto row = db::get_platen_row(db, film.id);
        if (!row) return fail(row.error());
        if (carries_sheet(*row, w, h)) return std::move(*row);
    }
    // Only the id changes. The name stays that of the size, which is how a later call finds this
    // row again.
    film.id = fmt::format("{}-{}", film.id, new_uuid_v4());
    auto added = db::add_platen_row_if_absent(db, film);
    if (!added) return fail(added.error());
    return film;
}

}  // namespace

// A size within 1e-9 of a whole number is written as that number, so arithmetic noise does not
// reach the ids and names built from it: 299.9999999999 reads the same as 300, while 300.5 keeps
// its fraction.
std::string sheet_number_text(double mm) {
    const double r = std::round(mm);
    return real_text(std::abs(mm - r) < 1e-9 ? r : mm);
}

// Builds the platen in memory and stores nothing. The id follows from the size alone, so equal
// sizes lead `film_platen_for` to the same id. The texts use the tidied numbers, but the width and
// height are kept exactly as given.
models::PlatenData film_platen(double w, double h) {
    const std::string sw = sheet_number_text(w), sh = sheet_number_text(h);
    models::PlatenData p;
    p.id = fmt::format("film-{}x{}", sw, sh);
    p.name = fmt::format("DTF Film {} x {}", sw, sh);
    p.category = "FILM";
    p.width_mm = w;
    p.height_mm = h;
    p.notes = fmt::format("Auto-created by the gang sheet builder for {} x {} mm DTF film.", sw, sh);
    p.builtin = false;
    return p;
}

// Settings of a film sheet. Only quality and media come from the request; all else is fixed here,
// so changing a value changes every film job built from then on.
models::JobSettings film_job_settings(const GangSheetRequest& request) {
    models::JobSettings s;
    s.mode = models::PrintMode::Dtf;
    s.quality = request.quality;
    s.underbase = models::UnderbaseSettings{.enabled = true,
                                            .density = 80.0,
                                            .max_white = 100.0,
                                            .min_white = 0.0,
                                            .choke_mm = 0.15,
                                            .spread_mm = 0.0,
                                            .gamma = 1.0,
                                            .threshold = 8,
                                            .highlight_white = false,
                                            .black_knockout = true,
                                            .transparency_compensation = 0.0,
                                            .source = models::UnderbaseSource::Transparency};
    // On film the colours go down first and the white on top of them; the transfer turns the stack
    // over, which puts the white beneath the colours on the garment.
    s.ink_order = models::InkOrder::ColorThenWhite;
    s.color = models::ColorSettings{};
    s.ink_density = 100.0;
    s.ink_output = models::InkOutput::WhiteAndColor;
    s.media = request.media;
    return s;
}

// Settings of a combined job on a platen: a copy of the target's, with the request's quality in
// place of its own. The media stays the target's; `request.media` is not used here.
models::JobSettings combined_job_settings(const GangSheetRequest& request) {
    models::JobSettings s = request.target ? request.target->settings : models::JobSettings{};
    s.quality = request.quality;
    // The copied brush mask is dropped, and a texture is kept only if its source is the artwork's
    // own luminance. Any other texture source is removed together with the texture's remaining
    // settings.
    s.brush_mask.reset();
    if (s.texture && !std::holds_alternative<models::texture_source::ArtworkLuminance>(s.texture->source)) {
        s.texture.reset();
    }
    return s;
}

// Cheap checks on the request's own values run first, then the profile is read, then the target's
// platen if there is one. The first failure is returned. An empty optional is a success: it means
// a film sheet, for which `sheet_job` finds the platen.
Result<std::optional<models::PlatenData>> check_gang_sheet_profile(Guarded<db::Connection>& db,
                                                                   const GangSheetRequest& request,
                                                                   double min_side_mm) {
    if (trim_unicode_whitespace(request.name).empty()) {
        return fail(AppError::invalid_input("Gang sheet name must not be empty"));
    }
    // The negated range test also refuses a NaN, which `dpi < min_dpi || dpi > max_dpi` would let
    // through.
    if (!(request.dpi >= min_dpi && request.dpi <= max_dpi)) {
        return fail(AppError::invalid_input(fmt::format("Gang sheet DPI must be between {} and {} (got {})",
                                                        real_text(min_dpi), real_text(max_dpi),
                                                        real_text(request.dpi))));
    }
    const double w = request.sheet_width_mm, h = request.sheet_height_mm;
    // The longer limit applies to both sides of a roll. The width is still held to the printer's
    // media width by `check_roll_width`, so only the length really gains from it.
    const double max_side = is_roll_film(request) ? max_roll_length_mm : max_side_mm;
    if (auto ok = check_side("width", w, min_side_mm, max_side); !ok) return fail(ok.error());
    if (auto ok = check_side("height", h, min_side_mm, max_side); !ok) return fail(ok.error());

    auto profile = db::get_printer_profile_row(db, request.printer_profile_id);
    if (!profile) return fail(profile.error());

    if (request.target) {
        if (auto ok = check_combined_modes(*profile, request.target->settings.mode); !ok)
            return fail(ok.error());
        auto platen = db::get_platen_row(db, request.target->platen_id);
        if (!platen) return fail(platen.error());
        // For a target the layout is measured against the platen's printable area, inside the
        // margins, and the printer's bed size is not consulted.
        const double pw = printable_width(*platen), ph = printable_height(*platen);
        if (w > pw + size_epsilon_mm || h > ph + size_epsilon_mm) {
            return fail(
                AppError::invalid_input(fmt::format("The layout is {:.0f} \u00d7 {:.0f} mm but the printable "
                                                    "area of \"{}\" is {:.0f} \u00d7 {:.0f} mm.",
                                                    w, h, platen->name, pw, ph)));
        }
        // The row just read is handed back so that `sheet_job` can use it without a second query.
        return std::optional<models::PlatenData>(std::move(*platen));
    }

    if (!lists_mode(*profile, models::PrintMode::Dtf)) {
        return fail(AppError::invalid_input(
            fmt::format("A gang sheet is always a DTF film job, but the printer profile \"{}\" does not list "
                        "DTF among its print modes ({}). Choose a DTF-capable profile, or edit that profile "
                        "if this machine does run DTF.",
                        profile->name, modes_text(*profile))));
    }
    // A roll has no fixed length to compare with a bed, so only its width is passed on; any other
    // sheet needs both bed sides on record.
    const Status fits =
        is_roll_film(request) ? check_roll_width(*profile, w) : check_sheet_on_bed(*profile, w, h);
    if (!fits) return fail(fits.error());
    return std::optional<models::PlatenData>();
}

// Builds the job without inserting it. The database may still change: on the film path
// `film_platen_for` can add a platen row.
Result<models::JobData> sheet_job(Guarded<db::Connection>& db, const GangSheetRequest& request,
                                  std::optional<models::PlatenData> target_platen,
                                  std::string_view artwork_id) {
    const double w = request.sheet_width_mm, h = request.sheet_height_mm;
    models::PlatenData platen;
    // From here on both kinds of job are handled alike; the optional only decides where the platen
    // comes from.
    if (target_platen) {
        platen = std::move(*target_platen);
    } else {
        auto film = film_platen_for(db, w, h);
        if (!film) return fail(film.error());
        platen = std::move(*film);
    }

    models::JobData job;
    // The artwork is the whole sheet, already composed, so it is placed at the origin in the
    // sheet's full size, neither turned nor mirrored.
    job.placement = models::Placement{
        .x_mm = 0.0, .y_mm = 0.0, .width_mm = w, .height_mm = h, .rotation_deg = 0.0, .mirrored = false};
    // Checked against the platen actually chosen and before the job gets its id and times, so a
    // refused placement yields no job.
    if (auto ok = db::check_placement_on_platen(job.placement, platen); !ok) return fail(ok.error());
    job.id = new_uuid_v4();
    job.created_at = now_rfc3339();
    // Copied rather than read from the clock again, so that a new job shows exactly the same time
    // in both fields.
    job.updated_at = job.created_at;
    job.name = request.name;
    job.artwork_id = std::string(artwork_id);
    job.platen_id = platen.id;
    job.printer_profile_id = request.printer_profile_id;
    // Uses the same test on `request.target` as the check did, while the platen follows
    // `target_platen`. The caller must therefore pass a platen exactly when the request has a
    // target; otherwise settings and platen would belong to different kinds of job.
    job.settings = request.target ? combined_job_settings(request) : film_job_settings(request);
    job.status = models::JobStatus::Preparing;
    job.quantity = 1;
    job.completed_quantity = 0;
    job.error_message.reset();
    return job;
}

// The steps depend on each other: the job needs the id of the stored artwork, and the insert needs
// the finished job. Each failure returns at once, so no job row is written unless the sheet was
// stored and the job was built.
Result<std::pair<models::ArtworkRecord, models::JobData>> create_dtf_film_job(
    artwork::ArtworkService& service, const GangSheetRequest& request,
    std::optional<models::PlatenData> target_platen, std::span<const std::uint8_t> png,
    const image::RgbaRaster* pixels, const std::function<const artwork::ScaledCopies*()>& copies) {
    auto sheet = artwork::store_sheet_png(service, png, request.name, pixels, copies);
    if (!sheet) return fail(sheet.error());
    auto job = sheet_job(service.db(), request, std::move(target_platen), sheet->artwork.id);
    if (!job) return fail(job.error());
    if (auto ok = db::insert_job_at_end(service.db(), *job); !ok) return fail(ok.error());
    // Moving the artwork out is fine at this point, because `sheet_job` made its own copy of the
    // id.
    return std::pair{std::move(sheet->artwork), std::move(*job)};
}

}  // namespace quorvex::projects
