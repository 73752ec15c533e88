// Craft projects and their history of saved versions against a real migrated database: the check
// of the two JSON texts, the save with its snapshot and prune in one transaction, the list orders,
// a version read back whole, and the delete through the foreign key's cascade.
#include <gtest/gtest.h>

#include "craft/projects.h"
#include "craft_db.h"
#include "db/craft_repo.h"
#include "testing/peak_memory.h"

namespace quorvex::craft {
namespace {

using db::testing::CraftDb;
using db::testing::error_of;
using db::testing::is_version_four_id;
using db::testing::ok;
using models::CraftProjectKind;

// A JSON object of exactly `size` bytes: {"a":"xxx…"}.
std::string object_of_size(std::size_t size) {
    // The frame takes 6 bytes in front and 2 behind, so a size of 20 gives 12 letters. A size
    // below 8 would wrap the unsigned subtraction.
    const std::string open = R"({"a":")", close = R"("})";
    return open + std::string(size - open.size() - close.size(), 'x') + close;
}

TEST(ProjectJson, OnlyOneObjectWithinTwentyMebibytesPasses) {
    const std::string not_json = "Invalid input: The project metadata is not valid JSON (";
    const std::string not_object =
        "Invalid input: The project document must be a JSON object. Nothing was saved.";
    struct Case {
        const char* name;
        // The word the check puts into its message, as in "The project document is …".
        std::string label;
        std::string text;
        std::string expected;  // "" when accepted, else the refusal or its beginning (ending "…")
    };
    // 20971520 is 20 times 1024 times 1024, and the limit itself still passes. `{"a":1}` is 7
    // bytes long, so a second object is reported at column 8. Nesting may reach 128 levels: one
    // object around 127 arrays passes, while the 129th open bracket is refused at column 129.
    // Around the object only the four blanks of JSON are allowed, which a form feed is not.
    const std::vector<Case> cases{
        {"exactly 20 MiB", "document", object_of_size(20971520), ""},
        {"one byte over", "document", object_of_size(20971521),
         "Invalid input: The project document is 20971521 bytes, over the 20 MB limit. Nothing was saved."},
        {"two objects in a row", "metadata", R"({"a":1}{"b":2})",
         not_json + "trailing characters at line 1 column 8). Nothing was saved."},
        {"empty array", "document", "[]", not_object},
        {"bare number", "document", "42", not_object},
        {"string", "document", R"("{}")", not_object},
        {"white space before the object", "document", " \t\r\n{\"schemaVersion\":1}", ""},
        {"white space after the object", "document", "{}\r\n\t ", ""},
        {"form feed after the object", "metadata", "{}\f", not_json + "…"},
        {"empty text", "metadata", "", not_json + "…"},
        {"20 MiB of open brackets", "metadata", std::string(20971520, '['),
         not_json + "recursion limit exceeded at line 1 column 129). Nothing was saved."},
        {"nested 128 deep", "document", "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = error_of(check_project_json(c.label, c.text));
        if (c.expected.empty()) {
            // error_of gives this text for a result without an error.
            EXPECT_EQ(got, "<succeeded>");
        } else if (c.expected.ends_with("…")) {
            // The "…" takes three bytes in UTF-8, so cutting three leaves the bare beginning. The
            // parser's wording in the middle stays open, and the end of the sentence is checked
            // separately.
            EXPECT_TRUE(got.starts_with(c.expected.substr(0, c.expected.size() - 3))) << got;
            EXPECT_TRUE(got.ends_with("). Nothing was saved.")) << got;
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
}

// 20 MiB of empty lists is seven million values: the check holds none of them, whether the text
// passes or is refused at its end.
TEST(ProjectJson, MillionsOfValuesAreCheckedHoldingNoneOfThem) {
    // The start takes 6 bytes, each "[]," takes 3 and the closing "0]}" takes 3. The loop adds a
    // list only while there is still room for the ending. With a limit of 20971520 bytes that
    // gives 6990503 lists and a text of 20971518 bytes, just inside it.
    std::string text = "{\"a\":[";
    text.reserve(max_project_json_bytes);
    while (text.size() + 3 + 3 <= max_project_json_bytes) text += "[],";
    text += "0]}";
    // The whole text has to go first, because the broken round changes it in place.
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "broken" : "whole");
        // Turns the closing bracket into a comma, so the text ends in "0,}". A value is then
        // expected where the last byte stands, which is why the column equals the size: the check
        // had to go through the entire text to find the fault.
        if (broken) text[text.size() - 2] = ',';
        // Starts measuring after the text is built, so its 20 MiB do not count as growth.
        const quorvex::testing::PeakGrowth growth;
        const std::string got = error_of(check_project_json("document", text));
        // Taken before the expectations below build their own strings.
        const std::uint64_t grown = growth.bytes();
        EXPECT_EQ(
            got,
            broken
                ? "Invalid input: The project document is not valid JSON (expected value at line 1 column " +
                      std::to_string(text.size()) + "). Nothing was saved."
                : "<succeeded>");
        // One mebibyte for about seven million values leaves less than a byte for each, so a check
        // that built them would go far past it.
        EXPECT_LT(grown, 1u << 20);
    }
}

models::StoredCraftProject project(std::string name, CraftProjectKind kind = CraftProjectKind::VinylDecal,
                                   std::string doc = R"({"layers":[]})") {
    // The id stays empty, so the service makes a new one. Both JSON texts are small valid objects,
    // so a test that wants a refusal has to break one of them itself.
    models::StoredCraftProject p;
    p.name = std::move(name);
    p.kind = kind;
    p.doc_json = std::move(doc);
    p.meta_json = R"({"schemaVersion":1})";
    return p;
}

// Keeps the order of the list, so a comparison of the result also checks the sorting.
std::vector<std::int64_t> version_ids(const std::vector<models::CraftProjectVersionSummary>& versions) {
    std::vector<std::int64_t> out;
    for (const auto& v : versions) out.push_back(v.version_id);
    return out;
}

struct Projects : CraftDb {
    // Counts straight from the table, without the service, which would answer "Not found" once the
    // project is gone. The table name is joined into the SQL because a name cannot be a bound
    // parameter. It also picks the column: `id` for craft_projects and `project_id` otherwise.
    std::int64_t count(const std::string& table, const std::string& id) {
        auto conn = db.lock();
        return ok(db::count_rows(*conn,
                                 "SELECT COUNT(*) FROM " + table + " WHERE " +
                                     (table == "craft_projects" ? "id" : "project_id") + " = ?1",
                                 id));
    }
};

TEST(CraftProjects, SavesCreateUnderANewOrGivenIdAndKeepTheFirstCreation) {
    Projects t;
    // An empty id: a new version-4 id, one time for both stamps, one version.
    auto first = ok(t.craft.save_project(project("  Shop window decal \t")));
    EXPECT_TRUE(is_version_four_id(first.id)) << first.id;
    EXPECT_EQ(first.name, "Shop window decal");
    EXPECT_EQ(first.created_at, first.updated_at);
    EXPECT_EQ(first.doc_json, R"({"layers":[]})");
    EXPECT_EQ(ok(t.craft.list_project_versions(first.id)).size(), 1u);

    // An unknown lower-case id: created under it, now.
    const std::string given = "0f8fad5b-d9cb-469f-a165-70867728950e";
    auto named = project("Birthday card", CraftProjectKind::Card);
    named.id = given;
    // The 1999 creation time must be ignored. Equal stamps in the reply show that a new project
    // takes one time for both.
    named.created_at = "1999-01-01T00:00:00+00:00";
    auto created = ok(t.craft.save_project(named));
    EXPECT_EQ(created.id, given);
    EXPECT_EQ(created.created_at, created.updated_at);

    // A re-save keeps createdAt whatever the request carries and stores the texts as sent.
    t.exec("UPDATE craft_projects SET created_at = '2020-05-05T10:00:00+00:00' WHERE id = ?1", {first.id});
    auto again = first;
    again.created_at = "2030-01-01T00:00:00+00:00";
    again.updated_at = "2030-01-01T00:00:00+00:00";
    // The odd blanks and the trailing zero of 1.50 would be lost if the text were parsed and
    // written again.
    again.doc_json = "{ \"layers\" : [ 1.50 ] }";
    auto resaved = ok(t.craft.save_project(again));
    EXPECT_EQ(resaved.created_at, "2020-05-05T10:00:00+00:00");
    EXPECT_NE(resaved.updated_at, "2030-01-01T00:00:00+00:00");
    EXPECT_EQ(resaved.doc_json, "{ \"layers\" : [ 1.50 ] }");
    // The second save added a snapshot and left the first one in place.
    EXPECT_EQ(t.count("craft_project_versions", first.id), 2);
}

TEST(CraftProjects, BadInputIsRefusedAndNothingIsWritten) {
    Projects t;
    const auto bad_id = [](const std::string& id) {
        return "Invalid input: Invalid craft project id \"" + id + "\" — expected a lowercase UUID.";
    };
    const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // Each of these projects has a single fault, so the message tells which check refused it. The
    // name of blanks is empty after trimming, and the 201 letters are one past the limit.
    auto with_id = project("Decal");
    with_id.id = upper;
    auto blank = project(" \t ");
    auto long_name = project(std::string(201, 'n'));
    auto array_doc = project("Decal", CraftProjectKind::Sign, "[]");
    auto two_meta = project("Decal");
    two_meta.meta_json = "{}{}";
    EXPECT_EQ(error_of(t.craft.save_project(with_id)), bad_id(upper));
    EXPECT_EQ(error_of(t.craft.save_project(blank)), "Invalid input: Project name must not be empty.");
    EXPECT_EQ(error_of(t.craft.save_project(long_name)),
              "Invalid input: Project name is 201 characters; the limit is 200.");
    EXPECT_EQ(error_of(t.craft.save_project(array_doc)),
              "Invalid input: The project document must be a JSON object. Nothing was saved.");
    EXPECT_TRUE(error_of(t.craft.save_project(two_meta))
                    .starts_with("Invalid input: The project metadata is not valid JSON ("));
    // Counted after five refusals, so neither a project nor a snapshot may have been left behind
    // by any of them.
    EXPECT_EQ(t.text("SELECT COUNT(*) FROM craft_projects"), "0");
    EXPECT_EQ(t.text("SELECT COUNT(*) FROM craft_project_versions"), "0");

    // Reading, listing and deleting check the form of the id as well. The empty id, which asks the
    // save for a new project, is an error here.
    EXPECT_EQ(error_of(t.craft.get_project(upper)), bad_id(upper));
    EXPECT_EQ(error_of(t.craft.list_project_versions("")), bad_id(""));
    EXPECT_EQ(error_of(t.craft.delete_project(" x")), bad_id(" x"));
    // Zero and negative numbers are refused as invalid, whereas 7 below is a possible id and is
    // merely not found.
    for (std::int64_t v : {0, -3}) {
        EXPECT_EQ(
            error_of(t.craft.get_project_version(v)),
            "Invalid input: Invalid project version id " + std::to_string(v) + " — version ids start at 1.");
    }
    const std::string missing = "0f8fad5b-d9cb-469f-a165-70867728950e";
    EXPECT_EQ(error_of(t.craft.get_project(missing)), "Not found: craft project '" + missing + "'");
    // A well-formed id without a project is not an empty history.
    EXPECT_EQ(error_of(t.craft.list_project_versions(missing)), "Not found: craft project '" + missing + "'");
    EXPECT_EQ(error_of(t.craft.get_project_version(7)), "Not found: craft project version '7'");
}

TEST(CraftProjects, FiftyOneSavesKeepTheNewestFiftyAndLeaveOtherProjectsAlone) {
    Projects t;
    // Has two versions before the long run starts. If the prune counted over all projects
    // together, these oldest ones would be the first to go.
    auto other = ok(t.craft.save_project(project("Other")));
    auto other_again = ok(t.craft.save_project(other));
    auto p = project("Decal");
    std::vector<std::int64_t> saved;
    for (int i = 0; i < 51; ++i) {
        // The same content every time: a save still adds a snapshot.
        p = ok(t.craft.save_project(p));
        // The newest version is at the front. Its id is noted at once, because the first one is
        // pruned by the end of the loop.
        saved.push_back(ok(t.craft.list_project_versions(p.id)).front().version_id);
    }
    const auto versions = ok(t.craft.list_project_versions(p.id));
    ASSERT_EQ(versions.size(), 50u);
    // 51 saves less the limit of 50 drops exactly saved[0], so the oldest one kept is saved[1].
    EXPECT_EQ(versions.front().version_id, saved.back());
    EXPECT_EQ(versions.back().version_id, saved[1]);
    // The dropped version is gone for a direct lookup too, not just from the list.
    EXPECT_EQ(error_of(t.craft.get_project_version(saved[0])),
              "Not found: craft project version '" + std::to_string(saved[0]) + "'");
    EXPECT_EQ(ok(t.craft.list_project_versions(other.id)).size(), 2u);
    EXPECT_EQ(ok(t.craft.get_project(other.id)), other_again);
}

TEST(CraftProjects, TheNewestVersionIsTheHighestIdEvenWhenTimesTieOrStepBack) {
    Projects t;
    auto p = project("Tick");
    p.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // The stamps are set by hand, and the saves below call the repository function directly, since
    // the service would put the current time in their place. The function returns the id of the
    // version it added.
    p.created_at = p.updated_at = "2026-03-01T12:00:00+00:00";
    const auto a = ok(db::save_craft_project_row(t.db, p));
    p.name = "Tick 2";
    const auto b = ok(db::save_craft_project_row(t.db, p));
    p.name = "Tick 3";
    p.updated_at = "2026-02-01T12:00:00+00:00";  // the clock was set back
    const auto c = ok(db::save_craft_project_row(t.db, p));
    const auto versions = ok(t.craft.list_project_versions(p.id));
    // The first two versions have the same time and the third an earlier one. Sorted by time, c
    // would come last; sorted by id it comes first.
    EXPECT_EQ(version_ids(versions), (std::vector<std::int64_t>{c, b, a}));
    EXPECT_EQ(versions.front().name, "Tick 3");
}

TEST(CraftProjects, AVersionReadsBackWithItsKindTheProjectsCreationAndItsOwnTime) {
    Projects t;
    auto first = ok(t.craft.save_project(project("Shirt", CraftProjectKind::HtvShirt, R"({"v":1})")));
    const auto first_version = ok(t.craft.list_project_versions(first.id)).front();
    // The project's creation and the version's saving get different, recognisable times, so the
    // reply shows which row each stamp came from. There is one project and one version at this
    // point, so neither update needs a WHERE.
    t.exec("UPDATE craft_projects SET created_at = '2020-01-01T00:00:00+00:00'");
    t.exec("UPDATE craft_project_versions SET saved_at = '2021-01-01T00:00:00+00:00'");
    auto changed = first;
    changed.name = "Sticker sheet";
    changed.kind = CraftProjectKind::Sticker;
    changed.doc_json = R"({"v":2})";
    // Adds a second version and changes the name, kind and document in the project row. Reading
    // the first version must not pick up any of these.
    ok(t.craft.save_project(changed));

    auto old = ok(t.craft.get_project_version(first_version.version_id));
    EXPECT_EQ(old.id, first.id);
    EXPECT_EQ(old.name, "Shirt");
    EXPECT_EQ(old.kind, CraftProjectKind::HtvShirt);
    EXPECT_EQ(old.doc_json, R"({"v":1})");
    EXPECT_EQ(old.meta_json, first.meta_json);
    // The creation time is the project's, and the update time is the moment the version was saved.
    EXPECT_EQ(old.created_at, "2020-01-01T00:00:00+00:00");
    EXPECT_EQ(old.updated_at, "2021-01-01T00:00:00+00:00");
}

TEST(CraftProjects, ListIsNewestFirstWithTiesByIdAndAStrangeKindFailsIt) {
    Projects t;
    // Inserted in the order c, a, b. The first two share a time and b is the latest, so the list
    // must be b, a, c: newest first, then the tie by ascending id, which is the reverse of their
    // insertion.
    const std::vector<std::string> ids{"cccccccc-0000-4000-8000-000000000000",
                                       "aaaaaaaa-0000-4000-8000-000000000000",
                                       "bbbbbbbb-0000-4000-8000-000000000000"};
    const std::vector<std::string> times{"2026-01-01T00:00:00+00:00", "2026-01-01T00:00:00+00:00",
                                         "2026-06-01T00:00:00+00:00"};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto p = project("P" + std::to_string(i), CraftProjectKind::Label);
        p.id = ids[i];
        p.created_at = p.updated_at = times[i];
        // Goes past the service, which would replace the chosen times with the current one.
        ok(db::save_craft_project_row(t.db, p));
    }
    const auto listed = ok(t.craft.list_projects());
    // Ends the test on a wrong size, before the elements are indexed.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], (models::CraftProjectSummary{ids[2], "P2", CraftProjectKind::Label, times[2]}));
    EXPECT_EQ(listed[1].id, ids[1]);
    EXPECT_EQ(listed[2].id, ids[0]);

    // The CHECK list keeps other kinds out; one that got past it fails the list.
    t.exec("PRAGMA ignore_check_constraints = ON");
    // One damaged row out of three is enough to fail the list; the good ones are not returned
    // without it.
    t.exec("UPDATE craft_projects SET kind = 'QUILT' WHERE id = ?1", {ids[0]});
    EXPECT_TRUE(error_of(t.craft.list_projects()).starts_with("Serialization error: "))
        << error_of(t.craft.list_projects());
    EXPECT_NE(error_of(t.craft.list_projects()).find("QUILT"), std::string::npos);
}

TEST(CraftProjects, AFailedSnapshotRollsTheProjectBack) {
    Projects t;
    auto kept = ok(t.craft.save_project(project("Kept")));
    // From here on no snapshot can be inserted. The save of a project then fails part of the way,
    // and its transaction has to take back whatever it wrote.
    t.exec(
        "CREATE TRIGGER refuse_snapshot BEFORE INSERT ON craft_project_versions BEGIN SELECT RAISE(ABORT, "
        "'snapshot refused'); END");
    // Tried both ways: first a project that would be created, then one that would be changed.
    EXPECT_EQ(error_of(t.craft.save_project(project("Lost"))), "Database error: snapshot refused");
    auto changed = kept;
    changed.name = "Changed";
    EXPECT_EQ(error_of(t.craft.save_project(changed)), "Database error: snapshot refused");
    EXPECT_EQ(t.text("SELECT COUNT(*) FROM craft_projects"), "1");
    // The whole record is compared, so neither the new name nor a new updated_at may have stayed.
    EXPECT_EQ(ok(t.craft.get_project(kept.id)), kept);
    EXPECT_EQ(t.count("craft_project_versions", kept.id), 1);
}

TEST(CraftProjects, DeleteTakesTheVersionsAndASecondDeleteSucceeds) {
    Projects t;
    auto p = ok(t.craft.save_project(project("Gone")));
    ok(t.craft.save_project(p));
    auto other = ok(t.craft.save_project(project("Stays")));
    // Makes sure there is something to delete; without it the zero below would prove nothing.
    ASSERT_EQ(t.count("craft_project_versions", p.id), 2);
    EXPECT_EQ(error_of(t.craft.delete_project(p.id)), "<succeeded>");
    EXPECT_EQ(t.count("craft_projects", p.id), 0);
    EXPECT_EQ(t.count("craft_project_versions", p.id), 0);
    // Deleting a project that is already gone counts as success, so a repeated request does no
    // harm.
    EXPECT_EQ(error_of(t.craft.delete_project(p.id)), "<succeeded>");
    // The cascade must stop at the deleted project's own versions.
    EXPECT_EQ(t.count("craft_project_versions", other.id), 1);
}

}  // namespace
}  // namespace quorvex::craft
