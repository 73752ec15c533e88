// The real curl against a local HTTPS server with a certificate of the test's own: HTTP errors,
// plain-HTTP and too many redirects, a body that stalls past curl's 10 s and a chunked reply past
// the size cap all fail as downloads; a signature the host serves that is not text is refused
// before anything is verified.
#include <fstream>

#include <gtest/gtest.h>

#include "catalog/refresh.h"
#include "catalog/service.h"
#include "https_peer.h"
#include "testing/temp_dir.h"
#include "update_signer.h"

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
        // curl's own 10 s limit ends it; the runner's 15 s is only for a curl that hangs.
        {"a body that stalls", "/slow", "timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = fetch_with_curl(url(c.path));
        ASSERT_FALSE(got);
        EXPECT_NE(got.error().find(c.contains), std::string::npos) << got.error();
    }
}

TEST_F(HttpsPeer, ASignatureThatIsNotTextIsRefusedAsADownload) {
    const test_signing::Signer signer;
    const std::string good = test_signing::update_text(4);
    std::ofstream(files() / "catalog.json", std::ios::binary) << good;
    std::ofstream(files() / "catalog.json.sig", std::ios::binary) << "\xff\xfe" << signer.sign(good);
    profile_catalog::CatalogState state(load_profile_catalog());
    const testing::TempDir data;
    refresh_catalog(state, data / "profile-catalog", signer.key(), host());
    const auto view = state.view();
    ASSERT_TRUE(view.last_check);
    EXPECT_FALSE(view.last_check->ok);
    EXPECT_EQ(view.last_check->outcome,
              "Could not download the catalog update (the signature file is not text). Using the catalog "
              "built into this version.");
    EXPECT_EQ(view.source, profile_catalog::CatalogSource::Bundled);
    EXPECT_EQ(view.catalog.catalog_version, 3u);
    EXPECT_FALSE(std::filesystem::exists(data / "profile-catalog"));
}

}  // namespace
}  // namespace quorvex::catalog
