// A native printer's setup on a real shop database with its built-in printer profiles: the stored
// document and what reads as the default, the bring-up steps computed from document and
// observations, and the two changes with their refusals, stale records and transactions.
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/record.h"
#include "db/channel_observation_repo.h"
#include "db/connection.h"
#include "db/open.h"
#include "db/settings.h"
#include "native_print/setup.h"
#include "native_print/setup_save.h"
#include "native_print/setup_status.h"
#include "testing/temp_dir.h"

namespace quorvex::native_print::setup_tests {
namespace {
using models::InkRole;
using models::ObservedInk;
using quorvex::testing::TempDir;
using enum StepState;

// The two profiles differ where it matters to these tests: the flatbed starts with a default
// engine, the garment printer with none. The id is also the end of the settings key its document
// is stored under.
constexpr std::string_view flatbed = "zuzur-a3-l1800";
constexpr std::string_view garment = "brother-gt-361";

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder
// and a newly created database, and no row carries over.
class NativeSetupDb : public ::testing::Test {
protected:
    void SetUp() override {
        auto conn = db::open_database(dir_ / "quorvex.db");
        ASSERT_TRUE(conn) << conn.error().message();
        db_ = std::make_unique<Guarded<db::Connection>>(std::move(*conn));
    }

    // Two levels of absence: a failed read is reported as a test failure, while a key that has no
    // row is an ordinary nullopt. Both come back as nullopt.
    std::optional<std::string> stored(std::string_view key) {
        auto value = db::read_setting(*db_, key);
        EXPECT_TRUE(value);
        return value ? *value : std::nullopt;
    }

    // Runs a query that yields one integer. The start value -1 can never be a COUNT(*), so it
    // shows that no row arrived. The lock is held until return, and EXPECT is used because ASSERT
    // cannot leave a function that returns a value.
    std::int64_t count(const std::string& sql) {
        auto conn = db_->lock();
        auto stmt = conn->prepare(sql);
        EXPECT_TRUE(stmt);
        std::int64_t n = -1;
        EXPECT_TRUE(stmt->for_each([&](const db::Row& row) -> Status {
            n = row.int64(0);
            return {};
        }));
        return n;
    }

    void execute(const std::string& sql) {
        auto conn = db_->lock();
        ASSERT_TRUE(conn->execute_batch(sql));
    }

    // Sends a complete choice, not a patch: a nullopt engine or queue clears the stored one. A
    // refusal is reported and an empty view returned, so the calling test runs on and may fail
    // again on that view.
    NativeSetupView save(std::optional<std::string> engine, std::optional<std::string> queue,
                         std::vector<SlotAssignment> assignment, std::string_view profile = flatbed) {
        auto view =
            native_setup_save(*db_, {std::string(profile), std::move(engine), std::move(queue), assignment});
        EXPECT_TRUE(view) << view.error().message();
        return view ? *view : NativeSetupView{};
    }

    // Stores one record through the same entry point for all kinds; the input's type selects
    // which. Failures are handled as in `save`.
    NativeSetupView record(NativeRecordInput input, std::string_view profile = flatbed) {
        auto view = native_setup_record(*db_, std::string(profile), input);
        EXPECT_TRUE(view) << view.error().message();
        return view ? *view : NativeSetupView{};
    }

