#pragma once
// The catalogue in force with its provenance, behind one lock. The start-up step fills it once;
// a verified update may replace it later in the run. Readers either copy under the lock and work
// on the copy (`catalog_in_force`), or match while holding it (`match`); the lock is never held
// while anything is parsed, verified or downloaded.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/record.h"
#include "profile_catalog/catalog.h"
#include "profile_catalog/match.h"

namespace quorvex::profile_catalog {

// BUNDLED while the built-in catalogue is in force, FETCHED while a verified update is.
enum class CatalogSource : std::uint8_t { Bundled, Fetched };

// The outcome of one update check.
struct CatalogCheck {
    std::string at;  // RFC 3339 UTC time text
    bool ok = false;
    std::string outcome;  // the sentence the user reads
};

// One consistent snapshot of the state: the reply of `get_profile_catalog`.
struct CatalogView {
    CatalogSource source = CatalogSource::Bundled;
    std::optional<std::string> verified_at;   // when the update in force was verified
    std::optional<CatalogCheck> last_check;   // none before any check
    std::vector<std::string> control_capped;  // ids lowered by the control ceiling, catalogue order
    Catalog catalog;
};

class CatalogState {
public:
    explicit CatalogState(CatalogView initial) : value_(std::move(initial)) {}
    CatalogState(const CatalogState&) = delete;
    CatalogState& operator=(const CatalogState&) = delete;

    // A copy of every member, taken under the lock.
    CatalogView view() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // A copy of the catalogue in force (profiles and both versions).
    Catalog catalog_in_force() const {
        std::lock_guard lock(mutex_);
        return value_.catalog;
    }
    // `select_best_match` over every profile in force, under the lock.
    MatchOutcome match(const MatchInput& input) const {
        std::lock_guard lock(mutex_);
        return select_best_match(value_.catalog.profiles, input);
    }
    // Runs `change(CatalogView&)` under the lock, so that a reader sees all of it or none.
    template <typename F>
    void update(F&& change) {
        std::lock_guard lock(mutex_);
        std::forward<F>(change)(value_);
    }

private:
    mutable std::mutex mutex_;
    CatalogView value_;
};

// A copy of the catalogue in force, for readers that match without holding the lock.
inline Catalog catalog_in_force(const CatalogState& state) {
    return state.catalog_in_force();
}

}  // namespace quorvex::profile_catalog

template <>
struct quorvex::json::EnumTraits<quorvex::profile_catalog::CatalogSource> {
    static constexpr std::array<std::string_view, 2> names{"BUNDLED", "FETCHED"};
};
template <>
struct quorvex::json::RecordTraits<quorvex::profile_catalog::CatalogCheck> {
    using T = quorvex::profile_catalog::CatalogCheck;
    static constexpr std::string_view name = "CatalogCheck";
    static constexpr auto fields =
        std::make_tuple(field("at", &T::at), field("ok", &T::ok), field("outcome", &T::outcome));
};
template <>
struct quorvex::json::RecordTraits<quorvex::profile_catalog::CatalogView> {
    using T = quorvex::profile_catalog::CatalogView;
    static constexpr std::string_view name = "CatalogView";
    static constexpr auto fields = std::make_tuple(
        field("source", &T::source), field("verifiedAt", &T::verified_at), field("lastCheck", &T::last_check),
        field("controlCapped", &T::control_capped), field("catalog", &T::catalog));
};
