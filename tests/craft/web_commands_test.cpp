// The craft material and owned machine commands through the real quorvex-web process, as the
// front end calls them: the replies' key order, the dispatcher's refusals of a malformed record,
// the default rule and the favourites' clean-up.
#ifdef QUORVEX_WEB_BIN
#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing {
namespace {

// Where each key stands in a reply's text: they must come in this order, each once.
void expect_key_order(const std::string& body, const std::vector<std::string>& keys) {
    std::size_t at = 0;
    for (const auto& key : keys) {
        const auto found = body.find("\"" + key + "\":", at);
        ASSERT_NE(found, std::string::npos) << key << " missing or out of order in " << body;
        at = found;
    }
}

const std::vector<std::string> material_keys{
    "id",        "name",          "category", "manufacturer",      "productLine",   "colorHex",
    "colorName", "finish",        "widthMm",  "remainingLengthMm", "sheetLengthMm", "thicknessMm",
    "notes",     "settingsNotes", "toolIds",  "createdAt",         "updatedAt"};
const std::vector<std::string> machine_keys{"id",    "profileId",           "nickname",  "isDefault",
                                            "notes", "favoriteMaterialIds", "createdAt", "updatedAt"};

std::string material_body(const std::string& fields) {
    return R"({"material":{"name":" Glitter HTV ","category":"GLITTER_HTV","manufacturer":"Siser",)"
           R"("productLine":"Glitter","colorName":"Gold","finish":"","notes":"","settingsNotes":"blade 3",)"
           R"("toolIds":["fine-point"," fine-point"],"colorHex":"#D4AF37","widthMm":305,"thicknessMm":null)" +
           fields + "}}";
}

class CraftCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(web_.started()); }

    json::Value ok(const std::string& command, const std::string& body) { return web_.ok(command, body); }
    std::string refused(const std::string& command, const std::string& body) {
        return web_.refused(command, body);
    }

    TempDir data_;
    WebProcess web_{QUORVEX_WEB_BIN, data_.path(), {{"QUORVEX_LOG", "error"}}};
};

TEST_F(CraftCommands, MaterialsAreSavedListedAndDeleted) {
    EXPECT_EQ(web_.ipc("list_craft_materials", "{}").body, "[]");

    const auto reply = web_.ipc("save_craft_material", material_body(R"(,"createdAt":"1999","unknown":[1])"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    expect_key_order(reply.body, material_keys);
    EXPECT_NE(reply.body.find(R"("widthMm":305.0,"remainingLengthMm":null)"), std::string::npos)
        << reply.body;
    const auto saved = *json::parse(reply.body);
    EXPECT_EQ(saved["name"], "Glitter HTV");
    EXPECT_EQ(saved["colorHex"], "#d4af37");
    EXPECT_EQ(saved["toolIds"], json::Value::parse(R"(["fine-point"])"));
    EXPECT_EQ(saved["createdAt"], saved["updatedAt"]);
    const std::string id = saved["id"].get<std::string>();

    const auto listed = web_.ipc("list_craft_materials", "{}");
    expect_key_order(listed.body, material_keys);
    EXPECT_EQ(*json::parse(listed.body), json::Value::array({saved}));

    EXPECT_EQ(refused("delete_craft_material", R"({"id":")" + id + " \"}"),
              "Invalid input: Invalid craft material id \"" + id + " \" — expected a lowercase UUID.");
    EXPECT_EQ(web_.ipc("delete_craft_material", R"({"id":")" + id + "\"}").body, "null");
    EXPECT_EQ(web_.ipc("delete_craft_material", R"({"id":")" + id + "\"}").body, "null");
    EXPECT_EQ(web_.ipc("list_craft_materials", "{}").body, "[]");
}

