// The shop commands through the real quorvex-web process, as the front end calls them, including
// arguments a hostile page could send.
#ifdef QUORVEX_WEB_BIN
#include <regex>

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

#include <filesystem>
#include <fstream>

#include "image/decode.h"

namespace quorvex::testing {
namespace {

// Runs each test against its own process and data directory, as gtest builds a new fixture per
// test. Exact list sizes in the tests rely on that: no customer, order or design is left over from
// another test.
class ShopCommands : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no command is sent to a process
    // that did not start.
    void SetUp() override { ASSERT_TRUE(web_.started()); }

    json::Value ok(const std::string& command, const std::string& body) { return web_.ok(command, body); }
    std::string refused(const std::string& command, const std::string& body) {
        return web_.refused(command, body);
    }

    // Declared before web_ because members are built in order and destroyed in reverse: the
    // directory exists when the process starts and outlives it.
    TempDir data_;
    WebProcess web_{QUORVEX_WEB_BIN, data_.path(), {{"QUORVEX_LOG", "error"}}};
};

// A platen that strains the reader: an empty id, whole numbers for measures, a negative margin,
// non-ASCII text, a claim to be built in and an unknown key "extra". It is still accepted.
constexpr const char* platen_body =
    R"({"platen":{"id":"","name":"Ärmel 袖","category":"SLEEVE","widthMm":100,"heightMm":300,"marginLeftMm":-1,)"
    R"("marginTopMm":0,"marginRightMm":0,"marginBottomMm":0,"originXMm":0,"originYMm":0,"notes":"",)"
    R"("builtin":true,"extra":[1,2]}})";

TEST_F(ShopCommands, PlatensProfilesSubstratesAndDesigns) {
    // The raw reply is searched because the spelling of numbers matters here: 100 goes in and
    // 100.0 must come out.
    const auto reply = web_.ipc("save_platen", platen_body);
    EXPECT_NE(reply.body.find(R"("widthMm":100.0,"heightMm":300.0,"marginLeftMm":-1.0)"), std::string::npos)
        << "integers are stored and returned as reals: " << reply.body;
    const auto saved = *json::parse(reply.body);
    EXPECT_EQ(saved["name"], "Ärmel 袖");
    // The request said builtin true; the stored row says false, so a caller cannot mark its own
    // platen as built in.
    EXPECT_EQ(saved["builtin"], false);
    const auto listed = ok("list_platens", "{}");
    EXPECT_EQ(listed.front()["builtin"], true);
    EXPECT_EQ(listed.back()["id"], saved["id"]);
    // The id was sent empty, so the delete has to use the one assigned by the save.
    const std::string id = saved["id"].get<std::string>();
    EXPECT_EQ(web_.ipc("delete_platen", R"({"id":")" + id + R"("})").body, "null");

    std::string no_notes = platen_body;
    // 11 is the length of the removed text: 7 for the quoted key, 1 for the colon, 2 for the empty
    // string and 1 for the comma. The rest stays valid JSON.
    no_notes.replace(no_notes.find(R"("notes":"",)"), 11, "");
    EXPECT_EQ(refused("save_platen", no_notes),
              "invalid args `platen` for command `save_platen`: missing field `notes`");
    EXPECT_EQ(refused("save_platen", R"({"platen":"x"})"),
              "invalid args `platen` for command `save_platen`: invalid type: string \"x\", expected struct "
              "PlatenData");
    // Unlike the two refusals above, these arguments are well formed; the refusal comes from the
    // rule on built-in rows, hence the "Invalid input" prefix.
    EXPECT_EQ(refused("delete_platen", R"({"id":"platen-a4"})"),
              "Invalid input: built-in platen 'platen-a4' cannot be deleted");

    const auto profiles = ok("list_printer_profiles", "{}");
    ASSERT_FALSE(profiles.empty());
    auto profile = profiles.front();
    // A slot is an unsigned 8-bit number, 0 to 255, so 256 is the first value too large; the error
    // must name the type.
    profile["channels"] = json::Value::parse(R"([{"slot":256,"role":"CYAN","mappingState":"SUPPORTED"}])");
    EXPECT_NE(refused("save_printer_profile", json::write(json::Value{{"profile", profile}})).find("u8"),
              std::string::npos);
    // The bad slot is cleared first, otherwise its error could hide the one about the mode. Mode
    // names are case-sensitive: "dtg" is refused and "DTG" accepted.
    profile["channels"] = json::Value::array();
    profile["supportedModes"] = json::Value::parse(R"(["dtg"])");
    EXPECT_NE(refused("save_printer_profile", json::write(json::Value{{"profile", profile}}))
                  .find("unknown variant `dtg`, expected one of `DTG`, `DTF`, `UV_FLATBED`"),
              std::string::npos);
    profile["supportedModes"] = json::Value::parse(R"(["DTG"])");
    const auto copy = ok("save_printer_profile", json::write(json::Value{{"profile", profile}}));
    // The reply is not an echo: the name gains " (custom)", while the emptied channel list stays
    // an empty array and does not turn into null.
    EXPECT_EQ(copy["name"], profile["name"].get<std::string>() + " (custom)");
    EXPECT_EQ(copy["channels"], json::Value::array());

    const auto substrates = ok("list_substrates", "{}");
    auto substrate = substrates.front();
    // A missing costPerUnit is accepted and comes back as null, whereas a platen without notes was
    // refused above.
    substrate.erase("costPerUnit");
    // The id must come back character for character. The list below, one row longer than before,
    // shows that the table still exists and that the SQL text was stored as plain data.
    substrate["id"] = "my-film'; DROP TABLE substrates; --";
    // Outer spaces are trimmed from the name; the inner quotation marks are kept.
    substrate["name"] = " Folie «matt» ";
    const auto film = ok("save_substrate", json::write(json::Value{{"substrate", substrate}}));
    EXPECT_EQ(film["id"], "my-film'; DROP TABLE substrates; --");
    EXPECT_EQ(film["name"], "Folie «matt»");
    EXPECT_TRUE(film["costPerUnit"].is_null());
    EXPECT_EQ(ok("list_substrates", "{}").size(), substrates.size() + 1);
    substrate["colorClass"] = "light";
    EXPECT_NE(refused("save_substrate", json::write(json::Value{{"substrate", substrate}}))
                  .find("unknown variant `light`"),
              std::string::npos);

    // docJson is a string that contains JSON, not a nested object, so its quotes are escaped once
    // more. The last check of this test sends an object instead and is refused.
    const std::string design =
        R"({"design":{"id":"d1","name":"Logo","docJson":"{\"layers\":[]}","createdAt":"a","updatedAt":"b"}})";
    // Comparing the whole body also fixes the key order and the escaping, which a parsed
    // comparison would not show.
    EXPECT_EQ(web_.ipc("save_design", design).body,
              R"({"id":"d1","name":"Logo","docJson":"{\"layers\":[]}","createdAt":"a","updatedAt":"b"})");
    EXPECT_EQ(ok("get_design", R"({"id":"d1"})")["docJson"], "{\"layers\":[]}");
    EXPECT_EQ(ok("list_designs", "{}").size(), 1u);
    // Ids match by exact case: "D1" does not find "d1".
    EXPECT_EQ(refused("get_design", R"({"id":"D1"})"), "Not found: No saved design with id \"D1\".");
    EXPECT_EQ(web_.ipc("delete_design", R"({"id":"d1"})").body, "null");
    EXPECT_EQ(refused("save_design", R"({"design":{"id":"d1","name":"Logo","docJson":{},"createdAt":"a",)"
                                     R"("updatedAt":"b"}})"),
              "invalid args `design` for command `save_design`: invalid type: map, expected a string");
}

