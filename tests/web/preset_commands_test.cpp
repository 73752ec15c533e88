// The preset commands through the real quorvex-web: save, lock, export, import, delete.
#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::preset_commands_tests {
namespace {

TEST(PresetCommandsWeb, SaveLockExportImportDelete) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    const std::string preset =
        R"({"id":"","name":"  Ärmel ","printMode":"DTG","platenId":"platen-a4","printerProfileId":"zuzur-a3-l1800",)"
        R"("placement":{"xMm":20,"yMm":30,"widthMm":60,"heightMm":40,"rotationDeg":0,"mirrored":false},)"
        R"("settings":{"mode":"DTG","quality":"DRAFT","underbase":{"enabled":false,"density":100,"maxWhite":100,)"
        R"("minWhite":0,"chokeMm":0,"spreadMm":0,"gamma":1,"threshold":10,"highlightWhite":false,)"
        R"("blackKnockout":false,"transparencyCompensation":0},"inkDensity":100},)"
        R"("locked":false,"createdAt":"","updatedAt":""})";

    auto saved = web.ok("save_preset", R"({"preset":)" + preset + "}");
    ASSERT_TRUE(saved.is_object());
    const std::string id = saved["id"];
    EXPECT_EQ(saved["name"], "Ärmel");
    EXPECT_EQ(saved["artworkId"], nullptr);
    EXPECT_TRUE(web.ok("set_preset_locked", R"({"id":")" + id + R"(","locked":true})")["locked"]);
    EXPECT_EQ(web.refused("delete_preset", R"({"id":")" + id + R"("})"),
              "Invalid input: Preset \"Ärmel\" is locked — unlock it before deleting");

    const std::string path = (data / "Ärmel.vraxpreset").string();
    EXPECT_EQ(web.ok("export_preset", R"({"id":")" + id + R"(","path":")" + path + R"("})"), nullptr);
    auto imported = web.ok("import_preset", R"({"path":")" + path + R"("})");
    EXPECT_EQ(imported["name"], "Ärmel (2)");
    EXPECT_EQ(imported["locked"], false);
    EXPECT_EQ(web.ok("list_presets", "{}").size(), 2u);
    EXPECT_EQ(web.ok("delete_preset", R"({"id":")" + std::string(imported["id"]) + R"("})"), nullptr);
    EXPECT_EQ(web.refused("import_preset", R"({"path":")" + (data / "none").string() + R"("})").substr(0, 11),
              "I/O error: ");
}

}  // namespace
}  // namespace quorvex::testing::preset_commands_tests
