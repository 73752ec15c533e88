/*
 * Turns job and platen records into column values and writes them, and checks that a placement can
 * print on a platen. The shared job insert takes its values from job_row_values, whose order
 * matches the statement's parameters. Queued inserts prepare all values first, then take the lock,
 * open a transaction, read the next free position and write, so a value that cannot be stored
 * fails before the database is touched. The two platen writes share one insert and differ only in
 * their conflict clause.
 */
#include "db/job_writes.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "models/stored.h"

namespace quorvex::db {

namespace {

// The insert of a platen row; its two forms differ in what a row of the same id gets.
constexpr std::string_view insert_platen_values =
    "INSERT INTO platens (id, name, category, width_mm, height_mm, margin_left_mm, margin_top_mm, "
    "margin_right_mm, margin_bottom_mm, origin_x_mm, origin_y_mm, notes, builtin) VALUES (?1, ?2, ?3, ?4, "
    "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) ";

// Built during static initialisation from a constexpr text, so it does not depend on the order in
// which other globals are set up.
const std::string add_platen_sql = std::string(insert_platen_values) + "ON CONFLICT(id) DO NOTHING";

// `excluded` is SQLite's name for the row that could not be inserted. When the WHERE clause
// rejects the existing row, the statement succeeds with zero rows written, and insert_platen_row
// still reports success.
const std::string insert_platen_sql =
    std::string(insert_platen_values) +
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, category = excluded.category, width_mm = "
    "excluded.width_mm, height_mm = excluded.height_mm, margin_left_mm = excluded.margin_left_mm, "
    "margin_top_mm = excluded.margin_top_mm, margin_right_mm = excluded.margin_right_mm, margin_bottom_mm = "
    "excluded.margin_bottom_mm, origin_x_mm = excluded.origin_x_mm, origin_y_mm = excluded.origin_y_mm, "
    "notes = excluded.notes, builtin = excluded.builtin WHERE platens.builtin = 0";

// A plain INSERT without a conflict clause, so a duplicate id is an error. The parameters ?1 to
// ?14 correspond one to one to the vector from job_row_values; change both together.
constexpr const char* insert_job_sql =
    "INSERT INTO jobs (id, name, artwork_id, platen_id, printer_profile_id, placement_json, settings_json, "
    "status, quantity, completed_quantity, queue_position, error_message, created_at, updated_at) VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

// Tolerance for rounding in the rotated box: the cosine of 90 degrees comes out as a tiny number,
// not zero, and must not turn a touching edge into an overlap.
constexpr double edge_epsilon_mm = 0.000001;
constexpr double turn_epsilon_deg = 0.000000001;

// Runs one of the platen inserts; how many rows it wrote.
Result<std::int64_t> write_platen(Guarded<Connection>& db, std::string_view sql,
                                  const models::PlatenData& p) {
    auto conn = db.lock();
    return conn->execute(
        sql, {p.id, p.name, p.category, p.width_mm, p.height_mm, p.margin_left_mm, p.margin_top_mm,
              p.margin_right_mm, p.margin_bottom_mm, p.origin_x_mm, p.origin_y_mm, p.notes, std::int64_t{0}});
}

}  // namespace

Status insert_platen_row(Guarded<Connection>& db, const models::PlatenData& p) {
    auto done = write_platen(db, insert_platen_sql, p);
    if (!done) return fail(done.error());
    return {};
}

Result<bool> add_platen_row_if_absent(Guarded<Connection>& db, const models::PlatenData& p) {
    auto done = write_platen(db, add_platen_sql, p);
    if (!done) return fail(done.error());
    // Zero rows means the conflict clause skipped the insert because the id was taken.
    return *done > 0;
}

Status check_placement_on_platen(const models::Placement& placement, const models::PlatenData& platen) {
    const double x = placement.x_mm, y = placement.y_mm, w = placement.width_mm, h = placement.height_mm;
    const double r = placement.rotation_deg;
    if (w <= 0.0 || h <= 0.0)
        return fail(AppError::invalid_input("Artwork print size must be greater than zero"));

    // Clamped at zero, so margins wider than the platen give an empty area instead of a negative
    // one. A width of 400 with margins of 10 and 10 leaves 380. With either side at zero no
    // placement can pass.
    const double pw = std::max(0.0, platen.width_mm - platen.margin_left_mm - platen.margin_right_mm);
    const double ph = std::max(0.0, platen.height_mm - platen.margin_top_mm - platen.margin_bottom_mm);
    if (pw > 0.0 && ph > 0.0) {
        // The box turns about its own centre; its bounding box is what can touch the printable area,
        // whose top-left corner is the origin.
        const double rad = r * models::radians_per_degree;
        const double c = std::abs(std::cos(rad)), s = std::abs(std::sin(rad));
        // Half the width and height of the bounding box. A 100 x 50 box turned by 90 degrees has c
        // near 0 and s = 1, so hx is 25 and hy is 50; placed at (0, 0) its centre is (50, 25) and
        // it spans 25 to 75 across and -25 to 75 down.
        const double hx = c * w / 2 + s * h / 2;
        const double hy = s * w / 2 + c * h / 2;
        const double cx = x + w / 2, cy = y + h / 2;
        // Some overlap is enough; the artwork may stick out. Merely touching is not: on an area
        // 380 wide, an unrotated box at x = 380 fails the first test. A NaN makes the comparisons
        // false and so ends in the refusal below.
        if (cx - hx < pw - edge_epsilon_mm && cx + hx > edge_epsilon_mm && cy - hy < ph - edge_epsilon_mm &&
            cy + hy > edge_epsilon_mm) {
            return {};
        }
    }
    // Normalised only to decide whether the message mentions a rotation: fmod keeps the sign, so
    // -90 becomes 270, while 360 becomes 0 and goes unmentioned. The text itself shows the angle
    // as given.
    double turn = std::fmod(r, 360.0);
    if (turn < 0) turn += 360.0;
    const std::string rotation = turn > turn_epsilon_deg ? fmt::format(" rotated {:.1f}\u00b0", r) : "";
    return fail(AppError::invalid_input(
        fmt::format("Placement {:.1f} x {:.1f} mm at ({:.1f}, {:.1f}){} is entirely outside the printable "
                    "area {:.1f} x {:.1f} mm of platen \"{}\" \u2014 none of it would print",
                    w, h, x, y, rotation, pw, ph, platen.name)));
}

namespace {

// Needs a connection already locked, which lets insert_jobs_at_end call it within its own
// transaction. MAX over an empty table is NULL, which COALESCE turns into -1 and so position 0.
// Gaps are not filled: positions 0, 1 and 5 give 6.
Result<std::int64_t> next_queue_position_locked(Connection& conn) {
    auto stmt = conn.prepare("SELECT COALESCE(MAX(queue_position), -1) + 1 FROM jobs");
    if (!stmt) return fail(stmt.error());
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return fail(AppError::database("Query returned no rows"));
    return stmt->row().checked_int64(0);
}

}  // namespace

// The lock is gone when this returns, so another insert may take the position before the caller
// uses it. To add a job at the end, use insert_job_at_end, which reads and writes under one lock.
Result<std::int64_t> next_queue_position(Guarded<Connection>& db) {
    auto conn = db.lock();
    return next_queue_position_locked(*conn);
}

Status insert_job_at_end(Guarded<Connection>& db, models::JobData& job) {
    return insert_jobs_at_end(db, std::span<models::JobData>(&job, 1));
}

Status insert_jobs_at_end(Guarded<Connection>& db, std::span<models::JobData> jobs) {
    std::vector<std::vector<SqlValue>> rows;
    rows.reserve(jobs.size());
    for (const auto& job : jobs) {
        auto values = job_row_values(job);
        if (!values) return fail(values.error());
        rows.push_back(std::move(*values));
    }
    // Zero-based index into the vector from job_row_values, bound as ?11. It must move if the
    // column order changes.
    constexpr std::size_t queue_position_column = 10;
    auto conn = db.lock();
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    auto position = next_queue_position_locked(*conn);
    if (!position) return fail(position.error());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Replaces whatever position the record carried. With 6 as the next position, three jobs
        // get 6, 7 and 8.
        rows[i][queue_position_column] = *position + static_cast<std::int64_t>(i);
        if (auto done = conn->execute(insert_job_sql, rows[i]); !done) return fail(done.error());
    }
    if (auto committed = tx->commit(); !committed) return fail(committed.error());
    // The caller's records are updated only after the commit, so a failure leaves their positions
    // as they were.
    for (std::size_t i = 0; i < jobs.size(); ++i)
        jobs[i].queue_position = *position + static_cast<std::int64_t>(i);
    return {};
}

