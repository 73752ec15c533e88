// The catalogue built into the program: it reads and validates, and it holds what the shop's
// records say of each device, profile by profile.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "profile_catalog/catalog.h"
#include "profile_catalog/validate.h"

namespace quorvex::profile_catalog {
namespace {

// The catalogue is parsed once, at the first call, and every later call shares it. The references
// that tests take into it therefore stay valid until the program ends.
const Catalog& builtin() {
    static const Catalog catalog = [] {
        auto read = parse_catalog(builtin_catalog_text());
        // A non-fatal check, because ASSERT_TRUE can only be used where nothing is returned. The
        // parse error is reported in whichever test calls first.
        EXPECT_TRUE(read) << read.error();
        // After a failed parse the tests go on with an empty catalogue, so their own checks fail
        // as well.
        return read ? *read : Catalog{};
    }();
    return catalog;
}

// Looks the profile up by its exact id and returns the first that has it.
const Profile& profile(const std::string& id) {
    for (const auto& p : builtin().profiles) {
        if (p.id == id) return p;
    }
    ADD_FAILURE() << "no profile " << id;
    // Static, so that the reference returned for an unknown id stays valid; the test is already
    // marked as failed by then.
    static const Profile none;
    return none;
}

TEST(BuiltinCatalog, ReadsAndHoldsTheNineteenProfilesInOrder) {
    const std::string_view text = builtin_catalog_text();
    ASSERT_FALSE(text.empty());
    // The text must end with a line end. The ASSERT above comes first because back() may not be
    // called on an empty text.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\n  \"schemaVersion\": 1,\n"), std::string_view::npos) << "two-space indent, \": \"";
    EXPECT_NE(text.find("370 °C (stated)"), std::string_view::npos) << "UTF-8, not escaped";
    EXPECT_EQ(builtin().schema_version, 1u);
    EXPECT_EQ(builtin().catalog_version, 3u);
    // Reading and validating are separate steps: a text that parses could still break the
    // catalogue's rules.
    EXPECT_TRUE(validate_catalog(builtin()));

    // The match is compared as JSON text, so the order of its members counts as well. "{}" stands
    // for a profile with no match rule.
    struct Row {
        const char* id;
        const char* name;
        ProfileFamily family;
        const char* match;  // as written
        std::size_t evidence;
    };
    using F = ProfileFamily;
    // The rows stand in the catalogue's own order and are compared by position. A profile added in
    // the middle needs its row at the same place, or every later row fails.
    const Row rows[] = {
        {"xyz-davinci-color-mini", "XYZprinting da Vinci Color mini", F::FileBased, "{}", 1},
        {"qidi-x-plus", "QIDI X-Plus", F::FileBased, "{}", 2},
        {"qidi-max4", "QIDI Max4", F::NetworkFdm, "{}", 1},
        {"qidi-q2", "QIDI Q2", F::NetworkFdm, "{}", 1},
        {"qidi-q2c", "QIDI Q2C", F::FileBased, "{}", 1},
        {"qidi-plus4", "QIDI Plus4", F::NetworkFdm, "{}", 1},
        {"qidi-plus5", "QIDI Plus5", F::NetworkFdm, "{}", 1},
        {"qidi-makebuddy-smart5", "MakeBuddy Smart5 (QIDI)", F::FileBased, "{}", 1},
        {"flsun-super-racer", "FLSUN Super Racer", F::MarlinSerial,
         R"({"usb":{"vid":"0483","pid":"5740"},"firmwareMachineType":{"exact":"FLSUN SuperRacer"}})", 2},
        {"grbl-generic", "Generic GRBL controller", F::Grbl, "{}", 0},
        {"grbl-acmer", "ACMER (GRBL)", F::Grbl, "{}", 1},
        {"grbl-ortur", "Ortur (GRBL)", F::Grbl, "{}", 0},
        {"grbl-atomstack", "Atomstack (GRBL)", F::Grbl, "{}", 0},
        {"grbl-sculpfun", "Sculpfun (GRBL)", F::Grbl, "{}", 0},
        {"grbl-neje", "NEJE (GRBL)", F::Grbl, "{}", 0},
        {"grbl-twotrees", "Two Trees (GRBL)", F::Grbl, "{}", 0},
        {"brother-gt3xx", "Brother GT-3xx (GT-3 series DTG)", F::CupsIpp,
         R"({"usb":{"vid":"04f9","pid":"5002"}})", 3},
        {"epson-l800-engine", "Epson L800 engine (ZUZUR A3 UV19-L1800 on record)", F::CupsIpp,
         R"({"usb":{"vid":"04b8","pid":"002a"}})", 3},
        {"acmer-s2", "ACMER S2 diode laser", F::Grbl,
         R"({"usb":{"vid":"1a86","pid":"7523"},"firmwareMachineType":{"exact":"ACMER S2 V1.0"}})", 1},
    };
    // Fatal on a mismatch, because the loop uses the row's index on the profiles too.
    ASSERT_EQ(builtin().profiles.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Profile& p = builtin().profiles[i];
        const Row& r = rows[i];
        // Adds the id to every failure in this turn of the loop; without it the messages would not
        // say which row they belong to.
        SCOPED_TRACE(r.id);
        EXPECT_EQ(p.id, r.id);
        EXPECT_EQ(p.display_name, r.name);
        EXPECT_EQ(p.family, r.family);
        EXPECT_EQ(json::to_text(p.match), r.match);
        EXPECT_EQ(p.evidence.size(), r.evidence);
        // Nothing built in is proven control: file-based devices only take exports.
        EXPECT_EQ(p.control, r.family == F::FileBased ? ControlLevel::ExportOnly : ControlLevel::ReadStatus);
    }
}

TEST(BuiltinCatalog, PublishedDataSheetsWithTheirNotes) {
    // Each column after the id is one fact of the profile, and an empty text means that the fact
    // must be absent.
    struct Row {
        const char* id;
        const char* volume;  // {"x","y","z"} as written
        const char* bed;
        const char* technology;  // "" where the profile has none
        const char* nozzle;
        const char* extruder;
        const char* hotend;
    };
    const Row rows[] = {
        {"xyz-davinci-color-mini", R"({"x":130,"y":130,"z":130})", "RECTANGULAR", "", "", "", ""},
        {"qidi-x-plus", R"({"x":270,"y":200,"z":200})", "RECTANGULAR", "FDM", "0.4 mm", "",
         "300 °C (stated)"},
        {"qidi-max4", R"({"x":390,"y":390,"z":340})", "RECTANGULAR", "FDM",
         "0.4 mm bimetal (0.2/0.6/0.8 optional)", "Direct · hardened-steel dual gears", "370 °C (stated)"},
        {"qidi-q2", R"({"x":270,"y":270,"z":256})", "RECTANGULAR", "FDM",
         "0.4 mm bimetal (0.2/0.6/0.8 optional)", "Direct · hardened-steel gears", "370 °C (stated)"},
        {"qidi-q2c", R"({"x":270,"y":270,"z":256})", "RECTANGULAR", "FDM",
         "0.4 mm bimetal (0.2/0.6/0.8 optional)", "Hardened-steel dual gears", "370 °C (stated)"},
        {"qidi-plus4", R"({"x":305,"y":305,"z":280})", "RECTANGULAR", "FDM", "0.4 mm bimetal",
         "Hardened-steel gears · 8.9:1", "370 °C (stated)"},
        {"qidi-plus5", R"({"x":320,"y":320,"z":300})", "RECTANGULAR", "FDM",
         "0.4 mm bimetal (0.2/0.6/0.8 optional)", "Direct · hardened-steel gears", "370 °C (stated)"},
        {"qidi-makebuddy-smart5", R"({"x":180,"y":180,"z":180})", "RECTANGULAR", "FDM",
         "0.4 mm (0.2/0.6/0.8 optional)", "Hardened-steel single gear · 6.3:1", "300 °C (stated)"},
        {"flsun-super-racer", R"({"x":260,"y":260,"z":330})", "CIRCULAR", "Delta FDM", "", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const Profile& p = profile(r.id);
        // Only the data sheets back a published value (not the FLSUN capture).
        std::string docs;
        for (const auto& e : p.evidence) {
            // A capture is evidence of what was observed, so the note of a published value must
            // not name it.
            if (e.starts_with("the read-only capture")) continue;
            // Joins the remaining sources in the order of the evidence list. With two sources A
            // and B the expected note is "Vendor-published, recorded in A, B."
            docs += (docs.empty() ? "" : ", ") + e;
        }
        const std::string note = "Vendor-published, recorded in " + docs + ".";
        std::size_t published = 0;
        for (const auto& [key, fact] : p.facts) {
            // Facts from other sources are passed over: their notes follow other rules, and they
            // must not enter the count.
            if (fact.source != EvidenceSource::VendorPublished) continue;
            ++published;
            EXPECT_EQ(fact.note, note) << key;
        }
        // A missing fact reads as an empty text, the same mark the rows use, so one comparison
        // covers both a wrong value and a fact that should not be there.
        const auto text = [&](const char* key) {
            auto it = p.facts.find(key);
            return it == p.facts.end() ? std::string() : it->second.value.get<std::string>();
        };
        // Written as JSON first, because the volume is an object and not a text.
        EXPECT_EQ(json::write(p.facts.at("buildVolumeMm").value), r.volume);
        EXPECT_EQ(text("bedShape"), r.bed);
        EXPECT_EQ(text("technology"), r.technology);
        EXPECT_EQ(text("nozzle"), r.nozzle);
        EXPECT_EQ(text("extruder"), r.extruder);
        EXPECT_EQ(text("maxHotend"), r.hotend);
        // Build volume and bed shape are in every row, hence the start at 2. The first row has
        // nothing more and gives 2; the second adds technology, nozzle and hotend and gives 5.
        std::size_t listed = 2;
        for (const char* v : {r.technology, r.nozzle, r.extruder, r.hotend}) listed += *v ? 1 : 0;
        // Catches a published fact that the table does not know, which the comparisons above would
        // miss.
        EXPECT_EQ(published, listed);
    }
}

TEST(BuiltinCatalog, ObservedAndOwnerFactsNameTheirEvidence) {
    // A fact is looked up by id and key together, since the same key occurs in several profiles.
    struct Row {
        const char* id;
        const char* key;
        const char* value;  // as written
        EvidenceSource source;
    };
    using S = EvidenceSource;
    // Values are JSON text, so strings keep their quotes and the extruder count stands bare. The
    // firmware row uses the delimiter x because its text contains a closing parenthesis followed
    // by a quote, which would end a plain raw string too early.
    const Row rows[] = {
        {"flsun-super-racer", "usbId", R"("0483:5740")", S::Observed},
        {"flsun-super-racer", "firmware", R"x("Marlin bugfix-2.0.x (Jul 28 2021 13:42:30)")x", S::Observed},
        {"flsun-super-racer", "machineType", R"("FLSUN SuperRacer")", S::Observed},
        {"flsun-super-racer", "extruderCount", "1", S::Observed},
        {"flsun-super-racer", "deltaGeometryMm", R"({"diagonalRod":315,"height":320.07,"radius":151.67})",
         S::Observed},
        {"grbl-acmer", "vendor", R"("ACMER")", S::OwnerConfirmed},
        {"brother-gt3xx", "usbId", R"("04f9:5002")", S::Observed},
        {"brother-gt3xx", "deviceIdModel", R"("GT-3xx")", S::Observed},
        {"brother-gt3xx", "commandSet", R"("MAT")", S::Observed},
        {"brother-gt3xx", "verifiedRoute", R"("VENDOR_DRIVER")", S::Observed},
        {"epson-l800-engine", "usbId", R"("04b8:002a")", S::Observed},
        {"epson-l800-engine", "commandSet", R"("ESCPL2,BDC,D4,D4PX")", S::Observed},
        {"epson-l800-engine", "verifiedRoute", R"("VENDOR_DRIVER")", S::Observed},
        {"acmer-s2", "usbId", R"("1a86:7523")", S::Observed},
        {"acmer-s2", "boardName", R"("ACMER S2 V1.0")", S::Observed},
        {"acmer-s2", "firmware", R"("1.0.1,20250515")", S::Observed},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.id) + " " + r.key);
        const Profile& p = profile(r.id);
        // Fatal when the key is missing, because the next line reads the fact with at().
        ASSERT_TRUE(p.facts.contains(r.key));
        const Fact& f = p.facts.at(r.key);
        EXPECT_EQ(json::write(f.value), r.value);
        EXPECT_EQ(f.source, r.source);
        // The note has to contain at least one evidence entry word for word. If an entry is
        // reworded in the catalogue, the notes that cite it must change with it; a profile without
        // evidence cannot pass.
        bool names_evidence = false;
        for (const auto& e : p.evidence)
            names_evidence = names_evidence || f.note.find(e) != std::string::npos;
        EXPECT_TRUE(names_evidence) << f.note;
    }
    // The FLSUN's 27 capability lines, 14 of them true.
    const auto& caps = profile("flsun-super-racer").facts.at("firmwareCapabilities").value;
    // Checked before the members are walked and looked up by name.
    ASSERT_TRUE(caps.is_object());
    EXPECT_EQ(caps.size(), 27u);
    std::size_t on = 0;
    // get<bool>() also demands that each value is a real boolean; a 1 or a "true" would not be
    // accepted.
    for (const auto& [name, v] : caps.items()) on += v.get<bool>() ? 1 : 0;
    EXPECT_EQ(on, 14u);
    // The totals alone would not notice two names with swapped values, so one that is on and one
    // that is off are looked at by name.
    EXPECT_TRUE(caps.at("EMERGENCY_PARSER").get<bool>());
    EXPECT_FALSE(caps.at("MEATPACK").get<bool>());
    // Only profiles with an OBSERVED or OWNER_CONFIRMED fact above have one; the verified routes
    // say that the match cannot tell the tested unit from others.
    for (const char* id : {"brother-gt3xx", "epson-l800-engine"}) {
        EXPECT_NE(profile(id).facts.at("verifiedRoute").note.find("cannot tell the tested unit"),
                  std::string::npos);
    }
}

TEST(BuiltinCatalog, WritesBackInKeyOrderAndReadsAgainEqual) {
    // The first profile serves as the sample because it is short: two facts, an empty match and
    // one evidence entry.
    const std::string first = write_catalog_profile(builtin().profiles.front());
    // Facts come out sorted by key, so "be" stands before "bu". The order is checked on its own
    // first, which makes a failure easier to read than the long comparison below.
    EXPECT_LT(first.find("\"bedShape\""), first.find("\"buildVolumeMm\""));
    // Both facts carry the same note, so it is spelled once and joined in twice.
    const std::string note =
        "Vendor-published, recorded in XYZprinting's published data sheet of the da Vinci Color mini "
        "(2026-09-11).";
    // The whole text is compared, which fixes the order of the members and the lack of spaces. The
    // last piece uses the delimiter j because the evidence entry ends in a parenthesis followed by
    // a quote.
    EXPECT_EQ(
        first,
        R"({"id":"xyz-davinci-color-mini","displayName":"XYZprinting da Vinci Color mini",)"
        R"("family":"FILE_BASED","match":{},"facts":{"bedShape":{"value":"RECTANGULAR",)"
        R"("source":"VENDOR_PUBLISHED","note":")" +
            note +
            R"("},"buildVolumeMm":)"
            R"({"value":{"x":130,"y":130,"z":130},"source":"VENDOR_PUBLISHED","note":")" +
            note +
            R"j("}},"control":"EXPORT_ONLY","evidence":["XYZprinting's published data sheet of the da Vinci Color mini (2026-09-11)"]})j");

    const std::string written = write_catalog(builtin(), true);
    auto again = parse_catalog(written);
    ASSERT_TRUE(again) << again.error();
    // Nothing may be lost or changed between writing and reading, for the whole catalogue and not
    // just the sample.
    EXPECT_EQ(*again, builtin());
    // Writing what was read must give the same text again, which would also show a difference that
    // the comparison of the two catalogues does not see.
    EXPECT_EQ(write_catalog(*again, true), written);
}

}  // namespace
}  // namespace quorvex::profile_catalog
