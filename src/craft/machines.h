#pragma once
// The checks of an owned machine's save, in the order the save runs them, the lookups of its
// favourite materials included; the first failure is the reply and nothing is written.
#include "base/app_error.h"
#include "base/z85.h"
#include "db/row_reader.h"
#include "models/craft.h"

namespace quorvex::craft {

// Cleans every field of `machine` in place or fails with InvalidInput; true when the machine had
// no id and got a new one from `fill`. Favourites must be lower-case UUIDs (never trimmed); a
// repeat is dropped, and so is an id no material has, silently. Each distinct favourite is looked
// up once, taking the connection's lock for that lookup only.
Result<bool> validate_owned_machine(db::Database& db, models::OwnedMachine& machine,
                                    RandomFill fill = &os_random);

}  // namespace quorvex::craft