TEST_F(CraftCommands, AMalformedMaterialIsRefusedBeforeAnyCheck) {
    const std::string prefix = "invalid args `material` for command `save_craft_material`: ";
    std::string no_name = material_body("");
    no_name.replace(no_name.find(R"("name":" Glitter HTV ",)"), 23, "");
    EXPECT_EQ(refused("save_craft_material", no_name), prefix + "missing field `name`");
    EXPECT_EQ(refused("save_craft_material", material_body(R"(,"name":"Again")")),
              prefix + "duplicate field `name`");
    std::string vinyl = material_body("");
    vinyl.replace(vinyl.find("GLITTER_HTV"), 11, "VINYL");
    EXPECT_EQ(
        refused("save_craft_material", vinyl),
        prefix +
            "unknown variant `VINYL`, expected one of `PERMANENT_VINYL`, `REMOVABLE_VINYL`, `HTV`, "
            "`GLITTER_HTV`, `FLOCK`, `PRINTABLE_VINYL`, `STICKER_PAPER`, `CARDSTOCK`, `PAPER`, `FABRIC`, "
            "`FELT`, `FAUX_LEATHER`, `LEATHER`, `ACETATE`, `STENCIL`, `SPECIALTY`");
    const auto width = [](const std::string& value) {
        std::string body = material_body("");
        return body.replace(body.find(R"("widthMm":305)"), 13, R"("widthMm":)" + value);
    };
    EXPECT_EQ(refused("save_craft_material", width(R"("305")")).rfind(prefix + "invalid type: string", 0),
              0u);
    EXPECT_EQ(refused("save_craft_material", width("-1")),
              "Invalid input: Width must be a non-negative number of millimetres, or left empty when it has "
              "not been "
              "measured.");
    EXPECT_EQ(
        refused("save_craft_material", material_body(R"(,"id":"{0f8fad5b-d9cb-469f-a165-70867728950e}")")),
        "Invalid input: Invalid craft material id \"{0f8fad5b-d9cb-469f-a165-70867728950e}\" — expected a "
        "lowercase UUID.");
    EXPECT_EQ(refused("delete_craft_material", R"({"id":7})").rfind("invalid args `id` for command", 0), 0u);
    EXPECT_EQ(web_.ipc("list_craft_materials", "{}").body, "[]");
}

TEST_F(CraftCommands, MachinesKeepOneDefaultAndLoseDeletedFavourites) {
    EXPECT_EQ(web_.ipc("list_owned_machines", "{}").body, "[]");
    const std::string vinyl = ok("save_craft_material", material_body(""))["id"].get<std::string>();
    const auto save = [&](const std::string& nickname, bool is_default, const std::string& favourites) {
        return web_.ipc("save_owned_machine",
                        R"({"machine":{"profileId":"cricut-maker-3","nickname":")" + nickname +
                            R"(","isDefault":)" + (is_default ? "true" : "false") +
                            R"(,"notes":"","favoriteMaterialIds":)" + favourites + "}}");
    };
    const auto alpha = save(
        "Alpha", true, R"([")" + vinyl + R"(",")" + vinyl + R"(","5d0c1e7a-3b9f-4c1d-9e8a-2f6b7c8d9e0f"])");
    ASSERT_EQ(alpha.status, 200) << alpha.body;
    expect_key_order(alpha.body, machine_keys);
    EXPECT_EQ((*json::parse(alpha.body))["favoriteMaterialIds"], json::Value::array({vinyl}));
    const auto beta = *json::parse(save("beta", true, "[]").body);

    const auto listed = web_.ipc("list_owned_machines", "{}");
    expect_key_order(listed.body, machine_keys);
    const auto machines = *json::parse(listed.body);
    ASSERT_EQ(machines.size(), 2u);
    EXPECT_EQ(machines[0]["nickname"], "beta");
    EXPECT_EQ(machines[0]["isDefault"], true);
    EXPECT_EQ(machines[1]["isDefault"], false);
    EXPECT_EQ(machines[1]["updatedAt"], beta["updatedAt"]);

    const auto upper = save("Gamma", false, R"(["5D0C1E7A-3B9F-4C1D-9E8A-2F6B7C8D9E0F"])");
    EXPECT_EQ(upper.status, 400);
    EXPECT_EQ(*json::parse(upper.body),
              "Invalid input: Invalid favourite material id "
              "\"5D0C1E7A-3B9F-4C1D-9E8A-2F6B7C8D9E0F\" — expected a lowercase UUID.");
    EXPECT_EQ(refused("save_owned_machine",
                      R"({"machine":{"profileId":"p","nickname":"n","isDefault":1,"notes":"",)"
                      R"("favoriteMaterialIds":[]}})")
                  .rfind("invalid args `machine` for command `save_owned_machine`: invalid type", 0),
              0u);

    EXPECT_EQ(web_.ipc("delete_craft_material", R"({"id":")" + vinyl + "\"}").body, "null");
    EXPECT_EQ(ok("list_owned_machines", "{}")[1]["favoriteMaterialIds"], json::Value::array());

    EXPECT_EQ(web_.ipc("delete_owned_machine", R"({"id":")" + beta["id"].get<std::string>() + "\"}").body,
              "null");
    const auto left = ok("list_owned_machines", "{}");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["isDefault"], false);
    EXPECT_EQ(refused("delete_owned_machine", R"({"id":"Alpha"})"),
              "Invalid input: Invalid owned machine id \"Alpha\" — expected a lowercase UUID.");
}

}  // namespace
}  // namespace quorvex::testing
#endif
