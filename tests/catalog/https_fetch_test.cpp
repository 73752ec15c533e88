// The real curl against a local HTTPS server with a certificate of the test's own: HTTP errors,
// plain-HTTP and too many redirects, and a chunked reply past the size cap all fail as downloads.
#include <fstream>

#include <gtest/gtest.h>

#include "catalog/refresh.h"
#include "https_peer.h"
#include "testing/temp_dir.h"

namespace quorvex::catalog {
namespace {

using HttpsPeer = testing::HttpsPeerTest;

TEST_F(HttpsPeer, ABodyArrivesByteForByte) {
    std::ofstream(files() / "catalog.json", std::ios::binary) << std::string("{\"x\":\0}", 7);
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