    // Declared before the connection, so it is destroyed after it: the database is closed before
    // its folder is removed.
    TempDir dir_;
    std::unique_ptr<Guarded<db::Connection>> db_;
};

// A copy in a vector, so that tests can swap or drop pairs without touching the shared default.
std::vector<SlotAssignment> default_assignment() {
    return {DEFAULT_ASSIGNMENT.begin(), DEFAULT_ASSIGNMENT.end()};
}

// ---- the document -------------------------------------------------------------------------------

TEST(NativeSetupDocument, EnginesAreFoundExactly) {
    // An engine id must match to the letter. Another case, a space on either side and the empty
    // string all find nothing, so ids need to be stored exactly as listed.
    EXPECT_TRUE(engine_by_id("epson-l800"));
    EXPECT_EQ(engine_by_id("unknown-escp2")->name,
              "Unrecognised ESC/P2-class engine — identity not in this library");
    for (const char* id : {"EPSON-L800", " epson-l800", "epson-l800 ", ""})
        EXPECT_FALSE(engine_by_id(id)) << id;
    // False covers two situations: a known engine without print data, such as "epson-l805", and an
    // id that is not known at all, such as "Epson-L1800" with its capitals. Callers that need to
    // tell them apart have to use `engine_by_id`.
    const std::map<std::string, bool> print_data{{"epson-l800", true},    {"epson-l1800", true},
                                                 {"epson-l805", false},   {"unknown-escp2", false},
                                                 {"epson-xp-600", false}, {"Epson-L1800", false}};
    for (const auto& [id, want] : print_data) EXPECT_EQ(engine_has_print_data(id), want) << id;
    EXPECT_FALSE(engine_has_print_data(std::nullopt));
}

// Pins the stored text itself, not just the round trip, because documents already in a shop's
// database have to stay readable. Reading is all or nothing: one bad member makes the whole
// document read as nothing.
TEST(NativeSetupDocument, StoredFormRoundTripsAndDamageReadsAsNothing) {
    NativeSetup full = default_native_setup(flatbed);
    full.queue = "Epson_L800";
    full.nozzle_check = NozzleRecord{"2026-03-01T10:00:00+00:00", true, "all good"};
    // The media test has no stream digest here, which lets the text below show that a missing
    // digest is written as null and not left out.
    full.media_test = MediaTestRecord{"2026-03-01T10:05:00.123+00:00", 12.5, true, "top left", std::nullopt};
    full.registration = RegistrationRecord{"2026-03-01T11:00:00+00:00", true, 0.1, -1.5, ""};
    const std::string text = native_setup_text(full);
    // "all" is three letters long, so the +3 points at the space behind it. The first space of the
    // whole text being there means that none separates the members before it.
    EXPECT_EQ(text.find(' '), text.find("all good") + 3) << "compact: the only space is inside a text";
    EXPECT_NE(text.find(R"("initialFeedMm":12.5,"marked":true,"landedNote":"top left","streamSha256":null})"),
              std::string::npos)
        << text;
    // 0.1 has no exact binary form; it must still be written in its short form, not as a long run
    // of digits.
    EXPECT_NE(text.find(R"("whiteOffsetXMm":0.1,"whiteOffsetYMm":-1.5)"), std::string::npos) << text;
    EXPECT_EQ(read_stored_native_setup(text, flatbed), full);
    // Whitespace after the document is accepted, whereas a letter there, as in the "trailing
    // letter" row, is not.
    EXPECT_EQ(read_stored_native_setup(text + " \n", flatbed), full);

    const NativeSetup plain = default_native_setup(garment);
    // Fixes member order and the nulls for everything unset. The colorbytes are decimal here, so
    // 18 and 17 are the slots that messages call 0x12 and 0x11.
    EXPECT_EQ(
        native_setup_text(plain),
        R"({"profileId":"brother-gt-361","engineId":null,"queue":null,"assignment":[{"colorbyte":0,"role":"BLACK"},)"
        R"({"colorbyte":2,"role":"CYAN"},{"colorbyte":18,"role":"WHITE"},{"colorbyte":1,"role":"MAGENTA"},)"
        R"({"colorbyte":17,"role":"WHITE2"},{"colorbyte":4,"role":"YELLOW"}],"nozzleCheck":null,)"
        R"("mediaTest":null,"registration":null})");
    // An empty assignment is a valid choice and stays empty; it is not filled up with the default.
    // The three records may be left out as well.
    auto lean =
        read_stored_native_setup(R"({"profileId":"brother-gt-361","assignment":[],"own":{"x":1}})", garment);
    ASSERT_TRUE(lean) << "unknown keys are skipped; engine and queue may be left out";
    EXPECT_FALSE(lean->engine_id);
    EXPECT_TRUE(lean->assignment.empty());

    // 256 is one more than a byte can hold and must not wrap round to slot 0. The "another
    // profile" row is a well-formed document that fails only because its `profileId` is not the
    // one asked for. A key given twice is refused, so that neither "a" nor "b" is silently picked.
    const std::vector<std::pair<const char*, std::string>> damaged{
        {"empty object", "{}"},
        {"array", "[]"},
        {"not JSON", "native"},
        {"trailing letter", text + "x"},
        {"colorbyte 256",
         R"({"profileId":"zuzur-a3-l1800","assignment":[{"colorbyte":256,"role":"WHITE"}]})"},
        {"role in lower case",
         R"({"profileId":"zuzur-a3-l1800","assignment":[{"colorbyte":18,"role":"white"}]})"},
        {"another profile", native_setup_text(plain)},
        {"repeated key", R"({"profileId":"zuzur-a3-l1800","queue":"a","queue":"b","assignment":[]})"},
        {"record without its member",
         R"({"profileId":"zuzur-a3-l1800","assignment":[],"nozzleCheck":{"notes":""}})"},
        {"feed of the wrong type",
         R"({"profileId":"zuzur-a3-l1800","assignment":[],"mediaTest":{"recordedAt":"t",)"
         R"("initialFeedMm":"10","marked":true,"landedNote":""}})"},
    };
    for (const auto& [what, stored] : damaged)
        EXPECT_FALSE(read_stored_native_setup(stored, flatbed)) << what;
}

// Loading succeeds in each of these cases, so a caller cannot tell from the result whether a row
// was missing, damaged or equal to the default.
TEST_F(NativeSetupDb, LoadGivesTheDefaultForMissingOrDamagedRows) {
    auto none = load_native_setup(*db_, flatbed);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, default_native_setup(flatbed));
    EXPECT_EQ(none->engine_id, "epson-l800");
    EXPECT_EQ(default_native_setup(garment).engine_id, std::nullopt);

