// Presets on a real database, and preset files written and read on a real folder.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/utf8.h"
#include "db/preset_repo.h"
#include "fixture.h"
#include "jobs/preset_file.h"
#include "testing/file_size_limit.h"

namespace quorvex::jobs {
namespace {
using testing::Shop;

// Builds a preset that is valid but not yet saved, with no id set. Saving checks that the printer
// profile and the platen exist, so both ids must be ones the Shop database already holds. The
// placement reads x 20, y 30, width 40, height 30, no rotation, not mirrored; the export test
// below spells these numbers out in the expected text, so a change here has to be made there as
// well.
models::PresetData preset(const std::string& name) {
    models::PresetData p;
    p.name = name;
    p.print_mode = models::PrintMode::Dtg;
    p.printer_profile_id = "zuzur-a3-l1800";
    p.platen_id = "platen-a4";
    p.placement = {20, 30, 40, 30, 0, false};
    p.settings.quality = models::PrintQuality::Draft;
    p.settings.ink_density = 100;
    return p;
}

// Uses EXPECT because ASSERT returns without a value and so does not compile in a function that
// returns one. A failed listing is therefore reported, and the caller goes on with an empty
// vector.
std::vector<std::string> listed_names(JobsService& jobs) {
    auto listed = jobs.list_presets();
    EXPECT_TRUE(listed) << listed.error().message();
    std::vector<std::string> names;
    if (listed)
        for (const auto& p : *listed) names.push_back(p.name);
    return names;
}

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte comparisons rely on. A
// file that cannot be opened reads as an empty string.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::filesystem::path& path, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // text is on disk before the next call reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Success becomes "ok", so a single EXPECT_EQ against the expected message catches both a wrong
// error and a call that should have been refused but went through.
std::string error_of(const Status& s) {
    return s ? std::string("ok") : s.error().message();
}
template <typename T>
std::string error_of(const Result<T>& r) {
    return r ? std::string("ok") : r.error().message();
}

TEST(Presets, ListOrderTrimAndTheNameRule) {
    Shop shop;
    EXPECT_TRUE(listed_names(*shop.jobs).empty());
    // Stored with banana first, so the order expected below can only come from sorting by name,
    // not from the order of saving.
    for (const char* name : {"banana", "Apple", "cherry"}) ASSERT_TRUE(shop.jobs->save_preset(preset(name)));
    EXPECT_EQ(listed_names(*shop.jobs), (std::vector<std::string>{"Apple", "banana", "cherry"}));

    // An ideographic space, a plain space, a tab and a no-break space surround the name: trimming
    // has to cover Unicode blanks, not just ASCII ones.
    auto shirt = shop.jobs->save_preset(preset("\u3000 Shirt\t\u00a0"));
    ASSERT_TRUE(shirt) << shirt.error().message();
    EXPECT_EQ(shirt->name, "Shirt");
    EXPECT_EQ(shirt->created_at, shirt->updated_at);
    // The clash is found against the trimmed name, and the message quotes the name as stored,
    // "Shirt", not the "SHIRT" that was sent.
    EXPECT_EQ(
        error_of(shop.jobs->save_preset(preset("SHIRT"))),
        "Invalid input: A preset named \"Shirt\" already exists — delete it first or choose another name");
    // Only ASCII letters compare without case on save: these are other names.
    EXPECT_TRUE(shop.jobs->save_preset(preset("\uff33\uff48\uff49\uff52\uff54")));  // full-width "Shirt"
    EXPECT_TRUE(shop.jobs->save_preset(preset("Ärmel")));
    // Differs from the name before it only in the case of a non-ASCII letter, so saving takes
    // both. Import is stricter and would count them as the same name.
    EXPECT_TRUE(shop.jobs->save_preset(preset("ärmel")));

    // An update may take another preset's name; both then list, in the order first stored.
    auto cherry = (*shop.jobs->list_presets())[2];
    // Index 2 holds cherry only because the names added since sort after it; this check stops the
    // test before it renames the wrong preset.
    ASSERT_EQ(cherry.name, "cherry");
    cherry.name = "Apple";
    ASSERT_TRUE(shop.jobs->save_preset(cherry));
    auto after = *shop.jobs->list_presets();
    EXPECT_EQ(after[0].name, "Apple");
    // Checking the id here settles the tie: cherry, now also called Apple, comes second, so the
    // first entry must be the original Apple.
    EXPECT_EQ(after[1].id, cherry.id);

    // A given id without a row is stored under that id, created now.
    auto given = preset("Given");
    given.id = "5f0c3cf6-3b0e-4c54-9d6e-3d1d1f3b7a11";
    auto stored = shop.jobs->save_preset(given);
    ASSERT_TRUE(stored) << stored.error().message();
    EXPECT_EQ(stored->id, given.id);
    // Equal times show that the save went down the path for a new row, although the caller
    // supplied an id.
    EXPECT_EQ(stored->created_at, stored->updated_at);
}

TEST(Presets, RefusalsChangeNothing) {
    Shop shop;
    // Each case spoils one valid preset and gives the whole message expected. Where a case has two
    // faults, the message shows which check runs first: name, then printer profile, then platen.
    struct Case {
        const char* what;
        std::function<void(models::PresetData&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"blank name before references",
         [](auto& p) {
             // Nothing but blanks, an em space among them, so the name is empty once trimmed. The
             // bad platen set next must not be the fault that is reported.
             p.name = " \u2003 ";
             p.platen_id = "gone";
         },
         "Invalid input: Preset name must not be empty"},
        {"profile checked first",
         [](auto& p) {
             p.printer_profile_id = "gone-p";
             p.platen_id = "gone";
         },
         "Invalid input: Cannot save preset \"X\": printer profile 'gone-p' does not exist on this machine — "
         "create or import that printer profile first"},
        {"platen", [](auto& p) { p.platen_id = "gone"; },
         "Invalid input: Cannot save preset \"X\": platen 'gone' does not exist on this machine — create "
         "that platen first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh preset for every case, so one case's damage does not carry over into the next.
        auto p = preset("X");
        c.change(p);
        EXPECT_EQ(error_of(shop.jobs->save_preset(p)), c.error);
    }
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM presets"), 0);
    // Locking or deleting an unknown id is an error, not a silent success, and must not create a
    // row either.
    EXPECT_EQ(error_of(shop.jobs->set_preset_locked("nope", true)), "Not found: preset 'nope'");
    EXPECT_EQ(error_of(shop.jobs->delete_preset("nope")), "Not found: preset 'nope'");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM presets"), 0);
}

TEST(Presets, ALockedPresetRefusesOverwriteAndDeletion) {
    Shop shop;
    auto p = preset("Locked tee");
    p.locked = true;  // a save may lock
    auto stored = shop.jobs->save_preset(p);
    ASSERT_TRUE(stored) << stored.error().message();
    EXPECT_TRUE(stored->locked);

    auto edit = *stored;
    edit.name = "Changed";
    // The edit tries to unlock and rename in one save. The lock that counts is the one in the
    // stored row, so clearing the flag in the copy sent does not get past it.
    edit.locked = false;
    // The message carries the stored name, "Locked tee", not the new name in the refused edit.
    EXPECT_EQ(error_of(shop.jobs->save_preset(edit)),
              "Invalid input: Preset \"Locked tee\" is locked — unlock it before overwriting");
    EXPECT_EQ(error_of(shop.jobs->delete_preset(stored->id)),
              "Invalid input: Preset \"Locked tee\" is locked — unlock it before deleting");
    EXPECT_EQ(listed_names(*shop.jobs), (std::vector<std::string>{"Locked tee"}));

    auto unlocked = shop.jobs->set_preset_locked(stored->id, false);
    ASSERT_TRUE(unlocked) << unlocked.error().message();
    EXPECT_FALSE(unlocked->locked);
    // The very edit refused above is sent again unchanged, which shows that the lock was the only
    // thing in its way.
    auto saved = shop.jobs->save_preset(edit);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->name, "Changed");
    EXPECT_EQ(saved->created_at, stored->created_at);  // an update keeps the creation time
    ASSERT_TRUE(shop.jobs->delete_preset(stored->id));
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM presets"), 0);
}

TEST(Presets, AStoredRowThatNoLongerReadsFailsTheListing) {
    Shop shop;
    auto stored = shop.jobs->save_preset(preset("Fine"));
    ASSERT_TRUE(stored);
    // Written with plain SQL because a save goes through the typed print mode, which leaves no way
    // to store such a text. One unreadable row fails the whole listing; it is not skipped, and the
    // error names the offending value.
    shop.sql("UPDATE presets SET print_mode = 'SCREEN' WHERE id = ?1", {stored->id});
    auto listed = shop.jobs->list_presets();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind(), AppError::Kind::Serialization);
    EXPECT_NE(listed.error().message().find("SCREEN"), std::string::npos) << listed.error().message();
}

// Every object's members in ascending byte order of their keys, at every level.
void expect_sorted_keys(const json::Node& node, const std::string& where) {
    if (node.kind == json::Node::Kind::Object) {
        // Comparing neighbours is enough to prove the whole order. Starting at 1 lets empty and
        // single-member objects pass, and the strict comparison also rejects a repeated key.
        for (std::size_t i = 1; i < node.members().size(); ++i) {
            EXPECT_LT(node.members()[i - 1].first, node.members()[i].first) << "in " << where;
        }
        // The path grows with the depth, for example "$.preset.settings", so a failure says which
        // object is out of order.
        for (const auto& m : node.members()) expect_sorted_keys(m.second, where + "." + std::string(m.first));
    } else if (node.kind == json::Node::Kind::Array) {
        // The items of an array keep their own order; only the objects inside them are checked.
        // Any other kind of node ends the recursion.
        for (const auto& item : node.items()) expect_sorted_keys(item, where + "[]");
    }
}

TEST(PresetFiles, ExportWritesTheFileFormByteForByte) {
    Shop shop;
    auto plain = shop.jobs->save_preset(preset("Plain"));
    ASSERT_TRUE(plain);
    const auto path = shop.dir / "plain.vraxpreset";
    ASSERT_TRUE(shop.jobs->export_preset(plain->id, path.string()));
    const std::string text = read_all(path);
    // The id and the creation time are made at save, so they are taken from the stored preset. The
    // head stops before the settings, which are checked by searching the text instead.
    // Whole-number reals keep a fraction, as in 30.0, and an unset artwork id is written as null.
    const std::string head =
        "{\n  \"preset\": {\n    \"artworkId\": null,\n    \"createdAt\": \"" + plain->created_at +
        "\",\n    \"id\": \"" + plain->id +
        "\",\n    \"locked\": false,\n    \"name\": \"Plain\",\n    \"placement\": {\n      \"heightMm\": "
        "30.0,\n      \"mirrored\": false,\n      \"rotationDeg\": 0.0,\n      \"widthMm\": 40.0,\n      "
        "\"xMm\": 20.0,\n      \"yMm\": 30.0\n    },\n    \"platenId\": \"platen-a4\",\n    \"printMode\": "
        "\"DTG\",\n    \"printerProfileId\": \"zuzur-a3-l1800\",\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    const std::string tail = "  },\n  \"schemaVersion\": 1\n}\n";
    // The sizes are unsigned: with a text shorter than the tail, the subtraction below would wrap
    // round to a huge offset.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // Unlike the artwork id, these parts are left out altogether when unset or, for brightness and
    // the tone curve, left at their defaults.
    for (const char* absent :
         {"brushMask", "media", "screening", "texture", "inkOutput", "brightness", "toneCurve"}) {
        EXPECT_EQ(text.find(std::string("\"") + absent + "\""), std::string::npos) << absent;
    }
    EXPECT_NE(text.find("\"totalInkLimit\": 320.0"), std::string::npos);
    auto node = json::parse_node(text);
    ASSERT_TRUE(node) << node.error();
    expect_sorted_keys(*node, "$");

