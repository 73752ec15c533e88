#pragma once
// What the film-sheet benches share: their DTF printer and the RIP of a sheet's job they are
// measured against.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "base/guarded.h"
#include "db/connection.h"
#include "db/lookups.h"
#include "db/printer_profile_repo.h"
#include "dispatch_shop.h"

namespace quorvex::bench {

// The built-in flatbed's inks with a film bed of the given size, saved under "bench-dtf" as a
// shop's own profile.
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

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds "rip_job" takes for `job` on a cache miss (`rip_cache` is removed first), or the
// command's error text.
inline tl::expected<double, std::string> rip_on_cache_miss(DispatchShop& shop,
                                                           const std::filesystem::path& rip_cache,
                                                           const std::string& job) {
    std::error_code ec;
    std::filesystem::remove_all(rip_cache, ec);
    const auto start = std::chrono::steady_clock::now();
    const commands::Reply ripped = shop.call("rip_job", R"({"id":")" + job + R"("})");
    const double seconds = seconds_since(start);
    if (!ripped.ok()) return tl::unexpected(ripped.body);
    return seconds;
}

}  // namespace quorvex::bench
