// The catalogue commands through quorvex-web, answered from the built-in catalogue that the real
// start-up step loaded.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "https_peer.h"
#include "profile_catalog/catalog.h"
#include "testing/process_end.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "testing/web_process.h"
#include "update_signer.h"

namespace quorvex::testing::catalog_commands {
namespace {

namespace fs = std::filesystem;

// The reply of get_profile_catalog while the built-in catalogue is in force and the run's check
// found no key to check with (quorvex-web carries none unless a test gives it one); `at` stands
// for the check's time.
std::string bundled_view() {
    auto builtin = profile_catalog::parse_catalog(profile_catalog::builtin_catalog_text());
    EXPECT_TRUE(builtin) << builtin.error();
    return R"({"source":"BUNDLED","verifiedAt":null,"lastCheck":{"at":"AT","ok":false,"outcome":"Not checked: this )"
           R"(build of Quorvex has no update-signing key built in (a development build), so a downloaded catalog )"
           R"(could not be verified. Using the catalog built into this version."},"controlCapped":[],"catalog":)" +
           (builtin ? profile_catalog::write_catalog(*builtin) : std::string()) + "}";
}

// The reply once the run's check has recorded its outcome, with its time replaced by "AT".
std::string checked_view(WebProcess& web) {
    std::string body;
    const bool checked = wait_until([&] {
        body = web.ipc("get_profile_catalog", "{}").body;
        return body.find(R"("lastCheck":{"at":")") != std::string::npos;
    });
    EXPECT_TRUE(checked) << body;
    const std::string at = R"("lastCheck":{"at":")";
    const auto start = body.find(at);
    if (start == std::string::npos) return body;
    const auto end = body.find('"', start + at.size());
    return body.replace(start + at.size(), end - start - at.size(), "AT");
}

// A saved update that cannot be read, or checked without a key, leaves the built-in catalogue in
// force; only the run's check says that nothing could be verified.
TEST(CatalogCommands, StartsWithTheBuiltInCatalogue) {
    const std::string expected = bundled_view();
    ASSERT_NE(expected.find(R"("catalogVersion":3)"), std::string::npos);
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& folder);
    };
    const Case cases[] = {
        {"fresh data folder", [](const fs::path&) {}},
        {"folder is a file", [](const fs::path& folder) { std::ofstream(folder) << "not a folder"; }},
        {"unreadable pair",
         [](const fs::path& folder) {
             fs::create_directories(folder / "catalog.json");
             fs::create_symlink(folder / "missing", folder / "catalog.json.sig");
         }},
        {"saved pair",
         [](const fs::path& folder) {
             fs::create_directories(folder);
             std::ofstream(folder / "catalog.json")
                 << R"({"schemaVersion":1,"catalogVersion":9,"profiles":[]})";
             std::ofstream(folder / "catalog.json.sig") << "\xff\xfe";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        const fs::path app = data.path() / "com.quorvex.redozuvizera";
        fs::create_directories(app);
        c.prepare(app / "profile-catalog");
        WebProcess web(QUORVEX_WEB_BIN, data.path());
        ASSERT_TRUE(web.started());
        EXPECT_EQ(web.ipc("get_profile_catalog", "{}").status, 200);
        EXPECT_EQ(checked_view(web), expected);
    }
}

TEST(CatalogCommands, MatchesFactsAndRefusesBadInputBeforeMatching) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    const std::pair<const char*, const char*> matched[] = {
        {R"({"input":{"usbVid":"0x04F9","usbPid":"5002","ippMakeModel":"Brother GT-3"}})",
         R"({"outcome":"MATCHED","profileId":"brother-gt3xx","candidates":[],"specificity":1})"},
        {R"({"input":{"usbVid":"0483","usbPid":"5740","firmwareMachineType":" FLSUN SuperRacer\r\n"}})",
         R"({"outcome":"MATCHED","profileId":"flsun-super-racer","candidates":[],"specificity":2})"},
        {R"({"input":{"usbVid":"0483","usbPid":"5740","firmwareMachineType":null,"bonjourTxt":{}}})",
         R"({"outcome":"NO_MATCH","profileId":null,"candidates":[],"specificity":0})"},
        {R"({"input":{}})", R"({"outcome":"NO_MATCH","profileId":null,"candidates":[],"specificity":0})"},
    };
    for (const auto& [body, reply] : matched) {
        SCOPED_TRACE(body);
        auto r = web.ipc("match_profile_catalog", body);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, reply);
    }

    const std::string invalid = "invalid args `input` for command `match_profile_catalog`: ";
    const std::pair<const char*, std::string> refused[] = {
        {"{}", invalid + "command match_profile_catalog missing required key input"},
        {R"({"input":{"usbVID":"04f9"}})",
         invalid + "unknown field `usbVID`, expected one of `usbVid`, `usbPid`, `firmwareMachineType`, "
                   "`ippMakeModel`, `bonjourService`, `bonjourTxt`"},
        {R"({"input":{"usbVid":"04f9","usbVid":"04b8"}})", invalid + "duplicate field `usbVid`"},
        {R"({"input":{"bonjourTxt":null}})", invalid + "invalid type: null, expected a map"},
        {R"({"input":{"usbPid":5002}})", invalid + "invalid type: integer `5002`, expected a string"},
        {R"({"input":{"bonjourService":"_ipp._tcp","bonjourTxt":{"ty":["GT-3"]}}})",
         invalid + "invalid type: sequence, expected a string"},
        {R"({"input":null})", invalid + "invalid type: null, expected struct MatchInput"},
    };
    for (const auto& [body, error] : refused) {
        SCOPED_TRACE(body);
        EXPECT_EQ(web.refused("match_profile_catalog", body), error);
    }
}

