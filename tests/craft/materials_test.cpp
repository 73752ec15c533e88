// Craft materials on a real migrated database: the list order, the save's checks and what it
// stores, the delete with its clean-up of every machine's favourites, and stored rows that do not
// read.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "craft_db.h"
#include "db/craft_repo.h"

namespace quorvex::db::testing {
namespace {

// It has the lower-case form the id check accepts, so a call that takes it reaches the database.
// Each test opens its own CraftDb, so no row has this id until the test puts one there itself.
const std::string unknown_id = "5d0c1e7a-3b9f-4c1d-9e8a-2f6b7c8d9e0f";

// Sets the name and leaves the rest at its defaults. The id stays empty, which is what makes
// save_material create a row under a new id instead of looking for an old one.
models::CraftMaterial material(std::string name) {
    models::CraftMaterial m;
    m.name = std::move(name);
    return m;
}

TEST(CraftMaterials, ListByNameWithAsciiCaseFoldedThenInInsertionOrder) {
    CraftDb t;
    EXPECT_TRUE(ok(t.craft.list_materials()).empty());
    // The three spellings of "alpha" are equal once case is folded, so their order can come only
    // from the order of insertion. "beta" before "Bravo" shows the folding itself: by plain bytes
    // the upper-case "B" would come first.
    for (const char* name : {"Bravo", "alpha", "Alpha", "ALPHA", "Éclat", "beta"}) t.material_id(name);
    // NOCASE folds only A-Z: "É" sorts by its bytes, after every ASCII letter.
    EXPECT_EQ(names_of(ok(t.craft.list_materials())),
              (std::vector<std::string>{"alpha", "Alpha", "ALPHA", "beta", "Bravo", "Éclat"}));
}

TEST(CraftMaterials, SaveSetsTheTimesItselfAndKeepsTheFirstCreation) {
    CraftDb t;
    auto sent = material("  Glitter HTV  ");
    sent.category = models::CraftMaterialCategory::GlitterHtv;
    // One stamp lies far in the past and the other far in the future, so a save that copied either
    // of them from the request would be noticed below.
    sent.created_at = "1999-01-01T00:00:00+00:00";
    sent.updated_at = "2999-01-01T00:00:00+00:00";
    const auto first = ok(t.craft.save_material(sent));
    EXPECT_TRUE(is_version_four_id(first.id));
    EXPECT_EQ(first.name, "Glitter HTV");
    // Equal stamps mean that a new row takes a single time for both fields.
    EXPECT_EQ(first.created_at, first.updated_at);
    EXPECT_NE(first.created_at, "1999-01-01T00:00:00+00:00");

    auto again = first;
    // This time the request carries a false creation time and an empty update time. The save has
    // to take created_at from the stored row and make updated_at anew.
    again.finish = "matte";
    again.created_at = "1999-01-01T00:00:00+00:00";
    again.updated_at = "";
    const auto second = ok(t.craft.save_material(again));
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.created_at, first.created_at);
    // The stamps are texts and are compared byte by byte. That follows the clock as long as both
    // have the same layout and the same offset.
    EXPECT_GT(second.updated_at, first.updated_at);
    EXPECT_EQ(second.finish, "matte");
    // One element proves that the second save changed the row and did not add another. The whole
    // record is compared, so the list must also read back each field as the reply gave it.
    EXPECT_EQ(ok(t.craft.list_materials()), std::vector<models::CraftMaterial>{second});

