// The catalogue commands through quorvex-web, answered from the built-in catalogue that the real
// start-up step loaded.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "profile_catalog/catalog.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "testing/web_process.h"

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

}  // namespace
}  // namespace quorvex::testing::catalog_commands
