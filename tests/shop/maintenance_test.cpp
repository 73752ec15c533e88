// The maintenance log on a real database through the shop's service: what is stored, how entries
// list, and photos.
#include <gtest/gtest.h>

#include "db/maintenance_repo.h"
#include "shop/photos.h"
#include "shop_db.h"

namespace quorvex::db::testing {
namespace {

// This has the form of a UUID, which matters because an entry's id becomes a folder name under
// maintenance-photos. In the listing test the entry with this id gets a filePath on its photo, and
// the one called not-a-uuid does not.
constexpr const char* event_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Comparing the finished compact text, not fields, also pins the order of the members and the
// explicit nulls.
std::string listed_json(const shop::ShopService& shop) {
    auto events = ok(shop.list_maintenance_events());
    json::Writer w(false);
    w.begin_array();
    for (auto& e : events) serialize_maintenance_event(w, e);
    w.end_array();
    return w.take();
}

TEST(MaintenanceLog, StoresOperatorAndPrinterInDataJson) {
    ShopDb t;
    // The operator is made of blanks only, the ideographic space included. It trims to nothing and
    // counts as not given, and with no printer either the column stays NULL instead of holding an
    // empty object.
    const auto plain = ok(t.shop.log_maintenance_event("HEAD_CLEAN", "", " \u3000 ", std::nullopt));
    EXPECT_EQ(plain.operator_name, std::nullopt);
    EXPECT_EQ(plain.notes, "");
    EXPECT_EQ(t.text("SELECT quote(data_json) FROM maintenance_events WHERE id = '" + plain.id + "'"),
              "NULL");

    // Printer and operator lose their outer blanks, while the notes are free text and keep theirs.
    const auto both = ok(t.shop.log_maintenance_event("NOZZLE_CHECK", "  Kanal 5 schwach — 喷嘴  ",
                                                      std::string("\tJosé "), std::string(" printer-1 ")));
    EXPECT_EQ(both.printer_id, "printer-1");
    EXPECT_EQ(both.operator_name, "José");
    EXPECT_EQ(both.notes, "  Kanal 5 schwach — 喷嘴  ");
    // The printer goes into data_json under "machine" and the printer_id column stays NULL.
    // quote() is needed because || with a NULL operand would make the whole result NULL.
    EXPECT_EQ(t.text("SELECT data_json || '|' || quote(printer_id) FROM maintenance_events WHERE id = '" +
                     both.id + "'"),
              "{\"machine\":\"printer-1\",\"operator\":\"José\"}|NULL");

    // Event types match by exact case, so even a lower-case spelling of a listed type is refused.
    // The count below shows that the refusal stored no row.
    EXPECT_EQ(error_of(t.shop.log_maintenance_event("head_clean", "", std::nullopt, std::nullopt)),
              "Invalid input: Unknown maintenance event type \"head_clean\" \u2014 expected one of: "
              "NOZZLE_CHECK, HEAD_CLEAN, WHITE_INK_AGITATE, WHITE_INK_CIRCULATE, CAP_CLEAN, WIPER_CLEAN, "
              "WASTE_INK, BED_CLEAN, INK_REPLACE, CUSTOM");
    EXPECT_EQ(t.text("SELECT COUNT(*) FROM maintenance_events"), "2");
}

TEST(MaintenanceLog, ListsNewestFirstWithPhotosAndTolerantMembers) {
    ShopDb t;
    const std::filesystem::path data_dir = "/data";
    // The expected text repeats this string unchanged, so a stored photo must survive reading and
    // writing with its member order, its numbers and the null pitchPx intact.
    const char* photo =
        "{\"id\":\"p1\",\"file\":\"photo-1.png\",\"thumb\":\"THUMB.png\",\"source\":\"camera\",\"width\":640,"
        "\"height\":480,\"sha256\":\"ab\",\"addedAt\":\"2026-01-01T00:00:00+00:00\",\"analysis\":{"
        "\"measuredAt\":\"2026-01-01T00:00:01+00:00\",\"method\":\"rows\",\"rows\":[{\"channel\":\"C\","
        "\"rect\":{\"x\":1,\"y\":2,\"w\":3,\"h\":4},\"status\":\"OK\",\"lines\":20,\"pitchPx\":null,\"gaps\":"
        "0,\"possibleMissing\":0}]}}";
    // Inserting by SQL goes round the service's checks, so the test can pick the times and store
    // members of the wrong type.
    auto add = [&](const char* id, const char* occurred, std::optional<std::string> data) {
        t.exec(
            "INSERT INTO maintenance_events (id, event_type, description, data_json, occurred_at) VALUES "
            "(?1, 'CUSTOM', 'n', ?2, ?3)",
            {id, data ? SqlValue(*data) : SqlValue(nullptr), occurred});
    };
    // An operator that is a number lists as null and does not spoil the photos beside it.
    add(event_id, "2026-01-02T00:00:00+00:00", std::string("{\"photos\":[") + photo + "],\"operator\":7}");
    add("not-a-uuid", "2026-01-01T00:00:00+00:00", std::string("{\"photos\":[") + photo + "]}");
    // This row shares its time with the one before, and the later insert is expected first. Photos
    // that are not an array list as an empty array, while "machine" still supplies the printer.
    add("later-insert", "2026-01-01T00:00:00+00:00", std::string("{\"photos\":5,\"machine\":\"m\"}"));
    // Valid JSON that is not an object is tolerated too: the entry lists as if it had no extra
    // data.
    add("old", "2025-01-01T00:00:00+00:00", std::string("[1,2]"));

    // Inserting at size minus one puts the member just before the photo's closing brace, so
    // filePath is expected last.
    const std::string with_paths = std::string(photo).insert(
        std::string(photo).size() - 1,
        ",\"filePath\":\"/data/maintenance-photos/" + std::string(event_id) + "/photo-1.png\"");
    const std::string expected =
        "[{\"id\":\"" + std::string(event_id) +
        "\",\"printerId\":null,\"eventType\":\"CUSTOM\",\"notes\":\"n\",\"operator\":null,\"occurredAt\":"
        "\"2026-01-02T00:00:00+00:00\",\"photos\":[" +
        with_paths +
        "]},{\"id\":\"later-insert\",\"printerId\":\"m\",\"eventType\":\"CUSTOM\",\"notes\":\"n\","
        "\"operator\":null,\"occurredAt\":\"2026-01-01T00:00:00+00:00\",\"photos\":[]},{\"id\":\"not-a-"
        "uuid\",\"printerId\":null,\"eventType\":\"CUSTOM\",\"notes\":\"n\",\"operator\":null,\"occurredAt\":"
        "\"2026-01-01T00:00:00+00:00\",\"photos\":[" +
        std::string(photo) +
        "]},{\"id\":\"old\",\"printerId\":null,\"eventType\":\"CUSTOM\",\"notes\":\"n\",\"operator\":null,"
        "\"occurredAt\":\"2025-01-01T00:00:00+00:00\",\"photos\":[]}]";
    // A second service on the same database, rooted at /data, makes the resolved paths
    // predictable.
    EXPECT_EQ(listed_json(shop::ShopService(t.db, platform::DataLayout(data_dir))), expected);
}

TEST(MaintenanceLog, OneCorruptEntryFailsTheWholeList) {
    ShopDb t;
    ok(t.shop.log_maintenance_event("BED_CLEAN", "fine", std::nullopt, std::nullopt));
    // Broken JSON is treated differently from members of the wrong type: the intact entry above is
    // not returned either, and the error names the record to repair.
    t.exec(
        "INSERT INTO maintenance_events (id, event_type, description, data_json, occurred_at) VALUES "
        "('broken', 'CUSTOM', '', '{', '2020-01-01T00:00:00+00:00')");
    EXPECT_EQ(error_of(list_maintenance_event_rows(t.db)),
              "Maintenance record broken has corrupt data_json (Serialization error: EOF while parsing an "
              "object at line 1 column 1); refusing to return partial shop records.");
}

TEST(MaintenancePhotos, PathsStayInsideTheEntryFolder) {
    const std::filesystem::path root = "/data";
    EXPECT_EQ(*shop::maintenance_photo_path(platform::DataLayout(root), event_id, "a-1.png"),
              root / "maintenance-photos" / event_id / "a-1.png");
    // Names are held to a narrow set of characters: upper case, blanks, slashes, accented letters
    // and a double dot each cause a refusal. For the empty name the message simply ends after the
    // colon and blank.
    for (const char* bad : {"", "../x.png", "a..png", "A.png", "a/b.png", "a b.png", "é.png"}) {
        EXPECT_EQ(error_of(shop::maintenance_photo_path(platform::DataLayout(root), event_id, bad)),
                  std::string("Invalid input: Invalid photo file name: ") + bad);
    }
    // The id is checked as well as the file name, since it is a path component of its own. The
    // file name here is acceptable, so the refusal comes from the id.
    EXPECT_EQ(error_of(shop::maintenance_photo_path(platform::DataLayout(root), "../../etc", "a.png")),
              "Invalid input: Invalid maintenance record or photo id: ../../etc");

    // The stored form carries no resolved path.
    models::MaintenancePhoto p;
    p.id = "p";
    p.file = "a.png";
    p.file_path = "/data/x";
    p.thumb_path = "/data/y";
    // Both path members are set above and must be missing here. Unset members are still written
    // with their defaults, and the keys come out in alphabetical order.
    EXPECT_EQ(json::write(*maintenance_photos_to_value({p})),
              "[{\"addedAt\":\"\",\"analysis\":null,\"file\":\"a.png\",\"height\":0,\"id\":\"p\",\"sha256\":"
              "\"\",\"source\":\"\",\"thumb\":\"\",\"width\":0}]");
}

}  // namespace
}  // namespace quorvex::db::testing
