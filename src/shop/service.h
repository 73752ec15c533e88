#pragma once
// The shop records' service: the database their repositories (db/*_repo) work on, and the data
// folder where the maintenance photos live. Built once by the start-up step.
#include <filesystem>

#include "base/guarded.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::shop {

class ShopService {
public:
    ShopService(Guarded<db::Connection>& db, std::filesystem::path data_dir)
        : db_(db), data_dir_(std::move(data_dir)) {}

    Guarded<db::Connection>& db() { return db_; }
    const std::filesystem::path& data_dir() const { return data_dir_; }

private:
    Guarded<db::Connection>& db_;
    std::filesystem::path data_dir_;
};

}  // namespace quorvex::shop