TEST_F(ShopCommands, CustomersOrdersLinesAndTheLog) {
    const auto customer =
        ok("save_customer", R"({"customer":{"id":"","name":"  Zoë Öztürk ","contact":"","notes":"",)"
                            R"("createdAt":"","updatedAt":""}})");
    const std::string cid = customer["id"].get<std::string>();
    // The request asks for READY, but a new order starts as NEW whatever status is sent; the due
    // date is kept, as the list below confirms.
    auto order =
        ok("save_order", R"({"order":{"id":"","customerId":")" + cid +
                             R"(","status":"READY","dueDate":"2026-05-01","notes":"","createdAt":"",)"
                             R"("updatedAt":""}})");
    EXPECT_EQ(order["status"], "NEW");
    const std::string oid = order["id"].get<std::string>();
    // rfind with position 0 returns 0 just when the text starts with the prefix, so the rest of
    // the message is left open.
    EXPECT_EQ(
        refused("set_order_status", R"({"id":")" + oid + R"(","status":"SHIPPED"})")
            .rfind("invalid args `status` for command `set_order_status`: unknown variant `SHIPPED`", 0),
        0u);
    // DELIVERED is a known status, so it passes the argument reader and is refused by the order
    // rules; SHIPPED above never got that far.
    EXPECT_EQ(refused("set_order_status", R"({"id":")" + oid + R"(","status":"DELIVERED"})"),
              "Invalid input: Cannot change order status from NEW to DELIVERED \u2014 orders move forward "
              "only (NEW \u2192 IN_PROGRESS \u2192 READY \u2192 DELIVERED), or to CANCELED");
    EXPECT_EQ(ok("set_order_status", R"({"id":")" + oid + R"(","status":"IN_PROGRESS"})")["status"],
              "IN_PROGRESS");

    // Quantity and price are pasted in as raw JSON text, which lets the callers below send 2.0,
    // null or a quoted number.
    auto line = [&](const std::string& quantity, const std::string& price) {
        return R"({"item":{"id":"","orderId":")" + oid + R"(","description":"Shirt","quantity":)" + quantity +
               R"(,"unitPrice":)" + price + R"(,"createdAt":""}})";
    };
    // A quantity must be written as an integer: 2.0 and 1e2 are refused although their values are
    // whole. 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds.
    for (const char* q : {"2.0", "2.5", "1e2", "9223372036854775808", "\"2\""}) {
        EXPECT_EQ(refused("save_order_item", line(q, "1"))
                      .rfind("invalid args `item` for command `save_order_item`", 0),
                  0u)
            << q;
    }
    EXPECT_EQ(ok("save_order_item", line("2", "4.5"))["unitPrice"], 4.5);
    // A price, unlike a quantity, is a real number and also accepts an integer spelling.
    EXPECT_EQ(ok("save_order_item", line("3", "7"))["unitPrice"], 7.0);
    EXPECT_TRUE(ok("save_order_item", line("1", "null"))["unitPrice"].is_null());
    EXPECT_EQ(ok("list_order_items", R"({"orderId":")" + oid + R"("})").size(), 3u);

    const auto orders = ok("list_orders", "{}");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]["customerName"], "Zoë Öztürk");
    EXPECT_EQ(orders[0]["itemCount"], 3);
    // 2 × 4.5 + 3 × 7 = 30. The line with a null price adds nothing to the total, but it counts
    // among the 3 items and sets hasUnpricedItems.
    EXPECT_DOUBLE_EQ(orders[0]["total"].get<double>(), 30.0);
    EXPECT_EQ(orders[0]["hasUnpricedItems"], true);
    EXPECT_EQ(orders[0]["order"]["dueDate"], "2026-05-01");

    // A customer with orders cannot be deleted, so the order has to go first; after that the same
    // delete succeeds.
    EXPECT_EQ(refused("delete_customer", R"({"id":")" + cid + R"("})"),
              "Invalid input: Customer \"Zoë Öztürk\" still has 1 order \u2014 delete or reassign them "
              "before deleting the customer");
    EXPECT_EQ(web_.ipc("delete_order", R"({"id":")" + oid + R"("})").body, "null");
    EXPECT_EQ(web_.ipc("delete_customer", R"({"id":")" + cid + R"("})").body, "null");
    EXPECT_EQ(ok("list_customers", "{}"), json::Value::array());

    // The printer id is trimmed to "p1", and a null operator stays null instead of becoming an
    // empty string.
    const auto event =
        ok("log_maintenance_event",
           R"({"eventType":"WHITE_INK_AGITATE","notes":"Täglich","operator":null,"printerId":" p1 "})");
    EXPECT_EQ(event["printerId"], "p1");
    EXPECT_TRUE(event["operator"].is_null());
    EXPECT_EQ(event["photos"], json::Value::array());
    // Here notes is an argument of the command itself, not a field of a struct, so the wording
    // differs from the platen's missing field.
    EXPECT_EQ(refused("log_maintenance_event", R"({"eventType":"CUSTOM"})"),
              "invalid args `notes` for command `log_maintenance_event`: command log_maintenance_event "
              "missing required key notes");
    const auto log = ok("list_maintenance_events", "{}");
    ASSERT_EQ(log.size(), 1u);
    // Compares whole entries, so the logged row must match the earlier reply in every field.
    EXPECT_EQ(log[0], event);
}

