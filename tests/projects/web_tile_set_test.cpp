// "build_tile_set" through the real quorvex-web process: a design with known pixels brought in
// through the real import, tiles read back from the data folder, a database trigger that refuses
// one tile's job, and the process killed with SIGKILL part-way through a set.
#ifdef QUORVEX_WEB_BIN
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "projects/coded_picture.h"

#include "artwork/pictures.h"
#include "artwork/tile_marks.h"
#include "base/digest.h"
#include "base/json.h"
#include "db/connection.h"
#include "db/open.h"
#include "image/composite.h"
#include "image/decode.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::projects::web_tile_tests {
namespace {
namespace fs = std::filesystem;
using image::RgbaRaster;
using json::Value;

const auto coded = testpics::coded_picture;

// Millimetres that are exactly `px` pixels at 72 dpi.
double mm(double px) {
    // An inch is 25.4 mm, so 144 px gives 50.8 mm and 300 px about 105.83 mm. Sizes built this way
    // come back to whole pixels, which lets the tests compare tiles pixel by pixel.
    return px * 25.4 / 72.0;
}

// 300 × 200 px at 72 dpi in 3 × 2 tiles with a 14 px (4.939 mm) overlap and a 17 px margin.
Value tile_request(const std::string& name, const std::string& artwork_id) {
    // Marks and labels are both on, so expected_tile has to draw both. Tests that need another
    // grid, printer or target change single fields of the returned value.
    return Value{{"name", name},
                 {"artworkId", artwork_id},
                 {"designWidthMm", mm(300)},
                 {"designHeightMm", mm(200)},
                 {"rotationDeg", 0},
                 {"dpi", 72},
                 {"cols", 3},
                 {"rows", 2},
                 {"overlapMm", mm(14)},
                 {"registrationMarks", true},
                 {"labels", true},
                 {"printerProfileId", "dtf"},
                 {"quality", "PRODUCTION"}};
}

// The spans of the request above, worked out by hand: L = ceil((300 + 2 × 14) / 3) = 110, step
// 96; rows: L = ceil((200 + 14) / 2) = 107, step 93.
struct Span {
    // Both are design pixels along one axis; the margin is not included.
    std::uint32_t start, length;
};
// Three lengths of 110 less two overlaps would cover 302 px, so the last column is cut to 108 and
// ends at 192 + 108 = 300. The rows fit exactly: 93 + 107 = 200.
constexpr Span across[] = {{0, 110}, {96, 110}, {192, 108}};
constexpr Span down[] = {{0, 107}, {93, 107}};
// The margin lies on both sides of a piece: a 110 × 107 piece makes a 144 × 141 tile, and one of
// the last column, 108 wide, a 142 × 141 tile.
constexpr std::uint32_t margin = 17, overlap = 14;

// What tile (row, col) must hold: its piece of the design at (17, 17), crop and seam marks and
// its label drawn by the store's own mark and label drawing.
RgbaRaster expected_tile(const RgbaRaster& design, int row, int col) {
    // The column picks the horizontal span and the row the vertical one. Neither index is checked,
    // so col must be 0 to 2 and row 0 or 1.
    const Span a = across[col], d = down[row];
    RgbaRaster t{a.length + 2 * margin, d.length + 2 * margin, {}};
    // Sizes the buffer before the copy below writes into it, and leaves all pixels outside the
    // piece fully transparent until the marks and the label are drawn.
    t.pixels.assign(std::size_t{t.width} * t.height * 4, 0);
    for (std::uint32_t y = 0; y < d.length; ++y) {
        for (std::uint32_t x = 0; x < a.length; ++x) {
            // Four bytes per pixel, rows packed without padding. For tile B2 the first pixel comes
            // from design (96, 93), byte (93 × 300 + 96) × 4 = 111984, and lands at (17, 17) of a
            // 144 px wide tile, byte (17 × 144 + 17) × 4 = 9860.
            const std::uint8_t* from =
                design.pixels.data() + ((std::size_t{d.start} + y) * design.width + a.start + x) * 4;
            std::copy(from, from + 4,
                      t.pixels.data() + ((std::size_t{margin} + y) * t.width + margin + x) * 4);
        }
    }
    // Seam positions count from the edge of the piece, not of the tile; the rectangle passed along
    // carries the margin. Only sides with a neighbour get a seam: column 0 has one at 96, column 1
    // at 14 and 96, column 2 at 14. The limits 2 and 1 are the last column and row of the 3 × 2
    // grid.
    std::vector<std::uint32_t> seams_across, seams_down;
    if (col > 0) seams_across.push_back(overlap);
    if (col < 2) seams_across.push_back(a.length - overlap);
    if (row > 0) seams_down.push_back(overlap);
    if (row < 1) seams_down.push_back(d.length - overlap);
    const artwork::ArtRect art{margin, a.length, d.length};
    artwork::draw_tile_marks(t, art, seams_across, seams_down, 72);
    // Row letter, column digit and a closing zero: row 1, column 2 gives "B3". One digit is enough
    // for up to nine columns.
    const char label[] = {static_cast<char>('A' + row), static_cast<char>('1' + col), 0};
    artwork::draw_tile_label(t, art, label, 72);
    return t;
}

// Gives each test its own data folder and running process, with helpers that send commands and
// return the parsed reply or the error text. Tests look behind the commands through data_dir() and
// may call start() again to go on with the same data in a fresh process.
class TileSetCommand : public ::testing::Test {
protected:
    void SetUp() override {
        start();
        ASSERT_TRUE(web_->started());
        // The profile that tile_request names. It must exist before a test builds a set, and DTF
        // as its one mode is what the jobs' settings are later checked for.
        save_profile("dtf", "Film printer", 1000, 1000, {"DTF"});
    }
    void start(std::map<std::string, std::string> env = {}) {
        // emplace adds the log level only when the caller has not set one.
        env.emplace("QUORVEX_LOG", "error");
        // Destroys any earlier WebProcess before making the new one. The folder stays the same, so
        // jobs and artworks stored earlier are there after a restart.
        web_.emplace(QUORVEX_WEB_BIN, data_.path(), env);
    }

