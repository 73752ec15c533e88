// Channel observations and the channel map on a real shop database: the checks and trimming of a
// recorded observation, how stored rows read back, and which basis each slot's ink rests on.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/record.h"
#include "db/channel_observation_repo.h"
#include "db/connection.h"
#include "db/open.h"
#include "native_print/observations.h"
#include "testing/temp_dir.h"

namespace quorvex::native_print {
namespace {
using models::ChannelObservation;
using models::ObservedInk;
using quorvex::testing::TempDir;

// Gives each test its own folder and a freshly opened database, so row counts and listings start
// from nothing and no test sees the rows of another.
class Observations : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to
    // dereference an empty db_.
    void SetUp() override {
        auto conn = db::open_database(dir_ / "quorvex.db");
        ASSERT_TRUE(conn) << conn.error().message();
        db_ = std::make_unique<Guarded<db::Connection>>(std::move(*conn));
    }

    // A row written straight into the table, as another release or a damaged file could leave it.
    void raw_row(const std::string& id, std::int64_t colorbyte, const std::string& ink, const std::string& at,
                 const std::string& profile = std::string(FLATBED_PROFILE_ID)) {
        // The column takes the 64-bit value as given, which lets a test store colorbytes outside a
        // byte, such as 300 or -1, and ink names that the enum does not know. The lock is held
        // until the function returns.
        auto conn = db_->lock();
        ASSERT_TRUE(
            conn->execute("INSERT INTO channel_observations (id, colorbyte, observed_ink, media, "
                          "observed_at, printer_profile_id) VALUES (?1, ?2, ?3, 'black card', ?4, ?5)",
                          {id, colorbyte, ink, at, profile}));
    }

    // Goes through the repository instead of record_channel_observation, so the test chooses the
    // id and the time itself. That makes it possible to fix which observation is the newest.
    void observe(std::uint8_t colorbyte, ObservedInk ink, const std::string& at, const std::string& id,
                 const std::string& profile = std::string(FLATBED_PROFILE_ID)) {
        ChannelObservation o;
        o.id = id;
        o.colorbyte = colorbyte;
        o.observed_ink = ink;
        o.media = "black card";
        o.observed_at = at;
        ASSERT_TRUE(db::insert_channel_observation(*db_, profile, o));
    }

    // Uses EXPECT, not ASSERT, because a function that returns a value cannot contain GoogleTest's
    // fatal assertions. The lock has to outlive the statement, and the reverse order of
    // destruction sees to that.
    std::size_t row_count() {
        auto conn = db_->lock();
        auto stmt = conn->prepare("SELECT COUNT(*) FROM channel_observations");
        EXPECT_TRUE(stmt);
        std::size_t n = 0;
        EXPECT_TRUE(stmt->for_each([&](const db::Row& row) -> Status {
            n = static_cast<std::size_t>(row.int64(0));
            return {};
        }));
        return n;
    }

