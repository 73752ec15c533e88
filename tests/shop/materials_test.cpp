// Substrates and saved designs on a real database.
#include <cmath>

#include <gtest/gtest.h>

#include "db/builtin_rows.h"
#include "db/design_repo.h"
#include "db/substrate_repo.h"
#include "shop_db.h"

namespace quorvex::db::testing {
namespace {

TEST(Substrates, ListBuiltInsFirstAndSaveByTheRules) {
    ShopDb t;
    const auto builtins = builtin_substrate_rows();
    // A fresh database already holds the built-in substrates, in the same order as
    // builtin_substrate_rows gives them.
    auto listed = ok(t.shop.list_substrates());
    ASSERT_EQ(listed.size(), builtins.size());
    EXPECT_EQ(listed.front().id, builtins.front().id);

    // An empty id asks for a new one, whose 36 characters are the text length of a UUID. Trimming
    // covers the no-break and ideographic spaces but leaves blanks inside the name.
    auto s = substrate("", "\u3000\t Acryl «klar» 3 mm\u00a0 ");
    s.cost_per_unit = 12.75;
    s.max_thickness_mm = 3.2;
    // The built-in flag and both times are the service's to set, so what the caller puts here must
    // not reach the row.
    s.builtin = true;
    s.created_at = s.updated_at = "1999-01-01T00:00:00+00:00";
    const auto saved = ok(t.shop.save_substrate(s));
    EXPECT_EQ(saved.id.size(), 36u);
    EXPECT_EQ(saved.name, "Acryl «klar» 3 mm");
    EXPECT_EQ(saved.cost_per_unit, 12.75);
    EXPECT_FALSE(saved.builtin);
    EXPECT_EQ(saved.created_at, saved.updated_at);
    EXPECT_NE(saved.created_at, "1999-01-01T00:00:00+00:00");

    // A save replaces the whole row: an empty cost or thickness clears the stored value and does
    // not mean "leave as it is". Only the creation time is carried over from the stored row.
    auto again = saved;
    again.cost_per_unit = std::nullopt;
    again.max_thickness_mm = std::nullopt;
    again.created_at = "2000-01-01T00:00:00+00:00";
    const auto updated = ok(t.shop.save_substrate(again));
    EXPECT_EQ(updated.created_at, saved.created_at);
    // Not a strict comparison, because two saves may fall on the same clock reading.
    EXPECT_GE(updated.updated_at, saved.updated_at);
    EXPECT_EQ(updated.cost_per_unit, std::nullopt);
    EXPECT_EQ(t.text("SELECT quote(cost_per_unit) FROM substrates WHERE id = '" + saved.id + "'"), "NULL");
    EXPECT_EQ(ok(t.shop.list_substrates()).back().id, saved.id);

    // An id that no row has yet is kept as given, so callers may choose their own.
    EXPECT_EQ(ok(t.shop.save_substrate(substrate("chosen", "Chosen"))).id, "chosen");
}

TEST(Substrates, RefusalsComeInOrder) {
    ShopDb t;
    struct Case {
        const char* name;
        std::optional<double> cost, thickness;
        const char* error;
    };
    // The three messages are named variables because the table below keeps only pointers into
    // them, which must stay valid while the loop runs.
    const std::string name_error = "Invalid input: Substrate name must not be empty";
    const std::string cost_error =
        "Invalid input: Substrate cost must be a non-negative number (leave it empty for no cost)";
    const std::string thickness_error =
        "Invalid input: Max thickness must be a positive number of millimetres (or empty)";
    // The first rows break several rules at once to fix the order of the checks: name, then cost,
    // then thickness. The first has a blank name, cost -1 and thickness 0, and must be refused for
    // the name. Zero is a valid cost but not a valid thickness, and infinity and NaN are refused.
    const Case cases[] = {
        {" \u2003 ", -1.0, 0.0, name_error.c_str()},
        {"Film", -0.01, 0.0, cost_error.c_str()},
        {"Film", HUGE_VAL, std::nullopt, cost_error.c_str()},
        {"Film", 0.0, 0.0, thickness_error.c_str()},
        {"Film", -0.0, -0.0, thickness_error.c_str()},
        {"Film", std::nullopt, std::nan(""), thickness_error.c_str()},
        {"Film", -0.0, 0.01, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = substrate("s", c.name);
        s.cost_per_unit = c.cost;
        s.max_thickness_mm = c.thickness;
        auto saved = t.shop.save_substrate(s);
        // A null error marks the case that must be accepted. Its cost of -0.0 passes as
        // non-negative and compares equal to 0.0.
        if (c.error) {
            EXPECT_EQ(error_of(saved), c.error);
        } else {
            ASSERT_TRUE(saved) << saved.error().message();
            EXPECT_EQ(saved->cost_per_unit, 0.0);
        }
    }
}

TEST(Substrates, BuiltInRowsAreCopiedAndNeverDeleted) {
    ShopDb t;
    const auto seeded = ok(get_substrate_row(t.db, "substrate-cotton-tee-light"));
    // Saving an edited built-in row does not change it. The edit goes into a new row with its own
    // id and " (custom)" after the trimmed name.
    auto edit = seeded;
    edit.name = "  Cotton tee  ";
    const auto copy = ok(t.shop.save_substrate(edit));
    EXPECT_EQ(copy.name, "Cotton tee (custom)");
    EXPECT_NE(copy.id, seeded.id);
    // The copy is an ordinary row, so saving it again must neither add the suffix a second time
    // nor create another copy.
    EXPECT_EQ(ok(t.shop.save_substrate(copy)).name, "Cotton tee (custom)") << "the copy updates in place";
    EXPECT_EQ(ok(get_substrate_row(t.db, seeded.id)), seeded);

    // The refusal depends on the row being built-in, so an unknown id gets "Not found" and the
    // copy can be deleted.
    EXPECT_EQ(error_of(t.shop.delete_substrate(seeded.id)),
              "Invalid input: built-in substrate 'substrate-cotton-tee-light' cannot be deleted \u2014 edit "
              "a copy instead");
    EXPECT_EQ(error_of(t.shop.delete_substrate("gone")), "Not found: substrate 'gone'");
    EXPECT_TRUE(t.shop.delete_substrate(copy.id));
    EXPECT_EQ(error_of(get_substrate_row(t.db, copy.id)), "Not found: substrate '" + copy.id + "'");
}

TEST(Substrates, AStoredTextOutsideTheNamesFailsTheListingAndTheLookup) {
    ShopDb t;
    ok(t.shop.save_substrate(substrate("odd", "Odd")));
    // The schema's CHECK refuses such a value; only a database changed behind the program's back has one.
    t.exec("PRAGMA ignore_check_constraints = ON");
    // Lower case is enough to make the value unknown, as stored names are matched exactly. One
    // such row fails the entire listing.
    t.exec("UPDATE substrates SET color_class = 'light' WHERE id = 'odd'");
    const std::string expected =
        "Serialization error: unknown variant `light`, expected one of `LIGHT`, `DARK`, `CLEAR`, `NA`";
    EXPECT_EQ(error_of(t.shop.list_substrates()), expected);
    EXPECT_EQ(error_of(get_substrate_row(t.db, "odd")), expected);
    // Even a save with valid values under this id reports the reading error, so saving is no way
    // to repair the row.
    EXPECT_EQ(error_of(t.shop.save_substrate(substrate("odd", "Odd"))), expected);
}

TEST(SavedDesigns, StoreWhatTheyAreGivenAndListNewestFirst) {
    ShopDb t;
    EXPECT_TRUE(ok(list_design_rows(t.db)).empty());
    // The document text is cut off on purpose: design rows are stored as given, without a check
    // that doc_json is valid JSON.
    const models::SavedDesign a{"a", "Logo", "{\"layers\":[", "2026-01-01T00:00:00+00:00",
                                "2026-01-02T00:00:00+00:00"};
    const models::SavedDesign b{"B", "Logo", "{}", "2026-01-01T00:00:00+00:00", "2026-01-02T00:00:00+00:00"};
    // Even an empty id and empty texts make a row of their own. Its older update time puts it
    // last.
    const models::SavedDesign empty{"", "", "", "", "2025-01-01T00:00:00+00:00"};
    for (const auto& d : {a, b, empty}) ASSERT_TRUE(upsert_design_row(t.db, d));
    auto listed = ok(list_design_rows(t.db));
    ASSERT_EQ(listed.size(), 3u);
    // Ids compare by character code, where "B" (66) comes before "a" (97).
    EXPECT_EQ(listed[0], b) << "equal update times list in id order";
    EXPECT_EQ(listed[1], a);
    EXPECT_EQ(listed[2], empty);

    // An upsert takes the name, the document and the update time from the caller but keeps the
    // stored creation time, so the year 2030 must not appear. The new update time moves the design
    // to the front of the list.
    auto edit = a;
    edit.name = "Logo 2 — 标志";
    edit.doc_json = "{\"layers\":[]}";
    edit.created_at = "2030-01-01T00:00:00+00:00";
    edit.updated_at = "2026-02-01T00:00:00+00:00";
    ASSERT_TRUE(upsert_design_row(t.db, edit));
    auto stored = ok(get_design_row(t.db, "a"));
    EXPECT_EQ(stored.created_at, a.created_at);
    EXPECT_EQ(stored.name, edit.name);
    EXPECT_EQ(stored.doc_json, edit.doc_json);
    EXPECT_EQ(ok(list_design_rows(t.db)).front().id, "a");

    // Design ids are case-sensitive: "a" is stored at this point and "A" is not found.
    EXPECT_EQ(error_of(get_design_row(t.db, "A")), "Not found: No saved design with id \"A\".");
    EXPECT_TRUE(delete_design_row(t.db, "a"));
    // Deleting a design that is already gone succeeds, unlike deleting a substrate, so the call
    // can be repeated.
    EXPECT_TRUE(delete_design_row(t.db, "a"));
    EXPECT_EQ(ok(list_design_rows(t.db)).size(), 2u);
}

TEST(SavedDesigns, ASaveAnswersWithTheRowAsStored) {
    ShopDb t;
    const models::SavedDesign first{"d", "Logo", "{}", "2026-01-01T00:00:00+00:00",
                                    "2026-01-01T00:00:00+00:00"};
    EXPECT_EQ(ok(t.shop.save_design(first)), first);
    auto edit = first;
    edit.name = "Logo 2";
    edit.created_at = "2030-01-01T00:00:00+00:00";
    edit.updated_at = "2026-02-01T00:00:00+00:00";
    // The answer must be the stored row and not an echo of the argument, which still carries the
    // creation time of 2030. A caller that kept the echo would disagree with what get_design
    // returns.
    const auto stored = ok(t.shop.save_design(edit));
    EXPECT_EQ(stored.created_at, first.created_at) << "an update keeps the first creation time";
    EXPECT_EQ(stored.updated_at, edit.updated_at);
    EXPECT_EQ(stored, ok(t.shop.get_design("d")));
}

}  // namespace
}  // namespace quorvex::db::testing
