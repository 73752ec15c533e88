/*
 * Brings an owned machine into the form that is saved, field by field, and drops favourites whose
 * material is gone. Each cleaned value is moved back into the machine at once, so after a failure
 * the earlier fields are already changed and the object should not be stored.
 */
#include "craft/machines.h"

#include <unordered_set>

#include "craft/checks.h"
#include "craft/materials.h"
#include "db/craft_repo.h"

namespace quorvex::craft {

namespace {

// The first of equal ids kept where it stood, in one pass (see clean_tool_ids): ids compare byte
// for byte, and only the ids of materials that exist now stay.
Result<std::vector<std::string>> clean_favorites(db::Database& db, const std::vector<std::string>& given) {
    std::vector<std::string> kept;
    std::unordered_set<std::string_view> seen;
    for (const auto& id : given) {
        if (auto valid = check_lowercase_uuid("favourite material", id); !valid) return fail(valid.error());
        // Stands before the lookup so that a repeat costs no query. The set's views point into
        // `given`, which stays unchanged throughout.
        if (!seen.insert(id).second) continue;
        auto material = db::get_craft_material_row(db, id);
        if (material) {
            kept.push_back(id);
        } else if (material.error().kind() != AppError::Kind::NotFound) {
            return fail(material.error());
        }
    }
    return kept;
}

}  // namespace

Result<bool> validate_owned_machine(db::Database& db, models::OwnedMachine& m, RandomFill fill) {
    auto created = ensure_record_id("owned machine", m.id, fill);
    if (!created) return fail(created.error());

    auto profile = check_reference_id("Machine profile", m.profile_id);
    if (!profile) return fail(profile.error());
    m.profile_id = std::move(*profile);

    auto nickname = check_required_text("Machine nickname", m.nickname);
    if (!nickname) return fail(nickname.error());
    m.nickname = std::move(*nickname);

    auto notes = check_optional_text("Notes", m.notes, max_notes_chars);
    if (!notes) return fail(notes.error());
    m.notes = std::move(*notes);

    // Comes last, so a bad text field is refused before any lookup.
    auto favorites = clean_favorites(db, m.favorite_material_ids);
    if (!favorites) return fail(favorites.error());
    m.favorite_material_ids = std::move(*favorites);
    return *created;
}

}  // namespace quorvex::craft