    // Members are destroyed in reverse order, so the connection in db_ closes before the temporary
    // folder holding its file goes away. Swapping the two declarations would reverse that.
    TempDir dir_;
    std::unique_ptr<Guarded<db::Connection>> db_;
};

const std::string slot_message =
    "colorbyte {} is not a slot on this head — the six addressable slots are 0x00 (Black), 0x02 (Cyan), 0x12 "
    "(Light Cyan), 0x01 (Magenta), 0x11 (Light Magenta), 0x04 (Yellow). Note these are ESC i RASTER "
    "colorbytes, not the @BDC ST2 ink-record colour codes shown in the ink panel";
// Works on a copy, since replace changes the string in place and the template is used again by
// later cases. With "0x03" the result starts "Invalid input: colorbyte 0x03 is not a slot".
std::string slot_refusal(const std::string& hex) {
    std::string text = slot_message;
    return "Invalid input: " + text.replace(text.find("{}"), 2, hex);
}
const std::string other_refusal =
    "Invalid input: Describe what you saw: an \"other\" observation with no description records nothing "
    "about which fluid answered the slot";
const std::string media_refusal =
    "Invalid input: Name the media you printed on. A white bar on light media is invisible, so an "
    "observation without its media cannot be read later";

TEST_F(Observations, RefusalsComeInOrderAndStoreNothing) {
    struct Case {
        const char* what;
        ObservationInput input;
        std::string refusal;
    };
    // Several inputs break more than one rule at once, and the expected text shows which check
    // wins: the slot first, then the words for OTHER, then the media. For example 0x05 with blank
    // media must report the slot. Reordering the checks would change what the user is told first.
    const std::vector<Case> cases{
        {"not a slot", {0x03, ObservedInk::White, {}, "black card"}, slot_refusal("0x03")},
        {"an ST2 code is not a colorbyte",
         {0x05, ObservedInk::White, {}, "black card"},
         slot_refusal("0x05")},
        {"the slot before the media", {0x05, ObservedInk::White, {}, "  "}, slot_refusal("0x05")},
        {"the slot before OTHER", {0xff, ObservedInk::Other, {}, ""}, slot_refusal("0xff")},
        {"OTHER without words", {0x12, ObservedInk::Other, std::nullopt, "black card"}, other_refusal},
        {"OTHER with white space",
         {0x12, ObservedInk::Other, "\u3000 \t\u00a0", "black card"},
         other_refusal},
        {"OTHER before the media", {0x12, ObservedInk::Other, " ", ""}, other_refusal},
        {"no media", {0x12, ObservedInk::White, {}, ""}, media_refusal},
        {"media of Unicode white space", {0x11, ObservedInk::White, {}, "\u2003\n\u00a0"}, media_refusal},
    };
    for (const Case& c : cases) {
        // The cases share one database, so the single row count after the loop covers them all.
        auto stored = record_channel_observation(*db_, c.input);
        ASSERT_FALSE(stored) << c.what;
        EXPECT_EQ(stored.error().message(), c.refusal) << c.what;
    }
    EXPECT_EQ(row_count(), 0u);
}

TEST_F(Observations, TextsAreTrimmedAndBlankOnesStoredAsNull) {
    // The fields after the media are the stream hash, the notes and the operator. The hash and the
    // notes hold white space only and must come back empty, while the operator loses its em space
    // and newline. The words "looked creamy" are given with WHITE and so are dropped.
    auto white = record_channel_observation(*db_, {0x12, ObservedInk::White, "looked creamy",
                                                   "\u00a0 black vinyl \u3000", " ", "\t", "\u2003 Ana \n"});
    ASSERT_TRUE(white) << white.error().message();
    EXPECT_EQ(white->observed_other, std::nullopt) << "words are kept only with OTHER";
    EXPECT_EQ(white->media, "black vinyl");
    EXPECT_EQ(white->stream_sha256, std::nullopt);
    EXPECT_EQ(white->notes, std::nullopt);
    EXPECT_EQ(white->operator_name, "Ana");
    // The id is a UUID in text form with hyphens. Index 14 is the first digit of the third group
    // (8 + 1 + 4 + 1), which is the version digit.
    EXPECT_EQ(white->id.size(), 36u);
    EXPECT_EQ(white->id[14], '4');
    // Every stored time must carry the same offset, otherwise the newest-first order of the
    // listing could not rest on the text of the time.
    EXPECT_EQ(white->observed_at.substr(white->observed_at.size() - 6), "+00:00");

    auto other = record_channel_observation(*db_, {0x11, ObservedInk::Other, "  grey haze  ", "black card"});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->observed_other, "grey haze");
    auto nothing = record_channel_observation(*db_, {0x00, ObservedInk::NothingPrinted, {}, "black card"});
    ASSERT_TRUE(nothing);

    // The whole text is compared, so the test pins the field order, the key "operator" for
    // operator_name, and that absent values are written as null and not left out.
    const std::string text = json::to_text(*nothing);
    EXPECT_EQ(
        text,
        R"({"id":")" + nothing->id +
            R"(","colorbyte":0,"observedInk":"NOTHING_PRINTED","observedOther":null,"media":"black card",)"
            R"("streamSha256":null,"notes":null,"operator":null,"observedAt":")" +
            nothing->observed_at + "\"}");

    auto listed = db::load_channel_observations(*db_, FLATBED_PROFILE_ID);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3u);
    for (const ChannelObservation& o : *listed) {
        // Rows are matched by id and not by position, because the three were recorded moments
        // apart and their order is not the point here.
        const ChannelObservation& sent = o.id == white->id ? *white : o.id == other->id ? *other : *nothing;
        EXPECT_EQ(o, sent) << "the stored row reads back as the reply";
    }
}