// The signed update through quorvex-web with its test seam: the real start-up step, the real curl
// against a local HTTPS peer whose certificate curl trusts, and the data folder's saved pair.
class CatalogUpdateWeb : public HttpsPeerTest {
protected:
    // quorvex-web with the seam: the test key and the peer as the update host.
    std::map<std::string, std::string> seam(const std::optional<std::string>& key) const {
        std::map<std::string, std::string> env{{"QUORVEX_WEB_TEST_HOOKS", "1"},
                                               {"QUORVEX_TEST_UPDATE_HOST", host()},
                                               {"CURL_CA_BUNDLE", cert().string()}};
        if (key) env["QUORVEX_TEST_UPDATE_PUBKEY"] = *key;
        return env;
    }
    void publish(const std::string& catalog, const std::string& signature) const {
        std::ofstream(files() / "catalog.json", std::ios::binary) << catalog;
        std::ofstream(files() / "catalog.json.sig", std::ios::binary) << signature;
    }
    // The view once the run's check has said how it went.
    static json::Value checked(const WebProcess& web) {
        json::Value view;
        const bool done = wait_until([&] {
            view = web.ok("get_profile_catalog", "{}");
            return !view["lastCheck"].is_null();
        });
        EXPECT_TRUE(done) << view.dump();
        return view;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path saved() const { return data_.path() / "com.quorvex.redozuvizera" / "profile-catalog"; }
    // `env` with a curl first on the search path that starts a child holding its output, says so
    // through a FIFO and then waits for ever.
    std::map<std::string, std::string> hanging_curl(std::map<std::string, std::string> env) {
        const fs::path fifo = bin_ / "started";
        fs::remove(fifo);
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::ofstream(bin_ / "curl") << "#!/bin/sh\nsleep 600 & echo $! > '" << (bin_ / "child").string()
                                     << "'\necho go > '" << fifo.string() << "'\nwait\n";
        fs::permissions(bin_ / "curl", fs::perms::owner_all);
        env["PATH"] = bin_.path().string() + ":" + std::getenv("PATH");
        return env;
    }
    // Returns once the stand-in curl has started: the check is under way and has recorded nothing.
    void curl_running() const { std::ifstream(bin_ / "started") >> std::ws; }

    catalog::test_signing::Signer signer_;
    TempDir data_;
    TempDir bin_;
};

// A good update is installed and kept; the next start trusts the kept pair; a kept pair altered on
// disk is not trusted. The later starts' checks hang in a stand-in curl, so what the start-up load
// decided is what the view shows.
TEST_F(CatalogUpdateWeb, AGoodUpdateIsKeptTrustedAtTheNextStartAndRefusedOnceAltered) {
    const std::string good = catalog::test_signing::update_text(4);
    publish(good, signer_.sign(good));
    {
        WebProcess web(QUORVEX_WEB_BIN, data_.path(), seam(signer_.key()));
        ASSERT_TRUE(web.started());
        const json::Value view = checked(web);
        EXPECT_EQ(view["source"], "FETCHED");
        EXPECT_TRUE(view["verifiedAt"].is_string());
        EXPECT_EQ(view["lastCheck"]["ok"], true);
        EXPECT_EQ(view["lastCheck"]["outcome"], "Signed catalog version 4 verified (19 profiles).");
        EXPECT_EQ(view["controlCapped"], json::Value::array({"acmer-s2"}))
            << "a download never raises control";
        EXPECT_EQ(view["catalog"]["catalogVersion"], 4);
        EXPECT_EQ(read(saved() / "catalog.json"), good);
        EXPECT_EQ(read(saved() / "catalog.json.sig"), signer_.sign(good));
    }
    {
        WebProcess web(QUORVEX_WEB_BIN, data_.path(), hanging_curl(seam(signer_.key())));
        ASSERT_TRUE(web.started());
        curl_running();
        const json::Value view = web.ok("get_profile_catalog", "{}");
        EXPECT_EQ(view["source"], "FETCHED") << "the kept pair verified at start-up";
        EXPECT_TRUE(view["verifiedAt"].is_string());
        EXPECT_TRUE(view["lastCheck"].is_null());
        EXPECT_EQ(view["catalog"]["catalogVersion"], 4);
        EXPECT_EQ(view["controlCapped"], json::Value::array({"acmer-s2"}));
    }
    std::string altered = good;
    altered[altered.find("\"catalogVersion\":4")] = ' ';
    std::ofstream(saved() / "catalog.json", std::ios::binary) << altered;
    {
        WebProcess web(QUORVEX_WEB_BIN, data_.path(), hanging_curl(seam(signer_.key())));
        ASSERT_TRUE(web.started());
        curl_running();
        const json::Value view = web.ok("get_profile_catalog", "{}");
        EXPECT_EQ(view["source"], "BUNDLED");
        EXPECT_TRUE(view["verifiedAt"].is_null());
        EXPECT_EQ(view["catalog"]["catalogVersion"], 3);
        EXPECT_EQ(view["lastCheck"]["ok"], false);
        EXPECT_EQ(view["lastCheck"]["outcome"],
                  "The saved catalog update was not used (signature does not verify: the signature does not "
                  "match the catalog's bytes). Using the catalog built into this version.");
    }
}

// What the host publishes is refused unless it verifies with the build's key and is not older
// than the catalogue in force; without a key nothing is downloaded at all.
TEST_F(CatalogUpdateWeb, RefusalsAndNoKeyKeepTheBuiltInCatalogue) {
    const std::string older = catalog::test_signing::update_text(2);
    const std::string good = catalog::test_signing::update_text(4);
    const catalog::test_signing::Signer stranger(9);
    struct Case {
        const char* what;
        std::string catalog, signature;
        std::optional<std::string> key;
        std::string prefix;
    };
    const Case cases[] = {
        {"an older catalogue", older, signer_.sign(older), signer_.key(),
         "The downloaded catalog was refused: catalogVersion 2 is older than the 3 already in use."},
        {"another key's signature", good, stranger.sign(good), signer_.key(),
         "The downloaded catalog was refused: "},
        {"no key", good, signer_.sign(good), std::nullopt,
         "Not checked: this build of Quorvex has no update-signing key built in (a development build), so a "
         "downloaded catalog could not be verified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        publish(c.catalog, c.signature);
        TempDir data;
        WebProcess web(QUORVEX_WEB_BIN, data.path(), seam(c.key));
        ASSERT_TRUE(web.started());
        const json::Value view = checked(web);
        EXPECT_EQ(view["source"], "BUNDLED");
        EXPECT_EQ(view["catalog"]["catalogVersion"], 3);
        EXPECT_EQ(view["lastCheck"]["ok"], false);
        const std::string outcome = view["lastCheck"]["outcome"];
        EXPECT_EQ(outcome.rfind(c.prefix, 0), 0u) << outcome;
        EXPECT_TRUE(outcome.ends_with(" Using the catalog built into this version.")) << outcome;
        EXPECT_FALSE(fs::exists(data.path() / "com.quorvex.redozuvizera" / "profile-catalog"));
    }
}

// Quitting while the check's download hangs ends curl's whole process group and does not wait.
TEST_F(CatalogUpdateWeb, QuittingEndsADownloadUnderWay) {
    {
        WebProcess web(QUORVEX_WEB_BIN, data_.path(), hanging_curl(seam(signer_.key())));
        ASSERT_TRUE(web.started());
        curl_running();
    }  // SIGTERM: the shell's quit
    int curl_child = 0;
    std::ifstream(bin_ / "child") >> curl_child;
    ASSERT_GT(curl_child, 0);
    EXPECT_TRUE(ends_within(curl_child, std::chrono::seconds(30))) << "curl's group outlived the program";
}

}  // namespace
}  // namespace quorvex::testing::catalog_commands
