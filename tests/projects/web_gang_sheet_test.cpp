// "build_gang_sheet" through the real quorvex-web process: pictures with known pixels brought in
// through the real import, profiles and platens saved through their own commands, and what the
// command stores read back from the data folder.
#ifdef QUORVEX_WEB_BIN
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "artwork/pictures.h"
#include "base/digest.h"
#include "base/json.h"
#include "db/connection.h"
#include "db/open.h"
#include "image/composite.h"
#include "image/decode.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::projects::web_tests {
namespace {
namespace fs = std::filesystem;
using image::RgbaRaster;
using json::Value;

// An opaque picture whose pixels say where they are.
RgbaRaster coded(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    // The size is multiplied as std::size_t, so the byte count is not limited to 32 bits.
    RgbaRaster r{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = r.pixels.data() + (std::size_t{y} * w + x) * 4;
            // Red steps by 3 and green by 5, and both wrap at 256. As neither shares a factor with
            // 256, no value repeats within 256 columns or rows, so in these small pictures every
            // pixel is unique. The seed fills blue and tells the pictures apart.
            p[0] = static_cast<std::uint8_t>(x * 3 + seed);
            p[1] = static_cast<std::uint8_t>(y * 5);
            p[2] = seed;
            p[3] = 255;
        }
    }
    return r;
}

// Millimetres that are exactly `px` pixels at 72 dpi.
double mm(double px) {
    // Placing items on whole pixels keeps the compositor from resampling, so results can be
    // compared exactly. For example, 100 px is 35.28 mm.
    return px * 25.4 / 72.0;
}

// Positions and footprint are given in pixels and converted here. The footprint is the space taken
// on the sheet after the turn, so a 40 × 60 picture turned by 90 degrees is passed as 60 × 40.
Value item(const std::string& id, double x_px, double y_px, double w_px, double h_px, double turn = 0) {
    return Value{{"artworkId", id},     {"xMm", mm(x_px)},      {"yMm", mm(y_px)},
                 {"widthMm", mm(w_px)}, {"heightMm", mm(h_px)}, {"rotationDeg", turn}};
}

// Unlike the items, the sheet size is given in millimetres. The request names no target, so the
// command has to find or create a film platen of the sheet's size; tests that want another platen
// add a target themselves.
Value film_request(const std::string& name, double w, double h, Value items,
                   const std::string& profile = "dtf") {
    return Value{{"name", name},   {"sheetWidthMm", w},           {"sheetHeightMm", h},     {"dpi", 72},
                 {"items", items}, {"printerProfileId", profile}, {"quality", "PRODUCTION"}};
}