    // Every optional part present: sorted too, integers plain, reals with a fraction, non-ASCII as is.
    auto full = preset("Ärmel – groß");
    full.artwork_id = "a-design";
    full.settings.ink_output = models::InkOutput::WhiteOnly;
    full.settings.brush_mask = models::BrushMaskRef{std::string(64, 'a'), std::string(64, 'b')};
    full.settings.screening = models::ScreeningSettings{};
    full.settings.media = models::PrintMedia{};
    full.settings.texture = models::TextureSettings{};
    full.settings.color.brightness = 2.5;
    full.settings.color.tone_curve = {{0.0, 0.1}, {1.0, 0.9}};
    full.settings.underbase.threshold = 17;
    auto stored = shop.jobs->save_preset(full);
    ASSERT_TRUE(stored) << stored.error().message();
    const auto full_path = shop.dir / "full.vraxpreset";
    ASSERT_TRUE(shop.jobs->export_preset(stored->id, full_path.string()));
    const std::string full_text = read_all(full_path);
    auto full_node = json::parse_node(full_text);
    ASSERT_TRUE(full_node) << full_node.error();
    expect_sorted_keys(*full_node, "$");
    // The comma after 17 matters: it rules out 17.0, so an integer must be written without a
    // fraction. The 2.5 is pinned the same way.
    for (const char* present :
         {"\"name\": \"Ärmel – groß\"", "\"artworkId\": \"a-design\"", "\"inkOutput\": \"WHITE_ONLY\"",
          "\"threshold\": 17,", "\"brightness\": 2.5,", "\"toneCurve\": [\n", "\"brushMask\": {",
          "\"media\": {", "\"screening\": {", "\"texture\": {"}) {
        EXPECT_NE(full_text.find(present), std::string::npos) << present;
    }
    EXPECT_EQ(full_text.back(), '\n');
    // Together with the line before, this pins exactly one line break at the end of the file.
    EXPECT_NE(full_text[full_text.size() - 2], '\n');