    // A lower-case UUID that no row has creates the material under exactly that id.
    auto chosen = material("Cardstock");
    chosen.id = unknown_id;
    const auto made = ok(t.craft.save_material(chosen));
    EXPECT_EQ(made.id, unknown_id);
    EXPECT_EQ(made.created_at, made.updated_at);
}

// Runs the cases as a chain on one row: each accepted case becomes the starting point of the next,
// and each refused one must leave that row as it was. The order of the table therefore matters to
// what a case starts from.
TEST(CraftMaterials, ColoursMeasurementsAndToolsAreCleanedOrRefused) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing. A
        // generic lambda taking `auto&` converts too, with its parameter deduced from this type.
        void (*change)(models::CraftMaterial&);
        std::string expected;  // what the stored record shows, or the refusal
        // Turns the one field a case is about into text, so that colours, widths, tool lists and
        // note lengths fit the same `expected` string. It is not called for a refusal, so those
        // rows may name any of the four.
        std::string (*shown)(const models::CraftMaterial&);
    };
    const auto colour = [](const models::CraftMaterial& m) { return m.color_hex.value_or("null"); };
    // fmt writes the shortest digits that read back as the same number, so 304.8 shows as "304.8".
    // It would write a negative zero as "-0", which is how the case "width -0" can tell that the
    // sign was dropped.
    const auto width = [](const models::CraftMaterial& m) {
        return m.width_mm ? fmt::format("{}", *m.width_mm) : std::string("null");
    };
    const auto tools = [](const models::CraftMaterial& m) { return json::to_text(m.tool_ids); };
    // Shows the length, so a failure does not print 20000 letters.
    const auto notes = [](const models::CraftMaterial& m) { return std::to_string(m.settings_notes.size()); };
    // Texts are trimmed before they are judged: " #abc " is refused with "#abc" in the message,
    // and a colour of blanks becomes null. The limits are tried on both sides, 20000 characters of
    // notes passing and 20001 being refused. A measurement may be null or zero, but not negative,
    // infinite or NaN.
    const std::vector<Case> cases{
        {"upper-case hex", [](auto& m) { m.color_hex = "#A1B2C3"; }, "#a1b2c3", colour},
        {"blanks around", [](auto& m) { m.color_hex = " \t#abcdef\u00A0"; }, "#abcdef", colour},
        {"blank", [](auto& m) { m.color_hex = "   "; }, "null", colour},
        {"empty", [](auto& m) { m.color_hex = ""; }, "null", colour},
        {"null", [](auto& m) { m.color_hex.reset(); }, "null", colour},
        {"three digits", [](auto& m) { m.color_hex = " #abc "; },
         "Invalid input: Colour must be a #rrggbb hex value (got \"#abc\"), or left empty.", colour},
        {"no hash", [](auto& m) { m.color_hex = "a1b2c3"; },
         "Invalid input: Colour must be a #rrggbb hex value (got \"a1b2c3\"), or left empty.", colour},
        {"not hex", [](auto& m) { m.color_hex = "#12345g"; },
         "Invalid input: Colour must be a #rrggbb hex value (got \"#12345g\"), or left empty.", colour},
        {"width 0", [](auto& m) { m.width_mm = 0.0; }, "0", width},
        {"width -0", [](auto& m) { m.width_mm = -0.0; }, "0", width},
        {"width null", [](auto& m) { m.width_mm.reset(); }, "null", width},
        {"width 304.8", [](auto& m) { m.width_mm = 304.8; }, "304.8", width},
        {"width -1", [](auto& m) { m.width_mm = -1.0; },
         "Invalid input: Width must be a non-negative number of millimetres, or left empty when it has not "
         "been measured.",
         width},
        {"remaining length infinite",
         [](auto& m) { m.remaining_length_mm = std::numeric_limits<double>::infinity(); },
         "Invalid input: Remaining length must be a non-negative number of millimetres, or left empty when "
         "it has not been measured.",
         width},
        {"thickness NaN", [](auto& m) { m.thickness_mm = std::nan(""); },
         "Invalid input: Thickness must be a non-negative number of millimetres, or left empty when it has "
         "not been measured.",
         width},
        {"the same tool twice, once with blanks",
         [](auto& m) {
             // Trimming comes before the search for duplicates, so " pen\t" is a second "pen" and
             // goes. "Pen" differs in case and stays. The ids left keep the order of their first
             // appearance.
             m.tool_ids = {"pen", "fine-point", " pen\t", "Pen"};
         },
         R"(["pen","fine-point","Pen"])", tools},
        {"a blank tool",
         [](auto& m) {
             // One blank id refuses the whole save; it is not dropped quietly from the list.
             m.tool_ids = {"pen", " "};
         },
         "Invalid input: Tool id must not be empty.", tools},
        {"a tool with a line feed", [](auto& m) { m.tool_ids = {"fine\npoint"}; },
         "Invalid input: Tool id contains control characters.", tools},
        {"settings notes of 20000", [](auto& m) { m.settings_notes = std::string(20000, 's'); }, "20000",
         notes},
        {"settings notes of 20001", [](auto& m) { m.settings_notes = std::string(20001, 's'); },
         "Invalid input: Settings notes is 20001 characters; the limit is 20000.", notes},
        {"manufacturer of 201", [](auto& m) { m.manufacturer = std::string(201, 'm'); },
         "Invalid input: Manufacturer is 201 characters; the limit is 200.", tools},
        {"blank name", [](auto& m) { m.name = " \t"; }, "Invalid input: Material name must not be empty.",
         tools},
        {"upper-case id", [](auto& m) { m.id = "5D0C1E7A-3B9F-4C1D-9E8A-2F6B7C8D9E0F"; },
         "Invalid input: Invalid craft material id \"5D0C1E7A-3B9F-4C1D-9E8A-2F6B7C8D9E0F\" — expected a "
         "lowercase UUID.",
         tools},
    };
    CraftDb t;
    // The first save gives the row its id, and the second fills in a colour, a width and a tool.
    // With those set, the first case that expects null has a real value to clear.
    auto stored = ok(t.craft.save_material(material("Vinyl")));
    stored.color_hex = "#000000";
    stored.width_mm = 300;
    stored.tool_ids = {"weeding-hook"};
    stored = ok(t.craft.save_material(stored));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the row as last stored, so a case differs from it in the changed field alone
        // and a refusal can be put down to that field.
        auto sent = stored;
        c.change(sent);
        auto saved = t.craft.save_material(sent);
        if (saved) {
            EXPECT_EQ(c.shown(*saved), c.expected);
            // Reads the row again by its id. The reply must show the cleaned values as they are in
            // the table, not as they were sent.
            EXPECT_EQ(ok(get_craft_material_row(t.db, stored.id)), *saved)
                << "the reply is the row as stored";
            // Moves the base forward. Without this, the next refusal would be compared with a
            // record whose fields and updated_at are out of date.
            stored = *saved;
        } else {
            EXPECT_EQ(saved.error().message(), c.expected);
            // The comparison takes in updated_at, so even a save that touched nothing but the time
            // would fail here. A single element also shows that the refused upper-case id created
            // no second row.
            EXPECT_EQ(ok(t.craft.list_materials()), std::vector<models::CraftMaterial>{stored})
                << "a refusal writes nothing";
        }
    }
}

