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

#include "platform/process.h"
#include "profile_catalog/match.h"
#include "profile_catalog/state.h"

namespace quorvex::catalog {

// The state the program starts with: the built-in catalogue, BUNDLED, with no verification time,
// no lowered profiles and no check yet. The built-in document is part of the program, so a
// failure to read it is a build defect: the program stops with "bundled profile catalog is valid"
// and the reader's message.
profile_catalog::CatalogView load_profile_catalog();

// The start-up load: the built-in catalogue, unless the update saved by an earlier run in
// `saved_folder` (`DataLayout::profile_catalog`, with its two files) verifies with `key` against
// the built-in catalogue's version. A missing or unreadable file, a signature that is not text or
// no key keeps the built-in catalogue silently; a refused pair keeps it and says why in lastCheck.

profile_catalog::CatalogView load_profile_catalog(const std::filesystem::path& saved_folder,
                                                  const std::optional<std::string>& key);

class CatalogService {
public:
    explicit CatalogService(profile_catalog::CatalogView initial) : state_(std::move(initial)) {}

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

    // What the run's update check downloads with: `stop_refresh` ends its running curl with that
    // curl's process group, and any it would start later, so quitting never waits for a download.
    platform::ProcessStopper& download_stopper() { return download_stop_; }
    void stop_refresh() { download_stop_.stop(); }

private:
    profile_catalog::CatalogState state_;
    platform::ProcessStopper download_stop_;
};

}  // namespace quorvex::catalog