TEST_F(Observations, StoredRowsReadNewestFirstPerProfile) {
    // Times of 0, 3, 6 and 9 fraction digits sort as times because they are all UTC with +00:00.
    raw_row("a", 0x12, "WHITE", "2026-03-01T10:00:00+00:00");
    raw_row("b", 0x12, "CYAN", "2026-03-01T10:00:00.250+00:00");
    raw_row("c", 0x11, "WHITE", "2026-03-01T10:00:00.250001+00:00");
    raw_row("d", 0x11, "WHITE", "2026-03-01T10:00:00.250000001+00:00");
    // These two rows share one time. The expected order puts f before e, which is the larger id
    // and also the row inserted first.
    raw_row("f", 0x02, "BLACK", "2026-03-01T09:00:00+00:00");
    raw_row("e", 0x02, "BLACK", "2026-03-01T09:00:00+00:00");
    // This is the newest row of all, so a read that forgot the profile filter would list it first.
    raw_row("x", 0x02, "BLACK", "2027-01-01T00:00:00+00:00", "another-printer");
    raw_row("big", 300, "CLEAR", "2026-01-01T00:00:00+00:00");
    raw_row("neg", -1, "CLEAR", "2025-01-01T00:00:00+00:00");

    auto listed = db::load_channel_observations(*db_, FLATBED_PROFILE_ID);
    ASSERT_TRUE(listed) << listed.error().message();
    std::vector<std::string> ids;
    for (const auto& o : *listed) ids.push_back(o.id);
    // Compared as text the order still follows time: ".250001" beats ".250000001" at the sixth
    // digit, ".250000001" beats ".250+" because '0' sorts after '+', and ".250+" beats a time with
    // no fraction because '.' sorts after '+'.
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "d", "b", "a", "f", "e", "big", "neg"}));
    // Both out-of-range values read back as 255, which is no slot on this head. A plain cast to a
    // byte would turn 300 into 44, so the value is mapped and not cut off.
    EXPECT_EQ(listed->at(6).colorbyte, 255);
    EXPECT_EQ(listed->at(7).colorbyte, 255);

    auto other = db::load_channel_observations(*db_, "another-printer");
    ASSERT_TRUE(other);
    ASSERT_EQ(other->size(), 1u);
    EXPECT_EQ(other->at(0).id, "x");
}

TEST_F(Observations, AnInkThatIsNoNameFailsTheWholeRead) {
    raw_row("a", 0x12, "WHITE", "2026-03-01T10:00:00+00:00");
    // The names are matched with their case, so "white" is unknown although "WHITE" is valid. One
    // such row fails the read as a whole; the good row "a" is not returned alone.
    raw_row("b", 0x11, "white", "2026-03-01T10:00:01+00:00");
    auto listed = db::load_channel_observations(*db_, FLATBED_PROFILE_ID);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind(), AppError::Kind::Serialization);
    EXPECT_NE(listed.error().message().find("`white`"), std::string::npos) << listed.error().message();
    EXPECT_NE(listed.error().message().find(
                  "`WHITE`, `CYAN`, `MAGENTA`, `YELLOW`, `BLACK`, `CLEAR`, `NOTHING_PRINTED`, `OTHER`"),
              std::string::npos)
        << listed.error().message();
    // The map is built from the same stored rows, so it reports the same kind of error and does
    // not fall back to an empty or partial map.
    auto map = build_channel_map(*db_);
    ASSERT_FALSE(map);
    EXPECT_EQ(map.error().kind(), AppError::Kind::Serialization);
}

// The part of a map entry that depends on observations, kept small so the expected table below can
// be read at a glance.
struct MapRow {
    SlotBasis basis;
    std::uint32_t count;
    std::optional<std::string> latest;  // id of the latest observation
};

// Keeps the order of the map, so index i of the result is the same slot as index i in the lists of
// names and codes.
std::vector<MapRow> rows_of(const std::vector<ChannelMapEntry>& map) {
    std::vector<MapRow> out;
    for (const auto& e : map) {
        out.push_back({e.basis, e.observation_count,
                       e.latest_observation ? std::optional(e.latest_observation->id) : std::nullopt});
    }
    return out;
}

