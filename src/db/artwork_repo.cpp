/*
 * Moves artwork records between the `artwork` table and the program, and finds each artwork's
 * original file on disk. Reads of whole records go through one row converter that takes columns by
 * position, so `artwork_columns`, the converter and the insert must agree on one order. Functions
 * given the guarded database hold its lock until they return, while the id listing works on a
 * connection its caller already has. Converting a row may also list a folder, because the
 * original's path is looked up on each read and not stored by the insert.
 */
#include "db/artwork_repo.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "db/lookups.h"
#include "db/row_reader.h"

namespace quorvex::db {

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    // A local static is made on first use and only once, even when several threads arrive
    // together.
    static const auto log = log::get("quorvex::db::artwork_repo");
    return log;
}

// Artwork ids are written in lower case only; an upper-case id is another folder name.
bool is_lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The regular file (links followed) in `folder` whose stem is exactly "original", the first in
// path order when there are several; none when there is none. `ec` tells a folder that could not
// be opened; a listing that breaks off counts what it listed.
std::optional<std::filesystem::path> original_in_folder(const std::filesystem::path& folder,
                                                        std::error_code& ec) {
    namespace fs = std::filesystem;
    // Only a failed open sets `ec`. An empty folder also returns none but leaves `ec` clear, and
    // `resolve_staged_original` needs that difference to choose its message.
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::optional<fs::path> first;
    std::error_code step_ec;
    // Stepping reports into its own `step_ec`, so a listing that breaks off is not mistaken by the
    // caller for a folder that could not be opened.
    for (; it != fs::directory_iterator(); it.increment(step_ec)) {
        if (step_ec) break;
        const fs::path path = it->path();
        std::error_code status_ec;
        // A link is judged by its target; an entry that vanished or a link to nothing is passed
        // over and does not end the search.
        if (!fs::is_regular_file(fs::status(path, status_ec)) || status_ec) continue;
        // The stem drops just the last extension: "original.png" matches, "original.tar.gz" has
        // the stem "original.tar" and does not. Folders list in no fixed order, so keeping the
        // smallest path makes the choice repeatable: "original.jpg" wins over "original.png"
        // whichever comes first.
        if (path.stem() == platform::DataLayout::original_stem && (!first || path < *first)) first = path;
    }
    return first;
}

}  // namespace

// The four columns count as one value, in the order non-transparent, pure white, near white,
// near-white minimum. {900, 40, 60, 250} gives a census; four NULLs mean not measured and pass
// silently; {900, NULL, 60, 250} gives none too, but with a warning.
std::optional<models::ArtworkPureWhite> pure_white_census_from_columns(
    std::string_view artwork_id, const std::array<std::optional<std::int64_t>, 4>& columns) {
    const auto present =
        std::count_if(columns.begin(), columns.end(), [](const auto& c) { return c.has_value(); });
    if (present == 0) return std::nullopt;
    if (present < 4) {
        logger()->warn("artwork {}: pure-white census is partially written; reporting NOT MEASURED",
                       artwork_id);
        return std::nullopt;
    }
    // All four are present from here on, so each dereference is defined.
    const std::int64_t non_transparent = *columns[0], pure = *columns[1], near = *columns[2],
                       floor = *columns[3];
    // Must come before the unsigned casts below: -1 would turn into a huge pixel count, and a
    // minimum of 256 would become 0 in eight bits.
    if (floor < 0 || floor > 255 || non_transparent < 0 || pure < 0 || near < 0) {
        logger()->warn(
            "artwork {}: pure-white census columns hold out-of-range values ({}, {}, {}, min {}); reporting "
            "NOT MEASURED",
            artwork_id, non_transparent, pure, near, floor);
        return std::nullopt;
    }
    return models::ArtworkPureWhite{static_cast<std::uint64_t>(non_transparent),
                                    static_cast<std::uint64_t>(pure), static_cast<std::uint64_t>(near),
                                    static_cast<std::uint8_t>(floor)};
}