TEST(CraftMaterials, ZeroIsStoredAsARealAndReadBackAsZero) {
    CraftDb t;
    auto m = material("Used-up roll");
    m.remaining_length_mm = 0.0;
    const auto saved = ok(t.craft.save_material(m));
    // typeof shows the storage class, and a REAL zero joined to text reads "0.0". An integer would
    // give "integer 0", and a null would make the whole expression null. There is one row, so the
    // query needs no WHERE.
    EXPECT_EQ(t.text("SELECT typeof(remaining_length_mm) || ' ' || remaining_length_mm FROM craft_materials"),
              "real 0.0");
    // The two neighbouring keys show the difference that counts: a roll that is used up is written
    // as 0.0, while a length nobody measured is null.
    EXPECT_EQ(
        json::to_text(saved).find(R"("remainingLengthMm":0.0,"sheetLengthMm":null)") != std::string::npos,
        true)
        << json::to_text(saved);
}

TEST(CraftMaterials, ThreeHundredThousandToolIdsAreCleanedInOnePass) {
    CraftDb t;
    auto m = material("Everything roll");
    for (int i = 0; i < 300000; ++i) m.tool_ids.push_back("tool-" + std::to_string(i));
    // Trimmed, this equals an id already in the list, so 300001 ids go in and 300000 must come
    // out.
    m.tool_ids.push_back(" tool-7 ");
    // A clean-up that compared each id with every earlier one would hold this save for minutes;
    // the set of ids seen keeps it to one pass.
    const auto saved = ok(t.craft.save_material(m));
    // Stops the test on a wrong size, because the lines below index into the list and take its
    // last element.
    ASSERT_EQ(saved.tool_ids.size(), 300000u);
    // The first "tool-7" keeps its place at index 7 and the late copy is the one dropped, so the
    // last id is still "tool-299999".
    EXPECT_EQ(saved.tool_ids[7], "tool-7");
    EXPECT_EQ(saved.tool_ids.back(), "tool-299999");
}

