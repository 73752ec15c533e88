// The craft material, owned machine, craft project and saved design commands through the real
// quorvex-web process, as the front end calls them: the replies' key order, the dispatcher's
// refusals of a malformed record, the default rule, the favourites' clean-up, a project's history,
// and texts of the front end's own stored byte for byte.
#ifdef QUORVEX_WEB_BIN
#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing {
namespace {

// Where each key stands in a reply's text: they must come in this order, each once.
void expect_key_order(const std::string& body, const std::vector<std::string>& keys) {
    // Offset of the last key found; the next search starts there, so a key that stands earlier in
    // the text counts as missing. Searching for the quotes and colon too keeps "name" from
    // matching inside "colorName". A failed ASSERT leaves this helper but not the test that called
    // it.
    std::size_t at = 0;
    for (const auto& key : keys) {
        const auto found = body.find("\"" + key + "\":", at);
        ASSERT_NE(found, std::string::npos) << key << " missing or out of order in " << body;
        at = found;
    }
}

// One list serves both the reply to a save and the listing, so the two must write a material in
// the same order.
const std::vector<std::string> material_keys{
    "id",        "name",          "category", "manufacturer",      "productLine",   "colorHex",
    "colorName", "finish",        "widthMm",  "remainingLengthMm", "sheetLengthMm", "thicknessMm",
    "notes",     "settingsNotes", "toolIds",  "createdAt",         "updatedAt"};
const std::vector<std::string> machine_keys{"id",    "profileId",           "nickname",  "isDefault",
                                            "notes", "favoriteMaterialIds", "createdAt", "updatedAt"};

// The values are untidy on purpose: a padded name, a tool id repeated with a leading space, and an
// upper-case colour. The body is spliced as text, so a test can add a duplicate or unknown key.
// `fields` follows the last member and must be empty or begin with a comma.
std::string material_body(const std::string& fields) {
    return R"({"material":{"name":" Glitter HTV ","category":"GLITTER_HTV","manufacturer":"Siser",)"
           R"("productLine":"Glitter","colorName":"Gold","finish":"","notes":"","settingsNotes":"blade 3",)"
           R"("toolIds":["fine-point"," fine-point"],"colorHex":"#D4AF37","widthMm":305,"thicknessMm":null)" +
           fields + "}}";
}

// Each test gets a new fixture, and with it a new data folder and server process, which is why the
// tests can expect empty lists at the start. They call web_.ipc directly where the status or the
// exact reply text matters.
class CraftCommands : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no command is sent to a
    // process that did not start.
    void SetUp() override { ASSERT_TRUE(web_.started()); }

    json::Value ok(const std::string& command, const std::string& body) { return web_.ok(command, body); }
    std::string refused(const std::string& command, const std::string& body) {
        return web_.refused(command, body);
    }

    // Declared before web_ because members are built in order and destroyed in reverse: the folder
    // must exist before the process is given its path, and must outlive it.
    TempDir data_;
    WebProcess web_{QUORVEX_WEB_BIN, data_.path(), {{"QUORVEX_LOG", "error"}}};
};

