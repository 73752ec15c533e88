#pragma once
// The print history: immutable snapshots of jobs at the moment a print was recorded, with the
// raster's settings hash and the artwork's SHA-256 of that moment. Rows are only ever inserted.
// Each operation takes the connection's lock itself; the caller must not hold it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/job.h"

namespace quorvex::db {

// Writes one snapshot of `job`. Both fingerprints and the row are read and written under one
// hold of the lock, so they belong to one moment; a job without a raster row or whose artwork row
// is gone records NULL, never a made-up value. `system_print` names the spooler queue a page was
// handed to (none for prints this program watched to the end); `printer` the adapter a watched
// print ran on.
Status record_print_history(Database& db, const models::JobData& job,
                            const std::optional<models::SystemPrint>& system_print = std::nullopt,
                            const std::optional<models::HistoryPrinter>& printer = std::nullopt);

// Every row, newest first (the higher id first among equal times).
Result<std::vector<models::HistoryRow>> list_history_rows(Database& db);
// The row with `id`; NotFound "history entry '<id_text>'" when there is none.
Result<models::HistoryRow> get_history_row(Database& db, std::int64_t id, std::string_view id_text);
// The artwork fingerprint recorded with row `id` (none when NULL); the same NotFound when the
// row is gone.
Result<std::optional<std::string>> get_history_artwork_sha256(Database& db, std::int64_t id,
                                                              std::string_view id_text);

}  // namespace quorvex::db