TEST_F(Observations, TheMapDecidesFromEachSlotsNewestObservation) {
    // With no observations the map still has an entry for each of the six slots, so an empty table
    // is a valid state and not an error.
    auto empty = build_channel_map(*db_);
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->size(), 6u);
    const std::vector<std::string> names{"BLACK", "CYAN", "LIGHT_CYAN", "MAGENTA", "LIGHT_MAGENTA", "YELLOW"};
    const std::vector<std::string> hex{"0x00", "0x02", "0x12", "0x01", "0x11", "0x04"};
    // The two code systems overlap in value but not in meaning: 0x04 is Yellow as a raster
    // colorbyte and Light Cyan as an ST2 code. Mixing them up would address the wrong slot without
    // any range error.
    const std::vector<std::string> st2{"0x00", "0x01", "0x04", "0x02", "0x05", "0x03"};
    for (std::size_t i = 0; i < 6; ++i) {
        const ChannelMapEntry& e = (*empty)[i];
        EXPECT_EQ(json::enum_name(e.channel), names[i]);
        EXPECT_EQ(e.colorbyte_hex, hex[i]);
        EXPECT_EQ(e.st2_color_code_hex, st2[i]);
        EXPECT_EQ(e.observation_count, 0u);
        EXPECT_FALSE(e.latest_observation);
        // Indexes 2 and 4 are LIGHT_CYAN and LIGHT_MAGENTA, the only slots that start with a white
        // hypothesis. The other four rest on the firmware's label.
        const bool light = i == 2 || i == 4;
        EXPECT_EQ(e.basis, light ? SlotBasis::Hypothesis : SlotBasis::FirmwareLabelOnly) << names[i];
        EXPECT_EQ(e.white_hypothesis.has_value(), light) << names[i];
    }
    EXPECT_EQ(empty->at(4).white_hypothesis->statement,
              "HYPOTHESIS: this slot carries the second WHITE line on this conversion. Unproven — the "
              "firmware still calls it Light Magenta.");
    EXPECT_EQ(empty->at(4).white_hypothesis->evidence.size(), 3u);

    observe(0x12, ObservedInk::Cyan, "2026-03-01T10:00:00+00:00", "lc1");
    observe(0x11, ObservedInk::White, "2026-03-01T10:00:00+00:00", "lm1");
    // An hour newer than lm1, this one decides the slot. The earlier WHITE still counts towards
    // the total of 2 but no longer makes the slot measured.
    observe(0x11, ObservedInk::NothingPrinted, "2026-03-01T11:00:00+00:00", "lm2");
    observe(0x00, ObservedInk::NothingPrinted, "2026-03-01T10:00:00+00:00", "k1");
    observe(0x04, ObservedInk::Other, "2026-03-01T10:00:00+00:00", "y1");
    // Belongs to another printer, so the Cyan slot must stay at a count of 0 with no latest
    // observation.
    observe(0x02, ObservedInk::White, "2026-03-02T10:00:00+00:00", "foreign", "another-printer");
    auto map = build_channel_map(*db_);
    ASSERT_TRUE(map);
    // Seeing nothing printed is counted and shown as the latest, yet it does not say which fluid
    // is in the slot: k1 leaves Black on its label and lm2 leaves Light Magenta a hypothesis.
    // OTHER does name a fluid in words, so y1 makes Yellow measured.
    const std::vector<MapRow> want{
        {SlotBasis::FirmwareLabelOnly, 1, "k1"}, {SlotBasis::FirmwareLabelOnly, 0, std::nullopt},
        {SlotBasis::Measured, 1, "lc1"},         {SlotBasis::FirmwareLabelOnly, 0, std::nullopt},
        {SlotBasis::Hypothesis, 2, "lm2"},       {SlotBasis::Measured, 1, "y1"},
    };
    const auto got = rows_of(*map);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(got[i].basis, want[i].basis) << names[i];
        EXPECT_EQ(got[i].count, want[i].count) << names[i];
        EXPECT_EQ(got[i].latest, want[i].latest) << names[i];
    }
    // The observation on this slot was CYAN, not WHITE. Any identified ink replaces the guess,
    // including one that contradicts it.
    EXPECT_FALSE(map->at(2).white_hypothesis)
        << "a measured light slot carries no hypothesis, whatever its ink";
    EXPECT_TRUE(map->at(4).white_hypothesis);
}

}  // namespace
}  // namespace quorvex::native_print