    // Cut off right after the first key, as a half-written value would be.
    ASSERT_TRUE(db::write_setting(*db_, "native_print.setup.zuzur-a3-l1800", "{\"profileId\":"));
    auto damaged = load_native_setup(*db_, flatbed);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(*damaged, default_native_setup(flatbed));
    EXPECT_EQ(stored("native_print.setup.zuzur-a3-l1800"), "{\"profileId\":") << "a load writes nothing back";

    // Stored under the garment key, so the damaged flatbed row beside it has no influence on this
    // load.
    NativeSetup saved = default_native_setup(garment);
    saved.queue = "gt3";
    ASSERT_TRUE(save_native_setup(*db_, saved));
    auto again = load_native_setup(*db_, garment);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, saved);
}

// ---- the steps ----------------------------------------------------------------------------------

TEST(NativeSetupSteps, StepsFollowTheLatestRecordsAndObservations) {
    using Ink = std::map<std::uint8_t, ObservedInk>;
    const NativeSetup base = default_native_setup(garment);
    // Each setup adds to the one before: `ready` has engine, queue and nozzle check, `marked` adds
    // a bar that marked, `aligned` adds the registration. A case then changes one thing, so its
    // outcome can be put down to that change.
    NativeSetup ready = base;
    ready.engine_id = "epson-l800";
    ready.queue = "Epson_L800";
    ready.nozzle_check = NozzleRecord{"t", true, ""};
    NativeSetup marked = ready;
    marked.media_test = MediaTestRecord{"t", 10, true, "", std::nullopt};
    // These are the two slots the default assignment gives WHITE and WHITE2; the white step needs
    // both observed as white.
    const Ink both_white{{0x12, ObservedInk::White}, {0x11, ObservedInk::White}};
    NativeSetup aligned = marked;
    // The zero is deliberate: the text shows it as "+0.0 mm", with a sign, next to "-1.5 mm".
    aligned.registration = RegistrationRecord{"t", true, 0, -1.5, ""};

    // `states` lists all six steps in order, whereas `details` holds just the texts worth checking
    // in that case. A step without an entry there has its text left unchecked.
    struct Case {
        const char* what;
        NativeSetup setup;
        Ink ink;
        std::vector<StepState> states;  // ENGINE … REGISTRATION
        std::map<SetupStepId, std::string> details;
        bool colour, white;
    };
    // Takes the setup by value, so the change is made to a copy and the shared setups stay as they
    // are for later cases.
    auto with = [](NativeSetup s, auto change) {
        change(s);
        return s;
    };
    const std::vector<Case> cases{
        {"nothing set",
         base,
         {},
         {Todo, Todo, Todo, Blocked, Blocked, Blocked},
         {{SetupStepId::Engine, "Choose this machine's Epson engine."},
          {SetupStepId::Queue, "Choose the CUPS print queue this machine is connected through."},
          {SetupStepId::MarksMedia, "Waiting for the engine, queue and nozzle steps."},
          {SetupStepId::WhiteSlots,
           "Waiting for a Quorvex test bar to mark the media: until then a blank bar cannot be read."},
          {SetupStepId::Registration, "Waiting for the white slots to be proved."}},
         false,
         false},
        {"engine without print data",
         with(ready, [](NativeSetup& s) { s.engine_id = "epson-l805"; }),
         {},
         {Todo, Done, Done, Blocked, Blocked, Blocked},
         {{SetupStepId::Engine,
           "There is no documented print data for this engine, so nothing can be composed for it."}},
         false,
         false},
        {"empty queue",
         with(ready, [](NativeSetup& s) { s.queue = ""; }),
         {},
         {Done, Todo, Done, Blocked, Blocked, Blocked},
         {},
         false,
         false},
        {"ready for a bar",
         ready,
         {},
         {Done, Done, Done, Todo, Blocked, Blocked},
         {{SetupStepId::Queue, "Raw prints go to the \"Epson_L800\" print queue."},
          {SetupStepId::Nozzles, "A nozzle check showed every channel firing."},
          {SetupStepId::MarksMedia,
           "Print one test bar composed by Quorvex and record whether it marks the media."}},
         false,
         false},
        {"a bar that did not mark",
         with(ready,
              [](NativeSetup& s) {
                  s.media_test = MediaTestRecord{"t", 12.5, false, "", std::nullopt};
              }),
         {},
         {Done, Done, Done, Todo, Blocked, Blocked},
         {{SetupStepId::MarksMedia,
           "The last test bar (12.5 mm starting feed) did not mark the media. Try another starting feed."}},
         false,
         false},
        {"a marked bar",
         marked,
         {},
         {Done, Done, Done, Done, Todo, Blocked},
         {{SetupStepId::MarksMedia,
           "A test bar composed by Quorvex marked the media, with a 10.0 mm starting bed feed."},
          {SetupStepId::WhiteSlots,
           "Print slot 0x12 and slot 0x11 alone on dark media and record what comes out. A slot only carries "
           "white once it has been SEEN to."}},
         true,
         false},
        {"one slot laid magenta",
         marked,
         {{0x12, ObservedInk::White}, {0x11, ObservedInk::Magenta}},
         {Done, Done, Done, Done, Todo, Blocked},
         {{SetupStepId::WhiteSlots,
           "Print slot 0x11 alone on dark media and record what comes out. A slot only carries white once it "
           "has been SEEN to."}},
         true,
         false},
        {"white proved",
         marked,
         both_white,
         {Done, Done, Done, Done, Done, Todo},
         {{SetupStepId::WhiteSlots,
           "White is proved on slot 0x12 and slot 0x11: each was printed alone and seen to lay white."},
          {SetupStepId::Registration,
           "Print the registration target (colour pass, then white pass) and record whether they line up."}},
         true,
         false},
        {"everything done",
         aligned,
         both_white,
         {Done, Done, Done, Done, Done, Done},
         {{SetupStepId::Registration,
           "White and colour passes line up (white shifted +0.0 mm across, -1.5 mm down)."}},
         true,
         true},
        {"aligned before white is proved",
         aligned,
         {{0x12, ObservedInk::White}},
         {Done, Done, Done, Done, Todo, Blocked},
         {{SetupStepId::Registration, "Waiting for the white slots to be proved."}},
         true,
         false},
        {"not aligned",
         with(aligned, [](NativeSetup& s) { s.registration->aligned = false; }),
         both_white,
         {Done, Done, Done, Done, Done, Todo},
         {{SetupStepId::Registration,
           "The last registration print did not line up. Enter the measured offset and print it again."}},
         true,
         false},
        {"a failing nozzle check after all was done",
         with(aligned, [](NativeSetup& s) { s.nozzle_check->all_channels_fire = false; }),
         both_white,
         {Done, Done, Todo, Done, Done, Done},
         {{SetupStepId::Nozzles,
           "The last nozzle check did NOT show every channel firing. Fix ink delivery first: every later "
           "test on this machine would be unreadable."}},
         false,
         false},
        {"no white role",
         with(marked, [](NativeSetup& s) { s.assignment.resize(2); }),
         {},
         {Done, Done, Done, Done, Todo, Blocked},
         {{SetupStepId::WhiteSlots, "No slot is assigned to white."}},
         true,
         false},
        {"no white role before a bar",
         with(ready, [](NativeSetup& s) { s.assignment.clear(); }),
         {},
         {Done, Done, Done, Todo, Blocked, Blocked},
         {{SetupStepId::WhiteSlots, "No slot is assigned to white."}},
         false,
         false},
    };
    for (const Case& c : cases) {
        const NativeSetupStatus status =
            evaluate_setup_steps(c.setup, engine_has_print_data(c.setup.engine_id), c.ink);
        // Fatal, because the loops below index the list.
        ASSERT_EQ(status.steps.size(), 6u) << c.what;
        for (std::size_t i = 0; i < 6; ++i) {
            // Each step sits at the position of its id's numeric value. The detail check below
            // relies on that when it uses an id as an index.
            EXPECT_EQ(status.steps[i].id, static_cast<SetupStepId>(i)) << c.what;
            EXPECT_EQ(status.steps[i].state, c.states[i])
                << c.what << ", step " << json::enum_name(status.steps[i].id);
        }
        for (const auto& [id, detail] : c.details) {
            EXPECT_EQ(status.steps[static_cast<std::size_t>(id)].detail, detail) << c.what;
        }
        EXPECT_EQ(status.colour_unlocked, c.colour) << c.what;
        EXPECT_EQ(status.white_unlocked, c.white) << c.what;
    }
    // The order given is kept, every pair is joined by "and" without commas, and slot 0 is still
    // written with two hex digits.
    EXPECT_EQ(format_slot_list({0x12, 0x11, 0x00}), "slot 0x12 and slot 0x11 and slot 0x00");
}