// Column numbers are positions in `artwork_columns`, 0 to 19, the order in which
// `insert_artwork_row` binds its values; a change to that list has to be followed in both. A
// column that cannot be read fails the whole record.
Result<models::ArtworkRecord> artwork_row_to_record(const Row& row) {
    models::ArtworkRecord a;
    auto id = row.checked_text(0);
    if (!id) return fail(id.error());
    a.id = std::move(*id);

    // The census first: its damage is logged, never an error.
    std::array<std::optional<std::int64_t>, 4> census;
    // Reads columns 15 to 18. A column that cannot be read at all is still an error; only odd
    // values or gaps are left to the census check.
    for (int i = 0; i < 4; ++i) {
        auto v = row.checked_optional_int64(15 + i);
        if (!v) return fail(v.error());
        census[static_cast<std::size_t>(i)] = *v;
    }
    a.pure_white = pure_white_census_from_columns(a.id, census);

    auto text = [&](int col, std::string& out) -> Status {
        auto v = row.checked_text(col);
        if (!v) return fail(v.error());
        out = std::move(*v);
        return {};
    };
    auto integer = [&](int col) { return row.checked_int64(col); };
    if (auto s = text(1, a.file_name); !s) return fail(s.error());
    if (auto s = text(2, a.source_path); !s) return fail(s.error());
    if (auto s = text(3, a.format); !s) return fail(s.error());
    auto width = integer(4);
    if (!width) return fail(width.error());
    auto height = integer(5);
    if (!height) return fail(height.error());
    // Stored by the import from 32-bit sizes.
    a.width_px = static_cast<std::uint32_t>(*width);
    a.height_px = static_cast<std::uint32_t>(*height);
    auto dpi_x = row.checked_real(6);
    if (!dpi_x) return fail(dpi_x.error());
    auto dpi_y = row.checked_real(7);
    if (!dpi_y) return fail(dpi_y.error());
    a.dpi_x = *dpi_x;
    a.dpi_y = *dpi_y;
    auto assumed = integer(8);
    if (!assumed) return fail(assumed.error());
    auto alpha = integer(9);
    if (!alpha) return fail(alpha.error());
    // Flags are stored as integers, and whatever is not 0 counts as true.
    a.dpi_assumed = *assumed != 0;
    a.has_alpha = *alpha != 0;
    auto size = integer(10);
    if (!size) return fail(size.error());
    a.file_size_bytes = static_cast<std::uint64_t>(*size);
    if (auto s = text(11, a.sha256); !s) return fail(s.error());
    auto thumb = row.checked_optional_text(12);
    if (!thumb) return fail(thumb.error());
    a.thumb_path = std::move(*thumb);
    auto preview = row.checked_optional_text(13);
    if (!preview) return fail(preview.error());
    a.preview_path = std::move(*preview);
    // The original the store wrote beside the thumbnail (the folder the row's pictures name).
    if (const auto& beside = a.thumb_path ? a.thumb_path : a.preview_path) {
        // `ec` is deliberately not looked at: with the folder gone, the row still loads and just
        // has no original path. A thumbnail at "/data/x/thumb.png" makes "/data/x" the folder
        // searched; the preview's folder is used only without a thumbnail, and with neither no
        // search is made.
        std::error_code ec;
        if (auto original = original_in_folder(std::filesystem::path(*beside).parent_path(), ec))
            a.original_path = original->string();
    }
    if (auto s = text(14, a.imported_at); !s) return fail(s.error());
    // NULL: imported before orientations were read, the rows as stored.
    auto orientation = row.checked_optional_int64(19);
    if (!orientation) return fail(orientation.error());
    // NULL or a value outside 1 to 8, such as 0 or 9, leaves the orientation the record was
    // constructed with and is no error.
    if (*orientation && **orientation >= 1 && **orientation <= 8)
        a.orientation = static_cast<std::uint8_t>(**orientation);
    return a;
}

Result<models::ArtworkRecord> get_artwork_row(Guarded<Connection>& db, std::string_view id) {
    // Declared before the statement, so it is destroyed after it: the statement is gone before the
    // lock is released.
    auto conn = db.lock();
    auto stmt = conn->prepare(fmt::format("SELECT {} FROM artwork WHERE id = ?1", artwork_columns));
    if (!stmt) return fail(stmt.error());
    if (auto bound = stmt->bind(1, std::string(id)); !bound) return fail(bound.error());
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return fail(AppError::not_found(fmt::format("artwork '{}'", id)));
    return artwork_row_to_record(stmt->row());
}

