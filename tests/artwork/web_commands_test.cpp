// The artwork commands through the real `quorvex-web` process: JSON replies, raw-byte replies and
// error replies as the front end receives them.
#ifdef QUORVEX_WEB_BIN
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "base/digest.h"
#include "db/artwork_repo.h"
#include "db/connection.h"
#include "pictures.h"
#include "testing/web_process.h"

namespace quorvex::artwork::web_command_tests {
namespace {
namespace fs = std::filesystem;
using namespace testpics;

// The status stays 0 when curl cannot be run or gets no answer, so a comparison with 200 or 400
// fails.
struct Response {
    int status = 0;
    std::string content_type;
    std::string body;
};

// Each test runs its own server process on its own data directory. A test may call stop() and
// start() itself to restart the server on the same data; each start() replaces the address and key
// that later requests need.
class WebShell : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    // The child's standard output becomes the pipe, and the parent blocks until the first line
    // arrives. That line carries the address and key, so no request can be built before this has
    // returned.
    void start() {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
            ::setenv("QUORVEX_WEB_PORT", "0", 1);
            ::setenv("QUORVEX_LOG", "error", 1);
            ::execl(QUORVEX_WEB_BIN, QUORVEX_WEB_BIN, static_cast<char*>(nullptr));
            // Reached only when execl fails. Leaving this way skips the exit handlers and stream
            // buffers copied from the test process, and it closes the pipe, so the parent's fgets
            // sees end of file instead of waiting.
            std::_Exit(127);
        }
        ::close(out[1]);
        FILE* f = ::fdopen(out[0], "r");
        char line[512] = {};
        ASSERT_TRUE(std::fgets(line, sizeof line, f));
        std::fclose(f);
        std::smatch m;
        const std::string text(line);
        // The port is taken from this line because the one passed in was 0. The key runs up to the
        // next whitespace, which keeps the newline out of it.
        ASSERT_TRUE(std::regex_search(text, m, std::regex("(http://127\\.0\\.0\\.1:\\d+) key=(\\S+)")))
            << text;
        url_ = m[1];
        key_ = m[2];
    }
    void TearDown() override { stop(SIGTERM); }
    // Waiting after the signal means the process is gone before the caller looks at its files or
    // starts another one.
    void stop(int signal) {
        if (pid_ > 0) {
            ::kill(pid_, signal);
            ::waitpid(pid_, nullptr, 0);
        }
        // Makes a second call do nothing, as when TearDown follows a test's own stop(). The check
        // above matters too: kill with -1 would signal every process the user is allowed to
        // signal.
        pid_ = -1;
    }
    int port() const { return std::stoi(url_.substr(url_.rfind(':') + 1)); }

    // The JSON travels in a file, so its quotes never meet the shell and long byte arrays do not
    // hit the command line limit. Both file names are fixed, so calls within a test must not
    // overlap; the threaded tests use http_request instead.
    Response call(const std::string& command, const std::string& json) {
        const fs::path body = dir_ / "body.json", reply = dir_ / "reply.bin";
        write_file(body, std::string_view(json));
        const std::string cmd =
            "curl -s -o '" + reply.string() + "' -w '%{http_code} %{content_type}' -X POST '" + url_ +
            "/ipc/" + command + "' -H 'X-Quorvex-Key: " + key_ +
            "' -H 'Content-Type: application/json' --data-binary @'" + body.string() + "'";
        Response r;
        FILE* p = ::popen(cmd.c_str(), "r");
        char meta[256] = {};
        if (p && std::fgets(meta, sizeof meta, p)) {
            const std::string m(meta);
            // For "200 application/json" the first three characters are the status and the type
            // starts at index 4. Without a type, curl leaves "200 ", four characters long, and the
            // type stays empty.
            r.status = std::stoi(m.substr(0, 3));
            r.content_type = m.size() > 4 ? m.substr(4) : "";
        }
        if (p) ::pclose(p);
        // Read only after pclose, which waits for curl to exit, so the reply has been written out
        // by then.
        const Bytes bytes = read_file(reply);
        r.body.assign(bytes.begin(), bytes.end());
        return r;
    }