// ---- the view and the changes -------------------------------------------------------------------

TEST_F(NativeSetupDb, TheViewListsSlotsEnginesAndTheNewestObservations) {
    // Two observations of the same slot, an hour apart: white first, then magenta. The view has to
    // show the later one, so an earlier white does not keep counting once something else was seen.
    ASSERT_TRUE(db::insert_channel_observation(
        *db_, flatbed, {"a", 0x11, ObservedInk::White, {}, "card", {}, {}, {}, "2026-03-01T10:00:00+00:00"}));
    ASSERT_TRUE(db::insert_channel_observation(
        *db_, flatbed,
        {"b", 0x11, ObservedInk::Magenta, {}, "card", {}, {}, {}, "2026-03-01T11:00:00+00:00"}));
    auto view = native_setup_status(*db_, flatbed);
    ASSERT_TRUE(view) << view.error().message();
    EXPECT_TRUE(view->is_flatbed);
    EXPECT_EQ(view->status.steps[0].state, Done) << "the flatbed's default engine has print data";
    // Slots come in the order of the default assignment, 0x00, 0x02, 0x12, 0x01, 0x11, 0x04, so
    // index 4 is slot 0x11.
    ASSERT_EQ(view->slots.size(), 6u);
    // The firmware's name for a slot and the ink role assigned to it are separate: this one is
    // light magenta to the firmware and carries the second white here.
    EXPECT_EQ(view->slots[4].firmware_name, "Light Magenta");
    EXPECT_EQ(view->slots[4].role, InkRole::White2);
    EXPECT_EQ(view->slots[4].latest_ink, ObservedInk::Magenta);
    EXPECT_EQ(view->slots[4].latest_at, "2026-03-01T11:00:00+00:00");
    EXPECT_TRUE(view->slots[4].white_candidate);
    EXPECT_FALSE(view->slots[0].white_candidate);
    // The engine list is checked by position, so adding or reordering engines means changing these
    // indexes too.
    ASSERT_EQ(view->engines.size(), 9u);
    EXPECT_TRUE(view->engines[2].has_print_data);
    EXPECT_FALSE(view->engines[1].has_print_data);

    auto other = native_setup_status(*db_, garment);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->is_flatbed);
    EXPECT_FALSE(other->slots[4].latest_ink) << "observations belong to their own profile";
    // An unknown profile is an error and does not fall back to a default, unlike a missing
    // document.
    auto missing = native_setup_status(*db_, "no-such-printer");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), AppError::Kind::NotFound);
}