TEST_F(CraftCommands, MaterialsAreSavedListedAndDeleted) {
    EXPECT_EQ(web_.ipc("list_craft_materials", "{}").body, "[]");

    // The sender's createdAt and an unknown key do not cause a refusal. The time is ignored, as
    // the equal createdAt and updatedAt further down show.
    const auto reply = web_.ipc("save_craft_material", material_body(R"(,"createdAt":"1999","unknown":[1])"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    expect_key_order(reply.body, material_keys);
    // Checked in the raw text because the written form matters: 305 comes back as 305.0, and the
    // length that was not sent comes back as an explicit null.
    EXPECT_NE(reply.body.find(R"("widthMm":305.0,"remainingLengthMm":null)"), std::string::npos)
        << reply.body;
    const auto saved = *json::parse(reply.body);
    EXPECT_EQ(saved["name"], "Glitter HTV");
    EXPECT_EQ(saved["colorHex"], "#d4af37");
    // "fine-point" and " fine-point" are the same once trimmed, so one entry remains.
    EXPECT_EQ(saved["toolIds"], json::Value::parse(R"(["fine-point"])"));
    EXPECT_EQ(saved["createdAt"], saved["updatedAt"]);
    const std::string id = saved["id"].get<std::string>();

    const auto listed = web_.ipc("list_craft_materials", "{}");
    expect_key_order(listed.body, material_keys);
    EXPECT_EQ(*json::parse(listed.body), json::Value::array({saved}));

    // Unlike the name, an id is not trimmed: one trailing space makes it invalid.
    EXPECT_EQ(refused("delete_craft_material", R"({"id":")" + id + " \"}"),
              "Invalid input: Invalid craft material id \"" + id + " \" — expected a lowercase UUID.");
    EXPECT_EQ(web_.ipc("delete_craft_material", R"({"id":")" + id + "\"}").body, "null");
    // Deleting an id that is already gone succeeds with the same null, so a repeated request does
    // no harm.
    EXPECT_EQ(web_.ipc("delete_craft_material", R"({"id":")" + id + "\"}").body, "null");
    EXPECT_EQ(web_.ipc("list_craft_materials", "{}").body, "[]");
}

TEST_F(CraftCommands, AMalformedMaterialIsRefusedBeforeAnyCheck) {
    const std::string prefix = "invalid args `material` for command `save_craft_material`: ";
    std::string no_name = material_body("");
    // 23 is the length of the name member including its trailing comma, so what remains is still
    // valid JSON.
    no_name.replace(no_name.find(R"("name":" Glitter HTV ",)"), 23, "");
    EXPECT_EQ(refused("save_craft_material", no_name), prefix + "missing field `name`");
    EXPECT_EQ(refused("save_craft_material", material_body(R"(,"name":"Again")")),
              prefix + "duplicate field `name`");
    std::string vinyl = material_body("");
    // The search is case-sensitive, so it passes over "Glitter HTV" in the name and hits the
    // category, which is 11 characters long.
    vinyl.replace(vinyl.find("GLITTER_HTV"), 11, "VINYL");
    EXPECT_EQ(refused("save_craft_material", vinyl),
              prefix +
                  "unknown variant `VINYL`, expected one of `PERMANENT_VINYL`, `REMOVABLE_VINYL`, `HTV`, "
                  "`GLITTER_HTV`, `FLOCK`, `PRINTABLE_VINYL`, `STICKER_PAPER`, `CARDSTOCK`, `PAPER`, "
                  "`FABRIC`, `FELT`, `FAUX_LEATHER`, `LEATHER`, `ACETATE`, `STENCIL`, `SPECIALTY`");
    // Swaps the 13 characters of "widthMm":305 for the same key with `value` as raw JSON, so a
    // case can send a quoted string as easily as a number.
    const auto width = [](const std::string& value) {
        std::string body = material_body("");
        return body.replace(body.find(R"("widthMm":305)"), 13, R"("widthMm":)" + value);
    };
    // rfind with position 0 can match just at the start, so this is a prefix test that leaves the
    // rest of the message open.
    EXPECT_EQ(refused("save_craft_material", width(R"("305")")).rfind(prefix + "invalid type: string", 0),
              0u);
    // -1 is a proper number, so it passes the decoding of the record and fails the later check of
    // its value; that is why the message has the other form.
    EXPECT_EQ(refused("save_craft_material", width("-1")),
              "Invalid input: Width must be a non-negative number of millimetres, or left empty when it has "
              "not been measured.");
    // The braced spelling of a UUID is refused as well, not converted to the plain one.
    EXPECT_EQ(
        refused("save_craft_material", material_body(R"(,"id":"{0f8fad5b-d9cb-469f-a165-70867728950e}")")),
        "Invalid input: Invalid craft material id \"{0f8fad5b-d9cb-469f-a165-70867728950e}\" — expected a "
        "lowercase UUID.");
    EXPECT_EQ(refused("delete_craft_material", R"({"id":7})").rfind("invalid args `id` for command", 0), 0u);
    // None of the refused saves left a record behind.
    EXPECT_EQ(web_.ipc("list_craft_materials", "{}").body, "[]");
}