// Hand-written rows: a stored row that does not read fails the whole list, and its lookup.
TEST(CraftMaterials, AStoredRowThatDoesNotReadFailsTheList) {
    struct Case {
        const char* name;
        // The category and the tool ids are bound as parameters, but the width is a piece of SQL.
        // That way one case can write NULL and another the text 'wide'.
        std::string category, tool_ids, width;
        std::string expected;
    };
    // Where the expected text stops after "Serialization error: " the parser's own wording is left
    // open. A valid array followed by a second one must fail too, so the text has to end where the
    // array ends.
    const std::vector<Case> cases{
        {"category outside the list", "VINYL", "[]", "NULL",
         "Serialization error: unknown variant `VINYL`, expected one of `PERMANENT_VINYL`, "
         "`REMOVABLE_VINYL`, `HTV`, `GLITTER_HTV`, `FLOCK`, `PRINTABLE_VINYL`, `STICKER_PAPER`, `CARDSTOCK`, "
         "`PAPER`, `FABRIC`, `FELT`, `FAUX_LEATHER`, `LEATHER`, `ACETATE`, `STENCIL`, `SPECIALTY`"},
        {"tool ids not JSON", "HTV", "pen, hook", "NULL", "Serialization error: "},
        {"tool ids of numbers", "HTV", "[1]", "NULL",
         "Serialization error: invalid type: integer `1`, expected a string"},
        {"tool ids not an array", "HTV", R"({"pen":1})", "NULL", "Serialization error: invalid type: map"},
        {"something after the array", "HTV", R"(["pen"] ["hook"])", "NULL", "Serialization error: "},
        {"text as a width", "HTV", "[]", "'wide'", "Database error: Invalid column type Text at index: 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CraftDb t;
        // A good row beside the damaged one. The list must fail as a whole and not return this row
        // with the other silently left out.
        t.material_id("Readable");
        // SQLite then accepts rows that break a CHECK, which lets the test store values the save
        // would refuse. The setting belongs to the connection, so it has to come before the
        // insert.
        t.exec("PRAGMA ignore_check_constraints = ON");
        t.exec(
            "INSERT INTO craft_materials (id, name, category, tool_ids, width_mm, created_at, updated_at) "
            "VALUES (?1, 'Damaged', ?2, ?3, " +
                c.width + ", 't', 't')",
            {unknown_id, c.category, c.tool_ids});
        const auto listed = error_of(t.craft.list_materials());
        // rfind with position 0 tests for a beginning: it gives 0 when the message starts with the
        // expected text.
        EXPECT_EQ(listed.rfind(c.expected, 0), 0u) << listed;
        EXPECT_EQ(error_of(get_craft_material_row(t.db, unknown_id)), listed);
    }
}

TEST(CraftMaterials, DeleteCleansEveryMachinesFavouritesInOneTransaction) {
    CraftDb t;
    const auto gone = t.material_id("Gone");
    const auto a = t.material_id("Kept A");
    const auto b = t.material_id("Kept B");
    // The id to be deleted stands between two others, so the result shows that the rest keep their
    // order. The second machine has nothing else, and its list must become empty.
    const auto first = ok(t.craft.save_machine(machine("Maker", true, {a, gone, b})));
    const auto second = ok(t.craft.save_machine(machine("Joy", false, {gone})));
    // Only inside a longer text: the pre-filter finds it, the list keeps it, the row is untouched.
    t.exec(
        "INSERT INTO owned_machines (id, profile_id, nickname, favorite_material_ids, created_at, "
        "updated_at) VALUES ('m-3', 'cricut-explore-3', 'Explore', ?1, '2020-01-01T00:00:00+00:00', "
        "'2020-01-01T00:00:00+00:00')",
        {R"([")" + gone + R"(-old"])"});

    // The message after << is evaluated only when the assertion fails, so a passing run deletes
    // once.
    ASSERT_TRUE(t.craft.delete_material(gone)) << error_of(t.craft.delete_material(gone));
    EXPECT_EQ(names_of(ok(t.craft.list_materials())), (std::vector<std::string>{"Kept A", "Kept B"}));
    const auto maker = ok(get_owned_machine_row(t.db, first.id));
    EXPECT_EQ(maker.favorite_material_ids, (std::vector<std::string>{a, b}));
    // The clean-up changes the favourites but not the machine's own updated_at.
    EXPECT_EQ(maker.updated_at, first.updated_at);
    EXPECT_EQ(ok(get_owned_machine_row(t.db, second.id)).favorite_material_ids, std::vector<std::string>{});
    // Reads the raw text, so a list that was parsed and written back in another form would show,
    // as would a new stamp.
    EXPECT_EQ(
        t.text("SELECT favorite_material_ids || ' ' || updated_at FROM owned_machines WHERE id = 'm-3'"),
        R"([")" + gone + R"(-old"] 2020-01-01T00:00:00+00:00)");

    // An id no material has is no failure and changes nothing.
    const auto before = ok(t.craft.list_machines());
    EXPECT_TRUE(t.craft.delete_material(unknown_id));
    EXPECT_EQ(ok(t.craft.list_machines()), before);
}

TEST(CraftMaterials, AMachineWhoseFavouritesDoNotReadRollsTheDeleteBack) {
    CraftDb t;
    const auto doomed = t.material_id("Doomed");
    // This machine's favourites read well, so its clean-up succeeds before the damaged row is
    // reached.
    const auto first = ok(t.craft.save_machine(machine("Maker", false, {doomed})));
    // Written after the good one, so its row comes second and the first update must be undone.
    t.exec(
        "INSERT INTO owned_machines (id, profile_id, nickname, favorite_material_ids, created_at, "
        "updated_at) VALUES ('m-bad', 'cricut-joy', 'Joy', ?1, 't', 't')",
        {R"({")" + doomed + R"(":true})"});
    // The stored text is an object with the id as its key. It contains the id, so the search picks
    // the row, and reading it as a list then fails.
    EXPECT_EQ(error_of(t.craft.delete_material(doomed)).rfind("Serialization error: invalid type: map", 0),
              0u)
        << error_of(t.craft.delete_material(doomed));
    // The material is back, the first machine still lists it and both machines exist: one failure
    // has undone the whole delete.
    EXPECT_EQ(names_of(ok(t.craft.list_materials())), std::vector<std::string>{"Doomed"});
    EXPECT_EQ(ok(get_owned_machine_row(t.db, first.id)).favorite_material_ids,
              std::vector<std::string>{doomed});
    EXPECT_EQ(t.text("SELECT count(*) FROM owned_machines"), "2");
}

TEST(CraftMaterials, AnIdNotInLowerCaseUuidFormIsRefusedBeforeTheDatabase) {
    CraftDb t;
    // With the table gone, any statement would fail with a database error.
    t.exec("DROP TABLE craft_materials");
    // The id is not trimmed, so one leading blank is enough for a refusal, and the message repeats
    // the id exactly as sent.
    for (const std::string& id :
         std::vector<std::string>{"5D0C1E7A-3B9F-4C1D-9E8A-2F6B7C8D9E0F", " " + unknown_id, "' OR 1=1 --"}) {
        EXPECT_EQ(error_of(t.craft.delete_material(id)),
                  "Invalid input: Invalid craft material id \"" + id + "\" — expected a lowercase UUID.");
    }
    // The counterpart: a well-formed id does reach the missing table. This shows that the refusals
    // above came before any statement was run.
    EXPECT_EQ(error_of(t.craft.delete_material(unknown_id)).rfind("Database error: ", 0), 0u);
}

TEST(CraftMaterials, NoRandomBytesForANewIdWritesNothing) {
    CraftDb t;
    // A service on the same database whose source of random bytes fails with EIO. The names are
    // valid, so the saves get as far as making an id and stop there.
    craft::CraftService without_entropy{
        t.db, [](std::span<std::uint8_t>) -> Status { return fail(AppError::io_errno(EIO)); }};
    EXPECT_EQ(error_of(without_entropy.save_material(material("Vinyl"))),
              "Could not make an id for the new craft material: the system gave no random bytes "
              "(Input/output error (os error 5)). Nothing was saved.");
    EXPECT_EQ(error_of(without_entropy.save_machine(machine("Maker"))),
              "Could not make an id for the new owned machine: the system gave no random bytes (Input/output "
              "error (os error 5)). Nothing was saved.");
    // Adds both counts, so a row left in either table would give something other than "0".
    EXPECT_EQ(t.text("SELECT (SELECT count(*) FROM craft_materials) + (SELECT count(*) FROM owned_machines)"),
              "0");
}

}  // namespace
}  // namespace quorvex::db::testing