TEST_F(NativeSetupDb, ChoicesAreRefusedInOrderAndStoreNothing) {
    // Turns short pairs into slot assignments, keeping their order.
    auto a = [](std::vector<std::pair<std::uint8_t, InkRole>> pairs) {
        std::vector<SlotAssignment> out;
        for (auto [c, r] : pairs) out.push_back({c, r});
        return out;
    };
    using enum InkRole;
    struct Case {
        std::optional<std::string> engine, queue;
        std::vector<SlotAssignment> assignment;
        std::string refusal;
    };
    // Where input breaks two rules, the expected text shows which is checked first. Slot 3 with
    // varnish is reported as an unknown slot, not as varnish; two cyans beside three whites are
    // reported as cyan. White may go to two slots and White2 to one, so two White2 pairs are
    // refused where two White pairs pass. A queue name may not begin with a dash, though the
    // accepted name below has one inside.
    const std::vector<Case> cases{
        {"Epson-L800", "q", {}, "\"Epson-L800\" is not a known engine."},
        {{}, "", {}, "\"\" is not a print queue name."},
        {{}, "-q", {}, "\"-q\" is not a print queue name."},
        {{}, "my queue", {}, "\"my queue\" is not a print queue name."},
        {{}, "café", {}, "\"café\" is not a print queue name."},
        {{}, "q;rm", {}, "\"q;rm\" is not a print queue name."},
        {{}, {}, a({{3, Black}}), "0x03 is not one of this engine's head slots."},
        {{}, {}, a({{255, Black}}), "0xff is not one of this engine's head slots."},
        {{}, {}, a({{0x12, White}, {0x12, Cyan}}), "Slot 0x12 is assigned twice."},
        {{},
         {},
         a({{0x12, Varnish}}),
         "This app does not send varnish directly, so no slot can print it. Export the raised-texture file "
         "for your printer's own software instead."},
        {{}, {}, a({{3, Varnish}, {0x12, Varnish}}), "0x03 is not one of this engine's head slots."},
        {{},
         {},
         a({{0, Cyan}, {2, Cyan}, {0x12, White}, {0x11, White}, {1, White}}),
         "Cyan is assigned to more than one slot."},
        {{}, {}, a({{0x12, White2}, {0x11, White2}}), "White2 is assigned to more than one slot."},
        {{}, {}, a({{0x12, White}, {0x11, White}, {1, White}}), "White can go to at most two slots."},
    };
    for (const Case& c : cases) {
        auto refused = native_setup_save(*db_, {std::string(flatbed), c.engine, c.queue, c.assignment});
        ASSERT_FALSE(refused) << c.refusal;
        EXPECT_EQ(refused.error().message(), "Invalid input: " + c.refusal);
    }
    // The fullest accepted choice: two White, one White2, and Unassigned repeated, since the limit
    // on repeats does not apply to it. The queue name uses each of the marks . - @ and _ once.
    EXPECT_TRUE(native_setup_save(
        *db_, {std::string(flatbed), "epson-l800", "a.B-9@x_y",
               a({{0x12, White}, {0x11, White}, {1, White2}, {0, Unassigned}, {2, Unassigned}})}));

    // An unknown printer profile is refused before anything is stored.
    auto unknown = native_setup_save(*db_, {"no-such-printer", {}, {}, {}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind(), AppError::Kind::NotFound);
    // Leaves out the flatbed row, which the accepted save has just written. Anything else under
    // the prefix, a row for the unknown profile or a copy set aside, would be counted.
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key LIKE 'native_print.%' AND key <> "
                    "'native_print.setup.zuzur-a3-l1800'"),
              0);
}

