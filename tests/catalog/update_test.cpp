// A catalogue update proven against the maker's key, and the saved pair taken at start-up: every
// refusal names what failed, and a download never raises a device's control level.
#include <sodium.h>

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "catalog/service.h"
#include "catalog/update.h"
#include "testing/temp_dir.h"

namespace quorvex::catalog {
namespace {

using namespace profile_catalog;

std::string b64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

std::string bytes_of(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A minisign key pair from a fixed seed, and signature files in minisign's format: pre-hashed
// (BLAKE2b-512, "ED") unless `legacy` ("Ed" over the raw bytes).
struct Signer {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    std::string key_id = std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8);

    explicit Signer(unsigned char seed_byte = 7) {
        EXPECT_GE(sodium_init(), 0);
        unsigned char seed[crypto_sign_SEEDBYTES];
        std::memset(seed, seed_byte, sizeof seed);
        crypto_sign_seed_keypair(pk, sk, seed);
    }
    // The key as configured: base64 of the public-key file.
    std::string key() const {
        return b64("untrusted comment: minisign public key\n" + b64("Ed" + key_id + bytes_of(pk, sizeof pk)) +
                   "\n");
    }
    struct Options {
        bool legacy = false;
        bool edit_comment = false;
        std::string key_id;  // another key id when set
    };
    // The signature as published: base64 of the signature file.
    std::string sign(const std::string& data, const Options& options) const {
        unsigned char sig[crypto_sign_BYTES];
        if (options.legacy) {
            crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                                 data.size(), sk);
        } else {
            unsigned char digest[crypto_generichash_BYTES_MAX];
            crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                               data.size(), nullptr, 0);
            crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
        }
        const std::string trusted = "timestamp:1765000000\tfile:catalog.json";
        const std::string global_input = bytes_of(sig, sizeof sig) + trusted;
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                             global_input.size(), sk);
        const std::string algorithm = options.legacy ? "Ed" : "ED";
        const std::string id = options.key_id.empty() ? key_id : options.key_id;
        return b64("untrusted comment: signature from minisign secret key\n" +
                   b64(algorithm + id + bytes_of(sig, sizeof sig)) + "\ntrusted comment: " + trusted +
                   (options.edit_comment ? "!" : "") + "\n" + b64(bytes_of(global, sizeof global)) + "\n");
    }
    std::string sign(const std::string& data) const { return sign(data, Options{}); }
};

Catalog builtin() {
    return *parse_catalog(builtin_catalog_text());
}

// The built-in catalogue as an update of `version`, with one profile raised to VERIFIED_CONTROL.
std::string update_text(std::uint32_t version) {
    Catalog catalog = builtin();
    catalog.catalog_version = version;
    for (auto& profile : catalog.profiles) {
        if (profile.id == "acmer-s2") profile.control = ControlLevel::VerifiedControl;
    }
    return write_catalog(catalog);
}

TEST(VerifyCatalogUpdate, RefusesEveryBadPairWithItsReason) {
    const Signer signer;
    const std::string good = update_text(4);
    const std::string older = update_text(2);
    const std::string not_utf8 = b64("\xff\xfe\xfd");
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
        {"older than in force", signer.key(), older, signer.sign(older),
         "catalogVersion 2 is older than the 3 already in use"},
    };
    const Catalog in_force = builtin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto verified = verify_catalog_update(in_force.profiles, 3, c.key, c.catalog, c.signature);
        if (c.reason_prefix.empty()) {
            ASSERT_TRUE(verified) << verified.error();
            EXPECT_EQ(verified->control_capped, std::vector<std::string>{"acmer-s2"});
            continue;
        }
        ASSERT_FALSE(verified);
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
    for (auto& p : catalog.profiles) {
        if (p.evidence.empty()) continue;
        p.control = ControlLevel::VerifiedControl;
        raised.push_back(p.id);
    }
    const std::string text = write_catalog(catalog);
    auto verified = verify_catalog_update(builtin().profiles, 3, signer.key(), text, signer.sign(text));
    ASSERT_TRUE(verified) << verified.error();
    EXPECT_EQ(verified->control_capped, raised);
    for (const auto& p : verified->catalog.profiles) {
        EXPECT_EQ(p.control,
                  p.family == ProfileFamily::FileBased ? ControlLevel::ExportOnly : ControlLevel::ReadStatus)
            << p.id;
    }
}

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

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
         "the "
         "catalog built into this version."},
        {"verified pair", good, signer.sign(good), signer.key(), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TempDir dir;
        const auto folder = dir.path() / std::string(saved_update_folder);
        if (c.catalog) write(folder / std::string(saved_catalog_file), *c.catalog);
        if (c.signature) write(folder / std::string(saved_signature_file), *c.signature);
        const CatalogView view = load_profile_catalog(folder, c.key);
        EXPECT_EQ(view.source, c.fetched ? CatalogSource::Fetched : CatalogSource::Bundled);
        EXPECT_EQ(view.verified_at.has_value(), c.fetched);
        if (c.fetched) {
            EXPECT_EQ(view.catalog.catalog_version, 4u);
            EXPECT_EQ(view.control_capped, std::vector<std::string>{"acmer-s2"});
        } else {
            EXPECT_EQ(view.catalog, builtin());
            EXPECT_TRUE(view.control_capped.empty());
        }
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
