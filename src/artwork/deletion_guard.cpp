#include "artwork/deletion_guard.h"

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "artwork/service.h"
#include "artwork/store.h"
#include "base/atomic_write.h"
#include "db/artwork_repo.h"

namespace quorvex::artwork {
namespace fs = std::filesystem;

Status delete_artwork(ArtworkService& service, std::string_view id) {
    if (auto valid = db::validate_artwork_id(id); !valid) return valid;
    const fs::path store_root = service.layout().artwork_store();
    const fs::path folder = service.layout().artwork_folder(id);
    const fs::path trash = store_root / fmt::format("{}{}", deleting_prefix, id);
    bool moved = false;
    auto deleted = db::delete_unused_artwork_row(service.db(), id, [&]() -> Status {
        std::error_code ec;
        fs::remove_all(trash, ec);  // a leftover of an earlier attempt
        auto renamed = rename_durably(folder, trash, OnExisting::Replace);
        if (renamed || renamed.error().step == WriteStep::SyncFolder) {
            // Moved, whether or not the move is on storage yet: should a crash come before the
            // row's deletion is, the start-up sweep puts the folder back under its row.
            moved = true;
        } else if (renamed.error().error != ENOENT) {
            return fail(AppError::io_errno(renamed.error().error));  // nothing has changed yet
        }
        return {};
    });
    if (!deleted) {
        if (moved) {
            auto restored = rename_durably(trash, folder, OnExisting::Refuse);
            if (!restored && restored.error().step == WriteStep::Rename) {
                service.note(fmt::format(
                    "Artwork {}: the row was kept but its folder could not be put back from {}: {}", id,
                    trash.string(), restored.error().text()));
            }
        }
        return deleted;
    }
    if (moved) {
        std::error_code ec;
        fs::remove_all(trash, ec);
        if (ec) {
            // The row is gone; the start-up sweep removes the leftover, but the caller must know.
            const AppError error = AppError::io(ec);
            service.note(
                fmt::format("Artwork {}: database row deleted but staged files could not be removed: {}", id,
                            error.message()));
            return fail(error);
        }
    }
    return {};
}

}  // namespace quorvex::artwork