    // Export replaces an existing file; an unknown id writes nothing.
    ASSERT_TRUE(shop.jobs->export_preset(plain->id, full_path.string()));
    // The file replaced was the longer one, so equality also shows that nothing of its old end is
    // left behind.
    EXPECT_EQ(read_all(full_path), text);
    EXPECT_EQ(error_of(shop.jobs->export_preset("nope", (shop.dir / "none.vraxpreset").string())),
              "Not found: preset 'nope'");
    EXPECT_FALSE(std::filesystem::exists(shop.dir / "none.vraxpreset"));
}

TEST(PresetFiles, AFailedExportLeavesTheFileThereAsItWas) {
    Shop shop;
    auto big = preset("Big");
    // The 2000 points hold 4000 numbers; at 11 characters each, that is 44,000 bytes before any
    // punctuation, far beyond the 4096 allowed below, so the write must fail part-way.
    big.settings.color.tone_curve.assign(2000, {0.123456789, 0.987654321});
    auto stored = shop.jobs->save_preset(big);
    ASSERT_TRUE(stored) << stored.error().message();
    const auto path = shop.dir / "kept.vraxpreset";
    write_all(path, "the earlier file");
    {
        // The limit object lives only in this block, and the preset was saved before it, so only
        // the export runs under the limit.
        quorvex::testing::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        auto written = shop.jobs->export_preset(stored->id, path.string());
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind(), AppError::Kind::Io);
    }
    EXPECT_EQ(read_all(path), "the earlier file");
    // A failed export must also clear away its partial file, which would show up here by the
    // marker in its name.
    for (const auto& entry : std::filesystem::directory_iterator(shop.dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".quorvex-partial-"), std::string::npos);
    }
    // Export does not create missing folders; it reports an I/O error.
    auto missing =
        shop.jobs->export_preset(stored->id, (shop.dir / "no-such-folder" / "x.vraxpreset").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), AppError::Kind::Io);
}