    fs::path data_dir() const { return data_.path() / "com.quorvex.redozuvizera"; }

    // Writes the picture as a PNG beside the data folder, not inside it, and imports it from
    // there. The returned id is the one tile requests refer to.
    std::string import(const RgbaRaster& picture, const std::string& name) {
        const fs::path file = data_.path() / name;
        const auto png = image::encode_rgba_png(picture);
        EXPECT_TRUE(png);
        artwork::testpics::write_file(file, *png);
        return web_->ok("import_artwork", json::write(Value{{"path", file.string()}}))["id"]
            .get<std::string>();
    }
    void save_profile(const std::string& id, const std::string& name, double bed_w, double bed_h,
                      std::vector<std::string> modes) {
        web_->ok("save_printer_profile", json::write(Value{{"profile",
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
    Value build(const Value& request) {
        return web_->ok("build_tile_set", json::write(Value{{"req", request}}));
    }
    std::string refused(const Value& request) {
        return web_->refused("build_tile_set", json::write(Value{{"req", request}}));
    }
    Value list(const char* listing) { return web_->ok(listing, "{}"); }
    // A set drops the listing order, so the ids can be compared directly with folders().
    std::set<std::string> ids(const char* listing) {
        std::set<std::string> out;
        for (const auto& row : list(listing)) out.insert(row["id"].get<std::string>());
        return out;
    }
    // The artwork folders in the store (nothing else may be left there).
    std::set<std::string> folders() const {
        std::set<std::string> out;
        // Takes in each entry, plain files too, so a stray leftover would break a comparison with
        // the expected ids.
        for (const auto& entry : fs::directory_iterator(data_dir() / "artwork"))
            out.insert(entry.path().filename());
        return out;
    }

    // Declared before web_ so that it is destroyed after it: the process object goes first, then
    // the folder it works in.
    testing::TempDir data_;
    std::optional<testing::WebProcess> web_;
};

TEST_F(TileSetCommand, ADesignAtItsNativeSizeBecomesSixMarkedLabelledTilesAndJobs) {
    const RgbaRaster design = coded(300, 200);
    const std::string design_id = import(design, "banner.png");
    // The spaces around the name are deliberate; the job names checked below start with plain
    // "Banner".
    const Value reply = build(tile_request("  Banner ", design_id));
    ASSERT_TRUE(reply.is_array());
    // Stops the test here on a wrong count, since the loop indexes the reply up to 5.
    ASSERT_EQ(reply.size(), 6u);

    const Value jobs = list("list_jobs");
    ASSERT_EQ(jobs.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        // Plan order runs along the rows: k = 4 is row 1, column 1, so the tile is "B2" and its
        // job "Banner - tile B2 (5 of 6)".
        const int row = k / 3, col = k % 3;
        const std::string label = std::string(1, static_cast<char>('A' + row)) + std::to_string(col + 1);
        SCOPED_TRACE(label);
        const Value& tile = reply[k];
        const Value& job = tile["job"];
        const Value& art = tile["artwork"];
        const std::string name = "Banner - tile " + label + " (" + std::to_string(k + 1) + " of 6)";
        EXPECT_EQ(job["name"], name);
        EXPECT_EQ(job["status"], "PREPARING");
        EXPECT_EQ(job["queuePosition"], k);
        EXPECT_EQ(job["artworkId"], art["id"]);
        EXPECT_EQ(job["settings"]["mode"], "DTF");
        EXPECT_EQ(jobs[k]["id"], job["id"]) << "the queue holds the set in plan order";
        // The file name keeps letters, digits, spaces, "-", "." and "_" of the job's name.
        EXPECT_EQ(art["fileName"], "Banner - tile " + label + " -" + std::to_string(k + 1) + " of 6-.png");

        const RgbaRaster expected = expected_tile(design, row, col);
        EXPECT_EQ(art["widthPx"], expected.width);
        EXPECT_EQ(art["heightPx"], expected.height);
        // The placement covers the whole tile with its margins, so A1 is 144 px or 50.8 mm wide,
        // not the 110 px of its piece.
        EXPECT_NEAR(job["placement"]["widthMm"].get<double>(), mm(expected.width), 1e-9);
        EXPECT_NEAR(job["placement"]["heightMm"].get<double>(), mm(expected.height), 1e-9);
        const double w = across[col].length, h = down[row].length;
        // The share of the tile that the piece fills: for A1, 110 × 107 of 144 × 141, about 0.58.
        EXPECT_DOUBLE_EQ(tile["utilization"].get<double>(), (w * h) / (expected.width * expected.height));

        // The film platen of the tile's size.
        const std::string platen_id = job["platenId"].get<std::string>();
        EXPECT_TRUE(platen_id.starts_with("film-")) << platen_id;

        const auto bytes = artwork::testpics::read_file(data_dir() / "artwork" /
                                                        art["id"].get<std::string>() / "original.png");
        // The hash covers the stored file as a whole, so it includes the resolution chunk checked
        // next.
        EXPECT_EQ(sha256_hex(bytes), art["sha256"]);
        // pHYs right after IHDR: 72 dpi as 2835 pixels per metre.
        ASSERT_GT(bytes.size(), 54u);
        // The 8 byte signature and the 25 byte IHDR chunk end at 33; four length bytes follow,
        // which puts the type at 37 and its data at 41. The whole chunk ends at 54. The value is
        // big-endian, and 72 / 0.0254 rounds to 2835.
        EXPECT_EQ(std::string(bytes.begin() + 37, bytes.begin() + 41), "pHYs");
        EXPECT_EQ((std::uint32_t{bytes[41]} << 24) | (std::uint32_t{bytes[42]} << 16) |
                      (std::uint32_t{bytes[43]} << 8) | bytes[44],
                  2835u);
        auto decoded = image::decode_sniffed_bytes(bytes);
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_TRUE(image::to_rgba8(*decoded) == expected.pixels);
    }
    // Tiles of one size share their film platen: A1, A2, B1 and B2 are 144 × 141 px.
    EXPECT_EQ(reply[0]["job"]["platenId"], reply[4]["job"]["platenId"]);
    // A3 is 142 px wide, 2 px less than A1, and that is enough to need another platen.
    EXPECT_NE(reply[0]["job"]["platenId"], reply[2]["job"]["platenId"]);
}

TEST_F(TileSetCommand, ACombinedSetGoesOnTheTargetPlatenWithItsSettings) {
    save_profile("garment", "Garment printer", 600, 600, {"DTG"});
    web_->ok("save_platen", json::write(Value{{"platen",
                                               {{"id", "bed"},
                                                {"name", "Big bed"},
                                                {"category", "CUSTOM"},
                                                {"widthMm", 400},
                                                {"heightMm", 400},
                                                {"marginLeftMm", 10},
                                                {"marginTopMm", 10},
                                                {"marginRightMm", 10},
                                                {"marginBottomMm", 10},
                                                {"originXMm", 0},
                                                {"originYMm", 0},
                                                {"notes", ""},
                                                {"builtin", false}}}}));
    const std::string design_id = import(coded(300, 200), "shirt.png");
    // Counted after "bed" is saved and before the set is built, so any platen the build adds would
    // show.
    const auto platens = list("list_platens").size();
    // The quality differs from the request's on purpose: the jobs must come out with PRODUCTION
    // from the request but keep the mode and ink density given here.
    Value settings = Value{{"mode", "DTG"},
                           {"quality", "DRAFT"},
                           {"underbase",
                            {{"enabled", true},
                             {"density", 90},
                             {"maxWhite", 100},
                             {"minWhite", 0},
                             {"chokeMm", 0},
                             {"spreadMm", 0},
                             {"gamma", 1},
                             {"threshold", 0},
                             {"highlightWhite", false},
                             {"blackKnockout", false},
                             {"transparencyCompensation", 0}}},
                           {"inkDensity", 95}};
    Value request = tile_request("Shirt", design_id);
    request["printerProfileId"] = "garment";
    request["cols"] = 2;
    request["rows"] = 1;
    request["target"] = Value{{"platenId", "bed"}, {"settings", settings}};
    const Value reply = build(request);
    ASSERT_EQ(reply.size(), 2u);
    for (const auto& tile : reply) {
        EXPECT_EQ(tile["job"]["platenId"], "bed");
        EXPECT_EQ(tile["job"]["settings"]["mode"], "DTG");
        EXPECT_EQ(tile["job"]["settings"]["quality"], "PRODUCTION");
        EXPECT_EQ(tile["job"]["settings"]["inkDensity"], 95);
    }
    EXPECT_EQ(list("list_platens").size(), platens) << "no film platen for a combined set";

    // A tile larger than the platen's printable area is refused by its check, before anything is written.
    request["cols"] = 1;
    // One column of 390 mm plus two 17 px margins of about 6 mm each makes 402 mm. The platen
    // offers 400 - 10 - 10 = 380 mm, while the printer's 600 mm bed would be wide enough.
    request["designWidthMm"] = 390;
    EXPECT_EQ(refused(request),
              "Invalid input: Tile A1: Invalid input: The layout is 402 \u00d7 83 mm but the printable area "
              "of \"Big bed\" is 380 \u00d7 380 mm.");
    // The two jobs are those of the accepted set above; the refused one added none.
    EXPECT_EQ(list("list_jobs").size(), 2u);
}

// A refused job insert (the third tile's) leaves no job of the set and none of the artworks the
// call made, rows or folders; artworks that existed before the call stay.
TEST_F(TileSetCommand, ARefusedJobLeavesNoJobAndNoNewArtwork) {
    const std::string design_id = import(coded(300, 200), "banner.png");
    const Value first = build(tile_request("First", design_id));
    ASSERT_EQ(first.size(), 6u);
    // Keep three of the first set's tile artworks; the others go, so the next set makes them anew.
    for (const auto& tile : first) web_->ok("delete_job", json::write(Value{{"id", tile["job"]["id"]}}));
    // The ids that must survive the failed set: the design and, from the loop, tiles 0, 2 and 4,
    // which are A1, A3 and B2.
    std::set<std::string> kept = {design_id};
    for (int k = 0; k < 6; ++k) {
        const std::string id = first[k]["artwork"]["id"].get<std::string>();
        if (k % 2 == 0) {
            kept.insert(id);
        } else {
            web_->ok("delete_artwork", json::write(Value{{"id", id}}));
        }
    }
    ASSERT_EQ(ids("list_artwork"), kept);
    {
        // A second connection to the running process's database. The trigger is stored in the file
        // itself, so it also applies to inserts the process makes, and the block ends the
        // connection before the next request.
        auto conn = db::open_database(data_dir() / "quorvex.db");
        ASSERT_TRUE(conn) << conn.error().message();
        ASSERT_TRUE(
            (*conn)->execute_batch("CREATE TRIGGER refuse_third BEFORE INSERT ON jobs WHEN NEW.name LIKE '% "
                                   "(3 of 6)' BEGIN SELECT RAISE(ABORT, 'no third tile'); END;"));
    }
    const std::string error = refused(tile_request("Second", design_id));
    // The trigger's text is searched for, not compared whole, because the reply may wrap it in
    // words of its own.
    EXPECT_NE(error.find("no third tile"), std::string::npos) << error;
    EXPECT_EQ(list("list_jobs").size(), 0u);
    // Rows and folders are checked against the same set. An extra id would be a leftover of the
    // failed call; a lost one would mean that it removed an artwork it had not made.
    EXPECT_EQ(ids("list_artwork"), kept);
    EXPECT_EQ(folders(), kept);
}

// SIGKILL after three of six tile artworks are stored: on the next start no job of the set is
// queued; the stored tiles stay as ordinary library artworks.
TEST_F(TileSetCommand, AProcessKilledPartWayLeavesNoJobOfTheSet) {
    const std::string design_id = import(coded(300, 200), "banner.png");
    const fs::path fifo = data_.path() / "held";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The hooks are read from the environment, so the process has to be started anew with them.
    // The design imported before is still in the data folder.
    start({{"QUORVEX_WEB_TEST_HOOKS", "1"}, {"QUORVEX_TEST_TILE_HOLD", "3:" + fifo.string()}});
    ASSERT_TRUE(web_->started());

    // Opened before the set starts, without waiting for the writer; poll then waits for its line.
    const int held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    // The request runs in its own thread because the main one has to wait on the pipe and kill the
    // process meanwhile. Port, key and body are copied into the lambda, so the thread does not
    // touch web_ while it is being reset.
    std::thread client([port = web_->port(), key = web_->key(),
                        body = json::write(Value{{"req", tile_request("Banner", design_id)}})] {
        testing::http_request(port, "POST", "/ipc/build_tile_set", body, {{"X-Quorvex-Key", key}});
    });
    pollfd wait{held, POLLIN, 0};
    // Waits up to ten minutes; poll returns 0 on a timeout and 1 once the pipe has something to
    // report.
    ASSERT_EQ(::poll(&wait, 1, 600'000), 1) << "the set never reached its third tile";
    // Zero-filled, and at most 7 of the 8 bytes are read, so the text stays terminated for the
    // string comparison.
    char line[8] = {};
    EXPECT_GT(::read(held, line, sizeof line - 1), 0);
    EXPECT_STREQ(line, "3\n");
    ::close(held);
    ::kill(web_->pid(), SIGKILL);
    // SIGKILL cannot be caught, so the process gets no chance to tidy up. The join comes after it
    // because the client may be waiting for a reply until its connection breaks.
    web_.reset();
    client.join();

    // Started without the hook variables, on the data the killed process left behind.
    start();
    ASSERT_TRUE(web_->started());
    // Three tiles were already stored when the process died, so a queue that filled tile by tile
    // would show jobs here.
    EXPECT_EQ(list("list_jobs").size(), 0u);
    EXPECT_EQ(list("list_artwork").size(), 4u) << "the design and the three stored tiles";
}

}  // namespace
}  // namespace quorvex::projects::web_tile_tests
#endif