// Accepts 36 characters: 32 lower-case hex digits in groups of 8-4-4-4-12, with hyphens at indexes
// 8, 13, 18 and 23. A wrong length skips the loop altogether. No '/' or '.' can pass, which
// matters because the id goes on to pick a folder.
Status validate_artwork_id(std::string_view id) {
    bool ok = id.size() == 36;
    for (std::size_t i = 0; ok && i < id.size(); ++i) {
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        ok = hyphen_place ? id[i] == '-' : is_lower_hex(id[i]);
    }
    if (!ok) return fail(AppError::invalid_input(fmt::format("Invalid artwork id: {}", id)));
    return {};
}

Result<std::filesystem::path> resolve_staged_original(const platform::DataLayout& layout,
                                                      std::string_view id) {
    // Has to run before the id is made into a path.
    if (auto valid = validate_artwork_id(id); !valid) return fail(valid.error());
    const std::filesystem::path folder = layout.artwork_folder(id);
    std::error_code ec;
    auto original = original_in_folder(folder, ec);
    // Tested before `original`, which is empty in this case too; the other order would report an
    // unreadable folder as one without an original.
    if (ec) {
        return fail(AppError::not_found(fmt::format(
            "Managed artwork directory {} is missing or unreadable: {}", folder.string(), ec.message())));
    }
    if (!original) {
        return fail(AppError::not_found(
            fmt::format("No staged original artwork found for {}; re-import the artwork", id)));
    }
    return std::move(*original);
}

Status store_pure_white_census(Guarded<Connection>& db, std::string_view id,
                               const models::ArtworkPureWhite& census) {
    auto conn = db.lock();
    // One statement sets all four columns, so this write cannot leave the half-filled census that
    // the reader rejects.
    auto changed = conn->execute(
        "UPDATE artwork SET pw_non_transparent_px = ?2, pw_pure_white_px = ?3, pw_near_white_px = ?4, "
        "pw_near_white_min = ?5 WHERE id = ?1",
        {SqlValue(std::string(id)), SqlValue(static_cast<std::int64_t>(census.non_transparent_px)),
         SqlValue(static_cast<std::int64_t>(census.pure_white_px)),
         SqlValue(static_cast<std::int64_t>(census.near_white_px)),
         SqlValue(std::int64_t{census.near_white_min})});
    if (!changed) return fail(changed.error());
    if (*changed == 0) return fail(AppError::not_found(fmt::format("artwork '{}'", id)));
    return {};
}

Result<std::vector<models::ArtworkRecord>> list_artwork_rows(Guarded<Connection>& db) {
    auto conn = db.lock();
    // Equal import times fall back to the higher rowid first, which keeps the order fixed between
    // calls.
    auto stmt = conn->prepare(
        fmt::format("SELECT {} FROM artwork ORDER BY imported_at DESC, rowid DESC", artwork_columns));
    if (!stmt) return fail(stmt.error());
    std::vector<models::ArtworkRecord> out;
    for (;;) {
        auto more = stmt->step();
        if (!more) return fail(more.error());
        if (!*more) break;
        auto record = artwork_row_to_record(stmt->row());
        // One unreadable row fails the whole list; no shortened list is returned.
        if (!record) return fail(record.error());
        out.push_back(std::move(*record));
    }
    return out;
}

Result<std::optional<models::ArtworkRecord>> find_artwork_by_sha256(Guarded<Connection>& db,
                                                                    std::string_view sha256) {
    auto conn = db.lock();
    // The hash may match several rows; the sort is that of `list_artwork_rows`, so the match
    // listed first there is the one returned.
    auto stmt = conn->prepare(
        fmt::format("SELECT {} FROM artwork WHERE sha256 = ?1 ORDER BY imported_at DESC, rowid DESC LIMIT 1",
                    artwork_columns));
    if (!stmt) return fail(stmt.error());
    if (auto ok = stmt->bind(1, std::string(sha256)); !ok) return fail(ok.error());
    auto more = stmt->step();
    if (!more) return fail(more.error());
    // No match is a success holding an empty optional, unlike `get_artwork_row`, where a missing
    // row is NotFound.
    if (!*more) return std::optional<models::ArtworkRecord>{};
    auto record = artwork_row_to_record(stmt->row());
    if (!record) return fail(record.error());
    return std::optional<models::ArtworkRecord>(std::move(*record));
}

