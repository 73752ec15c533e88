/*
 * Runs the whole start-up step against a temporary data folder, with a recording shell host in
 * place of a real window. Most tests first prepare files or database rows, close their connection,
 * call run() and then inspect the folder, the rows, the log and the services. They cover the fresh
 * start, the recovery of interrupted jobs, the cleaning of the raster cache and a database that
 * cannot be opened. The case of a folder that resists removal runs in a child process, because it
 * may have to give up root rights.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <fstream>
#include <map>

#include "db/connection.h"
#include "db/job_writes.h"
#include "db/log_capture.h"
#include "db/open.h"
#include "lib/setup.h"
#include "lib/startup_steps.h"
#include "state/app_ctx.h"
#include "testing/temp_dir.h"

namespace quorvex::lib::setup_tests {
namespace {
namespace fs = std::filesystem;

// The shell as the start-up step sees it, recording what it was asked to do.
struct Host : ShellHost {
    fs::path dir;
    int menus_installed = 0;
    bool hidden = false;
    std::string dialog_title, dialog_text;
    // Kept instead of being called, so a test decides when the user closes the dialog and can look
    // at the state before that.
    std::function<void()> dialog_closed;
    // Records only the number of submenus; the callback for menu events is dropped, so these tests
    // cannot send any.
    Status install_menu(const std::vector<Submenu>& menus, std::function<void(std::string_view)>) override {
        menus_installed = static_cast<int>(menus.size());
        return {};
    }
    Result<fs::path> app_data_dir() override { return dir; }
    void hide_windows() override { hidden = true; }
    void show_error_dialog(std::string title, std::string text, std::function<void()> closed) override {
        dialog_title = std::move(title);
        dialog_text = std::move(text);
        dialog_closed = std::move(closed);
    }
};

struct Exits : state::ShellControl {
    std::vector<int> statuses;
    void request_exit(int status) override { statuses.push_back(status); }
};

void touch(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Connects the recording shell to the application before each test. The start-up step is not run
// here, so a test can fill the data folder first.
class Startup : public ::testing::Test {
protected:
    Startup() {
        // The constructor only names this subfolder and does not create it, so the fresh start has
        // to cope with a folder that is missing.
        host.dir = tmp / "com.quorvex.redozuvizera";
        app.shell = &exits;
    }
    Status run() { return setup_app(app, services, host, {}); }

    // A database made by the program itself, then filled through a second connection. The jobs
    // stand on one artwork row and the built-in platen and profile, since the recovery writes
    // whole rows back.
    std::unique_ptr<db::Connection> seeded_db() {
        auto made = db::open_database(host.dir / "quorvex.db");
        EXPECT_TRUE(made) << made.error().message();
        // Closes the connection that created the schema before the plain one is opened, so two
        // connections are not held on the file at once.
        made->reset();
        auto conn = db::Connection::open(host.dir / "quorvex.db");
        EXPECT_TRUE(conn);
        return std::move(*conn);
    }
    void add_job(db::Connection& conn, const std::string& id, const std::string& status, int position) {
        // IGNORE lets every job share the artwork row 'a': the first call inserts it and later
        // calls leave it alone.
        auto art = conn.execute(
            "INSERT OR IGNORE INTO artwork (id, file_name, source_path, format, width_px, height_px, dpi_x, "
            "dpi_y, dpi_assumed, has_alpha, file_size_bytes, sha256, imported_at) VALUES ('a', 'a.png', "
            "'a.png', 'png', 1, 1, 300, 300, 0, 0, 1, 'aa', '2024-01-01T00:00:00+00:00')");
        ASSERT_TRUE(art) << art.error().message();
        // Parameter 1 serves as both id and name. The fixed message 'earlier' and the old times
        // are markers: a row that still has them was not rewritten by the recovery.
        auto ok = conn.execute(
            "INSERT INTO jobs (id, name, artwork_id, platen_id, printer_profile_id, placement_json, "
            "settings_json, status, quantity, queue_position, error_message, created_at, updated_at) VALUES "
            "(?1, ?1, 'a', 'platen-a4', 'zuzur-a3-l1800', ?4, ?5, ?2, 1, ?3, 'earlier', "
            "'2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')",
            {id, status, std::int64_t{position}, *db::placement_to_json({10, 10, 20, 20, 0, false}),
             *db::job_settings_to_json({})});
        ASSERT_TRUE(ok) << ok.error().message();
    }
    // Maps each id to its status, error message and update time, in that order; a null message
    // reads as an empty string. It opens its own connection, so it sees what is stored in the file
    // and not what the services hold in memory.
    std::map<std::string, std::array<std::string, 3>> jobs() {
        auto conn = db::Connection::open(host.dir / "quorvex.db");
        auto stmt = (*conn)->prepare("SELECT id, status, error_message, updated_at FROM jobs");
        std::map<std::string, std::array<std::string, 3>> out;
        (void)stmt->for_each([&](const db::Row& r) -> Status {
            out[r.text(0)] = {r.text(1), r.optional_text(2).value_or(""), r.text(3)};
            return {};
        });
        return out;
    }

    // Members are destroyed in reverse order, so the services and the application go before the
    // shell they point to and before the temporary folder. Keep this one first.
    testing::TempDir tmp;
    Host host;
    Exits exits;
    state::App app;
    commands::Services services;
};

TEST_F(Startup, FreshDirectoryGetsMenuDatabaseAndContext) {
    ASSERT_TRUE(run());
    // Six is the number of submenus without the macOS items; the mere call to install_menu would
    // not show that the full menu was passed.
    EXPECT_EQ(host.menus_installed, 6);
    EXPECT_TRUE(fs::exists(host.dir / "quorvex.db"));
    auto* ctx = services.ctx.get();
    // Has to be fatal, because the next check dereferences the pointer.
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->data_dir, host.dir);
    EXPECT_FALSE(fs::exists(host.dir / "rip-cache")) << "a missing cache folder is not created";
    EXPECT_TRUE(host.dialog_title.empty());
}

TEST_F(Startup, InterruptedJobsBecomeErrorsWithTheirMessageAndOthersStay) {
    {
        // The inner block closes the seeding connection before the start-up step opens the same
        // file.
        auto conn = seeded_db();
        add_job(*conn, "ripping", "RIP", 0);
        add_job(*conn, "printing", "PRINTING", 1);
        add_job(*conn, "paused", "PAUSED", 2);
        add_job(*conn, "ready", "READY", 3);
        add_job(*conn, "done", "COMPLETE", 4);
    }
    ASSERT_TRUE(run());
    auto after = jobs();
    const std::string old_time = "2024-01-01T00:00:00+00:00";
    // Index 0 is the status, 1 the message and 2 the update time. Looking up a missing id yields
    // three empty strings, so a lost job fails the comparison.
    EXPECT_EQ(after["ripping"][0], "ERROR");
    EXPECT_EQ(after["ripping"][1],
              "RIP was interrupted by an application restart. Press RIP to rebuild the raster.");
    for (const char* id : {"printing", "paused"}) {
        EXPECT_EQ(after[id][0], "ERROR") << id;
        EXPECT_EQ(after[id][1],
                  "Print was interrupted by an application restart. Duplicate the job to print it again.");
        EXPECT_NE(after[id][2], old_time) << "the update time is the recovery's";
    }
    // The old message survives too, which shows that these rows were left alone and not written
    // back with the same status.
    EXPECT_EQ(after["ready"], (std::array<std::string, 3>{"READY", "earlier", old_time}));
    EXPECT_EQ(after["done"], (std::array<std::string, 3>{"COMPLETE", "earlier", old_time}));

    // A second start finds nothing left to recover.
    state::App again;
    // The second start uses a new application and new services on the same folder, so only the
    // file carries state over from the first.
    again.shell = &exits;
    commands::Services again_services;
    ASSERT_TRUE(setup_app(again, again_services, host, {}));
    // The comparison includes the update times, so even a rewrite that changed nothing else would
    // be noticed.
    EXPECT_EQ(jobs(), after);
}

TEST_F(Startup, AJobThatCannotBeWrittenBackIsLoggedAndTheOthersAreStillRecovered) {
    {
        auto conn = seeded_db();
        add_job(*conn, "first", "RIP", 0);
        // The job that fails stands between two that can be recovered, so the result for 'last'
        // shows whether the loop went on after the error.
        add_job(*conn, "stuck", "PRINTING", 1);
        add_job(*conn, "last", "PAUSED", 2);
        // The trigger makes SQLite refuse updates of this one row only. ABORT undoes the failing
        // statement, and its text is what the log line must end with.
        ASSERT_TRUE(
            conn->execute_batch("CREATE TRIGGER keep_stuck BEFORE UPDATE ON jobs WHEN old.id = 'stuck' BEGIN "
                                "SELECT RAISE(ABORT, 'the row is locked'); END;"));
    }
    // Starts after the seeding, so the exact comparison of lines below covers the start-up step
    // alone.
    db::fixture::LogCapture log("quorvex");
    ASSERT_TRUE(run());
    auto after = jobs();
    EXPECT_EQ(after["first"][0], "ERROR");
    EXPECT_EQ(after["stuck"][0], "PRINTING");
    EXPECT_EQ(after["last"][0], "ERROR");
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "startup job recovery failed for 'stuck': Database error: the row is locked"});
}

TEST_F(Startup, JobsThatCannotBeReadAreLeftAloneWithoutALogLine) {
    {
        auto conn = seeded_db();
        add_job(*conn, "ripping", "RIP", 0);
        // A row without an id: the job list cannot be read as a whole.
        ASSERT_TRUE(conn->execute_batch(
            "INSERT INTO jobs (id, name, artwork_id, platen_id, printer_profile_id, placement_json, "
            "settings_json, status, quantity, queue_position, created_at, updated_at) VALUES (NULL, 'no id', "
            "'a', 'p', 'pp', '{}', '{}', 'RIP', 1, 1, 't', 't')"));
    }
    db::fixture::LogCapture log("quorvex");
    ASSERT_TRUE(run());
    // The readable job keeps its status as well: when the list as a whole fails to load, recovery
    // does not work on part of it.
    EXPECT_EQ(jobs()["ripping"][0], "RIP");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_NE(services.ctx, nullptr) << "the start goes on";
}

TEST_F(Startup, RipCacheKeepsStoredHashesAndFilesAndOnlyUnlinksLinks) {
    {
        auto conn = seeded_db();
        add_job(*conn, "j1", "READY", 0);
        ASSERT_TRUE(
            conn->execute("INSERT INTO job_rasters (job_id, settings_hash, result_json, ripped_at) VALUES "
                          "('j1', 'kept', '{}', 't')"));
    }
    const fs::path cache = host.dir / "rip-cache";
    touch(cache / "kept" / "payload.vrax");
    touch(cache / "stale" / "payload.vrax");
    touch(cache / "notes.txt");
    // A folder outside the cache, reached through links: it must survive whole.
    const fs::path outside = tmp / "outside";
    touch(outside / "precious.png");
    fs::create_directory_symlink(outside, cache / "linked-folder");
    // Removing 'stale' has to delete this link as an entry and not descend through it into the
    // outside folder.
    fs::create_directory_symlink(outside, cache / "stale" / "inner-link");
    touch(tmp / "elsewhere.txt");
    fs::create_symlink(tmp / "elsewhere.txt", cache / "linked-file");
    // The working folder beside the cache is cleared by the same start, as the last check of this
    // test shows.
    touch(host.dir / "ai-work" / "step.png");

    ASSERT_TRUE(run());
    EXPECT_TRUE(fs::exists(cache / "kept" / "payload.vrax"));
    EXPECT_FALSE(fs::exists(cache / "stale"));
    EXPECT_TRUE(fs::exists(cache / "notes.txt"));
    // exists() on the path alone would also be false for a link whose target had been deleted;
    // asking for the status of the link avoids mixing up the two cases.
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "linked-folder"))) << "the link itself goes";
    EXPECT_TRUE(fs::exists(outside / "precious.png")) << "what a link points to is never removed";
    EXPECT_TRUE(fs::is_symlink(cache / "linked-file")) << "a link to a file is not a folder";
    EXPECT_FALSE(fs::exists(host.dir / "ai-work"));
}

// Runs in a child process: a stale cache folder holding a folder this user may not empty. Root
// may empty any folder, so a root run gives the child up to the unprivileged "nobody" first.
[[noreturn]] void clean_a_cache_that_resists(const fs::path& top, const fs::path& data_dir) {
    // Reports through stderr and ends the child at once. _Exit skips exit handlers and static
    // destructors, which belong to the parent's run of the tests.
    auto fail_with = [](const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        std::_Exit(1);
    };
    const fs::path locked = data_dir / "rip-cache" / "stale" / "locked";
    if (::geteuid() == 0) {
        // The cache becomes nobody's, except the locked folder: root's, readable, not writable.
        constexpr uid_t nobody = 65534;
        // Others need read and search permission on the top folder, or the unprivileged user could
        // not reach the data folder below it.
        fs::permissions(top, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        for (auto it = fs::recursive_directory_iterator(data_dir); it != fs::recursive_directory_iterator();
             ++it) {
            if (it->path() == locked) {
                // Skips the contents as well as the folder itself, so the file inside also stays
                // root's. Without this the iterator would go on into the folder and hand the file
                // over.
                it.disable_recursion_pending();
                continue;
            }
            // The ownership changes need root, so they all come before the switch of user below.
            if (::chown(it->path().c_str(), nobody, nobody) != 0) fail_with("chown " + it->path().string());
        }
        // The order matters: groups first, then the group id, and the user id last, because after
        // setuid the process no longer has the right to change the other two.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            fail_with("setuid");
    } else {
        // Read and search permission let the clean-up list the folder, while the missing write
        // permission makes the removal of the file inside fail.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    std::vector<std::string> lines;
    {
        db::fixture::LogCapture log("quorvex");
        clean_rip_cache(platform::DataLayout(data_dir), {"kept"});
        // Copies the lines out before the capture ends with this block.
        lines = log.lines();
    }
    std::error_code ec;
    // Gives the write permission back so that the folder can be removed later. After a root start
    // this fails, since the folder is still root's, and the error code keeps that from throwing.
    fs::permissions(locked, fs::perms::owner_all, ec);
    const std::string expected = "rip-cache GC failed for stale: I/O error: Permission denied";
    // Exactly one line is expected, so 'other' must have gone without complaint. Only the
    // beginning is compared, which leaves room for further detail after the system's message.
    if (lines.size() != 1 || !lines[0].starts_with(expected)) {
        fail_with("log: " + (lines.empty() ? std::string("nothing") : lines[0]));
    }
    if (!fs::exists(data_dir / "rip-cache" / "kept" / "payload.vrax")) fail_with("the kept folder went too");
    if (fs::exists(data_dir / "rip-cache" / "other")) fail_with("the other stale folder stayed");
    std::_Exit(0);
}

TEST_F(Startup, ACacheFolderThatCannotBeRemovedIsLoggedAndTheCleanUpGoesOn) {
    touch(host.dir / "rip-cache" / "kept" / "payload.vrax");
    touch(host.dir / "rip-cache" / "stale" / "locked" / "payload.vrax");
    touch(host.dir / "rip-cache" / "other" / "payload.vrax");
    // The child does the clean-up and all its checks, and the parent sees just the exit status. A
    // change of user in the child therefore does not affect the tests that follow.
    EXPECT_EXIT(clean_a_cache_that_resists(tmp.path(), host.dir), ::testing::ExitedWithCode(0), "");
}

TEST_F(Startup, EmptyRasterTableEmptiesTheCacheOfFolders) {
    // No database exists yet, so the start creates one whose raster table is empty; neither folder
    // is named there and both must go.
    touch(host.dir / "rip-cache" / "a" / "x");
    touch(host.dir / "rip-cache" / "b" / "x");
    ASSERT_TRUE(run());
    EXPECT_TRUE(fs::is_empty(host.dir / "rip-cache"));
}

TEST_F(Startup, UnreadableDatabaseShowsTheDialogRegistersNothingAndEndsWithStatusOne) {
    // 4096 bytes of the letter Q do not begin with the header of a SQLite file, so the database
    // cannot be read although the file exists.
    touch(host.dir / "quorvex.db", std::string(4096, 'Q'));
    db::fixture::LogCapture log("quorvex");
    ASSERT_TRUE(run()) << "the start-up step itself succeeds";
    EXPECT_TRUE(host.hidden);
    EXPECT_EQ(host.dialog_title, "Quorvex can't open your data");
    const std::string tail =
        "\n\nYour designs and settings are in:\n" + host.dir.string() + "\n\nQuorvex will now quit.";
    // Requires at least one character of error text before the tail. It is fatal because the
    // subtractions below would wrap round if the text were shorter.
    ASSERT_GT(host.dialog_text.size(), tail.size());
    EXPECT_EQ(host.dialog_text.substr(host.dialog_text.size() - tail.size()), tail);
    // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
    // text starts with this prefix.
    EXPECT_EQ(host.dialog_text.rfind("Database error: ", 0), 0u) << host.dialog_text;
    // What remains after cutting off the tail is the error itself, and the log must carry the same
    // words as the dialog.
    const std::string error = host.dialog_text.substr(0, host.dialog_text.size() - tail.size());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"failed to open database: " + error});
    EXPECT_EQ(app.activity_log.load(), nullptr);
    EXPECT_EQ(services.ctx, nullptr);
    EXPECT_EQ(services.settings, nullptr);
    EXPECT_TRUE(exits.statuses.empty()) << "the application ends only when the dialog is closed";
    // Plays the user closing the dialog; this is the step that requests the exit, with status 1 to
    // mark the failed start.
    host.dialog_closed();
    EXPECT_EQ(exits.statuses, std::vector<int>{1});
}

TEST(RecoveryMessage, ByStatus) {
    EXPECT_EQ(recovery_message("RIP"), rip_interrupted_message);
    EXPECT_EQ(recovery_message("PRINTING"), print_interrupted_message);
    EXPECT_EQ(recovery_message("PAUSED"), print_interrupted_message);
    // The lower-case "rip" shows that the match is exact. Any status without a message yields
    // nullopt, not an empty text, which callers can use to leave a job alone.
    for (const char* s : {"READY", "COMPLETE", "ERROR", "HELD", "CANCELED", "rip"})
        EXPECT_EQ(recovery_message(s), std::nullopt) << s;
}

}  // namespace
}  // namespace quorvex::lib::setup_tests
