#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "updater/updater.h"

namespace quorvex::updater {
namespace {

std::string b64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// A minisign key pair made for the test, and signatures in minisign's file format.
struct Signer {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    std::string key_id = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

    Signer() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
    }
    std::string public_key_file() const {
        return "untrusted comment: minisign public key 0807060504030201\n" +
               b64("Ed" + key_id + std::string(reinterpret_cast<const char*>(pk), sizeof pk)) + "\n";
    }
    std::string sign(const std::string& data, const std::string& trusted_comment, bool tamper_comment = false) const {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
        const std::string sig_text(reinterpret_cast<const char*>(sig), sizeof sig);
        const std::string global_input = sig_text + trusted_comment;
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()), global_input.size(), sk);
        return "untrusted comment: signature from minisign secret key\n" + b64("ED" + key_id + sig_text) +
               "\ntrusted comment: " + (tamper_comment ? trusted_comment + "x" : trusted_comment) + "\n" +
               b64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
    }
};

// A loopback HTTP server of the test's own: GET path -> body, 404 otherwise.
class Server {
public:
    Server() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 8);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Server() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    void put(const std::string& path, const std::string& body) {
        std::lock_guard lock(mutex_);
        files_[path] = body;
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void serve() {
        while (!stop_) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            auto start = request.find(' ') + 1;
            std::string path = request.substr(start, request.find(' ', start) - start);
            std::string body, status = "404 Not Found";
            {
                std::lock_guard lock(mutex_);
                if (auto it = files_.find(path); it != files_.end()) body = it->second, status = "200 OK";
            }
            std::string response = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + body;
            (void)!write(c, response.data(), response.size());
            close(c);
        }
    }
    int fd_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::thread thread_;
};

class Updater : public ::testing::Test {
protected:
    Updater() {
        config.endpoints = {server.url("/latest.json")};
        config.pubkey = "  " + b64(signer.public_key_file()) + "\n";
        options.allow_loopback_http = true;
    }
    // Publishes `version` with a package signed for `signed_for` (empty: no version in the comment).
    void publish(const std::string& version, const std::string& package, const std::string& signed_for,
                 const Signer* by = nullptr, bool tamper = false) {
        std::string comment = "timestamp:1700000000\tfile:quorvex.tar.gz";
        if (!signed_for.empty()) comment += "\tversion:" + signed_for;
        const std::string signature = (by ? *by : signer).sign(package, comment, tamper);
        server.put("/latest.json", R"({"version":")" + version + R"(","notes":"Fixes","pub_date":"2025-01-01T00:00:00Z",)"
                                       R"("platforms":{"linux-x86_64":{"url":")" + server.url("/pkg") +
                                       R"(","signature":")" + b64(signature) + R"("}}})");
        server.put("/pkg", package);
    }
    Result<std::string> download() {
        auto found = check_for_update(config, "0.1.38", options);
        if (!found) return fail(found.error());
        if (!*found) return fail(AppError::message("no update offered"));
        return download_update(config, **found, options);
    }

    Signer signer;
    Server server;
    config::UpdaterConfig config;
    Options options;
};

TEST_F(Updater, OffersOnlyANewerRelease) {
    struct Case {
        const char* version;
        bool offered;
    };
    for (const Case& c : {Case{"0.1.39", true}, Case{"0.2.0", true}, Case{"0.1.38", false}, Case{"0.1.9", false},
                          Case{"0.1.38-beta.1", false}}) {
        SCOPED_TRACE(c.version);
        publish(c.version, "pkg", c.version);
        auto found = check_for_update(config, "0.1.38", options);
        ASSERT_TRUE(found) << found.error().message();
        EXPECT_EQ(found->has_value(), c.offered);
        if (c.offered) EXPECT_EQ((*found)->url, server.url("/pkg"));
    }
}

TEST_F(Updater, ASignedPackageForTheAnnouncedVersionIsAccepted) {
    publish("0.1.39", "the new release", "0.1.39");
    auto package = download();
    ASSERT_TRUE(package) << package.error().message();
    EXPECT_EQ(*package, "the new release");
}

TEST_F(Updater, PackagesThatFailVerificationAreRefused) {
    Signer stranger;
    stranger.key_id = std::string("\x09\x09\x09\x09\x09\x09\x09\x09", 8);
    Signer same_id_other_key;  // a key that claims our key id
    struct Case {
        const char* name;
        std::function<void()> setup;
        const char* error;
    };
    const std::vector<Case> cases{
        {"signed for another version", [&] { publish("0.1.39", "pkg", "0.1.40"); },
         "Invalid input: the update was signed for version 0.1.40, not the announced 0.1.39"},
        {"signed without a version", [&] { publish("0.1.39", "pkg", ""); }, "Invalid input: the update signature names no version"},
        {"package changed after signing",
         [&] {
             publish("0.1.39", "pkg", "0.1.39");
             server.put("/pkg", "pkg with a payload");
         },
         "Invalid input: the update signature does not match the downloaded file"},
        {"another key", [&] { publish("0.1.39", "pkg", "0.1.39", &stranger); },
         "Invalid input: the update was signed with a different key"},
        {"another key with our key id", [&] { publish("0.1.39", "pkg", "0.1.39", &same_id_other_key); },
         "Invalid input: the update signature does not match the downloaded file"},
        {"altered trusted comment", [&] { publish("0.1.39", "pkg", "0.1.39", nullptr, true); },
         "Invalid input: the update signature's trusted comment has been altered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        auto package = download();
        ASSERT_FALSE(package);
        EXPECT_EQ(package.error().message(), c.error);
    }
}

TEST_F(Updater, OnlyHttpsEndpointsAreUsed) {
    options.allow_loopback_http = false;
    publish("0.1.39", "pkg", "0.1.39");
    auto found = check_for_update(config, "0.1.38", options);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message(), "Invalid input: the updater only uses HTTPS, not " + server.url("/latest.json"));
}

TEST_F(Updater, NoKeyMeansNoDownload) {
    publish("0.1.39", "pkg", "0.1.39");
    config.pubkey = "   ";
    auto package = download();
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error().message(), "no update public key is configured for this build");
}

TEST(Install, IsNotSupportedOnThisPlatform) {
    UpdateInfo update;
    update.version = "0.1.39";
    auto ok = install_update(update, "bytes");
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().kind(), AppError::Kind::Unsupported);
}

TEST(Versions, CompareNumericallyWithPreReleasesFirst) {
    struct Case {
        const char *a, *b;
        int order;
    };
    for (const Case& c : {Case{"0.1.10", "0.1.9", 1}, Case{"1.0.0", "1.0", 0}, Case{"v2.0.0", "1.9.9", 1},
                          Case{"1.0.0-beta", "1.0.0", -1}, Case{"1.0.0+build.7", "1.0.0", 0}}) {
        EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    }
}

}  // namespace
}  // namespace quorvex::updater