TEST_F(CraftCommands, MachinesKeepOneDefaultAndLoseDeletedFavourites) {
    EXPECT_EQ(web_.ipc("list_owned_machines", "{}").body, "[]");
    // A real material is needed, since favourites that match no material are dropped.
    const std::string vinyl = ok("save_craft_material", material_body(""))["id"].get<std::string>();
    // No id is sent, so each call creates a machine. `favourites` is spliced in as a raw JSON
    // array.
    const auto save = [&](const std::string& nickname, bool is_default, const std::string& favourites) {
        return web_.ipc("save_owned_machine",
                        R"({"machine":{"profileId":"cricut-maker-3","nickname":")" + nickname +
                            R"(","isDefault":)" + (is_default ? "true" : "false") +
                            R"(,"notes":"","favoriteMaterialIds":)" + favourites + "}}");
    };
    // Of three favourites, the second repeats the first and the third is a well-formed id with no
    // material behind it. One is stored.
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
    // beta comes first although Alpha precedes it alphabetically, so the nickname alone does not
    // set the order.
    EXPECT_EQ(machines[0]["nickname"], "beta");
    EXPECT_EQ(machines[0]["isDefault"], true);
    EXPECT_EQ(machines[1]["isDefault"], false);
    // Taking the default away from Alpha is a change to Alpha too, and it carries the same time as
    // the save of beta that caused it.
    EXPECT_EQ(machines[1]["updatedAt"], beta["updatedAt"]);

    // This is the id that was quietly dropped above, now in upper case. An unknown id is dropped,
    // but a malformed one refuses the whole save; the single machine left at the end confirms that
    // Gamma was not stored.
    const auto upper = save("Gamma", false, R"(["5D0C1E7A-3B9F-4C1D-9E8A-2F6B7C8D9E0F"])");
    EXPECT_EQ(upper.status, 400);
    EXPECT_EQ(*json::parse(upper.body),
              "Invalid input: Invalid favourite material id \"5D0C1E7A-3B9F-4C1D-9E8A-2F6B7C8D9E0F\" — "
              "expected a lowercase UUID.");
    // The number 1 is not accepted for a boolean.
    EXPECT_EQ(refused("save_owned_machine",
                      R"({"machine":{"profileId":"p","nickname":"n","isDefault":1,"notes":"",)"
                      R"("favoriteMaterialIds":[]}})")
                  .rfind("invalid args `machine` for command `save_owned_machine`: invalid type", 0),
              0u);

    EXPECT_EQ(web_.ipc("delete_craft_material", R"({"id":")" + vinyl + "\"}").body, "null");
    // Index 1 is Alpha, as beta is still the default and listed first. Deleting the material has
    // emptied Alpha's favourites without a save of the machine.
    EXPECT_EQ(ok("list_owned_machines", "{}")[1]["favoriteMaterialIds"], json::Value::array());

    EXPECT_EQ(web_.ipc("delete_owned_machine", R"({"id":")" + beta["id"].get<std::string>() + "\"}").body,
              "null");
    // Deleting the default machine does not promote another, so having no default is a valid
    // state.
    const auto left = ok("list_owned_machines", "{}");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["isDefault"], false);
    EXPECT_EQ(refused("delete_owned_machine", R"({"id":"Alpha"})"),
              "Invalid input: Invalid owned machine id \"Alpha\" — expected a lowercase UUID.");
}

const std::vector<std::string> project_keys{"id",       "name",      "kind",     "docJson",
                                            "metaJson", "createdAt", "updatedAt"};

