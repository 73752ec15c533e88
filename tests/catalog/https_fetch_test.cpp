// The real curl against a local HTTPS server with a certificate of the test's own: HTTP errors,
// plain-HTTP and too many redirects, and a chunked reply past the size cap all fail as downloads.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "catalog/refresh.h"
#include "testing/temp_dir.h"

namespace quorvex::catalog {
namespace {

class HttpsPeer : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string cert = (dir_ / "cert.pem").string(), key = (dir_ / "key.pem").string();
        // A self-signed certificate for 127.0.0.1 that curl trusts as its only authority.
        const std::string make_cert =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
            key + " -out " + cert + " 2>/dev/null";
        ASSERT_EQ(std::system(make_cert.c_str()), 0);
        std::filesystem::create_directories(dir_ / "files");
        std::ofstream(dir_ / "files" / "catalog.json", std::ios::binary) << std::string("{\"x\":\0}", 7);
        const std::string script = (testing::source_dir() / "tests/catalog/https_peer.py").string();
        const std::string command =
            "python3 -u " + script + " " + cert + " " + key + " " + (dir_ / "files").string() + " & echo $!";
        peer_ = popen(("sh -c '" + command + "'").c_str(), "r");
        ASSERT_TRUE(peer_);
        ASSERT_EQ(std::fscanf(peer_, "%d %d", &pid_, &port_), 2);
        saved_bundle_ = std::getenv("CURL_CA_BUNDLE") ? std::getenv("CURL_CA_BUNDLE") : "";
        setenv("CURL_CA_BUNDLE", cert.c_str(), 1);
    }
    void TearDown() override {
        if (pid_ > 0) kill(pid_, SIGTERM);
        if (peer_) pclose(peer_);
        if (saved_bundle_.empty()) {
            unsetenv("CURL_CA_BUNDLE");
        } else {
            setenv("CURL_CA_BUNDLE", saved_bundle_.c_str(), 1);
        }
    }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }

    testing::TempDir dir_;
    FILE* peer_ = nullptr;
    int pid_ = 0;
    int port_ = 0;
    std::string saved_bundle_;
};

TEST_F(HttpsPeer, ABodyArrivesByteForByte) {
    auto got = fetch_with_curl(url("/files/catalog.json"));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, std::string("{\"x\":\0}", 7));
    auto hops = fetch_with_curl(url("/hop/3"));
    ASSERT_TRUE(hops) << hops.error();
    EXPECT_EQ(*hops, "landed") << "three redirects are followed";
}

TEST_F(HttpsPeer, EveryRefusedDownloadIsAMessage) {
    struct Case {
        const char* name;
        std::string path;
        std::string contains;
    } cases[] = {
        {"HTTP error", "/files/missing", "404"},
        {"redirect to plain HTTP", "/to-http", "http"},
        {"a fourth redirect", "/hop/4", "redirect"},
        {"chunked past the cap", "/chunked", "the download is larger than 5000000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = fetch_with_curl(url(c.path));
        ASSERT_FALSE(got);
        EXPECT_NE(got.error().find(c.contains), std::string::npos) << got.error();
    }
}

}  // namespace
}  // namespace quorvex::catalog
