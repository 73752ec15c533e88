/*
 * Groups the ink slot readings of the newest probe runs into one series per pair of colour code
 * and cartridge byte. The loader copies and parses the rows under the database lock, then sorts
 * the runs newest first and walks them once, collecting points. Each pair's points then go to the
 * series builder, which relies on that order to turn them oldest first and work out the level
 * figures.
 */
#include "discovery/ink_history.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "db/probe_repo.h"
#include "discovery/probe_evidence.h"
#include "protocol/probe_status.h"

namespace quorvex::discovery {

InkSlotSeries build_ink_slot_series(std::uint8_t cartridge_raw, std::uint8_t color_code,
                                    protocol::InkSlotColor color, std::vector<InkReadingPoint> newest_first) {
    InkSlotSeries s;
    s.cartridge_raw = cartridge_raw;
    s.color_code = color_code;
    s.color = color;
    s.points = std::move(newest_first);
    // The input must be newest first, which is not checked; from here on the front is the oldest
    // point, and the first and last values depend on it.
    std::reverse(s.points.begin(), s.points.end());
    s.reading_count = static_cast<std::uint32_t>(s.points.size());
    if (!s.points.empty()) {
        s.first_reading_at = s.points.front().ran_at;
        s.last_reading_at = s.points.back().ran_at;
    }
    for (const auto& p : s.points) {
        // A point without a level still counts as a reading but leaves the level figures alone.
        if (!p.level_percent) continue;
        const std::uint8_t level = *p.level_percent;
        ++s.level_reading_count;
        if (!s.first_level) s.first_level = LevelReading{p.ran_at, level};
        s.last_level = LevelReading{p.ran_at, level};
        s.level_min = s.level_min ? std::min(*s.level_min, level) : level;
        s.level_max = s.level_max ? std::max(*s.level_max, level) : level;
    }
    // One level alone gives no change to report, so the delta stays unset rather than 0. A fall
    // from 80 to 55 gives -25.
    if (s.level_reading_count >= 2) {
        s.level_delta = static_cast<std::int16_t>(static_cast<int>(s.last_level->level_percent) -
                                                  static_cast<int>(s.first_level->level_percent));
    }
    return s;
}

Result<InkReadingHistory> load_ink_reading_history(db::Database& db) {
    struct Run {
        std::string id;
        std::string ran_at;
        std::optional<protocol::ProbeStatusParse> status;
    };
    std::vector<Run> runs;
    {
        // The lock lasts until the end of this block, so grouping below runs without it.
        auto conn = db.lock();
        auto rows = db::newest_probe_statuses_on(*conn, EVIDENCE_WINDOW);
        if (!rows) return fail(rows.error());
        for (auto& row : *rows) {
            Run run{std::move(row.id), std::move(row.ran_at), std::nullopt};
            if (row.status_json) {
                auto status = protocol::probe_status_from_json(*row.status_json);
                if (!status) return fail(status.error());
                run.status = std::move(*status);
            }
            runs.push_back(std::move(run));
        }
    }
    // The query's order already; kept explicit so the series never depend on the statement.
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        // Times are compared as text; for equal times the greater id comes first, which keeps the
        // order fixed.
        return a.ran_at != b.ran_at ? a.ran_at > b.ran_at : a.id > b.id;
    });

    InkReadingHistory h;
    h.window = EVIDENCE_WINDOW;
    h.runs_examined = static_cast<std::uint32_t>(runs.size());
    using Pair = std::pair<std::uint8_t, std::uint8_t>;  // colour code, cartridge byte
    struct Entry {
        protocol::InkSlotColor color;
        std::vector<InkReadingPoint> points;
    };
    std::map<Pair, Entry> entries;
    // The map iterates by key, so the order of first appearance is kept here.
    std::vector<Pair> order;
    for (const Run& run : runs) {
        // A run whose status is of another kind than ST2 counts as without status too, so the two
        // counters add up to runs_examined.
        const auto* st2 = run.status ? std::get_if<protocol::ProbeStatusSt2>(&*run.status) : nullptr;
        if (!st2) {
            ++h.runs_without_status;
            continue;
        }
        ++h.runs_with_st2_status;
        std::set<Pair> seen;
        for (const auto& slot : st2->status.ink_slots) {
            const Pair pair{slot.color_code, slot.cartridge_raw};
            // The first block of a pair wins within a run, so a run adds at most one point to a
            // series.
            if (!seen.insert(pair).second) {
                ++h.duplicate_blocks_ignored;
                continue;
            }
            // An existing entry is left as it is, so the colour comes from the newest run that
            // shows the pair.
            auto [it, created] = entries.try_emplace(pair, Entry{slot.color, {}});
            if (created) order.push_back(pair);
            it->second.points.push_back(
                {run.id, run.ran_at, slot.status_raw, slot.status, slot.level_percent});
        }
    }
    for (const Pair& pair : order) {
        Entry& e = entries.at(pair);
        // Each pair is in `order` once, so its points can be moved out. The pair holds the colour
        // code first, while the builder takes the cartridge byte first.
        h.slots.push_back(build_ink_slot_series(pair.second, pair.first, e.color, std::move(e.points)));
    }
    return h;
}

}  // namespace quorvex::discovery
