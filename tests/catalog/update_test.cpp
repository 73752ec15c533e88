// A catalogue update proven against the maker's key, and the saved pair taken at start-up: every
// refusal names what failed, and a download never raises a device's control level.
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "catalog/service.h"
#include "catalog/update.h"
#include "platform/data_layout.h"
#include "testing/temp_dir.h"
#include "update_signer.h"

namespace quorvex::catalog {
namespace {

using namespace profile_catalog;
using namespace test_signing;

TEST(VerifyCatalogUpdate, RefusesEveryBadPairWithItsReason) {
    const Signer signer;
    const std::string good = update_text(4);
    const std::string older = update_text(2);
    const std::string not_utf8 = b64("\xff\xfe\xfd");
    // Signed, within the download's size, and past the reader's budget of values.
    std::string many_values = R"({"schemaVersion":1,"catalogVersion":4,"profiles":[)";
    // The root object, the two version numbers and the profiles array are already four values, so
    // these empty arrays bring the count exactly to the limit. With the 500000 named in the
    // expected message that is 499996 of them, and the "[]" added after the loop is value 500001.
    // The text ends in "[]]}", so the expected column, size minus 4, is the number of bytes before
    // that last array.
    for (std::size_t i = 0; i < max_catalog_values - 4; ++i) many_values += "[],";  // the last is one past
    many_values += "[]]}";
    // Most refusals spoil one thing and keep the rest good, so the reason can only come from that.
    // Signer(9) has the same key id as Signer(7) and differs in the key pair alone, while the key
    // id case keeps good signature bytes under a foreign id. An edited trusted comment fails
    // because the second signature covers it. The good pair has blanks and line feeds around its
    // signature, which must not matter, and an update of the version in force is accepted too.
    struct Case {
        const char* name;
        std::string key;
        std::string catalog;
        std::string signature;
        std::string reason_prefix;  // empty: accepted
    } cases[] = {
        {"good pair", signer.key(), good, "\n " + signer.sign(good) + " \n", ""},
        {"same version as in force", signer.key(), update_text(3), signer.sign(update_text(3)), ""},
        {"key not base64", "#not base64#", good, signer.sign(good), "not base64: "},
        {"key not UTF-8", not_utf8, good, signer.sign(good), "not UTF-8 after base64 decoding"},
        {"key not a minisign key", b64("hello"), good, signer.sign(good), "public key: "},
        {"bad key and bad signature: the key is read first", b64("hello"), good, "***", "public key: "},
        {"signature not base64", signer.key(), good, "***", "not base64: "},
        {"signature not UTF-8", signer.key(), good, not_utf8, "not UTF-8 after base64 decoding"},
        {"signature not a minisign file", signer.key(), good, b64("just text\n"), "signature: "},
        {"legacy signature", signer.key(), good, signer.sign(good, {.legacy = true}),
         "signature does not verify: "},
        {"another key id", signer.key(), good, signer.sign(good, {.key_id = std::string(8, 'k')}),
         "signature does not verify: "},
        {"another key", Signer(9).key(), good, signer.sign(good), "signature does not verify: "},
        {"edited trusted comment", signer.key(), good, signer.sign(good, {.edit_comment = true}),
         "signature does not verify: "},
        {"other bytes", signer.key(), good + " ", signer.sign(good), "signature does not verify: "},
        {"signed but not a catalogue", signer.key(), "{}", signer.sign("{}"), "not a valid catalog: "},
        {"signed but of too many values", signer.key(), many_values, signer.sign(many_values),
         "not a valid catalog: more than 500000 values at line 1 column " +
             std::to_string(many_values.size() - 4)},
        {"older than in force", signer.key(), older, signer.sign(older),
         "catalogVersion 2 is older than the 3 already in use"},
    };
    // The built-in profiles set how much control an update may claim, and the 3 passed beside them
    // is the version it must not fall below.
    const Catalog in_force = builtin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto verified = verify_catalog_update(in_force.profiles, 3, c.key, c.catalog, c.signature);
        if (c.reason_prefix.empty()) {
            ASSERT_TRUE(verified) << verified.error();
            // update_text raises acmer-s2 alone to VERIFIED_CONTROL, so in both accepted cases it
            // is the one profile lowered again. The update is still taken; only the claim is cut.
            EXPECT_EQ(verified->control_capped, std::vector<std::string>{"acmer-s2"});
            continue;
        }
        ASSERT_FALSE(verified);
        // rfind with start position 0 can match only at the beginning, so this is a starts-with
        // test that leaves the detail after the prefix open.
        EXPECT_EQ(verified.error().rfind(c.reason_prefix, 0), 0u) << verified.error();
    }
    // The reasons read whole, as the user sees them.
    EXPECT_EQ(verify_catalog_update(in_force.profiles, 3, signer.key(), older, signer.sign(older)).error(),
              "catalogVersion 2 is older than the 3 already in use");
    EXPECT_EQ(
        verify_catalog_update(in_force.profiles, 3, signer.key(), good, signer.sign(good, {.legacy = true}))
            .error(),
        "signature does not verify: a legacy signature (algorithm Ed) is not accepted, only a pre-hashed "
        "one");
}

// The USB product id is the same for every profile made here, so passing another vendor id, such
// as "ffff", is what gives two profiles of one id different matches.
Profile profile(std::string id, ProfileFamily family, ControlLevel control, std::string vid = "1a86") {
    Profile p;
    p.id = std::move(id);
    p.display_name = p.id;
    p.family = family;
    p.control = control;
    p.match.usb = UsbId{std::move(vid), "7523"};
    return p;
}

TEST(VerifyCatalogUpdate, TheBuiltInCatalogueSetsTheCeiling) {
    using F = ProfileFamily;
    using C = ControlLevel;
    // A profile keeps its built-in level only if id, match and family all agree. Failing that, an
    // id that is EXPORT_ONLY here stays so, and otherwise the family decides: Grbl gives
    // READ_STATUS, since it has more than EXPORT_ONLY entries, but never the VERIFIED_CONTROL of
    // "trusted". FileBased has only an EXPORT_ONLY entry and CupsIpp has none, so both give
    // EXPORT_ONLY.
    const std::vector<Profile> built_in = {
        profile("laser", F::Grbl, C::ReadStatus),
        profile("trusted", F::Grbl, C::VerifiedControl),
        profile("box", F::FileBased, C::ExportOnly),
        profile("other-export", F::Grbl, C::ExportOnly),
    };
    struct Case {
        const char* name;
        std::vector<Profile> built_in;
        Profile downloaded;
        // The ceiling does not follow the level the download asks for: with an empty built-in list
        // even a READ_STATUS claim gets EXPORT_ONLY.
        ControlLevel ceiling;
    } cases[] = {
        {"same id, match and family", built_in, profile("laser", F::Grbl, C::VerifiedControl), C::ReadStatus},
        {"same id, match and family of a controlled one", built_in,
         profile("trusted", F::Grbl, C::VerifiedControl), C::VerifiedControl},
        {"same id, other match", built_in, profile("trusted", F::Grbl, C::VerifiedControl, "ffff"),
         C::ReadStatus},
        {"same id, other family", built_in, profile("trusted", F::CupsIpp, C::VerifiedControl),
         C::ExportOnly},
        {"same id of an EXPORT_ONLY one, other match", built_in,
         profile("other-export", F::Grbl, C::VerifiedControl, "ffff"), C::ExportOnly},
        {"family with only EXPORT_ONLY", built_in, profile("new-box", F::FileBased, C::VerifiedControl),
         C::ExportOnly},
        {"new id", built_in, profile("new-laser", F::Grbl, C::VerifiedControl), C::ReadStatus},
        {"empty built-in list", {}, profile("laser", F::Grbl, C::ReadStatus), C::ExportOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(control_ceiling(c.built_in, c.downloaded), c.ceiling);
    }
}

TEST(VerifyCatalogUpdate, ListsLoweredProfilesInCatalogueOrder) {
    const Signer signer;
    Catalog catalog = builtin();
    catalog.catalog_version = 5;
    // Every profile that may claim VERIFIED_CONTROL (it records evidence) claims it.
    std::vector<std::string> raised;
    // The ids are collected in the order of the profiles, which is the order control_capped is
    // compared in below.
    for (auto& p : catalog.profiles) {
        if (p.evidence.empty()) continue;
        p.control = ControlLevel::VerifiedControl;
        raised.push_back(p.id);
    }
    const std::string text = write_catalog(catalog);
    auto verified = verify_catalog_update(builtin().profiles, 3, signer.key(), text, signer.sign(text));
    ASSERT_TRUE(verified) << verified.error();
    // Equality needs every raised profile to be lowered, which holds as long as the built-in
    // catalogue grants none of them VERIFIED_CONTROL. Granting it to one changes this expectation
    // and the levels checked below.
    EXPECT_EQ(verified->control_capped, raised);
    // This covers the profiles that were not raised as well: capping must leave them at their
    // built-in level.
    for (const auto& p : verified->catalog.profiles) {
        EXPECT_EQ(p.control,
                  p.family == ProfileFamily::FileBased ? ControlLevel::ExportOnly : ControlLevel::ReadStatus)
            << p.id;
    }
}

// The folder may not exist yet in a fresh data directory, so it is created first. Binary mode
// keeps the bytes as signed, without line-end translation, and the temporary stream closes at the
// end of its statement, so the file is complete before it is loaded.
void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// There are three outcomes. A missing file, a missing key or a signature that is not UTF-8 gives
// the built-in catalogue without a word; a complete pair that fails verification gives it too, but
// with a failed last check; a verified pair replaces it.
TEST(LoadProfileCatalog, TakesASavedPairOnlyWhenItVerifies) {
    const Signer signer;
    const std::string good = update_text(4);
    const std::string older = update_text(2);
    struct Case {
        const char* name;
        std::optional<std::string> catalog;  // none: the file is missing
        std::optional<std::string> signature;
        std::optional<std::string> key;
        bool fetched;
        std::string outcome_prefix;  // empty: no lastCheck
    } cases[] = {
        {"empty folder", std::nullopt, std::nullopt, signer.key(), false, ""},
        {"no signature", good, std::nullopt, signer.key(), false, ""},
        {"no catalogue", std::nullopt, signer.sign(good), signer.key(), false, ""},
        {"no key", good, signer.sign(good), std::nullopt, false, ""},
        {"signature not UTF-8", good, "\xff\xfe", signer.key(), false, ""},
        {"tampered catalogue", good + "\n", signer.sign(good), signer.key(), false,
         "The saved catalog update was not used (signature does not verify: "},
        {"older version", older, signer.sign(older), signer.key(), false,
         "The saved catalog update was not used (catalogVersion 2 is older than the 3 already in use). Using "
         "the catalog built into this version."},
        {"verified pair", good, signer.sign(good), signer.key(), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps a file saved by one case from completing the pair of
        // the next.
        const testing::TempDir dir;
        const auto folder = platform::DataLayout(dir.path()).profile_catalog();
        if (c.catalog) write(folder / platform::DataLayout::profile_catalog_file, *c.catalog);
        if (c.signature) write(folder / platform::DataLayout::profile_catalog_signature_file, *c.signature);
        const CatalogView view = load_profile_catalog(folder, c.key);
        EXPECT_EQ(view.source, c.fetched ? CatalogSource::Fetched : CatalogSource::Bundled);
        EXPECT_EQ(view.verified_at.has_value(), c.fetched);
        if (c.fetched) {
            EXPECT_EQ(view.catalog.catalog_version, 4u);
            // The cap applies to a saved update at start-up as well, so a file on disk cannot
            // bring in a level that a download could not.
            EXPECT_EQ(view.control_capped, std::vector<std::string>{"acmer-s2"});
        } else {
            // The whole catalogue is compared, so nothing of a refused file may be left in it.
            EXPECT_EQ(view.catalog, builtin());
            EXPECT_TRUE(view.control_capped.empty());
        }
        // A verified pair also leaves the last check empty, so its absence alone does not tell
        // which catalogue is in force.
        if (c.outcome_prefix.empty()) {
            EXPECT_FALSE(view.last_check);
        } else {
            ASSERT_TRUE(view.last_check);
            EXPECT_FALSE(view.last_check->ok);
            EXPECT_EQ(view.last_check->outcome.rfind(c.outcome_prefix, 0), 0u) << view.last_check->outcome;
        }
    }
}

}  // namespace
}  // namespace quorvex::catalog