TEST(PresetFiles, ImportAddsANewUnlockedPresetWithANumberedName) {
    Shop shop;
    auto original = preset("Ärmel");
    // The source is locked and names a design, to show that import drops the lock but carries the
    // artwork id over unchanged.
    original.locked = true;
    original.artwork_id = "deleted-design";
    original.settings.color.total_ink_limit = 287.5;
    auto stored = shop.jobs->save_preset(original);
    ASSERT_TRUE(stored);
    const auto path = shop.dir / "a.vraxpreset";
    ASSERT_TRUE(shop.jobs->export_preset(stored->id, path.string()));

    auto second = shop.jobs->import_preset(path.string());
    ASSERT_TRUE(second) << second.error().message();
    // The original is still stored, so its name is taken and numbering starts at 2. The next
    // import finds that taken too and gets 3.
    EXPECT_EQ(second->name, "Ärmel (2)");
    EXPECT_NE(second->id, stored->id);
    EXPECT_FALSE(second->locked);
    EXPECT_EQ(second->created_at, second->updated_at);
    EXPECT_EQ(second->artwork_id, stored->artwork_id);
    EXPECT_EQ(second->placement, stored->placement);
    EXPECT_EQ(second->settings, stored->settings);
    auto third = shop.jobs->import_preset(path.string());
    ASSERT_TRUE(third);
    EXPECT_EQ(third->name, "Ärmel (3)");

    // Names compare after full Unicode lower-casing: "ärmel" and "ÄRMEL (2)" are taken too.
    auto text = read_all(path);
    // Edits the exported text directly; the quotes in the search keep it to the whole name value.
    text.replace(text.find("\"Ärmel\""), std::string("\"Ärmel\"").size(), "\"ÄRMEL\"");
    write_all(path, text);
    auto upper = shop.jobs->import_preset(path.string());
    ASSERT_TRUE(upper) << upper.error().message();
    // Lower-cased, the plain name and the forms with (2) and (3) are all taken, so 4 is the first
    // free number. The new name keeps the capitals from the file.
    EXPECT_EQ(upper->name, "ÄRMEL (4)");
    EXPECT_EQ(unicode_lower("ΣΑΣ Ärmel İ"), "σας ärmel i\u0307");
}