// A save_craft_project body; `doc` and `meta` are JSON string literals (quoted and escaped).
std::string project_body(const std::string& id, const std::string& name, const std::string& kind,
                         const std::string& doc, const std::string& meta = R"("{\"schemaVersion\":1}")") {
    // id, name and kind go between quotes unescaped, so they must not contain quotes or
    // backslashes. doc and meta bring their own quotes.
    return R"({"project":{"id":")" + id + R"(","name":")" + name + R"(","kind":")" + kind +
           R"(","docJson":)" + doc + R"(,"metaJson":)" + meta + "}}";
}

// A JSON string literal holding a JSON object of exactly `size` bytes.
std::string object_literal_of_size(std::size_t size) {
    // Once unescaped, the opening is 6 bytes, {"a":", and the closing is 2, "}, hence the 8 taken
    // off: a size of 20971520 needs 20971512 letters. `size` must be at least 8.
    const std::string open = R"("{\"a\":\")", close = R"(\"}")";
    return open + std::string(size - 8, 'x') + close;
}

TEST_F(CraftCommands, ProjectsAreSavedWithAHistoryReadBackAndDeleted) {
    EXPECT_EQ(web_.ipc("list_craft_projects", "{}").body, "[]");
    // An empty id asks for a new project. The odd spacing and the 1.50 would not survive parsing
    // and rewriting, so getting them back proves the document is kept as text.
    const auto first = web_.ipc("save_craft_project", project_body("", " Window decal ", "VINYL_DECAL",
                                                                   R"("{ \"layers\" : [1.50] }")"));
    ASSERT_EQ(first.status, 200) << first.body;
    expect_key_order(first.body, project_keys);
    const auto saved = *json::parse(first.body);
    const std::string id = saved["id"].get<std::string>();
    EXPECT_EQ(saved["name"], "Window decal");
    EXPECT_EQ(saved["docJson"], "{ \"layers\" : [1.50] }");
    EXPECT_EQ(saved["createdAt"], saved["updatedAt"]);

    // Saving under the id just returned replaces name, kind and document but keeps the creation
    // time.
    const auto second = ok("save_craft_project", project_body(id, "Shirt", "HTV_SHIRT", R"("{}")"));
    EXPECT_EQ(second["createdAt"], saved["createdAt"]);
    EXPECT_EQ(ok("get_craft_project", R"({"id":")" + id + "\"}"), second);

    const auto listed = web_.ipc("list_craft_projects", "{}");
    // Comparing the whole body also proves that the listing leaves out the document and the
    // metadata, which can be large.
    EXPECT_EQ(listed.body, R"([{"id":")" + id + R"(","name":"Shirt","kind":"HTV_SHIRT","updatedAt":)" +
                               json::write(second["updatedAt"]) + "}]");

    // Each of the two saves left a version, the newest first and with the higher id. The first
    // entry therefore equals the current state, and index 1 is the state before the second save.
    const auto versions = ok("list_craft_project_versions", R"({"projectId":")" + id + "\"}");
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0]["name"], "Shirt");
    EXPECT_GT(versions[0]["versionId"].get<std::int64_t>(), versions[1]["versionId"].get<std::int64_t>());
    // Version ids are JSON numbers, so the value is written without quotes.
    const auto old = web_.ipc("get_craft_project_version",
                              R"({"versionId":)" + json::write(versions[1]["versionId"]) + "}");
    expect_key_order(old.body, project_keys);
    const auto restored = *json::parse(old.body);
    EXPECT_EQ(restored["kind"], "VINYL_DECAL");
    EXPECT_EQ(restored["docJson"], saved["docJson"]);
    EXPECT_EQ(restored["createdAt"], saved["createdAt"]);
    // A version is returned in the shape of a project: createdAt is the project's own, while
    // updatedAt is the moment that version was saved.
    EXPECT_EQ(restored["updatedAt"], versions[1]["savedAt"]);

    EXPECT_EQ(web_.ipc("delete_craft_project", R"({"id":")" + id + "\"}").body, "null");
    EXPECT_EQ(web_.ipc("delete_craft_project", R"({"id":")" + id + "\"}").body, "null");
    // The history goes with the project. These ids are well formed, so the answer is "Not found"
    // and not "Invalid input"; a second delete, in contrast, is accepted.
    EXPECT_EQ(refused("list_craft_project_versions", R"({"projectId":")" + id + "\"}"),
              "Not found: craft project '" + id + "'");
    EXPECT_EQ(refused("get_craft_project_version",
                      R"({"versionId":)" + json::write(versions[0]["versionId"]) + "}"),
              "Not found: craft project version '" + json::write(versions[0]["versionId"]) + "'");
    EXPECT_EQ(web_.ipc("list_craft_projects", "{}").body, "[]");
}