    // The bytes 1, 2 and 255 become [1,2,255]; no bytes become [].
    static std::string byte_array(const Bytes& bytes) {
        std::string out = "[";
        for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? "," : "") + std::to_string(bytes[i]);
        return out + "]";
    }

    fs::path data_dir() const { return dir_ / "xdg" / "com.quorvex.redozuvizera"; }

    // TearDown stops the server before this member is destroyed, and a restart within a test finds
    // the same directory again.
    testing::TempDir dir_;
    pid_t pid_ = -1;
    std::string url_, key_;
};

TEST_F(WebShell, ImportArtworkLeavesFilesAndRowAndFindsDuplicates) {
    write_file(dir_ / "photo.jpg", save(picture(900, 600, 3), ".jpg"));
    const Response first = call("import_artwork", "{\"path\":\"" + (dir_ / "photo.jpg").string() + "\"}");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.content_type, "application/json");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first.body, m,
                                  std::regex("^\\{\"id\":\"([0-9a-f-]{36})\",\"fileName\":\"photo.jpg\"")));
    const fs::path folder = data_dir() / "artwork" / m[1].str();
    EXPECT_EQ(read_file(folder / "original.jpg"), read_file(dir_ / "photo.jpg"));
    // The source is 900 pixels wide, so the thumbnail had to be scaled down while the preview
    // keeps the full width.
    EXPECT_EQ(shape_of(folder / "thumb.png").width, 512);
    EXPECT_EQ(shape_of(folder / "preview.png").width, 900);
    EXPECT_NE(first.body.find("\"format\":\"JPEG\""), std::string::npos);
    // JPEG has no transparency, so all 900 × 600 = 540000 pixels count.
    EXPECT_NE(first.body.find("\"pureWhite\":{\"nonTransparentPx\":540000,"), std::string::npos);

    // Same bytes under another name. The whole reply must equal the first, id and "photo.jpg"
    // included, so the match is made on content and not on the path.
    fs::copy_file(dir_ / "photo.jpg", dir_ / "copy.jpg");
    const Response again = call("import_artwork", "{\"path\":\"" + (dir_ / "copy.jpg").string() + "\"}");
    EXPECT_EQ(again.body, first.body);
    // The path exists but is a directory, and it is still reported as not found. The error body is
    // a JSON string, hence the escaped quotes.
    const Response missing = call("import_artwork", "{\"path\":\"" + dir_.path().string() + "\"}");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body, "\"Not found: Artwork file not found: " + dir_.path().string() + "\"");
}

TEST_F(WebShell, PictureStoresAnswerWithJsonAndRawBytes) {
    const Bytes png = save(picture(64, 32, 4), ".png");
    const Response saved = call("save_texture_mask", "{\"pngBytes\":" + byte_array(png) + "}");
    ASSERT_EQ(saved.status, 200) << saved.body;
    // The reference handed back is the hash of the uploaded bytes, which lets the test build the
    // read request without parsing the reply.
    EXPECT_EQ(saved.body, "\"" + sha256_hex(png) + "\"");
    const Response read = call("read_texture_image", "{\"sha256\":\"" + sha256_hex(png) + "\"}");
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.content_type, "application/octet-stream");
    EXPECT_EQ(Bytes(read.body.begin(), read.body.end()), png);

    const Response design = call("import_flattened_design",
                                 "{\"pngBytes\":" + byte_array(png) + ",\"name\":\"Tile A1\",\"dpi\":300}");
    ASSERT_EQ(design.status, 200) << design.body;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(design.body, m,
                                  std::regex("^\\{\"id\":\"([0-9a-f-]{36})\",\"fileName\":\"Tile A1.png\"")));
    // PNG stores density in whole pixels per metre: 300 / 0.0254 is about 11811.02, kept as 11811,
    // and 11811 × 0.0254 gives 299.9994.
    EXPECT_NE(design.body.find("\"dpiX\":299.9994,\"dpiY\":299.9994,\"dpiAssumed\":false"),
              std::string::npos);

    const Response mask = call("save_brush_mask",
                               "{\"artworkId\":\"" + m[1].str() + "\",\"pngBytes\":" + byte_array(png) + "}");
    ASSERT_EQ(mask.status, 200) << mask.body;
    EXPECT_TRUE(mask.body.starts_with("{\"sha256\":\"" + sha256_hex(png) + "\",\"artworkSha256\":\""));
    const Response mask_back = call("read_brush_mask", "{\"sha256\":\"" + sha256_hex(png) + "\"}");
    EXPECT_EQ(mask_back.content_type, "application/octet-stream");
    EXPECT_EQ(Bytes(mask_back.body.begin(), mask_back.body.end()), png);

    const Response refused = call("read_texture_image", "{\"sha256\":\"nope\"}");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, "\"Invalid input: That texture image reference is not valid.\"");
    // This device never reaches an end, so the command has to refuse it by its kind rather than by
    // reading it.
    const Response fifo = call("import_texture_image", "{\"path\":\"/dev/zero\"}");
    EXPECT_EQ(fifo.body, "\"Invalid input: Could not open that image: it is not a regular file\"");
}

