#pragma once
// The `catalog` group's service: the device-profile catalogue in force, and what stands on it.
// The start-up step builds it once from `load_profile_catalog`; commands and other subsystems
// read the catalogue through `state()` (a copy with `catalog_in_force`, or a match under the
// state's lock).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "catalog/compatibility.h"
#include "profile_catalog/match.h"
#include "profile_catalog/state.h"

namespace quorvex::catalog {

// The state the program starts with: the built-in catalogue, BUNDLED, with no verification time,
// no lowered profiles and no check yet. The built-in document is part of the program, so a
// failure to read it is a build defect: the program stops with "bundled profile catalog is valid"
// and the reader's message.
profile_catalog::CatalogView load_profile_catalog();

// The start-up load: the built-in catalogue, unless the update saved by an earlier run in
// `saved_folder` ("catalog.json" and "catalog.json.sig") verifies with `key` against the built-in
// catalogue's version. A missing or unreadable file, a signature that is not text or no key keeps
// the built-in catalogue silently; a refused pair keeps it and says why in lastCheck.
// The folder of the data directory that keeps the last verified update, and its two files.
inline constexpr std::string_view saved_update_folder = "profile-catalog";
inline constexpr std::string_view saved_catalog_file = "catalog.json";
inline constexpr std::string_view saved_signature_file = "catalog.json.sig";

profile_catalog::CatalogView load_profile_catalog(const std::filesystem::path& saved_folder,
                                                  const std::optional<std::string>& key);

class CatalogService {
public:
    // `sources` are where the compatibility report reads its inputs; they must outlive the service.
    CatalogService(profile_catalog::CatalogView initial, CompatibilitySources sources)
        : state_(std::move(initial)), sources_(sources) {}

    // The catalogue in force with its provenance, for readers elsewhere in the program and for
    // the update that may replace it during the run.
    profile_catalog::CatalogState& state() { return state_; }
    const profile_catalog::CatalogState& state() const { return state_; }

    // `get_profile_catalog`: one consistent snapshot.
    profile_catalog::CatalogView view() const { return state_.view(); }
    // `match_profile_catalog`: every profile in force ranked against the device's facts.
    profile_catalog::MatchOutcome match(const profile_catalog::MatchInput& input) const {
        return state_.match(input);
    }

    // `get_compatibility_report`: built from what is stored at this moment.
    Result<CompatibilityReport> compatibility_report() const { return gather_compatibility_inputs(sources_); }
    // `export_compatibility_report`: the report's text at `path`, replacing an earlier file in one
    // step; a report that cannot be built touches no file. No folder is created.
    Status export_compatibility_report(const std::filesystem::path& path) const;

private:
    profile_catalog::CatalogState state_;
    CompatibilitySources sources_;
};

}  // namespace quorvex::catalog