TEST_F(CraftCommands, BadProjectInputIsRefusedAndNothingIsWritten) {
    const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const auto bad_id = [](const std::string& id) {
        return "Invalid input: Invalid craft project id \"" + id + "\" — expected a lowercase UUID.";
    };
    for (const char* command : {"get_craft_project", "delete_craft_project"}) {
        EXPECT_EQ(refused(command, R"({"id":")" + upper + "\"}"), bad_id(upper));
    }
    EXPECT_EQ(refused("list_craft_project_versions", R"({"projectId":"latest"})"), bad_id("latest"));
    EXPECT_EQ(refused("save_craft_project", project_body(upper, "Decal", "SIGN", R"("{}")")), bad_id(upper));
    // Whole numbers below 1 decode properly and are then refused by the range check, with a
    // message of its own.
    for (const char* v : {"0", "-3"}) {
        EXPECT_EQ(
            refused("get_craft_project_version", std::string(R"({"versionId":)") + v + "}"),
            std::string("Invalid input: Invalid project version id ") + v + " — version ids start at 1.");
    }
    // These fail earlier, while the argument is decoded: a fraction, a string, and 2^63, which is
    // one more than a signed 64-bit integer can hold.
    for (const char* v : {"1.5", "\"1\"", "9223372036854775808"}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(refused("get_craft_project_version", std::string(R"({"versionId":)") + v + "}")
                      .rfind("invalid args `versionId` for command `get_craft_project_version`: ", 0),
                  0u);
    }
    EXPECT_EQ(
        refused("save_craft_project", project_body("", "Decal", "QUILT", R"("{}")"))
            .rfind("invalid args `project` for command `save_craft_project`: unknown variant `QUILT`", 0),
        0u);
    // docJson is a string whose content must itself parse to an object. An array, a number, and a
    // string that merely contains {} are each valid JSON and still refused. In {}{} the first
    // object ends at column 2, so the error points to column 3.
    const std::vector<std::pair<std::string, std::string>> refusals{
        {project_body("", "   ", "CARD", R"("{}")"), "Invalid input: Project name must not be empty."},
        {project_body("", std::string(201, 'n'), "CARD", R"("{}")"),
         "Invalid input: Project name is 201 characters; the limit is 200."},
        {project_body("", "Card", "CARD", R"("[]")"),
         "Invalid input: The project document must be a JSON object. Nothing was saved."},
        {project_body("", "Card", "CARD", R"("7")"),
         "Invalid input: The project document must be a JSON object. Nothing was saved."},
        {project_body("", "Card", "CARD", R"("\"{}\"")"),
         "Invalid input: The project document must be a JSON object. Nothing was saved."},
        {project_body("", "Card", "CARD", R"("{}")", R"("{}{}")"),
         "Invalid input: The project metadata is not valid JSON (trailing characters at line 1 column 3). "
         "Nothing was saved."},
    };
    for (const auto& [body, expected] : refusals) EXPECT_EQ(refused("save_craft_project", body), expected);
    EXPECT_EQ(web_.ipc("list_craft_projects", "{}").body, "[]");
}