// The path is inserted without JSON escaping, so it must hold no quote or backslash.
std::string path_argument(const fs::path& path) {
    return "{\"path\":\"" + path.string() + "\"}";
}

// The id of each artwork row and its stored size and hash.
struct Row {
    std::string id;
    std::uint64_t size;
    std::string sha256;
};

// Reads the database through a connection of its own while the server is running. A failed open
// throws, which fails the test with the database's message.
std::vector<Row> artwork_rows(const fs::path& database) {
    auto conn = db::Connection::open(database);
    if (!conn) throw std::runtime_error(conn.error().message());
    auto stmt = (*conn)->prepare("SELECT id, file_size_bytes, sha256 FROM artwork");
    std::vector<Row> rows;
    (void)stmt->for_each([&](const db::Row& r) -> Status {
        rows.push_back({r.text(0), static_cast<std::uint64_t>(std::stoull(r.text(1))), r.text(2)});
        return {};
    });
    return rows;
}

// SQLite answers with the single row "ok" when it finds no problem and with one row per problem
// otherwise. Joining the rows makes any problem differ from "ok".
std::string integrity(const fs::path& database) {
    auto conn = db::Connection::open(database);
    auto stmt = (*conn)->prepare("PRAGMA integrity_check");
    std::string result;
    (void)stmt->for_each([&](const db::Row& r) -> Status {
        result += r.text(0);
        return {};
    });
    return result;
}

// A PNG that ends with its IEND chunk was written to its end.
bool whole_png(const fs::path& path) {
    const Bytes bytes = read_file(path);
    static const Bytes iend{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    // The size check comes first so that stepping back 12 bytes, the length of the chunk, stays
    // inside the buffer.
    return bytes.size() > iend.size() && std::equal(iend.begin(), iend.end(), bytes.end() - 12);
}

// A missing directory gives an empty list, and an error midway ends the walk with the names found
// so far; neither throws. Staging entries are listed too.
std::vector<std::string> store_entries(const fs::path& store) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(store, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

TEST_F(WebShell, SixteenConcurrentImportsOfOnePictureMakeOneArtwork) {
    write_file(dir_ / "same.jpg", save(picture(1600, 1200, 3), ".jpg"));
    std::vector<std::thread> clients;
    std::vector<testing::HttpReply> replies(16);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        // The index is captured by value because the loop moves on while the thread runs. Each
        // thread writes only its own slot of a vector that is already full size, so no lock is
        // needed.
        clients.emplace_back([&, i] {
            replies[i] = testing::http_request(port(), "POST", "/ipc/import_artwork",
                                               path_argument(dir_ / "same.jpg"), {{"X-Quorvex-Key", key_}});
        });
    }
    for (auto& c : clients) c.join();
    for (const auto& r : replies) {
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body, replies[0].body);
    }
    EXPECT_EQ(artwork_rows(data_dir() / "quorvex.db").size(), 1u);
    // Counts every entry, so a leftover staging folder from one of the losing imports would fail
    // here as well.
    EXPECT_EQ(store_entries(data_dir() / "artwork").size(), 1u);
}

