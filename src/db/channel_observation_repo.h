#pragma once
// The channel_observations table: append-only, never updated, pruned or windowed. A newer row of
// a slot supersedes an older one by being newer; the older one stays as history.
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/channel_observation.h"

namespace quorvex::db {

// Appends the observation under `profile_id`. Checks nothing: callers validate first.
Status insert_channel_observation_on(Connection& conn, std::string_view profile_id,
                                     const models::ChannelObservation& observation);
// The same, taking the lock for the one statement.
Status insert_channel_observation(Database& db, std::string_view profile_id,
                                  const models::ChannelObservation& observation);

// Every observation of the profile, newest observed_at first, the greater id first among equal
// times. A stored colorbyte outside 0..255 reads as 255; an observed_ink that is no name fails the
// whole read with a Serialization error. Holds the lock until every row is converted.
Result<std::vector<models::ChannelObservation>> load_channel_observations(Database& db,
                                                                          std::string_view profile_id);

}  // namespace quorvex::db
