/*
 * Turns a printer profile's setup document into settings text and back, and answers lookups in the
 * fixed engine table. Loading builds the key from the profile id, reads the text through the
 * settings layer and falls back to the default document when nothing usable is stored. Functions
 * ending in _on work on a connection the caller already holds; their namesakes take the lock
 * first.
 */
#include "native_print/setup.h"

#include <mutex>
#include <set>

#include "base/log.h"
#include "db/connection.h"
#include "db/settings.h"

namespace quorvex::native_print {

std::string_view ink_role_display_name(models::InkRole role) {
    using models::InkRole;
    switch (role) {
        case InkRole::Cyan:
            return "Cyan";
        case InkRole::Magenta:
            return "Magenta";
        case InkRole::Yellow:
            return "Yellow";
        case InkRole::Black:
            return "Black";
        case InkRole::White:
            return "White";
        case InkRole::White2:
            return "White2";
        case InkRole::Varnish:
            return "Varnish";
        case InkRole::Unassigned:
            return "Unassigned";
    }
    // Reached only when role holds a number outside the enumerators, which a cast can produce.
    // With no default label above, compilers can still warn about a missing case.
    return "Unassigned";
}

const EngineEntry* engine_by_id(std::string_view id) {
    for (const EngineEntry& entry : ENGINE_LIBRARY) {
        // The pointer refers into the constexpr table, so it stays valid for the whole run and
        // must not be freed.
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

bool engine_has_print_data(const std::optional<std::string>& engine_id) {
    if (!engine_id) return false;
    const EngineEntry* entry = engine_by_id(*engine_id);
    return entry && (entry->id == "epson-l800" || entry->id == "epson-l1800");
}

NativeSetup default_native_setup(std::string_view profile_id) {
    NativeSetup setup;
    setup.profile_id = std::string(profile_id);
    if (profile_id == "zuzur-a3-l1800") setup.engine_id = "epson-l800";
    setup.assignment.assign(DEFAULT_ASSIGNMENT.begin(), DEFAULT_ASSIGNMENT.end());
    return setup;
}

std::string native_setup_key(std::string_view profile_id) {
    return std::string(NATIVE_SETUP_KEY_PREFIX) + std::string(profile_id);
}

std::string native_setup_text(const NativeSetup& setup) {
    return json::to_text(setup);
}

std::optional<NativeSetup> read_stored_native_setup(std::string_view text, std::string_view profile_id) {
    auto read = json::from_text<NativeSetup>(text);
    if (!read || read->profile_id != profile_id) return std::nullopt;
    return std::move(*read);
}

Result<LoadedSetup> load_native_setup_on(db::Connection& conn, std::string_view profile_id) {
    auto stored = db::read_setting_on(conn, native_setup_key(profile_id));
    if (!stored) return fail(stored.error());
    LoadedSetup loaded;
    if (*stored) {
        if (auto setup = read_stored_native_setup(**stored, profile_id)) {
            loaded.setup = std::move(*setup);
            return loaded;
        }
        // Set only when a text exists but was rejected; a missing row leaves it empty.
        // change_document uses that difference to decide whether there is something to keep aside.
        loaded.unreadable_text = std::move(**stored);
    }
    loaded.setup = default_native_setup(profile_id);
    return loaded;
}

Result<NativeSetup> load_native_setup(Guarded<db::Connection>& db, std::string_view profile_id) {
    // The lambda ends the lock's scope once the document is read, so the connection is not held
    // during the warning below.
    auto loaded = [&] {
        auto conn = db.lock();
        return load_native_setup_on(*conn, profile_id);
    }();
    if (!loaded) return fail(loaded.error());
    if (loaded->unreadable_text) {
        // Once per profile and run: the status is read on every screen refresh.
        static std::mutex mutex;
        static std::set<std::string, std::less<>> warned;
        std::lock_guard lock(mutex);
        // emplace reports true only when the id is new to the set, so later loads of the same
        // profile stay silent.
        if (warned.emplace(profile_id).second) {
            log::get("quorvex::native_print::setup")
                ->warn(
                    "the stored native setup of printer profile {} does not read; showing the default until "
                    "the next save, which keeps the stored text aside",
                    profile_id);
        }
    }
    return std::move(loaded->setup);
}

Status save_native_setup_on(db::Connection& conn, const NativeSetup& setup) {
    // The key comes from the document's own profile_id; read_stored_native_setup rejects a text
    // whose id differs from the one asked for.
    return db::write_setting_on(conn, native_setup_key(setup.profile_id), native_setup_text(setup));
}

Status save_native_setup(Guarded<db::Connection>& db, const NativeSetup& setup) {
    auto conn = db.lock();
    return save_native_setup_on(*conn, setup);
}

}  // namespace quorvex::native_print
