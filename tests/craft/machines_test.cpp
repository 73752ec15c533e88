// Owned machines on a real migrated database: one default at most, kept by the save's transaction
// and by the storage itself, the list order, and the save's checks with its favourites.
#include <cctype>

#include <gtest/gtest.h>

#include "craft_db.h"
#include "db/craft_repo.h"

namespace quorvex::db::testing {
namespace {

// It returns every default rather than the first, so a list with two of them fails a comparison
// instead of hiding one.
std::vector<std::string> defaults_of(const std::vector<models::OwnedMachine>& machines) {
    std::vector<std::string> out;
    for (const auto& m : machines) {
        if (m.is_default) out.push_back(m.nickname);
    }
    return out;
}

TEST(OwnedMachines, ANewMachineGetsAnIdAndEqualTimes) {
    CraftDb t;
    EXPECT_TRUE(ok(t.craft.list_machines()).empty());
    // The record is sent without an id, which makes the save an insert. The blanks and the tab
    // around its texts are to be trimmed, and the creation time from 1999 is to be replaced by the
    // time of the save.
    auto sent = machine("  Maker 3 ");
    sent.profile_id = " cricut-maker-3\t";
    sent.created_at = "1999-01-01T00:00:00+00:00";
    const auto saved = ok(t.craft.save_machine(sent));
    EXPECT_TRUE(is_version_four_id(saved.id));
    EXPECT_EQ(saved.profile_id, "cricut-maker-3");
    EXPECT_EQ(saved.nickname, "Maker 3");
    EXPECT_EQ(saved.created_at, saved.updated_at);
    // The whole record is compared, so the value returned by the save must be exactly what the
    // database gives back.
    EXPECT_EQ(ok(t.craft.list_machines()), std::vector<models::OwnedMachine>{saved});

    // The copy carries the stored id, so this save updates the row: the creation time stays and
    // only the update time moves on.
    auto again = saved;
    again.notes = "blade housing B";
    const auto resaved = ok(t.craft.save_machine(again));
    EXPECT_EQ(resaved.created_at, saved.created_at);
    // The times are texts compared character by character, so the format must sort in time order
    // and be fine enough to tell two saves in quick succession apart.
    EXPECT_GT(resaved.updated_at, saved.updated_at);
}

TEST(OwnedMachines, OneDefaultAtMost) {
    CraftDb t;
    const auto a = ok(t.craft.save_machine(machine("Alpha", true)));
    // Saving a second default is no error: the same save clears the flag on Alpha.
    const auto b = ok(t.craft.save_machine(machine("Beta", true)));
    auto listed = ok(t.craft.list_machines());
    // The default comes before the nickname in the order, or Alpha would stand first.
    EXPECT_EQ(names_of(listed), (std::vector<std::string>{"Beta", "Alpha"}));
    EXPECT_EQ(defaults_of(listed), std::vector<std::string>{"Beta"});
    EXPECT_EQ(listed[1].updated_at, b.updated_at)
        << "the cleared default carries the new default's save time";
    EXPECT_EQ(listed[1].created_at, a.created_at);

    // Saved again as default: still the default, no other row touched.
    const auto a_before = listed[1];
    // Clearing has to pass over rows that are not the default. If it touched every other row,
    // Alpha would get a new update time here and the comparison below would fail.
    const auto b_again = ok(t.craft.save_machine(b));
    EXPECT_TRUE(b_again.is_default);
    EXPECT_EQ(ok(get_owned_machine_row(t.db, a.id)), a_before);

    // The only default saved as not default leaves none: the list is by nickname alone.
    auto b_plain = b_again;
    // No other machine is promoted in its place, so having no default is a valid state.
    b_plain.is_default = false;
    ok(t.craft.save_machine(b_plain));
    listed = ok(t.craft.list_machines());
    EXPECT_EQ(names_of(listed), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_TRUE(defaults_of(listed).empty());
    EXPECT_EQ(listed[0], a_before) << "saving a machine that is not the default touches no other row";

    // Deleting the default leaves no default.
    const auto c = ok(t.craft.save_machine(machine("Gamma", true)));
    EXPECT_TRUE(t.craft.delete_machine(c.id));
    EXPECT_TRUE(defaults_of(ok(t.craft.list_machines())).empty());
}

TEST(OwnedMachines, TheStorageItselfRefusesASecondDefault) {
    CraftDb t;
    ok(t.craft.save_machine(machine("Alpha", true)));
    // The row goes in by plain SQL on the locked connection, past the service that would have
    // cleared Alpha first. Only the database's own constraint can refuse it. Uniqueness holds
    // among defaults alone, since other tests store several machines that are not the default.
    auto conn = t.db.lock();
    auto second = conn->execute(
        "INSERT INTO owned_machines (id, profile_id, nickname, is_default, created_at, updated_at) VALUES "
        "('by-hand', 'cricut-joy', 'Joy', 1, 't', 't')");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(),
              "Database error: UNIQUE constraint failed: owned_machines.is_default");
}

TEST(OwnedMachines, AFailedWriteLeavesTheOldDefaultAsItWas) {
    CraftDb t;
    const auto a = ok(t.craft.save_machine(machine("Alpha", true)));
    // The trigger makes the insert fail inside the save, where clearing the old default belongs to
    // the same transaction.
    t.exec(
        "CREATE TRIGGER refuse_boom BEFORE INSERT ON owned_machines WHEN NEW.nickname = 'Boom' BEGIN SELECT "
        "RAISE(ABORT, 'refused by the test'); END");
    EXPECT_EQ(error_of(t.craft.save_machine(machine("Boom", true))), "Database error: refused by the test");
    // Alpha must be equal in every field. Had its flag been cleared and kept, or its update time
    // changed, the rollback would have been incomplete.
    EXPECT_EQ(ok(t.craft.list_machines()), std::vector<models::OwnedMachine>{a});
}

TEST(OwnedMachines, ListByDefaultThenNicknameWithAsciiCaseFoldedThenInsertionOrder) {
    CraftDb t;
    // The two machines of one name are saved first and last, so their order in the list can be
    // checked by id: the nickname alone does not decide it.
    const auto first_twin = ok(t.craft.save_machine(machine("Twin")));
    ok(t.craft.save_machine(machine("beta")));
    ok(t.craft.save_machine(machine("Alpha")));
    const auto second_twin = ok(t.craft.save_machine(machine("Twin")));
    const auto listed = ok(t.craft.list_machines());
    // Plain byte order would put beta last, after both Twins, because capitals sort before small
    // letters.
    EXPECT_EQ(names_of(listed), (std::vector<std::string>{"Alpha", "beta", "Twin", "Twin"}));
    EXPECT_EQ(listed[2].id, first_twin.id);
    EXPECT_EQ(listed[3].id, second_twin.id);
}

TEST(OwnedMachines, TheSavesChecksAndFavourites) {
    CraftDb t;
    const auto vinyl = t.material_id("Vinyl");
    const auto card = t.material_id("Card");
    // A well-formed id that no material has: it is dropped from the favourites without an error.
    // The same id in upper case below is malformed and refuses the whole save.
    const std::string missing = "5d0c1e7a-3b9f-4c1d-9e8a-2f6b7c8d9e0f";
    const std::string upper = "5D0C1E7A-3B9F-4C1D-9E8A-2F6B7C8D9E0F";
    struct Case {
        const char* name;
        models::OwnedMachine sent;
        std::string expected;  // the stored favourites as JSON, or the refusal
    };
    // Each call starts from a fresh valid machine and changes one thing, so a refusal can only
    // come from that change.
    const auto with = [](auto change) {
        auto m = machine("Maker");
        change(m);
        return m;
    };
    // In the first case card, vinyl, missing, card is stored as card, vinyl: the repeat and the
    // unknown id go, and the order of first appearance stays. The limits are inclusive, so 20000
    // characters of notes pass and 20001 do not. Ids are not trimmed, unlike the profile and the
    // nickname, so a blank after one is an error.
    const std::vector<Case> cases{
        {"a repeat and a missing material", machine("Maker", false, {card, vinyl, missing, card}),
         json::to_text(std::vector<std::string>{card, vinyl})},
        {"none", machine("Maker"), "[]"},
        {"an upper-case favourite", machine("Maker", false, {vinyl, upper}),
         "Invalid input: Invalid favourite material id \"" + upper + "\" — expected a lowercase UUID."},
        {"a favourite with a blank around it", machine("Maker", false, {vinyl + " "}),
         "Invalid input: Invalid favourite material id \"" + vinyl + " \" — expected a lowercase UUID."},
        {"an upper-case id", with([&](auto& m) { m.id = upper; }),
         "Invalid input: Invalid owned machine id \"" + upper + "\" — expected a lowercase UUID."},
        {"a blank profile", with([](auto& m) { m.profile_id = " \t"; }),
         "Invalid input: Machine profile id must not be empty."},
        {"a profile of 201", with([](auto& m) { m.profile_id = std::string(201, 'p'); }),
         "Invalid input: Machine profile id is 201 characters; the limit is 200."},
        {"a line feed in the profile", with([](auto& m) { m.profile_id = "cricut\nmaker"; }),
         "Invalid input: Machine profile id contains control characters."},
        {"a blank nickname", with([](auto& m) { m.nickname = "  "; }),
         "Invalid input: Machine nickname must not be empty."},
        {"a nickname of 201", with([](auto& m) { m.nickname = std::string(201, 'n'); }),
         "Invalid input: Machine nickname is 201 characters; the limit is 200."},
        {"notes of 20000", with([](auto& m) { m.notes = std::string(20000, 'n'); }), "[]"},
        {"notes of 20001", with([](auto& m) { m.notes = std::string(20001, 'n'); }),
         "Invalid input: Notes is 20001 characters; the limit is 20000."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = ok(t.craft.list_machines());
        auto saved = t.craft.save_machine(c.sent);
        // The outcome picks the comparison. A save that wrongly succeeds still fails the test,
        // because its favourites as JSON never equal a refusal's text.
        if (saved) {
            EXPECT_EQ(json::to_text(saved->favorite_material_ids), c.expected);
            // The accepted machine is removed again, so each case starts from an empty list.
            EXPECT_TRUE(t.craft.delete_machine(saved->id));
        } else {
            EXPECT_EQ(saved.error().message(), c.expected);
            EXPECT_EQ(ok(t.craft.list_machines()), before) << "a refusal writes nothing";
        }
    }
}

TEST(OwnedMachines, DeleteTakesOnlyALowerCaseUuidAndAnUnknownOneIsNoFailure) {
    CraftDb t;
    const auto kept = ok(t.craft.save_machine(machine("Kept")));
    // The id is well formed but belongs to no machine. Deleting it succeeds, so deleting the same
    // machine twice does no harm.
    EXPECT_TRUE(t.craft.delete_machine("5d0c1e7a-3b9f-4c1d-9e8a-2f6b7c8d9e0f"));
    std::string upper = kept.id;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The upper-case form is refused, not folded to lower case, and the machine it would name
    // stays.
    EXPECT_EQ(error_of(t.craft.delete_machine(upper)),
              "Invalid input: Invalid owned machine id \"" + upper + "\" — expected a lowercase UUID.");
    EXPECT_EQ(ok(t.craft.list_machines()), std::vector<models::OwnedMachine>{kept});
}

TEST(OwnedMachines, StoredFavouritesThatDoNotReadFailTheList) {
    CraftDb t;
    ok(t.craft.save_machine(machine("Fine")));
    // The favourites are valid JSON, but the second element is a number where a text is expected.
    // The row is written by SQL because the service stores only lists of ids.
    t.exec(
        "INSERT INTO owned_machines (id, profile_id, nickname, favorite_material_ids, created_at, "
        "updated_at) VALUES ('m-bad', 'cricut-joy', 'Joy', '[\"a\", 2]', 't', 't')");
    // One unreadable row fails the whole list, even with a good machine beside it, so the damage
    // shows instead of a machine silently going missing. Only the start of the message is
    // compared.
    EXPECT_EQ(error_of(t.craft.list_machines()).rfind("Serialization error: invalid type: integer `2`", 0),
              0u)
        << error_of(t.craft.list_machines());
}

}  // namespace
}  // namespace quorvex::db::testing