// Saving a design again keeps its stored creation time; the reply is the row as stored, not the
// caller's copy.
TEST_F(ShopCommands, SavingADesignAgainRepliesWithTheStoredRow) {
    // Both saves use the id "d2", so the second one updates the row instead of adding another.
    ok("save_design",
       R"({"design":{"id":"d2","name":"Logo","docJson":"{}","createdAt":"first","updatedAt":"t1"}})");
    // Name and updatedAt come from the second call; its createdAt "stale" is dropped in favour of
    // "first".
    EXPECT_EQ(
        web_.ipc(
                "save_design",
                R"({"design":{"id":"d2","name":"Logo 2","docJson":"{}","createdAt":"stale","updatedAt":"t2"}})")
            .body,
        R"({"id":"d2","name":"Logo 2","docJson":"{}","createdAt":"first","updatedAt":"t2"})");
}

// A photo attached by path and measured through the commands the Maintenance tab calls: the
// replies are the updated entry with the photo's paths; malformed rows are refused by the reader.
TEST_F(ShopCommands, APhotoIsAttachedAndMeasured) {
    // The entry must exist first, since a photo is attached to it by event id.
    const std::string id = ok("log_maintenance_event", R"({"eventType":"NOZZLE_CHECK","notes":""})")["id"];
    // 40 × 8 white with black columns 3 px wide every 8 px, as an uncompressed PNG made here.
    std::vector<std::uint8_t> rgba(40 * 8 * 4, 255);
    // Columns start at x = 2, 10, 18, 26 and 34, which gives the 5 lines and the pitch of 8
    // expected below. Three bytes per pixel are zeroed, so alpha stays 255.
    for (int y = 0; y < 8; ++y)
        for (int x = 2; x < 40; x += 8)
            for (int k = 0; k < 3; ++k) std::fill_n(&rgba[(y * 40 + x + k) * 4], 3, 0);
    const std::string png_path = (data_.path() / "check.png").string();
    {
        auto image = image::image_from_rgba8(rgba, 40, 8);
        auto png = image::encode_png(*image);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the other process opens it.
        std::ofstream(png_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), png->size());
    }
    const auto attached = ok("attach_maintenance_photo", R"({"eventId":")" + id + R"(","path":")" + png_path +
                                                             R"(","pngBytes":null,"source":"IMPORTED"})");
    ASSERT_EQ(attached["photos"].size(), 1u);
    const auto photo = attached["photos"][0];
    EXPECT_EQ(photo["width"], 40);
    // analysis stays null until the photo is measured.
    EXPECT_TRUE(photo["analysis"].is_null());
    // Looks on disk, because a path in the reply would not prove that the thumbnail was written.
    EXPECT_TRUE(std::filesystem::exists(photo["thumbPath"].get<std::string>()));

    // Left open after the comma on purpose: each call below appends its own rows and the closing
    // brace.
    const std::string measure =
        R"({"eventId":")" + id + R"(","photoId":")" + photo["id"].get<std::string>() + R"(",)";
    const auto measured = ok("analyze_nozzle_photo",
                             measure + R"("rows":[{"channel":"CYAN","rect":{"x":0,"y":0,"w":40,"h":8}}]})");
    const auto row = measured["photos"][0]["analysis"]["rows"][0];
    EXPECT_EQ(row["status"], "MEASURED");
    EXPECT_EQ(row["lines"], 5);
    EXPECT_EQ(row["pitchPx"], 8.0);
    // The measurement must be stored, not just returned, so the listed entry has to equal the
    // reply.
    EXPECT_EQ(ok("list_maintenance_events", "{}")[0], measured);

    // A negative x and, below, a row without its rect both fail while the arguments are read,
    // before any measuring.
    EXPECT_EQ(refused("analyze_nozzle_photo",
                      measure + R"("rows":[{"channel":"CYAN","rect":{"x":-1,"y":0,"w":4,"h":4}}]})")
                  .rfind("invalid args `rows` for command `analyze_nozzle_photo`: ", 0),
              0u);
    EXPECT_EQ(refused("analyze_nozzle_photo", measure + R"("rows":[{"channel":"CYAN"}]})")
                  .rfind("invalid args `rows` for command `analyze_nozzle_photo`: ", 0),
              0u);
    // Neither a path nor pngBytes is sent. The reader lets both keys be absent, and the command's
    // own check then refuses the call.
    EXPECT_EQ(refused("attach_maintenance_photo", R"({"eventId":")" + id + R"(","source":"CAMERA"})"),
              "Invalid input: Give either a photo file or a camera still, not both.");
}

}  // namespace
}  // namespace quorvex::testing
#endif