// The delivering thread survives 20 MiB documents, a limit-length one stored whole.
TEST_F(CraftCommands, TwentyMebibyteDocumentsAreTakenOrRefusedWhole) {
    // Document and metadata are each exactly 20 * 1024 * 1024 bytes, so the limit applies to each
    // separately and a request of over 40 MiB must get through.
    const auto at_limit =
        web_.ipc("save_craft_project", project_body("", "Big", "CUSTOM", object_literal_of_size(20971520),
                                                    object_literal_of_size(20971520)));
    // Cut to 200 characters so that a failure does not print the whole reply.
    ASSERT_EQ(at_limit.status, 200) << at_limit.body.substr(0, 200);
    const auto big = *json::parse(at_limit.body);
    EXPECT_EQ(big["docJson"].get<std::string>().size(), 20971520u);
    EXPECT_EQ(big["metaJson"].get<std::string>().size(), 20971520u);

    EXPECT_EQ(
        refused("save_craft_project", project_body("", "Big", "CUSTOM", object_literal_of_size(20971521))),
        "Invalid input: The project document is 20971521 bytes, over the 20 MB limit. Nothing was saved.");
    // The brackets are exactly at the size limit, so the length check lets them pass and the
    // parser has to cope. It gives up at the 129th open bracket, after 128 levels, instead of
    // recursing millions deep and exhausting the stack.
    EXPECT_EQ(refused("save_craft_project", project_body("", "Deep", "CUSTOM", R"("{}")",
                                                         "\"" + std::string(20971520, '[') + "\"")),
              "Invalid input: The project metadata is not valid JSON (recursion limit exceeded at line 1 "
              "column 129). Nothing was saved.");
    // The one project is "Big"; neither refusal added anything.
    EXPECT_EQ(ok("list_craft_projects", "{}").size(), 1u);
}

TEST_F(CraftCommands, SavedDesignsAreStoredAsSentAndKeepTheirFirstCreation) {
    // The times are plain text chosen by the sender, unlike those of materials and projects.
    // `extra` carries updatedAt with its leading comma, so a test can change it or leave it out.
    const auto design = [](const std::string& id, const std::string& name, const std::string& doc,
                           const std::string& created, const std::string& extra = R"(,"updatedAt":"u")") {
        return R"({"design":{"id":")" + id + R"(","name":")" + name + R"(","docJson":)" + doc +
               R"(,"createdAt":")" + created + "\"" + extra + "}}";
    };
    // Not JSON, with escapes and non-ASCII: returned byte for byte.
    const std::string odd = R"("{layers: [1.50,]} \u00e9\t\"")";
    // The document is compared by content, not by spelling: é is sent as a six-character escape
    // and returned as the letter itself, while the tab and the quote stay escaped because JSON
    // requires it.
    const auto first = web_.ipc("save_design", design("d1", "Logo", odd, "c1"));
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.body, R"({"id":"d1","name":"Logo","docJson":"{layers: [1.50,]} é\t\"","createdAt":"c1",)"
                          R"("updatedAt":"u"})");
    EXPECT_EQ(ok("get_design", R"({"id":"d1"})")["docJson"], "{layers: [1.50,]} \u00e9\t\"");
    // Names need not be unique: both designs are called "Logo" and both are listed.
    ok("save_design", design("d2", "Logo", R"("{}")", "c2"));
    EXPECT_EQ(ok("list_designs", "{}").size(), 2u);

    // A second save under d1 keeps the first createdAt and ignores "other", but takes the new
    // updatedAt as sent.
    const auto again = ok("save_design", design("d1", "Logo 2", R"("{}")", "other", R"(,"updatedAt":"u2")"));
    EXPECT_EQ(again["createdAt"], "c1");
    EXPECT_EQ(again["updatedAt"], "u2");

    // updatedAt is required, and the failed lookup of d3 below shows that the refused design was
    // not stored.
    EXPECT_EQ(refused("save_design", design("d3", "New", R"("{}")", "c3", "")),
              "invalid args `design` for command `save_design`: missing field `updatedAt`");
    EXPECT_EQ(refused("get_design", R"({"id":"d3"})"), "Not found: No saved design with id \"d3\".");
    EXPECT_EQ(ok("list_designs", "{}").size(), 2u);
}

}  // namespace
}  // namespace quorvex::testing
#endif
