#pragma once
// A real migrated database with the craft service on it, and small records to save into it.
#include <regex>
#include <string>
#include <vector>

#include "craft/service.h"
#include "db_records/records_db.h"
#include "models/craft.h"

namespace quorvex::db::testing {

struct CraftDb : RecordsDb {
    craft::CraftService craft{db};

    std::string material_id(const std::string& name) {
        models::CraftMaterial m;
        m.name = name;
        return ok(craft.save_material(m)).id;
    }
};

// A random version-4 UUID in lower-case hyphenated text, as a new record gets.
inline bool is_version_four_id(const std::string& id) {
    return std::regex_match(
        id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

inline models::OwnedMachine machine(std::string nickname, bool is_default = false,
                                    std::vector<std::string> favorites = {}) {
    models::OwnedMachine m;
    m.profile_id = "cricut-maker-3";
    m.nickname = std::move(nickname);
    m.is_default = is_default;
    m.favorite_material_ids = std::move(favorites);
    return m;
}

template <typename T>
std::vector<std::string> names_of(const std::vector<T>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        if constexpr (requires { r.nickname; }) {
            out.push_back(r.nickname);
        } else {
            out.push_back(r.name);
        }
    }
    return out;
}

}  // namespace quorvex::db::testing
