#pragma once
// A local HTTPS server for the catalogue update tests (https_peer.py), with a self-signed
// certificate for 127.0.0.1 made by openssl, which curl trusts through CURL_CA_BUNDLE.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace quorvex::testing {

class HttpsPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string cert = (dir_ / "cert.pem").string(), key = (dir_ / "key.pem").string();
        // A self-signed certificate for 127.0.0.1 that curl trusts as its only authority.
        const std::string make_cert =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
            "subjectAltName=IP:127.0.0.1 -keyout " +
            key + " -out " + cert + " 2>/dev/null";
        ASSERT_EQ(std::system(make_cert.c_str()), 0);
        std::filesystem::create_directories(dir_ / "files");
        const std::string script = (source_dir() / "tests/catalog/https_peer.py").string();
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
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::filesystem::path cert() const { return dir_ / "cert.pem"; }
    // The folder the peer serves under /files/ and /profiles/.
    std::filesystem::path files() const { return dir_ / "files"; }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }

    TempDir dir_;
    FILE* peer_ = nullptr;
    int pid_ = 0;
    int port_ = 0;
    std::string saved_bundle_;
};

}  // namespace quorvex::testing
