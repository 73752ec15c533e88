// Writes killed half-way, as a crash or a power cut would: a child process runs one operation of
// the real services and is killed with SIGKILL inside a step of its write. The next start must
// find nothing half-written under a final name, every row's files in place, and no leftovers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "artwork/deletion_guard.h"
#include "artwork/service.h"
#include "artwork/store.h"
#include "base/atomic_write.h"
#include "base/digest.h"
#include "db/artwork_repo.h"
#include "db/handoff_repo.h"
#include "db/icc_profiles.h"
#include "handoff/service.h"
#include "image/composite.h"
#include "jobs/service.h"
#include "lib/setup.h"
#include "lib/startup_steps.h"
#include "rip/service.h"
#include "state/app_ctx.h"
#include "testing/kill_child.h"
#include "testing/temp_dir.h"

namespace quorvex::lib {
namespace {
namespace fs = std::filesystem;

// Kills a child process inside a chosen write, starts the program again on the same folders and
// compares what is on disk with what the database says. Each crash case follows the same path: the
// child runs setup_app and one operation, the parent ages the files, and a new start cleans up
// before expect_nothing_half_written looks. The ageing is needed because the clean-up spares
// recent files, which may belong to work still going on. The second test skips the crash, lays out
// leftovers by hand and calls the clean-up directly.
const fs::path default_cmyk{"/usr/share/color/icc/ghostscript/default_cmyk.icc"};
// The profile for the interrupted import. It must not be the one open_shop has already stored,
// because stored profiles are named by their content.
const fs::path ps_cmyk{"/usr/share/color/icc/ghostscript/ps_cmyk.icc"};

// Stands in for the desktop shell: menu, windows and dialogs do nothing, and the data folder is
// whatever `dir` holds. `dir` must therefore be set before the first start.
struct Host : ShellHost {
    fs::path dir;
    Status install_menu(const std::vector<Submenu>&, std::function<void(std::string_view)>) override {
        return {};
    }
    Result<fs::path> app_data_dir() override { return dir; }
    void hide_windows() override {}
    void show_error_dialog(std::string, std::string, std::function<void()>) override {}
};

// A file that cannot be opened reads as an empty string, so a missing file shows up in the checks
// below as a wrong size or hash.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything under `root` (and `root` itself) last changed `age` ago: the next start comes later.
void age_tree(const fs::path& root, std::chrono::seconds age) {
    const auto then = fs::file_time_type::clock::now() - age;
    // Errors are collected and ignored, so an entry that cannot be changed does not end the test
    // with an exception.
    std::error_code ec;
    fs::last_write_time(root, then, ec);
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Setting the time through a link would change its target, which may lie outside `root`,
        // so links are skipped.
        if (!it->is_symlink()) fs::last_write_time(it->path(), then, ec);
    }
}

// Gives each test its own data, temp and watched folders under one temporary directory. Everything
// that happens across several starts, the killed one included, works on these same folders.
class CrashRecovery : public ::testing::Test {
protected:
    // `tmp` already exists when this body runs, so it was created under the old TMPDIR. From here
    // on, temporary folders made by the services land in a place the test can inspect.
    CrashRecovery() {
        host.dir = tmp / "data";
        fs::create_directories(tmp / "temp");
        fs::create_directories(tmp / "watched");
        // Copied into a string, because the pointer from getenv may become invalid once the
        // variable is set anew.
        if (const char* old = std::getenv("TMPDIR")) saved_tmpdir = old;
        ::setenv("TMPDIR", (tmp / "temp").c_str(), 1);
    }
    ~CrashRecovery() override {
        // An empty optional means that the variable was not set before, which is not the same as
        // set to nothing. Restoring either state keeps the change from reaching other tests in
        // this process.
        if (saved_tmpdir) {
            ::setenv("TMPDIR", saved_tmpdir->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    // One start of the program on the data folder, with its own connection.
    commands::Services start() {
        commands::Services services;
        auto started = setup_app(app, services, host, {});
        EXPECT_TRUE(started) << started.error().message();
        return services;
    }

    // A shop with a picture, an ICC profile, a job on the picture and a watched hand-off folder;
    // `spare` is a second picture no job uses.
    void open_shop() {
        auto s = start();
        fs::create_directories(tmp / "in");
        for (auto [name, grey] : {std::pair{"tee.png", 200}, std::pair{"spare.png", 90}}) {
            // Each picture is 24 x 16 pixels of 4 bytes, 1536 bytes that all hold the same value,
            // alpha included. The two greys give the pictures different content and so different
            // hashes.
            image::RgbaRaster art{24, 16,
                                  std::vector<std::uint8_t>(24 * 16 * 4, static_cast<std::uint8_t>(grey))};
            auto png = image::encode_rgba_png(art);
            ASSERT_TRUE(png);
            std::ofstream(tmp / "in" / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        }
        auto tee = artwork::import_artwork_file(*s.artwork, (tmp / "in" / "tee.png").string());
        auto spare_art = artwork::import_artwork_file(*s.artwork, (tmp / "in" / "spare.png").string());
        ASSERT_TRUE(tee && spare_art);
        artwork_id = tee->id;
        spare = spare_art->id;
        auto icc = s.rip->import_icc_profile(default_cmyk.string());
        ASSERT_TRUE(icc) << icc.error().message();
        icc_id = icc->id;
        models::CreateJobPayload p;
        p.name = "Tee";
        p.artwork_id = artwork_id;
        // The platen and the printer profile are not created here; the job relies on setup having
        // put them into the new database.
        p.platen_id = "platen-a4";
        p.printer_profile_id = "zuzur-a3-l1800";
        p.placement = {20, 30, 40, 30, 0, false};
        p.quantity = 1;
        auto job = s.jobs->create_job(p);
        ASSERT_TRUE(job) << job.error().message();
        job_id = job->id;
        auto folder = db::save_handoff_folder_row(s.ctx->db, std::nullopt, "RIP", (tmp / "watched").string(),
                                                  std::nullopt);
        ASSERT_TRUE(folder) << folder.error().message();
        folder_id = folder->id;
    }

    // What every start must find, whatever the crash interrupted.
    void expect_nothing_half_written(commands::Services& s) {
        auto& db = s.ctx->db;
        // Every ICC row's file is whole; every file in the store is named by its own content.
        auto profiles = db::list_icc_profiles(db);
        ASSERT_TRUE(profiles);
        // This loop goes from row to file and the next one from file to name. Together they catch
        // a row with a damaged file as well as a damaged file that has no row.
        for (const auto& p : *profiles) EXPECT_EQ(sha256_hex(read_bytes(p.file_path)), p.sha256) << p.id;
        for (const auto& e : fs::directory_iterator(host.dir / "icc")) {
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name, "icc-" + sha256_hex(read_bytes(e.path())) + ".icc");
        }
        // Every artwork row has its stored original with the recorded content.
        auto artworks = db::list_artwork_rows(db);
        ASSERT_TRUE(artworks);
        for (const auto& a : *artworks) {
            auto original = db::resolve_staged_original(platform::DataLayout(host.dir), a.id);
            ASSERT_TRUE(original) << original.error().message();
            EXPECT_EQ(sha256_hex(read_bytes(*original)), a.sha256);
        }
        for (const auto& e : fs::directory_iterator(host.dir / "artwork")) {
            // A leading dot marks a folder caught in mid-deletion, such as one renamed to
            // ".deleting-" and its id.
            EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
        }
        // Soft proofs under their final name are whole pictures.
        std::error_code ec;
        // The folder may not exist. With an error code the iterator is then simply at its end,
        // where the other form would throw.
        for (const auto& e : fs::directory_iterator(host.dir / "softproof", ec)) {
            const std::string bytes = read_bytes(e.path());
            ASSERT_GE(bytes.size(), 12u) << e.path();
            // A PNG ends with an IEND chunk of 12 bytes: 4 for the length, 4 for the type, 4 for
            // the checksum. The type therefore starts 8 bytes before the end, and a file cut short
            // does not have it there.
            EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND") << e.path();
        }
        // Every delivered artwork file has its ledger row, and every ledger row its whole files.
        auto ledger = db::list_handoff_delivery_rows(db);
        ASSERT_TRUE(ledger);
        std::set<std::string> delivered;
        // The ledger is read first to collect the names, and each listed file must match in size
        // and hash. The folder is then walked the other way to find pictures the ledger does not
        // know.
        for (const auto& d : *ledger) {
            for (const auto& f : d.files) {
                delivered.insert(f.file_name);
                const std::string bytes = read_bytes(tmp / "watched" / f.file_name);
                EXPECT_EQ(bytes.size(), f.bytes);
                EXPECT_EQ(sha256_hex(bytes), f.sha256);
            }
        }
        for (const auto& e : fs::directory_iterator(tmp / "watched")) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(is_temp_file_name(name)) << name;
            // A picture without a ledger row fails the test. Files of other kinds just must not
            // carry a temporary name.
            if (name.ends_with(".png")) {
                EXPECT_TRUE(delivered.contains(name)) << name;
            }
        }
        // No temporary file anywhere in the data folder, and no working folder left.
        for (const auto& e : fs::recursive_directory_iterator(host.dir)) {
            EXPECT_FALSE(is_temp_file_name(e.path().filename().string())) << e.path();
        }
        for (const auto& e : fs::directory_iterator(tmp / "temp")) {
            EXPECT_FALSE(e.path().filename().string().starts_with("quorvex-")) << e.path();
        }
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the
    // application state that works in it.
    quorvex::testing::TempDir tmp;
    Host host;
    state::App app;
    std::optional<std::string> saved_tmpdir;
    std::string artwork_id, spare, icc_id, job_id, folder_id;
};

// The cases share one shop and run in sequence, so each start also has to cope with whatever the
// earlier crashes and recoveries left behind.
TEST_F(CrashRecovery, KilledWritesLeaveNothingHalfWrittenAfterTheNextStart) {
    open_shop();
    struct Case {
        const char* name;
        WriteStep step;
        const char* file;  // part of the final name whose write is interrupted
        std::function<void(commands::Services&)> operation;
    };
    const Case cases[] = {
        {"ICC import, its copy synced but not yet renamed", WriteStep::Rename, "icc-",
         [](commands::Services& s) { (void)s.rip->import_icc_profile(ps_cmyk.string()); }},
        {"delivery, its manifest in place and the artwork not yet", WriteStep::Rename, "Tee.png",
         [this](commands::Services& s) { (void)s.handoff->handoff_job(job_id, folder_id); }},
        {"artwork deletion, its folder renamed but the row not yet deleted", WriteStep::SyncFolder,
         ".deleting-", [this](commands::Services& s) { (void)artwork::delete_artwork(*s.artwork, spare); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A working folder of an edit the crash also cut short.
        fs::create_directories(tmp / "temp" / ("quorvex-edit-" + new_uuid_v4()) / "in");
        // The child makes its own start, so the services that die with it are its own. It is
        // killed when a write whose final name contains `file` reaches the given step.
        const bool killed = quorvex::testing::kill_child_at_write_step(c.step, c.file, [&] {
            auto s = start();
            c.operation(s);
        });
        // Without this check a case whose operation failed early, before the step, would pass
        // without any crash.
        ASSERT_TRUE(killed) << "the child never reached the step";
        // Plays the time until the next start. Leftovers dated now would count as work in progress
        // and be left in place.
        age_tree(host.dir, std::chrono::minutes(10));
        age_tree(tmp / "watched", std::chrono::minutes(10));
        age_tree(tmp / "temp", std::chrono::minutes(10));
        auto s = start();
        expect_nothing_half_written(s);
    }

    // The interrupted deletion kept its row, so the artwork kept its files and can be deleted now.
    auto s = start();
    // The child died after the folder was renamed and before the row was deleted. Since the row is
    // still there, the start had to bring the folder back under its proper name instead of
    // finishing the deletion.
    ASSERT_TRUE(db::get_artwork_row(s.ctx->db, spare));
    ASSERT_TRUE(artwork::delete_artwork(*s.artwork, spare));
    EXPECT_FALSE(fs::exists(host.dir / "artwork" / spare));
    // The second, undisturbed deletion must leave neither the folder nor its renamed form.
    EXPECT_FALSE(fs::exists(host.dir / "artwork" / (".deleting-" + spare)));
}

TEST_F(CrashRecovery, LeftoversGoByNameAndAgeAndLinksAreNeverFollowed) {
    fs::create_directories(host.dir / "icc");
    fs::create_directories(host.dir / "softproof");
    fs::create_directories(host.dir / "preflight-cache");
    fs::create_directories(host.dir / "native-print");
    const auto touch = [](const fs::path& p) { std::ofstream(p) << "x"; };
    const std::string uuid = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
    // Covers the temporary name forms of the different writers, each made of a fixed marker and a
    // uuid, in the data folder, its subfolders and a watched folder.
    const fs::path gone[] = {
        host.dir / "icc" / ("icc-" + std::string(64, 'a') + ".icc.tmp-" + uuid),
        host.dir / "icc" / (".quorvex-partial-" + uuid + ".tmp"),
        host.dir / "softproof" / (".a-icc-b-Perceptual.png.partial-" + uuid + ".png"),
        host.dir / "preflight-cache" / (".quorvex-partial-" + uuid + ".tmp"),
        host.dir / "native-print" / (".quorvex-partial-" + uuid + ".tmp"),
        host.dir / (".quorvex-partial-" + uuid + ".tmp"),
        tmp / "watched" / (".quorvex-partial-" + uuid),
    };
    // Finished files that are just as old, so age alone must not condemn them. The last name
    // contains "partial" without being in the temporary form.
    const fs::path kept[] = {
        host.dir / "icc" / ("icc-" + std::string(64, 'a') + ".icc"),
        host.dir / "softproof" / "a-icc-b-Perceptual.png",
        host.dir / "preflight-cache" / (std::string(64, 'b') + ".json"),
        host.dir / "native-print" / "20260826T101530.250-bar.prn",
        tmp / "watched" / "notes.partial-file",
    };
    for (const auto& p : gone) touch(p);
    for (const auto& p : kept) touch(p);
    // A catalogue update's staging folder that a crash left beside the cache, with its pair.
    const fs::path staging = host.dir / (".quorvex-partial-" + uuid + ".catalog");
    // The folder has to go together with the two files in it, while the profile-catalog folder
    // beside it stays.
    fs::create_directories(staging);
    touch(staging / "catalog.json");
    touch(staging / "catalog.json.sig");
    fs::create_directories(host.dir / "profile-catalog");
    fs::create_directories(tmp / "temp" / "quorvex-upscale-old" / "sub");
    fs::create_directories(tmp / "temp" / "quorvex-design-old");
    fs::create_directories(tmp / "temp" / "gangsheet-stage-1b4e28ba-2fa1-41d2-883f-0016d3cca427");
    touch(tmp / "temp" / "gangsheet-stage-1b4e28ba-2fa1-41d2-883f-0016d3cca427" / "Sheet.png");
    fs::create_directories(tmp / "temp" / "quorvex-project-restore-8d0e5a44-47a4-4c59-9a3f-51e1d1b3f5a2");
    touch(tmp / "temp" / "quorvex-project-restore-8d0e5a44-47a4-4c59-9a3f-51e1d1b3f5a2" / "scan.png");
    // As old as the others, but its prefix belongs to another program, so it must survive in the
    // shared temporary folder.
    fs::create_directories(tmp / "temp" / "other-program-old");
    fs::create_directories(tmp / "outside");
    touch(tmp / "outside" / "keep.png");
    // The name fits the pattern of a working folder, but it is a link. Following it would empty a
    // folder outside the program's reach.
    fs::create_directory_symlink(tmp / "outside", tmp / "temp" / "quorvex-edit-link");
    const fs::path link = host.dir / "icc" / ".quorvex-partial-2c5ea4c0-4067-11e9-8bad-9b1deb4d3b7d.tmp";
    fs::create_symlink(tmp / "outside" / "keep.png", link);
    // Ageing comes after all the old entries are made, because adding a file renews the date of
    // the folder that holds it.
    age_tree(host.dir, std::chrono::minutes(10));
    age_tree(tmp / "watched", std::chrono::minutes(10));
    age_tree(tmp / "temp", std::chrono::minutes(10));
    // Made after the ageing, so these two differ from the removed folders by their age and not by
    // their prefix.
    fs::create_directories(tmp / "temp" / "quorvex-edit-young");     // an edit running right now
    fs::create_directories(tmp / "temp" / "gangsheet-stage-young");  // a sheet being stored right now

    const std::size_t removed = remove_crash_leftovers(platform::DataLayout(host.dir), {tmp / "watched"},
                                                       tmp / "temp", leftover_min_age);
    // Seven files from the list, plus five folders: the catalogue staging folder and the upscale,
    // design, gangsheet and project-restore folders. A folder counts once, whatever it contains.
    EXPECT_EQ(removed, std::size(gone) + 5);
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_TRUE(fs::exists(host.dir / "profile-catalog"));
    // symlink_status looks at the entry itself, so even a link with a missing target would count
    // as still there.
    for (const auto& p : gone) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_FALSE(fs::exists(tmp / "temp" / "quorvex-upscale-old"));
    EXPECT_FALSE(fs::exists(tmp / "temp" / "quorvex-design-old"));
    EXPECT_FALSE(fs::exists(tmp / "temp" / "gangsheet-stage-1b4e28ba-2fa1-41d2-883f-0016d3cca427"));
    EXPECT_TRUE(fs::exists(tmp / "temp" / "gangsheet-stage-young"));
    EXPECT_FALSE(fs::exists(tmp / "temp" / "quorvex-project-restore-8d0e5a44-47a4-4c59-9a3f-51e1d1b3f5a2"));
    EXPECT_TRUE(fs::exists(tmp / "temp" / "other-program-old"));
    EXPECT_TRUE(fs::exists(tmp / "temp" / "quorvex-edit-young"));
    EXPECT_TRUE(fs::exists(fs::symlink_status(tmp / "temp" / "quorvex-edit-link"))) << "a link is left alone";
    EXPECT_TRUE(fs::exists(fs::symlink_status(link)));
    // The target of the file link must be intact as well; it also lies in the folder the other
    // link points to, so it speaks for both.
    EXPECT_TRUE(fs::exists(tmp / "outside" / "keep.png"));
}

}  // namespace
}  // namespace quorvex::lib