// A save compares the new choice with the stored one and drops records that no longer describe the
// machine. A changed engine drops media test and registration, a changed assignment drops
// registration only, and a changed queue drops nothing. The nozzle check survives them all.
TEST_F(NativeSetupDb, ASaveForgetsOnlyTheRecordsItMakesStale) {
    const auto assignment = default_assignment();
    save("epson-l800", "q1", assignment);
    // Records all three again, because each save that follows may have dropped some and the next
    // check needs a full set.
    auto fill = [&] {
        record(record_input::Nozzles{true, "n"});
        record(record_input::MediaTest{10, true, "bar", "abc"});
        record(record_input::Registration{true, 0.5, -0.5, ""});
    };
    fill();
    NativeSetupView kept = save("epson-l800", "q2", assignment);
    EXPECT_EQ(kept.setup.queue, "q2");
    EXPECT_TRUE(kept.setup.nozzle_check && kept.setup.media_test && kept.setup.registration)
        << "a queue change keeps every record";

    auto reordered = assignment;
    // The same slots keep the same roles; only the order in the list differs. Assignments are
    // compared as lists, so this is enough to drop the registration.
    std::swap(reordered[0], reordered[1]);
    NativeSetupView moved = save("epson-l800", "q2", reordered);
    EXPECT_TRUE(moved.setup.nozzle_check && moved.setup.media_test);
    EXPECT_FALSE(moved.setup.registration) << "the same pairs in another order are a change";

    fill();
    // Only the engine differs from the previous save. The flatbed has a default engine, but a
    // stored null stays null: the default stands in for a missing document, not for a cleared
    // member.
    NativeSetupView no_engine = save(std::nullopt, "q2", reordered);
    EXPECT_FALSE(no_engine.setup.engine_id);
    EXPECT_TRUE(no_engine.setup.nozzle_check);
    EXPECT_FALSE(no_engine.setup.media_test);
    EXPECT_FALSE(no_engine.setup.registration);
    EXPECT_EQ(no_engine.status.steps[0].detail, "Choose this machine's Epson engine.");

    fill();
    // The engine was already cleared, so it does not change here and the new media test stays. The
    // assignment does change, from six pairs to none.
    NativeSetupView emptied = save(std::nullopt, std::nullopt, {});
    EXPECT_TRUE(emptied.setup.media_test);
    EXPECT_FALSE(emptied.setup.registration) << "an emptied assignment is a change";
    EXPECT_FALSE(emptied.setup.queue);
    auto loaded = load_native_setup(*db_, flatbed);
    ASSERT_TRUE(loaded);
    // The returned view matches what a new load reads, including the empty assignment and the
    // cleared engine and queue.
    EXPECT_EQ(*loaded, emptied.setup);
}

