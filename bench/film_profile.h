#pragma once
// The benches' DTF printer: the built-in flatbed's inks with a film bed of the given size, saved
// under "bench-dtf" as a shop's own profile.
#include <cstdlib>

#include "base/guarded.h"
#include "db/connection.h"
#include "db/lookups.h"
#include "db/printer_profile_repo.h"

namespace quorvex::bench {

inline void save_bench_dtf_profile(Guarded<db::Connection>& db, double bed_width_mm, double bed_height_mm) {
    auto profile = db::get_printer_profile_row(db, "zuzur-a3-l1800");
    if (!profile) std::abort();
    profile->id = "bench-dtf";
    profile->name = "Bench DTF";
    profile->bed_width_mm = bed_width_mm;
    profile->bed_height_mm = bed_height_mm;
    profile->supported_modes = {models::PrintMode::Dtf};
    profile->builtin = false;
    if (!db::upsert_printer_profile_row(db, *profile)) std::abort();
}

}  // namespace quorvex::bench
