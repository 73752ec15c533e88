/*
 * Defines the records of the ink history and their JSON form. A history carries the counters of
 * one load and a series per slot; a series holds its points and the figures derived from them. The
 * loader fills the counters and leaves each series to the builder, which can also be called alone
 * with points at hand. The traits at the end list the members one by one, so a new member must be
 * added there to reach the JSON.
 */
#pragma once
// One ink-level history per cartridge slot, read from the ST2 statuses of the newest
// EVIDENCE_WINDOW probe runs. Reads only; never touches a device.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "db/row_reader.h"
#include "protocol/st2.h"

namespace quorvex::discovery {

// What one run said about one slot.
struct InkReadingPoint {
    std::string run_id;
    std::string ran_at;
    // The status byte as read, kept beside its decoded form.
    std::uint8_t status_raw = 0;
    protocol::InkSlotStatus status = protocol::InkSlotStatus::NORMAL;
    // Unset means that the run gave no level, which differs from a reading of 0.
    std::optional<std::uint8_t> level_percent;
    bool operator==(const InkReadingPoint&) const = default;
};

// A level with its own time, since the first or last level may come from another run than the
// first or last reading.
struct LevelReading {
    std::string ran_at;
    std::uint8_t level_percent = 0;
    bool operator==(const LevelReading&) const = default;
};

// Colour code and cartridge byte together identify the slot. With levels 80, none and 62, oldest
// first, reading_count is 3, level_reading_count 2, level_delta -18, level_min 62 and level_max
// 80.
struct InkSlotSeries {
    std::uint8_t cartridge_raw = 0;
    std::uint8_t color_code = 0;
    protocol::InkSlotColor color = protocol::InkSlotColor::UNKNOWN;
    std::vector<InkReadingPoint> points;  // oldest first
    std::uint32_t reading_count = 0;
    std::uint32_t level_reading_count = 0;
    // Both times stay empty when there are no points.
    std::string first_reading_at;
    std::string last_reading_at;
    // Unset when no point has a level; with a single level, first and last are equal.
    std::optional<LevelReading> first_level;
    std::optional<LevelReading> last_level;
    // Last level minus first, set from two levels on, so it is negative when the level fell. Two
    // bytes can differ by -255 to 255, which needs a signed type wider than 8 bits.
    std::optional<std::int16_t> level_delta;
    std::optional<std::uint8_t> level_min;
    std::optional<std::uint8_t> level_max;
    bool operator==(const InkSlotSeries&) const = default;
};

// `window` is the limit asked for, `runs_examined` the number of runs found, which may be smaller.
struct InkReadingHistory {
    std::uint32_t window = 0;
    std::uint32_t runs_examined = 0;
    std::uint32_t runs_with_st2_status = 0;
    // Includes runs whose status is of another kind than ST2.
    std::uint32_t runs_without_status = 0;
    // Counts repeats of a pair within one run; the same pair in different runs is the normal case.
    std::uint32_t duplicate_blocks_ignored = 0;
    std::vector<InkSlotSeries> slots;
};

// One slot's series from its points, newest first (at least one).
InkSlotSeries build_ink_slot_series(std::uint8_t cartridge_raw, std::uint8_t color_code,
                                    protocol::InkSlotColor color, std::vector<InkReadingPoint> newest_first);

// Slots in order of first appearance, newest run first. One status cell that does not read fails
// the whole history. Takes the database lock itself, only for the read.
Result<InkReadingHistory> load_ink_reading_history(db::Database& db);

}  // namespace quorvex::discovery

namespace quorvex::json {

template <>
struct RecordTraits<discovery::InkReadingPoint> {
    using T = discovery::InkReadingPoint;
    static constexpr std::string_view name = "InkReadingPoint";
    // The strings are the JSON names, so a member can be renamed here without changing the output
    // as long as its string stays.
    static constexpr auto fields = std::make_tuple(
        field("runId", &T::run_id), field("ranAt", &T::ran_at), field("statusRaw", &T::status_raw),
        field("status", &T::status), field("levelPercent", &T::level_percent));
};

template <>
struct RecordTraits<discovery::LevelReading> {
    using T = discovery::LevelReading;
    static constexpr std::string_view name = "LevelReading";
    static constexpr auto fields =
        std::make_tuple(field("ranAt", &T::ran_at), field("levelPercent", &T::level_percent));
};

template <>
struct RecordTraits<discovery::InkSlotSeries> {
    using T = discovery::InkSlotSeries;
    static constexpr std::string_view name = "InkSlotSeries";
    static constexpr auto fields = std::make_tuple(
        field("cartridgeRaw", &T::cartridge_raw), field("colorCode", &T::color_code),
        field("color", &T::color), field("points", &T::points), field("readingCount", &T::reading_count),
        field("levelReadingCount", &T::level_reading_count), field("firstReadingAt", &T::first_reading_at),
        field("lastReadingAt", &T::last_reading_at), field("firstLevel", &T::first_level),
        field("lastLevel", &T::last_level), field("levelDelta", &T::level_delta),
        field("levelMin", &T::level_min), field("levelMax", &T::level_max));
};

template <>
struct RecordTraits<discovery::InkReadingHistory> {
    using T = discovery::InkReadingHistory;
    static constexpr std::string_view name = "InkReadingHistory";
    static constexpr auto fields = std::make_tuple(
        field("window", &T::window), field("runsExamined", &T::runs_examined),
        field("runsWithSt2Status", &T::runs_with_st2_status),
        field("runsWithoutStatus", &T::runs_without_status),
        field("duplicateBlocksIgnored", &T::duplicate_blocks_ignored), field("slots", &T::slots));
};

}  // namespace quorvex::json