// Recording has to rewrite the whole document, which would destroy a text that cannot be read. The
// old text is therefore copied under another key first.
TEST_F(NativeSetupDb, AnUnreadableDocumentIsKeptAsideBeforeASaveReplacesIt) {
    // Colorbyte 300 does not fit in a byte and the pair has no role, so the document reads as
    // nothing.
    const std::string damaged =
        R"({"profileId":"zuzur-a3-l1800","queue":"old","assignment":[{"colorbyte":300}]})";
    ASSERT_TRUE(db::write_setting(*db_, "native_print.setup.zuzur-a3-l1800", damaged));
    NativeSetupView view = record(record_input::Nozzles{true, ""});
    // The record was added to the default setup; nothing of the damaged text is carried over.
    EXPECT_EQ(view.setup.assignment, default_assignment());
    // The value must equal the old text exactly. It can be pasted between SQL quotes because it
    // contains no single quote. The wildcard stands for whatever ending the copy's key receives
    // after the profile id.
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key LIKE "
                    "'native_print.setup_unreadable.zuzur-a3-l1800.%' AND value = '" +
                    damaged + "'"),
              1);
    // By now the stored document is the readable one written by the first record, so the number of
    // copies stays at 1.
    record(record_input::Nozzles{true, ""});
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key LIKE 'native_print.setup_unreadable.%'"), 1)
        << "a readable document is not copied again";
}

