/*
 * Stores channel observations under a printer profile and loads them back, newest first. The
 * insert has a form for a connection the caller has already locked and a form that takes the lock
 * and passes the work on. The observed ink is stored by its enumerator's name, so renaming an
 * enumerator makes older rows unreadable.
 */
#include "db/channel_observation_repo.h"

#include <limits>
#include <string>

namespace quorvex::db {

Status insert_channel_observation_on(Connection& conn, std::string_view profile_id,
                                     const models::ChannelObservation& o) {
    // A missing text becomes NULL, which stays distinct from an empty one.
    auto optional = [](const std::optional<std::string>& text) {
        return text ? SqlValue(*text) : SqlValue(nullptr);
    };
    auto done = conn.execute(
        "INSERT INTO channel_observations (id, colorbyte, observed_ink, observed_other, media, "
        "stream_sha256, notes, operator, observed_at, printer_profile_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
        "?7, ?8, ?9, ?10)",
        {o.id, static_cast<std::int64_t>(o.colorbyte), std::string(json::enum_name(o.observed_ink)),
         optional(o.observed_other), o.media, optional(o.stream_sha256), optional(o.notes),
         optional(o.operator_name), o.observed_at, std::string(profile_id)});
    if (!done) return fail(done.error());
    return {};
}

Status insert_channel_observation(Database& db, std::string_view profile_id,
                                  const models::ChannelObservation& o) {
    // The lock is held until the function returns, so it covers the insert. Callers already
    // holding it use the _on form.
    auto conn = db.lock();
    return insert_channel_observation_on(*conn, profile_id, o);
}

Result<std::vector<models::ChannelObservation>> load_channel_observations(Database& db,
                                                                          std::string_view profile_id) {
    auto conn = db.lock();
    // The id settles the order of observations with the same time.
    return query_all_on(*conn,
                        "SELECT id, colorbyte, observed_ink, observed_other, media, stream_sha256, notes, "
                        "operator, observed_at FROM channel_observations WHERE printer_profile_id = ?1 ORDER "
                        "BY observed_at DESC, id DESC",
                        {std::string(profile_id)}, [](const Row& row) -> Result<models::ChannelObservation> {
                            models::ChannelObservation o;
                            // The reads must follow the column order of the SELECT.
                            ColumnReader r{row};
                            r.text(o.id);
                            std::int64_t colorbyte = 0;
                            r.int64(colorbyte);
                            std::string ink;
                            r.text(ink);
                            r.optional_text(o.observed_other);
                            r.text(o.media);
                            r.optional_text(o.stream_sha256);
                            r.optional_text(o.notes);
                            r.optional_text(o.operator_name);
                            r.text(o.observed_at);
                            if (r.error) return fail(*r.error);
                            // A value outside 0 to 255 becomes 255 instead of wrapping: 300 would
                            // otherwise turn into 44.
                            o.colorbyte = colorbyte < 0 || colorbyte > 255
                                              ? std::uint8_t{255}
                                              : static_cast<std::uint8_t>(colorbyte);
                            // An unknown ink name is an error, not a default.
                            auto named = json::enum_from_name<models::ObservedInk>(ink);
                            if (!named) return fail(AppError::serialization(named.error()));
                            o.observed_ink = *named;
                            return o;
                        });
}

}  // namespace quorvex::db