TEST(PresetFiles, ImportRefusesWhatItCannotTake) {
    Shop shop;
    auto stored = shop.jobs->save_preset(preset("Tee"));
    ASSERT_TRUE(stored);
    const auto good = shop.dir / "good.vraxpreset";
    ASSERT_TRUE(shop.jobs->export_preset(stored->id, good.string()));
    const auto document = *json::parse(read_all(good));
    const auto path = shop.dir / "case.vraxpreset";
    const std::string p = "'" + path.string() + "'";

    struct Case {
        const char* what;
        std::function<std::string()> file;
        std::string error;
    };
    // Makes a case's file from the good document with one change. The returned function captures
    // by copy, so it stays valid after the parameter is gone, and each call changes its own copy
    // of the document.
    auto edited = [&](std::function<void(json::Value&)> change) {
        return [=] {
            auto d = document;
            change(d);
            return json::write_pretty(d) + "\n";
        };
    };
    // A version that is not a non-negative integer (1.0, -1 or text) is reported as missing, while
    // 0 and 2 are read and get messages of their own. The later cases have a good version and fail
    // further on: the preset part, its fields, its name, then what it refers to.
    const Case cases[] = {
        {"damaged JSON",
         [] { return std::string("{\n  \"schemaVersion\": 1,\n  \"preset\": {\n    \"name\" \"x\"\n"); },
         "Invalid input: " + p + " is not a valid preset file (JSON parse failed: "},
        {"an array", [] { return std::string("[1]"); },
         "Invalid input: " + p + " is not a Quorvex preset file (missing schemaVersion)"},
        {"empty object", [] { return std::string("{}"); },
         "Invalid input: " + p + " is not a Quorvex preset file (missing schemaVersion)"},
        {"version 1.0", edited([](auto& d) { d["schemaVersion"] = 1.0; }),
         "Invalid input: " + p + " is not a Quorvex preset file (missing schemaVersion)"},
        {"version -1", edited([](auto& d) { d["schemaVersion"] = -1; }),
         "Invalid input: " + p + " is not a Quorvex preset file (missing schemaVersion)"},
        {"version as text", edited([](auto& d) { d["schemaVersion"] = "1"; }),
         "Invalid input: " + p + " is not a Quorvex preset file (missing schemaVersion)"},
        {"newer version", edited([](auto& d) { d["schemaVersion"] = 2; }),
         "Invalid input: Preset file schemaVersion 2 is newer than this app supports (up to 1) — update "
         "Quorvex to import it"},
        {"version 0", edited([](auto& d) { d["schemaVersion"] = 0; }),
         "Invalid input: Unsupported preset file schemaVersion 0 (expected 1)"},
        {"no preset", edited([](auto& d) { d.erase("preset"); }),
         "Invalid input: " + p + " is not a Quorvex preset file (missing preset)"},
        {"no createdAt", edited([](auto& d) { d["preset"].erase("createdAt"); }),
         "Invalid input: Preset in " + p + " could not be parsed: "},
        {"no quality", edited([](auto& d) { d["preset"]["settings"].erase("quality"); }),
         "Invalid input: Preset in " + p + " could not be parsed: "},
        {"blank name", edited([](auto& d) { d["preset"]["name"] = " \t "; }),
         "Invalid input: Imported preset has an empty name"},
        {"missing platen", edited([](auto& d) { d["preset"]["platenId"] = "gone"; }),
         "Invalid input: Cannot import preset \"Tee\": platen 'gone' does not exist on this machine — create "
         "that platen first"},
        {"modes disagree", edited([](auto& d) { d["preset"]["printMode"] = "DTF"; }),
         "Invalid input: Cannot import preset \"Tee\": its print mode (Dtf) and settings mode (Dtg) disagree "
         "— the file is inconsistent"},
        {"ICC profile missing",
         edited([](auto& d) { d["preset"]["settings"]["color"]["cmykIccId"] = "icc-none"; }),
         "Invalid input: Cannot import preset \"Tee\": it assigns an ICC profile that is not on this machine "
         "— import that .icc file first (profiles re-link by content), or clear the profile in the source "
         "preset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_all(path, c.file());
        const std::string error = error_of(shop.jobs->import_preset(path.string()));
        // Only the beginning is compared, because some messages go on with the parser's own text;
        // the full error is printed on a mismatch.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    }
    // Where the damage is.
    write_all(path, cases[0].file());
    const std::string damaged = error_of(shop.jobs->import_preset(path.string()));
    // The colon is missing after "name", on the fourth line of that text.
    EXPECT_NE(damaged.find("at line 4 column"), std::string::npos) << damaged;
    // Only the preset saved at the start is there, so none of the refused files left a row.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM presets"), 1);

    // Settings without colour take the default colour settings.
    write_all(path, edited([](auto& d) { d["preset"]["settings"].erase("color"); })());
    auto defaults = shop.jobs->import_preset(path.string());
    ASSERT_TRUE(defaults) << defaults.error().message();
    // Colour may be absent, whereas the case without a quality was refused: the two settings are
    // not treated alike.
    EXPECT_EQ(defaults->settings.color, models::ColorSettings{});
    // 11 is the length of "I/O error: "; the rest of the message is left open.
    EXPECT_EQ(error_of(shop.jobs->import_preset((shop.dir / "absent.vraxpreset").string())).substr(0, 11),
              "I/O error: ");
}

}  // namespace
}  // namespace quorvex::jobs
