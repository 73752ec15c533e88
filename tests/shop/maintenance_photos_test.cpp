// Photos on the maintenance log and their measurement, on a real migrated database and data
// folder: pictures made here (PNG through the artwork encoder, JPEG through libvips), events
// logged through the service, damaged documents written by hand.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "base/digest.h"
#include "base/json.h"
#include "image/decode.h"
#include "shop/service.h"
#include "shop_db.h"

namespace quorvex::db::testing {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// White paper w × h with black vertical lines 3 px wide, 10 px apart, from x = 10.
Bytes rgba_paper(std::uint32_t w, std::uint32_t h, int lines = 0) {
    // Four bytes per pixel, all 255, make opaque white; the lines below change only the colour
    // bytes and leave alpha alone.
    Bytes rgba(std::size_t{w} * h * 4, 255);
    // Line i covers x = 10 + 10i to 12 + 10i. With 20 lines the last one covers 200 to 202, which
    // fits in the 220 px wide pictures measured later.
    for (int i = 0; i < lines; ++i) {
        const auto left = static_cast<std::uint32_t>(10 + 10 * i);
        for (std::uint32_t y = 0; y < h; ++y) {
            // The second bound cuts a line off at the right edge, so it cannot run on into the
            // next row of the buffer.
            for (std::uint32_t x = left; x < left + 3 && x < w; ++x) {
                std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
                p[0] = p[1] = p[2] = 0;
            }
        }
    }
    return rgba;
}

Bytes png(std::uint32_t w, std::uint32_t h, int lines = 0) {
    return ok(image::encode_png(ok(image::image_from_rgba8(rgba_paper(w, h, lines), w, h))));
}

Bytes jpeg(std::uint32_t w, std::uint32_t h) {
    // libvips has to be initialised before the first VImage is made.
    image::ensure_vips();
    Bytes rgba = rgba_paper(w, h, 5);
    // The image refers to the rgba buffer without copying it, so the buffer must live until the
    // picture is written. Only the first three bands are kept, because JPEG has no alpha channel.
    vips::VImage image =
        vips::VImage::new_from_memory(rgba.data(), rgba.size(), int(w), int(h), 4, VIPS_FORMAT_UCHAR)
            .extract_band(0, vips::VImage::option()->set("n", 3));
    void* buf = nullptr;
    std::size_t len = 0;
    image.write_to_buffer(".jpg", &buf, &len);
    // libvips hands over a buffer from GLib's allocator, so the bytes are copied into the vector
    // and the buffer is released with g_free.
    Bytes out(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
    g_free(buf);
    return out;
}

void write_file(const fs::path& path, const Bytes& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when the function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes read_bytes(const fs::path& path) {
    const std::string text = quorvex::testing::read_file(path);
    return Bytes(text.begin(), text.end());
}

// Decodes the file for its real size, which makes it an independent check on the width and height
// kept in the record.
std::pair<std::uint32_t, std::uint32_t> size_of(const fs::path& picture) {
    auto image = ok(image::decode_sniffed_bytes(read_bytes(picture)));
    return {image.width(), image.height()};
}

// Gives each test its own database, data folder and folder for source pictures. The service is
// declared last because it is built from the database and the data folder, and so it is also
// destroyed before them.
class PhotoStore : public ::testing::Test {
protected:
    std::string new_event(const char* type = "NOZZLE_CHECK") {
        return ok(shop.log_maintenance_event(type, "", std::nullopt, std::nullopt)).id;
    }
    // Passes bytes and no path, while attach_file does the reverse; the service wants exactly one
    // of the two.
    Result<models::MaintenanceEvent> attach_bytes(const std::string& id, const Bytes& bytes,
                                                  std::string_view source = "CAMERA") {
        return shop.attach_maintenance_photo(id, std::nullopt, bytes, source);
    }
    Result<models::MaintenanceEvent> attach_file(const std::string& id, const fs::path& path,
                                                 std::string_view source = "IMPORTED") {
        return shop.attach_maintenance_photo(id, path.string(), std::nullopt, source);
    }
    // A column without a document comes back as the text "NULL", which the tests use to show that
    // nothing was stored.
    std::string data_json(const std::string& id) {
        return db.text("SELECT data_json FROM maintenance_events WHERE id = '" + id + "'");
    }
    // Writes straight to the row, past the service, so that a test can plant damaged or foreign
    // documents.
    void set_data_json(const std::string& id, const std::string& json) {
        db.exec("UPDATE maintenance_events SET data_json = ?1 WHERE id = ?2", {json, id});
    }
    fs::path photos_root() const { return data.path() / "maintenance-photos"; }
    // The photo folder may not exist yet. The error code then stops the loop before its first step
    // and the list is empty, where the overload without a code would throw.
    std::vector<fs::path> stored_files() const {
        std::vector<fs::path> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(photos_root(), ec); !ec && it != fs::end(it); ++it) {
            if (it->is_regular_file()) files.push_back(it->path());
        }
        return files;
    }

    RecordsDb db;
    quorvex::testing::TempDir data;
    // Source pictures lie outside the data folder, so stored_files does not count them.
    quorvex::testing::TempDir outside;
    shop::ShopService shop{db.db, platform::DataLayout(data.path())};
};

TEST_F(PhotoStore, PhotosAreStoredAsReceivedWithTheirThumbnails) {
    const std::string id = new_event();
    const Bytes big = png(4000, 3000);
    const Bytes small_jpeg = jpeg(300, 200);
    write_file(outside / "check.png", big);
    write_file(outside / "scan.jpeg", small_jpeg);
    write_file(outside / "scan.png", small_jpeg);  // JPEG whatever the name says

    // The source is what the caller states, not how the picture came in: this one is read from a
    // file but recorded as CAMERA.
    ok(attach_file(id, outside / "check.png", "CAMERA"));
    ok(attach_file(id, outside / "scan.jpeg"));
    ok(attach_file(id, outside / "scan.png"));
    // An attach returns the event with its whole photo list, so this last result is enough to
    // check the four photos.
    const auto event = ok(attach_bytes(id, small_jpeg));

    ASSERT_EQ(event.photos.size(), 4u);
    // A thumbnail's longer side is at most 512 px and the ratio is kept: 4000 × 3000 becomes 512 ×
    // 384, since 3000 · 512 / 4000 = 384. The 300 × 200 picture is already small enough and keeps
    // its size.
    const struct {
        const Bytes& bytes;
        const char* extension;
        const char* source;
        std::uint32_t w, h, thumb_w, thumb_h;
    } expected[] = {
        {big, ".png", "CAMERA", 4000, 3000, 512, 384},
        {small_jpeg, ".jpg", "IMPORTED", 300, 200, 300, 200},
        {small_jpeg, ".jpg", "IMPORTED", 300, 200, 300, 200},
        {small_jpeg, ".jpg", "CAMERA", 300, 200, 300, 200},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& photo = event.photos[i];
        const auto& e = expected[i];
        EXPECT_EQ(photo.file, photo.id + e.extension);
        EXPECT_EQ(photo.thumb, photo.id + "-thumb.png");
        EXPECT_EQ(photo.source, e.source);
        EXPECT_EQ(photo.width, e.w);
        EXPECT_EQ(photo.height, e.h);
        // The hash and the file read back below are both compared with the bytes handed in, so a
        // picture that was encoded again on the way would fail here.
        EXPECT_EQ(photo.sha256, sha256_hex(e.bytes));
        EXPECT_EQ(photo.analysis, std::nullopt);
        // Stops the test here if a path is absent, because the next lines dereference both.
        ASSERT_TRUE(photo.file_path && photo.thumb_path);
        EXPECT_EQ(fs::path(*photo.file_path), photos_root() / id / photo.file);
        EXPECT_EQ(read_bytes(*photo.file_path), e.bytes);
        EXPECT_EQ(size_of(*photo.thumb_path), std::make_pair(e.thumb_w, e.thumb_h));
    }
    // Four photos with one picture and one thumbnail each.
    EXPECT_EQ(stored_files().size(), 8u);  // no partial file left
}

TEST_F(PhotoStore, AnAttachAppendsToTheStoredListAndKeepsEverythingElse) {
    const std::string id = new_event();
    // A new event has no document at all, so the first attach has to create it.
    EXPECT_EQ(data_json(id), "NULL");
    ok(attach_bytes(id, png(30, 20)));
    const std::string first = data_json(id);
    // Checks the text itself, so the order of the keys matters as well as their names. An analysis
    // not yet made is written as null, not left out.
    EXPECT_EQ(first.rfind("{\"photos\":[{\"addedAt\":\"", 0), 0u) << first;
    EXPECT_NE(first.find("\"analysis\":null,\"file\":\""), std::string::npos) << first;

    // A measured photo, another key of the document, and an element this version cannot read.
    auto doc = *json::parse(first);
    doc["photos"][0]["analysis"] = *json::parse(
        R"({"measuredAt":"2026-01-01T00:00:00Z","method":"column-contrast-profile-v1","rows":[]})");
    doc["photos"].push_back(*json::parse(R"({"id":"from-a-newer-version","lens":"macro"})"));
    doc["workshop"] = *json::parse(R"({"bench":2,"notes":["a","b"]})");
    doc["operator"] = "Ana";
    set_data_json(id, json::write(doc));

    // The document now holds one readable and one unreadable photo, and the attach must still
    // append a third.
    const auto event = ok(attach_bytes(id, png(30, 20)));
    EXPECT_TRUE(event.photos.empty());  // the unreadable element hides the list, as listing says
    // The returned list is empty, so what was stored can be seen only in the raw document.
    auto after = *json::parse(data_json(id));
    ASSERT_EQ(after["photos"].size(), 3u);
    EXPECT_EQ(after["photos"][0], doc["photos"][0]);
    EXPECT_EQ(after["photos"][1], doc["photos"][1]);
    EXPECT_EQ(after["photos"][2]["source"], "CAMERA");
    // With the new photo taken out again, the document must equal the planted one. This covers the
    // keys that are not photos and the order of the list.
    after["photos"].erase(2);
    EXPECT_EQ(after, doc);
}

TEST_F(PhotoStore, EightConcurrentAttachesLeaveEightPhotos) {
    const std::string id = new_event();
    const Bytes picture = png(40, 30);
    std::vector<std::thread> threads;
    // One slot per thread, and the vector is not resized while they run, so the threads can write
    // their errors without a lock.
    std::vector<std::string> errors(8);
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop changes i while earlier threads may
        // still be running.
        threads.emplace_back([&, i] {
            auto done = attach_bytes(id, picture);
            if (!done) errors[i] = done.error().message();
        });
    }
    // Joining first makes it safe to read the errors and the stored rows below.
    for (auto& t : threads) t.join();
    // Eight empty strings mean that no attach failed.
    EXPECT_EQ(errors, std::vector<std::string>(8));
    const auto events = ok(shop.list_maintenance_events());
    ASSERT_EQ(events.size(), 1u);
    // Each attach extends the same stored list. If two of them read the same old list, the later
    // write would drop a photo and the count would fall below eight.
    EXPECT_EQ(events[0].photos.size(), 8u);
    // Eight pictures and eight thumbnails, so files of the same picture did not overwrite each
    // other.
    EXPECT_EQ(stored_files().size(), 16u);
}

TEST_F(PhotoStore, RefusalsWriteNothing) {
    const std::string id = new_event();
    const std::string other = new_event();
    // Valid JSON but an array, so there is no object to put a photo list in.
    set_data_json(other, "[]");
    const Bytes good = png(20, 20);
    write_file(outside / "empty.png", {});
    write_file(outside / "huge.png", png(20, 20));
    // One byte past the limit: 40 · 1024 · 1024 = 41943040. The file starts as a good PNG, so its
    // size is the only reason to refuse it.
    fs::resize_file(outside / "huge.png", 41943041);
    ::mkfifo((outside / "pipe.png").c_str(), 0600);  // nobody writes: a read would wait for ever
    // These hold little more than a header, which is enough because the format is judged before
    // the picture is decoded.
    const Bytes gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    const Bytes webp{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '};
    Bytes broken_png = good;
    // Forty bytes keep the 8-byte signature and the 25-byte header chunk, plus 7 more. The data
    // passes as a PNG by its start and fails only in decoding.
    broken_png.resize(40);
    const std::string no_event = "00000000-0000-4000-8000-000000000000";
    // Each call is wrapped so that it runs inside the loop, under its own trace name. The case
    // with an unknown event also has a bad source and a GIF, and its message shows that the event
    // is looked up before either is judged.
    const struct {
        const char* what;
        std::function<Result<models::MaintenanceEvent>()> call;
        std::string text;
    } cases[] = {
        {"both sources", [&] { return shop.attach_maintenance_photo(id, "/x.png", good, "CAMERA"); },
         "Invalid input: Give either a photo file or a camera still, not both."},
        {"neither source",
         [&] { return shop.attach_maintenance_photo(id, std::nullopt, std::nullopt, "CAMERA"); },
         "Invalid input: Give either a photo file or a camera still, not both."},
        {"a file past 40 MiB", [&] { return attach_file(id, outside / "huge.png"); },
         "Invalid input: The photo is larger than 40 MB."},
        {"bytes past 40 MiB", [&] { return attach_bytes(id, Bytes(41943041, 0x89)); },
         "Invalid input: The photo must be a PNG or JPEG file of at most 40 MB."},
        {"empty bytes", [&] { return attach_bytes(id, {}); },
         "Invalid input: The photo must be a PNG or JPEG file of at most 40 MB."},
        {"an empty file", [&] { return attach_file(id, outside / "empty.png"); },
         "Invalid input: The photo must be a PNG or JPEG file of at most 40 MB."},
        {"a FIFO", [&] { return attach_file(id, outside / "pipe.png"); },
         "I/O error: " + (outside / "pipe.png").string() + " is not a regular file"},
        {"a device", [&] { return attach_file(id, "/dev/zero"); },
         "I/O error: /dev/zero is not a regular file"},
        {"a missing file", [&] { return attach_file(id, outside / "gone.png"); },
         "I/O error: No such file or directory (os error 2)"},
        {"GIF", [&] { return attach_bytes(id, gif); },
         "Invalid input: Only PNG and JPEG photos can be attached."},
        {"WebP", [&] { return attach_bytes(id, webp); },
         "Invalid input: Only PNG and JPEG photos can be attached."},
        {"lower-case source", [&] { return attach_bytes(id, good, "camera"); },
         "Invalid input: Unknown photo source \"camera\"."},
        {"no such event, looked up first", [&] { return attach_bytes(no_event, gif, "camera"); },
         "Not found: Maintenance record " + no_event + " was not found."},
        {"a PNG that does not decode", [&] { return attach_bytes(id, broken_png); },
         "Invalid input: The photo could not be read: "},
        {"a document that is not an object", [&] { return attach_bytes(other, good); },
         "Maintenance record " + other + " has corrupt data_json; the photo was not attached."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = c.call();
        ASSERT_FALSE(r);
        // A text ending in ": " is only the beginning of the message, as the decoder's own words
        // follow; other texts must match in full.
        if (c.text.ends_with(": ")) {
            EXPECT_EQ(r.error().message().rfind(c.text, 0), 0u) << r.error().message();
        } else {
            EXPECT_EQ(r.error().message(), c.text);
        }
    }
    // Checked once after the loop: a single refusal that left a row change or a file behind would
    // show up here.
    EXPECT_EQ(data_json(id), "NULL");
    EXPECT_EQ(data_json(other), "[]");
    EXPECT_TRUE(stored_files().empty());
}

TEST_F(PhotoStore, TextThatIsNotJsonRefusesTheWholeLog) {
    const std::string id = new_event();
    const std::string broken = new_event("HEAD_CLEAN");
    // The text ends after 10 characters, right after the colon, which is the column the expected
    // message names.
    set_data_json(broken, "{\"photos\":");
    const std::string text = "Maintenance record " + broken +
                             " has corrupt data_json (Serialization error: EOF while parsing a value at line "
                             "1 column 10); refusing to return partial shop records.";
    // The damaged row belongs to another event, yet attaching to the sound one is refused, because
    // the log is read as a whole.
    EXPECT_EQ(error_of(attach_bytes(id, png(20, 20))), text);
    // No photo "p" exists on this event, but the damaged log is reported first.
    EXPECT_EQ(error_of(shop.analyze_nozzle_photo(id, "p", {{"CYAN", {0, 0, 5, 5}}})), text);
    EXPECT_TRUE(stored_files().empty());
}

TEST_F(PhotoStore, AMeasurementReplacesOnlyItsPhotosAnalysis) {
    const std::string id = new_event();
    ok(attach_bytes(id, png(220, 12, 20)));
    // Both photos hold the same picture and only the second is measured, so a result written to
    // the wrong one would be noticed.
    const auto attached = ok(attach_bytes(id, png(220, 12, 20)));
    const std::string photo = attached.photos[1].id;
    auto measured =
        ok(shop.analyze_nozzle_photo(id, photo, {{"CYAN", {0, 0, 220, 12}}, {"WHITE", {0, 0, 5, 12}}}));
    // A box is given as x, y, width, height. The CYAN box covers the full 220 × 12 picture, while
    // the WHITE one covers x = 0 to 4, plain paper left of the first line at x = 10.
    ASSERT_TRUE(measured.photos[1].analysis);
    const auto& analysis = *measured.photos[1].analysis;
    EXPECT_EQ(analysis.method, "column-contrast-profile-v1");
    ASSERT_EQ(analysis.rows.size(), 2u);
    EXPECT_EQ(analysis.rows[0].status, "MEASURED");
    // The picture was drawn with 20 lines that start 10 px apart, so count and pitch are known
    // exactly.
    EXPECT_EQ(analysis.rows[0].lines, 20u);
    EXPECT_EQ(analysis.rows[0].pitch_px, 10.0);
    // A row without usable contrast gets this status and does not fail the measurement of the
    // others.
    EXPECT_EQ(analysis.rows[1].status, "LOW_CONTRAST");

    const auto before = *json::parse(data_json(id));
    ok(shop.analyze_nozzle_photo(id, photo, {{"BLACK", {100, 0, 120, 12}}}));
    auto after = *json::parse(data_json(id));
    // A new measurement replaces the old rows instead of adding to them: CYAN and WHITE are gone
    // and BLACK is the only one left.
    EXPECT_EQ(after["photos"][1]["analysis"]["rows"].size(), 1u);
    EXPECT_EQ(after["photos"][1]["analysis"]["rows"][0]["channel"], "BLACK");
    EXPECT_EQ(after["photos"][1]["analysis"]["rows"][0]["pitchPx"], 10.0);
    // Putting the earlier analysis back must give the earlier document again, which proves that
    // nothing else in it changed.
    after["photos"][1]["analysis"] = before["photos"][1]["analysis"];
    EXPECT_EQ(after, before);

    // A refused row stores nothing, not even the rows before it.
    EXPECT_EQ(error_of(shop.analyze_nozzle_photo(id, photo,
                                                 {{"CYAN", {0, 0, 50, 12}}, {"MAGENTA", {220, 0, 5, 5}}})),
              "Invalid input: The box for \"MAGENTA\" is empty or outside the photo. Draw it again.");
    EXPECT_EQ(error_of(shop.analyze_nozzle_photo(id, photo, {})),
              "Invalid input: Draw a box around at least one colour row first.");
    // BLACK from the last successful measurement is still there after both refusals.
    EXPECT_EQ((*json::parse(data_json(id)))["photos"][1]["analysis"]["rows"][0]["channel"], "BLACK");
}

TEST_F(PhotoStore, AMeasurementKeepsAnUnreadableNeighbour) {
    const std::string id = new_event();
    const std::string photo = ok(attach_bytes(id, png(220, 12, 20))).photos[0].id;
    auto doc = *json::parse(data_json(id));
    // The planted element has a number where a file name belongs. Put in front, it moves the real
    // photo from index 0 to 1, so the result lands correctly only if the photo is found by its id.
    doc["photos"].insert(doc["photos"].begin(), *json::parse(R"({"id":"damaged","file":7})"));
    set_data_json(id, json::write(doc));
    ok(shop.analyze_nozzle_photo(id, photo, {{"CYAN", {0, 0, 220, 12}}}));
    auto after = *json::parse(data_json(id));
    // The unreadable element must come through the rewrite of the document unchanged.
    EXPECT_EQ(after["photos"][0], doc["photos"][0]);
    EXPECT_EQ(after["photos"][1]["analysis"]["rows"][0]["lines"], 20);
}

TEST_F(PhotoStore, StoredNamesThatBreakTheRuleGetNoPathsAndAreNotMeasured) {
    const std::string id = new_event();
    const auto attached = ok(attach_bytes(id, png(220, 12, 20)));
    auto doc = *json::parse(data_json(id));
    auto element = doc["photos"][0];
    const std::string real_id = element["id"];
    // Removes the picture but leaves its record, so that the last check below has a valid name
    // with no file behind it.
    fs::remove(photos_root() / id / element["file"].get<std::string>());
    // One name climbs out of the folder and the other uses capitals. The copies keep the real
    // thumbnail name, so only the picture's name breaks the rule.
    for (const char* bad : {"../x.png", "A1.PNG"}) {
        element["id"] = std::string("p-") + bad;
        element["file"] = bad;
        doc["photos"].push_back(element);
    }
    set_data_json(id, json::write(doc));
    const auto listed = ok(shop.list_maintenance_events());
    // Entries with a bad name stay in the list; they only lose the path.
    ASSERT_EQ(listed[0].photos.size(), 3u);
    // The path is still given although the file was removed, so it depends on the name and not on
    // the file being there.
    EXPECT_TRUE(listed[0].photos[0].file_path.has_value());
    EXPECT_FALSE(listed[0].photos[1].file_path.has_value());
    EXPECT_FALSE(listed[0].photos[2].file_path.has_value());
    // Each name is judged by itself: the bad picture name does not take away the thumbnail's path.
    EXPECT_TRUE(listed[0].photos[2].thumb_path.has_value());

    const std::vector<models::NozzleRowInput> rows{{"CYAN", {0, 0, 10, 10}}};
    // The photo is found by its id, and then its stored name is refused before a file is opened.
    EXPECT_EQ(error_of(shop.analyze_nozzle_photo(id, "p-../x.png", rows)),
              "Invalid input: Invalid photo file name: ../x.png");
    EXPECT_EQ(error_of(shop.analyze_nozzle_photo(id, "p-A1.PNG", rows)),
              "Invalid input: Invalid photo file name: A1.PNG");
    EXPECT_EQ(error_of(shop.analyze_nozzle_photo(id, "nope", rows)),
              "Not found: Photo nope is not on this record.");
    const std::string no_event = "00000000-0000-4000-8000-000000000000";
    EXPECT_EQ(error_of(shop.analyze_nozzle_photo(no_event, real_id, rows)),
              "Not found: Maintenance record " + no_event + " was not found.");
    // Here the event, the photo and the name are all in order, so the measurement gets as far as
    // opening the file and reports the system's error.
    EXPECT_EQ(error_of(shop.analyze_nozzle_photo(id, real_id, rows)),
              "Invalid input: The stored photo could not be read: No such file or directory (os error 2)");
}

TEST_F(PhotoStore, AnUpperCaseEventIdGetsNoPaths) {
    const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // Inserted by hand in order to choose the id. The photo's own names follow the rule, which
    // leaves the capitals in the event id as the reason for the refusals below.
    db.exec(
        "INSERT INTO maintenance_events (id, event_type, description, data_json, occurred_at) VALUES (?1, "
        "'NOZZLE_CHECK', '', ?2, '2026-01-01T00:00:00Z')",
        {upper, std::string(R"({"photos":[{"id":"a","file":"a.png","thumb":"a-thumb.png","source":"CAMERA",)"
                            R"("width":1,"height":1,"sha256":"00","addedAt":"2026"}]})")});
    const auto listed = ok(shop.list_maintenance_events());
    // The photo is still listed, just without a path, because the event id is also the name of the
    // folder its files lie in.
    ASSERT_EQ(listed[0].photos.size(), 1u);
    EXPECT_FALSE(listed[0].photos[0].file_path.has_value());
    // An attach would need a folder with this name, so it is refused as well and leaves no file
    // behind.
    EXPECT_EQ(error_of(attach_bytes(upper, png(10, 10))),
              "Invalid input: Invalid maintenance record or photo id: " + upper);
    EXPECT_TRUE(stored_files().empty());
}

}  // namespace
}  // namespace quorvex::db::testing