// The fixture is created anew for each test, so every test has its own data folder and its own
// server process, and counts or queue positions never carry over.
class GangSheetCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // If the process did not start, this fatal check ends the setup before the profile is
        // saved, and the test body does not run.
        ASSERT_TRUE(web_.started());
        save_profile("dtf", "Film printer", 1000, 1000, {"DTF"});
    }

    fs::path data_dir() const { return data_.path() / "com.quorvex.redozuvizera"; }

    // The picture is written beside the application's data folder, not into it, and goes in
    // through the import command. The returned id is the one the library gave it.
    std::string import(const RgbaRaster& picture, const std::string& name) {
        const fs::path file = data_.path() / name;
        const auto png = image::encode_rgba_png(picture);
        EXPECT_TRUE(png);
        artwork::testpics::write_file(file, *png);
        return web_.ok("import_artwork", json::write(Value{{"path", file.string()}}))["id"]
            .get<std::string>();
    }
    void save_profile(const std::string& id, const std::string& name, double bed_w, double bed_h,
                      std::vector<std::string> modes) {
        web_.ok("save_printer_profile", json::write(Value{{"profile",
                                                           {{"id", id},
                                                            {"name", name},
                                                            {"printerType", ""},
                                                            {"baseEngine", ""},
                                                            {"connection", ""},
                                                            {"bedWidthMm", bed_w},
                                                            {"bedHeightMm", bed_h},
                                                            {"inkSystem", "CUSTOM"},
                                                            {"channels", Value::array()},
                                                            {"supportedModes", modes},
                                                            {"notes", ""},
                                                            {"builtin", false}}}}));
    }
    // One margin value is used for all four sides, so a platen's printable size is its width and
    // height less twice the margin.
    void save_platen(const std::string& id, const std::string& name, double w, double h, double margin) {
        web_.ok("save_platen", json::write(Value{{"platen",
                                                  {{"id", id},
                                                   {"name", name},
                                                   {"category", "FILM"},
                                                   {"widthMm", w},
                                                   {"heightMm", h},
                                                   {"marginLeftMm", margin},
                                                   {"marginTopMm", margin},
                                                   {"marginRightMm", margin},
                                                   {"marginBottomMm", margin},
                                                   {"originXMm", 0},
                                                   {"originYMm", 0},
                                                   {"notes", ""},
                                                   {"builtin", false}}}}));
    }
    Value build(const Value& request) {
        return web_.ok("build_gang_sheet", json::write(Value{{"req", request}}));
    }
    std::string refused(const Value& request) {
        return web_.refused("build_gang_sheet", json::write(Value{{"req", request}}));
    }
    std::size_t count(const char* listing) { return web_.ok(listing, "{}").size(); }
    // Goes through the listing command, so it sees what a client would see. An id that is not
    // listed gives an empty value, which makes the caller's comparison fail.
    Value platen(const std::string& id) {
        for (const auto& p : web_.ok("list_platens", "{}")) {
            if (p["id"] == id) return p;
        }
        return Value();
    }
    // Reaches past the commands into the store's folder, so that a test can check the stored bytes
    // or replace them behind the application's back.
    fs::path stored_original(const std::string& artwork_id) const {
        return data_dir() / "artwork" / artwork_id / "original.png";
    }

    // The folder is declared before the process because the process is started with its path.
    // Destruction runs the other way round, so the process is gone before its folder is removed.
    testing::TempDir data_;
    testing::WebProcess web_{QUORVEX_WEB_BIN, data_.path(), {{"QUORVEX_LOG", "error"}}};
};