Result<std::vector<SqlValue>> job_row_values(const models::JobData& job) {
    auto placement = placement_to_json(job.placement);
    if (!placement) return fail(placement.error());
    auto settings = job_settings_to_json(job.settings);
    if (!settings) return fail(settings.error());
    return std::vector<SqlValue>{job.id,
                                 job.name,
                                 job.artwork_id,
                                 job.platen_id,
                                 job.printer_profile_id,
                                 std::move(*placement),
                                 std::move(*settings),
                                 db::job_status_name(job.status),
                                 std::int64_t{job.quantity},
                                 std::int64_t{job.completed_quantity},
                                 job.queue_position,
                                 job.error_message ? SqlValue(*job.error_message) : SqlValue(nullptr),
                                 job.created_at,
                                 job.updated_at};
}

// Stores the record's own queue_position, unlike the inserts at the end of the queue.
Status insert_job_row(Guarded<Connection>& db, const models::JobData& job) {
    auto values = job_row_values(job);
    if (!values) return fail(values.error());
    auto conn = db.lock();
    auto done = conn->execute(insert_job_sql, *values);
    if (!done) return fail(done.error());
    return {};
}

Result<std::string> placement_to_json(const models::Placement& placement) {
    return models::to_stored_json("placement", placement);
}

Result<std::string> job_settings_to_json(const models::JobSettings& settings) {
    return models::to_stored_json("settings", settings);
}

// Callers in this namespace write db:: before the name because argument-dependent lookup on the
// status type would also find the function in models.
std::string job_status_name(models::JobStatus status) {
    return models::job_status_name(status);
}

}  // namespace quorvex::db