TEST_F(NativeSetupDb, RecordsAreCheckedThenStored) {
    // NaN compares false with both bounds, so it is refused only if the check asks for "inside the
    // range" and not for "outside". For a channel the slot is checked before the media: slot 3
    // with blank media is reported as an unknown slot. A no-break space counts as blank, and OTHER
    // needs a description that is more than spaces.
    const std::vector<std::pair<NativeRecordInput, std::string>> refused{
        {record_input::MediaTest{60.5, true, "", {}}, "The starting feed must be between 0 and 60 mm."},
        {record_input::MediaTest{-0.1, true, "", {}}, "The starting feed must be between 0 and 60 mm."},
        {record_input::MediaTest{NAN, true, "", {}}, "The starting feed must be between 0 and 60 mm."},
        {record_input::Registration{true, 20.01, 0, ""}, "A white offset must be within ±20 mm."},
        {record_input::Registration{true, 0, -20.01, ""}, "A white offset must be within ±20 mm."},
        {record_input::Registration{true, INFINITY, 0, ""}, "A white offset must be within ±20 mm."},
        {record_input::Channel{3, ObservedInk::White, {}, "card", {}, {}},
         "0x03 is not one of the head slots."},
        {record_input::Channel{3, ObservedInk::White, {}, " ", {}, {}}, "0x03 is not one of the head slots."},
        {record_input::Channel{0x12, ObservedInk::White, {}, " \u00a0", {}, {}},
         "Say what it was printed on (dark media for white)."},
        {record_input::Channel{0x12, ObservedInk::Other, std::nullopt, "card", {}, {}},
         "Describe what came out."},
        {record_input::Channel{0x12, ObservedInk::Other, "  ", "card", {}, {}}, "Describe what came out."},
    };
    for (const auto& [input, text] : refused) {
        auto view = native_setup_record(*db_, std::string(flatbed), input);
        ASSERT_FALSE(view) << text;
        EXPECT_EQ(view.error().message(), "Invalid input: " + text);
    }
    // A refusal leaves no trace in either place: no document row was created and no observation
    // added.
    EXPECT_FALSE(stored("native_print.setup.zuzur-a3-l1800"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM channel_observations"), 0);

    // The limits themselves are allowed: 0 and 60 mm of feed, and 20 mm in both directions.
    record(record_input::MediaTest{0, false, "", {}});
    record(record_input::MediaTest{60, false, "", {}});
    record(record_input::Registration{true, -20, 20, ""});
    const NativeSetupView first = record(record_input::Nozzles{false, "one"});
    // A document holds one record of each kind, so this replaces "one" instead of adding to it.
    const NativeSetupView second = record(record_input::Nozzles{true, "two"});
    EXPECT_EQ(second.setup.nozzle_check->notes, "two");
    // Not strictly greater, because both records may fall on the same clock reading. The times are
    // text, and in one fixed format text order is time order.
    EXPECT_GE(second.setup.nozzle_check->recorded_at, first.setup.nozzle_check->recorded_at);
    EXPECT_EQ(second.setup.media_test->initial_feed_mm, 60);

    // The media text is trimmed at both ends, including the ideographic space U+3000 that a plain
    // ASCII trim would leave.
    const NativeSetupView white = record(
        record_input::Channel{0x12, ObservedInk::White, "ignored words", " \u3000black vinyl ", "n", "sha"});
    const NativeSetupView other =
        record(record_input::Channel{0x11, ObservedInk::Other, "  haze ", "card", {}, {}});
    // Index 2 is slot 0x12, following the slot order of the default assignment.
    EXPECT_EQ(white.slots[2].latest_ink, ObservedInk::White);
    auto observations = db::load_channel_observations(*db_, flatbed);
    ASSERT_TRUE(observations);
    ASSERT_EQ(observations->size(), 2u);
    // Picks rows by slot, so the test does not depend on the order in which they are loaded.
    for (const auto& o : *observations) {
        if (o.colorbyte == 0x12) {
            EXPECT_EQ(o.observed_other, std::nullopt) << "words are kept only with OTHER";
            EXPECT_EQ(o.media, "black vinyl");
            EXPECT_EQ(o.notes, "n");
            EXPECT_EQ(o.stream_sha256, "sha");
            EXPECT_EQ(o.operator_name, std::nullopt);
        } else {
            // Blank descriptions are refused, but trimming serves that check alone; the media
            // text, by contrast, is stored trimmed.
            EXPECT_EQ(o.observed_other, "  haze ") << "an accepted description is stored as sent";
        }
    }
    // Channel records go to the observation table, so the document still equals the one after the
    // second nozzle check.
    EXPECT_EQ(other.setup, second.setup) << "a channel record leaves the document as it was";
    EXPECT_TRUE(stored("native_print.setup.zuzur-a3-l1800"));
}

// Recording a channel touches two tables, the observations and the settings row of the document.
// They have to succeed or fail together, or an error reported to the user would leave an
// observation behind.
TEST_F(NativeSetupDb, AFailedDocumentWriteKeepsNoObservation) {
    // The trigger makes the database itself refuse the document row, so the failure comes from a
    // real SQL error inside the call. Its pattern covers setup documents only; other settings can
    // still be inserted.
    execute(
        "CREATE TRIGGER refuse_setup BEFORE INSERT ON settings WHEN NEW.key LIKE 'native_print.setup.%' "
        "BEGIN SELECT RAISE(ABORT, 'settings refused'); END;");
    auto view = native_setup_record(*db_, std::string(flatbed),
                                    record_input::Channel{0x12, ObservedInk::White, {}, "card", {}, {}});
    ASSERT_FALSE(view);
    // Finding the trigger's own words shows that the call failed at the document write and not at
    // an earlier check of the input.
    EXPECT_NE(view.error().message().find("settings refused"), std::string::npos) << view.error().message();
    EXPECT_EQ(count("SELECT COUNT(*) FROM channel_observations"), 0);
}

}  // namespace
}  // namespace quorvex::native_print::setup_tests