TEST_F(GangSheetCommand, FilmSheetIsStoredWithItsResolutionAndReusedWhenIdentical) {
    const RgbaRaster a = coded(100, 50, 11);
    RgbaRaster b = coded(40, 60, 99);
    // Every seventh pixel becomes fully transparent. As 7 does not divide the width of 40, the
    // holes move across the columns from row to row and do not form stripes.
    for (std::size_t i = 0; i < b.pixels.size(); i += 4 * 7)
        b.pixels[i + 3] = 0;  // holes that leave the sheet bare
    const std::string ia = import(a, "a.png"), ib = import(b, "b.png");
    // Footprints of the pictures' own sizes: nothing is resampled. B also lies turned.
    const Value items =
        Value::array({item(ia, 0, 0, 100, 50), item(ib, 200, 300, 40, 60), item(ib, 400, 100, 60, 40, 90)});
    const Value request = film_request("  Summer/Winter #2. ", 560, 1000, items);
    const Value reply = build(request);

    const Value& art = reply["artwork"];
    // The file name is made from the sheet name: the outer spaces and the final dot go, and the
    // slash and the hash sign become hyphens. The job further down keeps the name exactly as it
    // was typed.
    EXPECT_EQ(art["fileName"], "Summer-Winter -2.png");
    EXPECT_EQ(art["widthPx"], 1587);  // 560 mm at 72 dpi
    EXPECT_EQ(art["heightPx"], 2835);
    const fs::path stored = stored_original(art["id"].get<std::string>());
    const auto bytes = artwork::testpics::read_file(stored);
    // The hash is computed from the file on disk, so it shows that the reply describes the bytes
    // actually stored. The listing is then checked against the same value.
    EXPECT_EQ(sha256_hex(bytes), art["sha256"]);
    Value row;
    for (const auto& r : web_.ok("list_artwork", "{}")) {
        if (r["id"] == art["id"]) row = r;
    }
    EXPECT_EQ(row["sha256"], art["sha256"]);

    // pHYs right after IHDR: 72 dpi as 2835 pixels per metre on both axes, unit metre.
    ASSERT_GT(bytes.size(), 54u);
    // The PNG signature takes 8 bytes and the IHDR chunk 25, so the next chunk's length is at 33,
    // its type at 37 and its data at 41. The chunk ends at byte 54, which the size check above
    // covers.
    EXPECT_EQ(std::string(bytes.begin() + 37, bytes.begin() + 41), "pHYs");
    const auto be32 = [&](std::size_t at) {
        // Each byte is widened before the shift; as a plain int, a large top byte shifted by 24
        // would run into the sign bit.
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
               (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    };
    EXPECT_EQ(be32(33), 9u);
    // 72 dpi is 72 / 0.0254, or 2834.6 pixels per metre, rounded to 2835. It equals the height of
    // the sheet in pixels only because the sheet is one metre tall.
    EXPECT_EQ(be32(41), 2835u);
    EXPECT_EQ(be32(45), 2835u);
    EXPECT_EQ(bytes[49], 1);

    // The canvas as it should be: transparent, A and B as they are, B turned clockwise.
    RgbaRaster expected{1587, 2835, std::vector<std::uint8_t>(std::size_t{1587} * 2835 * 4)};
    // Transparent source pixels are skipped, so the expected canvas keeps all four bytes at zero
    // there. The holes must not carry B's colour onto the sheet.
    const auto put = [&](std::uint32_t x, std::uint32_t y, const std::uint8_t* p) {
        if (p[3] == 255)
            std::copy_n(p, 4, expected.pixels.data() + (std::size_t{y} * expected.width + x) * 4);
    };
    for (std::uint32_t y = 0; y < 50; ++y)
        for (std::uint32_t x = 0; x < 100; ++x) put(x, y, a.pixels.data() + (y * 100 + x) * 4);
    for (std::uint32_t y = 0; y < 60; ++y) {
        for (std::uint32_t x = 0; x < 40; ++x) {
            put(200 + x, 300 + y, b.pixels.data() + (y * 40 + x) * 4);
            // A clockwise turn takes source pixel (x, y) of the 40 × 60 picture to (59 - y, x).
            // Its top-left pixel therefore lands at (459, 100), the top right of the footprint.
            put(400 + 59 - y, 100 + x, b.pixels.data() + (y * 40 + x) * 4);
        }
    }
    auto decoded = image::decode_sniffed_bytes(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message();
    ASSERT_EQ(decoded->width(), 1587u);
    // The comparison is exact over the whole sheet, which also shows that nothing was drawn
    // outside the three footprints.
    EXPECT_TRUE(image::to_rgba8(*decoded) == expected.pixels);

    const Value& job = reply["job"];
    EXPECT_EQ(job["name"], "  Summer/Winter #2. ");
    EXPECT_EQ(job["artworkId"], art["id"]);
    EXPECT_EQ(job["platenId"], "film-560x1000");
    EXPECT_EQ(job["printerProfileId"], "dtf");
    EXPECT_EQ(job["status"], "PREPARING");
    EXPECT_EQ(job["quantity"], 1);
    // The first job of a fresh database takes position 0; the second build below must be queued
    // after it.
    EXPECT_EQ(job["queuePosition"], 0);
    EXPECT_EQ(job["placement"], (Value{{"xMm", 0.0},
                                       {"yMm", 0.0},
                                       {"widthMm", 560.0},
                                       {"heightMm", 1000.0},
                                       {"rotationDeg", 0.0},
                                       {"mirrored", false}}));
    EXPECT_EQ(job["settings"]["mode"], "DTF");
    EXPECT_EQ(job["settings"]["inkOrder"], "COLOR_THEN_WHITE");
    EXPECT_EQ(job["settings"]["underbase"]["density"], 80.0);
    EXPECT_EQ(job["settings"]["underbase"]["chokeMm"], 0.15);
    EXPECT_EQ(job["settings"]["underbase"]["blackKnockout"], true);
    EXPECT_EQ(job["createdAt"], job["updatedAt"]);
    // Utilization counts footprints, not inked pixels: the holes in B are not deducted. The three
    // items cover 9800 square pixels, about 1219.6 of the sheet's 560000 square millimetres, so
    // roughly 0.0022.
    const double covered = mm(100) * mm(50) + mm(40) * mm(60) + mm(60) * mm(40);
    EXPECT_DOUBLE_EQ(reply["utilization"].get<double>(), covered / (560.0 * 1000.0));

    const Value film = platen("film-560x1000");
    EXPECT_EQ(film["name"], "DTF Film 560 x 1000");
    EXPECT_EQ(film["category"], "FILM");
    EXPECT_EQ(film["notes"], "Auto-created by the gang sheet builder for 560 x 1000 mm DTF film.");

    // The same sheet again: the same artwork, one more job, no new platen.
    const std::size_t artworks = count("list_artwork"), platens = count("list_platens");
    const Value again = build(request);
    // An identical sheet gives identical bytes, and the store then hands back the artwork it
    // already has. The job is still a new one, since printing the same sheet twice is a valid
    // wish.
    EXPECT_EQ(again["artwork"]["id"], art["id"]);
    EXPECT_NE(again["job"]["id"], job["id"]);
    EXPECT_EQ(again["job"]["queuePosition"], 1);
    EXPECT_EQ(count("list_artwork"), artworks);
    EXPECT_EQ(count("list_platens"), platens);
    EXPECT_EQ(count("list_jobs"), 2u);
}

TEST_F(GangSheetCommand, FilmPlatensAreFoundByNameAndSizeAndNeverOverwritten) {
    const std::string id = import(coded(20, 20, 1), "dot.png");
    const Value items = Value::array({item(id, 0, 0, 20, 20)});

    // Nothing usable is left of a name made only of dots, so the file falls back to a fixed name.
    // The sheet width keeps its fraction in both the platen's id and its name.
    const Value odd = build(film_request("....", 558.8, 1000, items));
    EXPECT_EQ(odd["artwork"]["fileName"], "gang-sheet.png");
    EXPECT_EQ(odd["job"]["platenId"], "film-558.8x1000");
    EXPECT_EQ(platen("film-558.8x1000")["name"], "DTF Film 558.8 x 1000");
    // A width that differs from 600 only by rounding noise must not get a platen of its own with a
    // long fraction in its id.
    const Value near = build(film_request("near", 600.0000000001, 1000, items));
    EXPECT_EQ(near["job"]["platenId"], "film-600x1000");
    EXPECT_EQ(platen("film-600x1000")["notes"],
              "Auto-created by the gang sheet builder for 600 x 1000 mm DTF film.");

    // Renamed by its user but still the sheet's size: used as it stands.
    save_platen("film-300x300", "My film", 300, 300, 0);
    // The name no longer matches the one the builder gives, so the platen is recognised by its id
    // together with its size.
    EXPECT_EQ(build(film_request("renamed", 300, 300, items))["job"]["platenId"], "film-300x300");
    EXPECT_EQ(platen("film-300x300")["name"], "My film");

    // Edited to another size: left alone, the film platen goes under a fresh id.
    save_platen("film-400x400", "Edited", 410, 400, 0);
    // The usual id is taken by a platen 410 mm wide, so the builder adds a suffix to the id and
    // leaves the user's platen untouched. Only the beginning can be checked, as the suffix is not
    // known in advance.
    const std::string fresh =
        build(film_request("edited", 400, 400, items))["job"]["platenId"].get<std::string>();
    EXPECT_TRUE(fresh.starts_with("film-400x400-")) << fresh;
    EXPECT_EQ(platen(fresh)["name"], "DTF Film 400 x 400");
    EXPECT_EQ(platen(fresh)["widthMm"], 400.0);
    EXPECT_EQ(platen("film-400x400")["name"], "Edited");
    EXPECT_EQ(platen("film-400x400")["widthMm"], 410.0);
    // The second sheet must find the platen with the suffixed id by its name and size. Otherwise
    // every build of this size would add one more platen.
    EXPECT_EQ(build(film_request("edited again", 400, 400, items))["job"]["platenId"], fresh);

    // A platen of the film platen's name whose margins shrink its printable area does not carry it.
    save_platen("", "DTF Film 500 x 500", 500, 500, 5);
    const std::size_t platens = count("list_platens");
    // With 5 mm on each side the saved platen prints only 490 × 490 mm, too little for the sheet,
    // although its name and outer size match. The first build adds a platen without that limit and
    // the second reuses it, so the count grows by one.
    EXPECT_EQ(build(film_request("margins", 500, 500, items))["job"]["platenId"], "film-500x500");
    EXPECT_EQ(build(film_request("margins again", 500, 500, items))["job"]["platenId"], "film-500x500");
    EXPECT_EQ(count("list_platens"), platens + 1);
}

TEST_F(GangSheetCommand, CombinedSheetsTakeTheTargetsPlatenAndSettings) {
    // The profile does not list DTF, so these builds succeed only because the target brings its
    // own mode. Its bed size of 0 × 0 does not stop the 200 × 287 mm sheet.
    save_profile("garment", "Garment", 0, 0, {"DTG", "UV_FLATBED"});
    const std::string id = import(coded(30, 30, 5), "small.png");
    auto request = film_request("Front", 200, 287, Value::array({item(id, 10, 10, 30, 30)}), "garment");
    // Quality and media are set both here and in the target's settings, with different values, to
    // show which side wins: the request's quality replaces DRAFT, while the target's FLAT_OBJECT
    // stays in place of ROLL_FILM.
    request["quality"] = "PHOTO";
    request["media"] = Value{{"kind", "ROLL_FILM"}};
    const Value underbase = {{"enabled", true},
                             {"density", 100},
                             {"maxWhite", 100},
                             {"minWhite", 0},
                             {"chokeMm", 0},
                             {"spreadMm", 0},
                             {"gamma", 1},
                             {"threshold", 0},
                             {"highlightWhite", false},
                             {"blackKnockout", false},
                             {"transparencyCompensation", 0}};
    // The brush mask and the image texture refer to pictures by hash, and the mask is also tied to
    // one particular artwork. They are included to show that the new sheet's job does not inherit
    // them.
    Value settings = {
        {"mode", "DTG"},
        {"quality", "DRAFT"},
        {"underbase", underbase},
        {"inkDensity", 90},
        {"media", {{"kind", "FLAT_OBJECT"}}},
        {"brushMask", {{"sha256", std::string(64, 'a')}, {"artworkSha256", std::string(64, 'b')}}},
        {"texture", {{"source", {{"kind", "IMAGE"}, {"sha256", std::string(64, 'c')}}}, {"levels", 4}}}};
    request["target"] = Value{{"platenId", "platen-a4"}, {"settings", settings}};
    const Value job = build(request)["job"];
    // The target's platen is used as it is, where a film sheet would have got a platen named after
    // its size.
    EXPECT_EQ(job["platenId"], "platen-a4");
    EXPECT_EQ(job["settings"]["mode"], "DTG");
    EXPECT_EQ(job["settings"]["quality"], "PHOTO");
    EXPECT_EQ(job["settings"]["inkDensity"], 90.0);
    EXPECT_EQ(job["settings"]["media"]["kind"], "FLAT_OBJECT");
    EXPECT_FALSE(job["settings"].contains("brushMask"));
    EXPECT_FALSE(job["settings"].contains("texture"));
    EXPECT_EQ(job["placement"]["widthMm"], 200.0);

    // A texture taken from the artwork's own luminance names no stored picture, so it still makes
    // sense for the new sheet and is kept along with its levels. The rest of the request is
    // unchanged.
    request["target"]["settings"]["texture"]["source"] = Value{{"kind", "ARTWORK_LUMINANCE"}};
    const Value kept = build(request)["job"];
    EXPECT_EQ(kept["settings"]["texture"]["source"]["kind"], "ARTWORK_LUMINANCE");
    EXPECT_EQ(kept["settings"]["texture"]["levels"], 4);
}

TEST_F(GangSheetCommand, RefusalsLeaveNothingBehind) {
    const std::string id = import(coded(20, 20, 1), "dot.png");
    const std::string other = import(coded(20, 20, 2), "other.png");
    const Value items = Value::array({item(id, 0, 0, 20, 20), item(other, 30, 0, 20, 20)});
    // This is not const because one more picture is imported halfway through, and the final
    // comparison has to allow for it.
    std::size_t artworks = count("list_artwork");
    const std::size_t platens = count("list_platens");

    EXPECT_EQ(refused(film_request("Empty", 300, 300, Value::array())),
              "Invalid input: A gang sheet needs at least one placed item");
    EXPECT_EQ(refused(film_request("Missing", 300, 300,
                                   Value::array({item(id, 0, 0, 20, 20), item("nope", 0, 0, 5, 5)}))),
              "Not found: artwork 'nope'");
    EXPECT_EQ(refused(film_request("   ", 300, 300, items)),
              "Invalid input: Gang sheet name must not be empty");
    auto bad = film_request("Bad", 300, 300, items);
    // The value is refused while the arguments are read, before any gang sheet rule runs. That is
    // why the message names the command and the argument instead of starting with "Invalid input".
    bad["quality"] = "photo";
    EXPECT_TRUE(refused(bad).starts_with(
        "invalid args `req` for command `build_gang_sheet`: unknown variant `photo`"));
    // A later item that does not fit is refused after every artwork is loaded.
    EXPECT_EQ(refused(film_request("Off", 300, 300,
                                   Value::array({item(id, 0, 0, 20, 20), item(other, 0, 0, 2000, 20)}))),
              "Invalid input: Gang sheet item at index 1 (705.56 x 7.06 mm at (0.00, 0.00)) does not fit the "
              "300.00 x 300.00 mm sheet");

    // Another picture in the second artwork's file: refused with both hashes, before anything is drawn.
    Value other_row;
    // The row is read before the file is replaced, so the hash it holds is the one the library
    // recorded at import.
    for (const auto& r : web_.ok("list_artwork", "{}")) {
        if (r["id"] == other) other_row = r;
    }
    // The replacement is a valid PNG of the same size, so decoding it would succeed. Only the
    // comparison of hashes can tell it from the imported picture.
    const auto replaced = *image::encode_rgba_png(coded(20, 20, 3));
    artwork::testpics::write_file(stored_original(other), replaced);
    const std::string corrupt_other =
        "Invalid input: The managed artwork store is corrupt for \"other.png\": staged file hashes to " +
        sha256_hex(replaced) + " but the library record says " + other_row["sha256"].get<std::string>() +
        ". Re-import the artwork.";
    EXPECT_EQ(refused(film_request("Corrupt", 300, 300, items)), corrupt_other);

    // Artworks load several at once, yet the failure reported is the first in item order: a
    // lookup or a load, and either before any compositing refusal.
    const std::string third = import(coded(30, 30, 4), "third.png");
    ++artworks;
    artwork::testpics::write_file(stored_original(third), std::vector<std::uint8_t>{1, 2, 3});
    // Only the start of the message is built, up to the hash of the file on disk, because the
    // Order cases compare prefixes. Three bytes are not a picture at all, yet the hash is still
    // what is reported.
    const std::string corrupt_third =
        "Invalid input: The managed artwork store is corrupt for \"third.png\": staged file hashes to " +
        sha256_hex(std::vector<std::uint8_t>{1, 2, 3});
    struct Order {
        std::vector<std::string> ids;
        std::string starts;
    };
    // The pairs swap the failing items around. In {id, other, "nope"} the corrupt file comes
    // before the unknown id and must be reported, even though a lookup could fail sooner than a
    // load. In {other, third} and {id, third, other} the earlier of two corrupt files wins,
    // whichever load ends first.
    for (const Order& o :
         {Order{{id, third, other}, corrupt_third}, Order{{other, third}, corrupt_other},
          Order{{id, other, "nope"}, corrupt_other}, Order{{"nope", third}, "Not found: artwork 'nope'"},
          Order{{third, id, id}, corrupt_third}}) {
        Value listed = Value::array();
        for (std::size_t i = 0; i < o.ids.size(); ++i) listed.push_back(item(o.ids[i], 30.0 * i, 0, 20, 20));
        listed.push_back(item(id, 0, 0, 2000, 20));  // would be refused while compositing
        EXPECT_TRUE(refused(film_request("Order", 300, 300, listed)).starts_with(o.starts)) << o.starts;
    }
    // One check covers all refusals above: no job, no platen and no artwork beyond the third
    // picture imported here.
    EXPECT_EQ(count("list_jobs"), 0u);
    EXPECT_EQ(count("list_artwork"), artworks);
    EXPECT_EQ(count("list_platens"), platens);
}

TEST_F(GangSheetCommand, ARefusedJobInsertIsAFailureThatKeepsTheSheetAndItsPlaten) {
    const std::string id = import(coded(20, 20, 1), "dot.png");
    {
        // A second connection to the running process's database adds the trigger. A trigger is
        // part of the schema, so it also applies to inserts made by the process. The block closes
        // the connection before the build starts.
        auto conn = db::open_database(data_dir() / "quorvex.db");
        ASSERT_TRUE(conn) << conn.error().message();
        ASSERT_TRUE(
            (*conn)->execute_batch("CREATE TRIGGER refuse_jobs BEFORE INSERT ON jobs BEGIN SELECT "
                                   "RAISE(ABORT, 'no new jobs'); END;"));
    }
    const std::size_t artworks = count("list_artwork");
    // The size is one no platen has yet, so the command has to create the platen before it reaches
    // the job insert that the trigger refuses.
    const std::string error =
        refused(film_request("Refused", 320, 450, Value::array({item(id, 0, 0, 20, 20)})));
    // The trigger's own text must reach the caller, which shows that the failure comes from the
    // insert and not from an earlier check.
    EXPECT_NE(error.find("no new jobs"), std::string::npos) << error;
    EXPECT_TRUE(error.starts_with("Database error: ")) << error;
    EXPECT_EQ(count("list_jobs"), 0u);
    // The sheet is stored before the job is inserted and is not taken back when that fails, so
    // exactly one artwork is added and its platen remains.
    EXPECT_EQ(count("list_artwork"), artworks + 1);
    EXPECT_EQ(platen("film-320x450")["name"], "DTF Film 320 x 450");
}

// 400 copies of one large photo share one decoded picture and one resampled copy: the process
// builds the sheet within a few GiB of address space, where a copy per item would need 77 GB.
TEST_F(GangSheetCommand, ManyCopiesOfALargePhotoFitUnderAnAddressSpaceLimit) {
    // The photo is stored as a JPEG, so it is small on disk and large only once decoded: 6000 ×
    // 8000 pixels at four bytes each are 192 MB, and 400 of those make about 77 GB.
    const auto photo = artwork::testpics::save(artwork::testpics::picture(6000, 8000, 3), ".jpg");
    const fs::path file = data_.path() / "photo.jpg";
    artwork::testpics::write_file(file, photo);
    const std::string id =
        web_.ok("import_artwork", json::write(Value{{"path", file.string()}}))["id"].get<std::string>();

    Value items = Value::array();
    // The items form a 20 × 20 grid of 50 mm cells: the remainder gives the column and the integer
    // division the row. Item 399 lies at (950, 950) and still ends inside the 1000 mm sheet. A
    // footprint of 37.5 × 50 mm keeps the photo's 3:4 shape.
    for (int i = 0; i < 400; ++i) {
        items.push_back(Value{{"artworkId", id},
                              {"xMm", (i % 20) * 50.0},
                              {"yMm", (i / 20) * 50.0},
                              {"widthMm", 37.5},
                              {"heightMm", 50.0},
                              {"rotationDeg", 0}});
    }
    // The kernel reports the process's address space in KiB on the VmSize line. The key is seven
    // characters long, and stoull skips the blanks before the number and stops at the unit.
    std::ifstream status("/proc/" + std::to_string(web_.pid()) + "/status");
    std::uint64_t vm_kib = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) vm_kib = std::stoull(line.substr(7));
    }
    // If the line was not found the value is still 0, and the limit below would leave no room for
    // what the process has already mapped.
    ASSERT_GT(vm_kib, 0u);
    // The limit is what the process has mapped now plus 3 GiB, so it bounds the growth during the
    // build whatever the process used before. It is set after the import, whose own peak is not
    // under test here.
    const rlimit limit{vm_kib * 1024 + (3ull << 30), vm_kib * 1024 + (3ull << 30)};
    // prlimit changes the limit of the running server, not of the test. Past it, new mappings fail
    // in that process, so a copy per item would break the build instead of merely slowing it down.
    ASSERT_EQ(::prlimit(web_.pid(), RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);
    const Value reply = build(film_request("Many", 1000, 1000, items));
    EXPECT_EQ(reply["artwork"]["widthPx"], 2835);
    // Each item fills 37.5 of the 50 mm width of its cell and the full height, so 400 × 37.5 × 50
    // over 1000 × 1000 is 0.75.
    EXPECT_DOUBLE_EQ(reply["utilization"].get<double>(), 0.75);
}

}  // namespace
}  // namespace quorvex::projects::web_tests
#endif
