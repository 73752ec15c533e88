#pragma once
// Signed catalogue updates for the tests: a minisign key pair from a fixed seed and signature
// files in minisign's format, good and bad, made with libsodium.
#include <sodium.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "profile_catalog/catalog.h"

namespace quorvex::catalog::test_signing {

using namespace profile_catalog;

inline std::string b64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

inline std::string bytes_of(const unsigned char* data, std::size_t size) {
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

inline Catalog builtin() {
    return *parse_catalog(builtin_catalog_text());
}

// The built-in catalogue as an update of `version`, with one profile raised to VERIFIED_CONTROL.
inline std::string update_text(std::uint32_t version) {
    Catalog catalog = builtin();
    catalog.catalog_version = version;
    for (auto& profile : catalog.profiles) {
        if (profile.id == "acmer-s2") profile.control = ControlLevel::VerifiedControl;
    }
    return write_catalog(catalog);
}

}  // namespace quorvex::catalog::test_signing