Status insert_artwork_row(Guarded<Connection>& db, const models::ArtworkRecord& r) {
    // Picks one 64-bit count by member pointer, or NULL when there is no census, so that the row
    // reads back as not measured. The near-white minimum has a narrower type and is bound
    // separately below.
    auto census = [&r](std::uint64_t models::ArtworkPureWhite::*member) -> SqlValue {
        return r.pure_white ? SqlValue(static_cast<std::int64_t>((*r.pure_white).*member))
                            : SqlValue(nullptr);
    };
    // The position here decides the column: the first value goes to ?1 and the orientation, the
    // twentieth, to ?20. `original_path` is left out because reading a row finds it again.
    const std::vector<SqlValue> params{
        r.id,
        r.file_name,
        r.source_path,
        r.format,
        std::int64_t{r.width_px},
        std::int64_t{r.height_px},
        r.dpi_x,
        r.dpi_y,
        sql_flag(r.dpi_assumed),
        sql_flag(r.has_alpha),
        static_cast<std::int64_t>(r.file_size_bytes),
        r.sha256,
        nullable(r.thumb_path),
        nullable(r.preview_path),
        r.imported_at,
        census(&models::ArtworkPureWhite::non_transparent_px),
        census(&models::ArtworkPureWhite::pure_white_px),
        census(&models::ArtworkPureWhite::near_white_px),
        r.pure_white ? SqlValue(std::int64_t{r.pure_white->near_white_min}) : SqlValue(nullptr),
        std::int64_t{r.orientation},
    };
    // Taken only once the values are ready, so the lock covers just the insert.
    auto conn = db.lock();
    auto done = conn->execute(fmt::format("INSERT INTO artwork ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                                          "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)",
                                          artwork_columns),
                              params);
    if (!done) return fail(done.error());
    return {};
}

Result<std::set<std::string>> list_artwork_ids(Connection& conn) {
    auto stmt = conn.prepare("SELECT id FROM artwork");
    if (!stmt) return fail(stmt.error());
    std::set<std::string> ids;
    auto done = stmt->for_each([&](const Row& row) -> Status {
        ids.insert(row.text(0));
        return {};
    });
    if (!done) return fail(done.error());
    return ids;
}

// Counts the row, counts the jobs that use it, runs `before_delete` and deletes, all under one
// lock, so other users of the guarded connection cannot add a job between the count and the
// delete.
Status delete_unused_artwork_row(Guarded<Connection>& db, std::string_view id,
                                 const std::function<Status()>& before_delete) {
    auto conn = db.lock();
    const SqlValue key{std::string(id)};

    auto rows = count_rows(*conn, "SELECT COUNT(*) FROM artwork WHERE id = ?1", id);
    if (!rows) return fail(rows.error());
    if (*rows == 0) return fail(AppError::not_found(fmt::format("artwork '{}'", id)));

    auto users = count_rows(*conn, "SELECT COUNT(*) FROM jobs WHERE artwork_id = ?1", id);
    if (!users) return fail(users.error());
    const std::int64_t count = *users;

    if (count > 0) {
        std::string name(id);
        // The name only improves the message. If a step of this lookup fails, the id stands in and
        // the refusal goes ahead.
        if (auto name_stmt = conn->prepare("SELECT file_name FROM artwork WHERE id = ?1"); name_stmt) {
            if (name_stmt->bind(1, key)) {
                if (auto got = name_stmt->step(); got && *got) {
                    if (auto text = name_stmt->row().checked_text(0)) name = *text;
                }
            }
        }
        // Labels follow the queue's order; unlike the name, a failure here replaces the refusal
        // with the database's error. The row is kept either way.
        auto jobs =
            conn->prepare("SELECT name, status FROM jobs WHERE artwork_id = ?1 ORDER BY queue_position");
        if (!jobs) return fail(jobs.error());
        if (auto ok = jobs->bind(1, key); !ok) return fail(ok.error());
        auto labels = collect_job_labels(*jobs);
        if (!labels) return fail(labels.error());
        return fail(AppError::invalid_input(fmt::format(
            "Cannot delete \"{}\" — {} job(s) in the queue still reference it: {}. Delete those jobs first.",
            name, count, fmt::join(*labels, ", "))));
    }
    // Runs after every refusal, so nothing is prepared for an artwork that stays in use, and with
    // the lock still held. Its failure is returned as it is and keeps the row; an empty function
    // is skipped.
    if (before_delete) {
        if (auto ready = before_delete(); !ready) return ready;
    }
    if (auto deleted = conn->execute("DELETE FROM artwork WHERE id = ?1", {key}); !deleted)
        return fail(deleted.error());
    return {};
}

}  // namespace quorvex::db
