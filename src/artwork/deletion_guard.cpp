#include "artwork/deletion_guard.h"

#include <filesystem>

#include <fmt/format.h>

#include "artwork/store.h"
#include "db/artwork_repo.h"
#include "state/app_ctx.h"

namespace quorvex::artwork {
namespace fs = std::filesystem;

Status delete_artwork(state::AppCtx& ctx, std::string_view id) {
    if (auto valid = db::validate_artwork_id(id); !valid) return valid;
    const fs::path store_root = ctx.data_dir / "artwork";
    const fs::path folder = store_root / std::string(id);
    const fs::path trash = store_root / fmt::format("{}{}", deleting_prefix, id);
    bool moved = false;
    auto deleted = db::delete_unused_artwork_row(ctx.db, id, [&]() -> Status {
        std::error_code ec;
        fs::remove_all(trash, ec);  // a leftover of an earlier attempt
        fs::rename(folder, trash, ec);
        if (!ec) {
            moved = true;
        } else if (ec != std::errc::no_such_file_or_directory) {
            return fail(AppError::io(ec));  // nothing has changed yet
        }
        return {};
    });
    if (!deleted) {
        std::error_code ec;
        if (moved) fs::rename(trash, folder, ec);
        if (ec) {
            state::push_activity_log(ctx, fmt::format("Artwork {}: the row was kept but its folder could not be put "
                                                      "back from {}: {}",
                                                      id, trash.string(), ec.message()));
        }
        return deleted;
    }
    if (moved) {
        std::error_code ec;
        fs::remove_all(trash, ec);
        if (ec) {
            state::push_activity_log(
                ctx, fmt::format("Artwork {}: database row deleted but staged files could not be removed: {}", id,
                                 AppError::io(ec).message()));
        }
    }
    return {};
}

}  // namespace quorvex::artwork