TEST_F(WebShell, AnImportKilledMidwayLeavesNoHalfWrittenFilesAfterTheNextStart) {
    // Kept across rounds, since folders from earlier rounds are still in the store and are checked
    // again.
    std::set<std::string> sources;  // content hashes
    const fs::path store = data_dir() / "artwork";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Pictures large enough that each import takes a while, each one new.
        for (int i = 0; i < 6; ++i) {
            // Widths run 1500 to 1550, then 1600 to 1650, then 1700 to 1750. None repeats, so no
            // import is answered as a duplicate of an earlier one.
            const Bytes jpeg = save(picture(1500 + 10 * i + 100 * round, 1400, 3), ".jpg");
            write_file(dir_ / ("p" + std::to_string(i) + ".jpg"), jpeg);
            sources.insert(sha256_hex(jpeg));
        }
        // Imports run side by side; the server is killed as soon as the first one has answered,
        // while the others are somewhere in the middle of theirs.
        std::mutex mutex;
        std::condition_variable answered;
        bool any = false;
        std::vector<std::thread> clients;
        for (int i = 0; i < 6; ++i) {
            clients.emplace_back([&, i] {
                const auto name = "p" + std::to_string(i) + ".jpg";
                // The reply is ignored because requests cut off by the kill may fail.
                testing::http_request(port(), "POST", "/ipc/import_artwork", path_argument(dir_ / name),
                                      {{"X-Quorvex-Key", key_}});
                std::lock_guard lock(mutex);
                any = true;
                answered.notify_all();
            });
        }
        {
            std::unique_lock lock(mutex);
            // The predicate covers an answer that came before the wait began: the flag is already
            // set and the wait returns at once.
            answered.wait(lock, [&] { return any; });
        }
        // SIGKILL cannot be caught, so the server gets no chance to tidy up. Joining the clients
        // comes after it, as their open requests end with the process.
        stop(SIGKILL);
        for (auto& c : clients) c.join();

        // Whatever carries an artwork's name is complete, with or without its row.
        for (const std::string& name : store_entries(store)) {
            // Staging entries may remain at this point; they must be gone only after the next
            // start.
            if (name.starts_with(".staging-")) continue;
            SCOPED_TRACE(name);
            ASSERT_TRUE(db::validate_artwork_id(name));
            // A truncated copy would have a hash that matches none of the sources.
            EXPECT_TRUE(sources.contains(sha256_hex(read_file(store / name / "original.jpg"))));
            EXPECT_TRUE(whole_png(store / name / "thumb.png"));
            EXPECT_TRUE(whole_png(store / name / "preview.png"));
        }
        // As if the crash had been a while ago; then the next start.
        for (const std::string& name : store_entries(store)) {
            fs::last_write_time(store / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
        start();
        ASSERT_FALSE(url_.empty());

        const auto rows = artwork_rows(data_dir() / "quorvex.db");
        std::set<std::string> row_ids;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.id);
            row_ids.insert(row.id);
            const Bytes original = read_file(store / row.id / "original.jpg");
            EXPECT_EQ(original.size(), row.size);
            EXPECT_EQ(sha256_hex(original), row.sha256);
            EXPECT_TRUE(whole_png(store / row.id / "thumb.png"));
            EXPECT_TRUE(whole_png(store / row.id / "preview.png"));
        }
        const auto entries = store_entries(store);
        // Equality works both ways: no staging entry or folder without a row remains, and no row
        // lacks its folder.
        EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), row_ids);
        EXPECT_EQ(integrity(data_dir() / "quorvex.db"), "ok");
    }
}

}  // namespace
}  // namespace quorvex::artwork::web_command_tests
#endif
