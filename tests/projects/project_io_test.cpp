// Saving a job into a project file and opening it on another installation: two data folders with
// real migrated databases, pictures imported through the real import, and hostile files that
// must leave nothing behind.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "artwork/pictures.h"
#include "artwork/store.h"
#include "base/atomic_write.h"
#include "base/base64.h"
#include "base/digest.h"
#include "db/artwork_repo.h"
#include "db/job_repo.h"
#include "db/job_writes.h"
#include "db/lookups.h"
#include "db/platen_repo.h"
#include "projects/project_io.h"
#include "projects/service.h"
#include "testing/peak_memory.h"

namespace quorvex::projects::project_io_tests {
namespace {
namespace fs = std::filesystem;
using artwork::testpics::Bytes;

// Restores stage their files in the system's temporary folder: a folder of the test's own, so
// that what a refusal leaves there can be seen.
class StagingFolder {
public:
    // `dir_` is already built when this body runs, so its own location is chosen while the earlier
    // TMPDIR still applies. From here on, code that asks the system for its temporary folder gets
    // `dir_`.
    StagingFolder() {
        const char* old = std::getenv("TMPDIR");
        // The value is copied at once for two reasons: a std::string can't be assigned from null,
        // and the storage getenv points into may be overwritten by the setenv that follows.
        if (old) old_ = old;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    // The body runs before `dir_` is destroyed, so TMPDIR stops naming the folder before the
    // folder goes away. An empty `old_` means there was nothing to put back, and the variable is
    // removed again.
    ~StagingFolder() {
        if (old_.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", old_.c_str(), 1);
        }
    }
    // Restore folders present (the tests' own data folders live here too).
    std::size_t entries() const {
        std::size_t n = 0;
        // Looks at direct children only, which is enough because a restore folder sits straight
        // under TMPDIR. The prefix filter keeps other folders created there from being counted.
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            n += entry.path().filename().string().starts_with("quorvex-project-restore-") ? 1 : 0;
        }
        return n;
    }
    const fs::path& path() const { return dir_.path(); }

private:
    // Has to outlive the period in which TMPDIR names it, hence a member and not a local of the
    // constructor.
    testing::TempDir dir_;
    std::string old_;
};

// One installation: a data folder with its database and the projects service.
struct Install {
    // Must stay the first member: the initialisers of `artwork` and `projects` read the database,
    // layout and log from it, and reverse destruction lets both services go before the context
    // they were built on.
    artwork::testpics::DataDir data;
    std::shared_ptr<artwork::ArtworkService> artwork =
        std::make_shared<artwork::ArtworkService>(data.ctx->db, data.layout(), data.ctx->activity_log);
    // Gets the same artwork service that `import` uses, so a picture imported by a test and one
    // restored from a project end up in the same library.
    ProjectsService projects{data.ctx->db, data.layout(), data.ctx->activity_log, artwork};
    Guarded<db::Connection>& db() { return data.ctx->db; }

    // Writes the bytes into the data folder under `name` and imports that path, so the record's
    // file name is `name`. A failure throws because gtest's ASSERT macros can't be used in a
    // function that returns a value.
    models::ArtworkRecord import(const Bytes& bytes, const std::string& name) {
        const fs::path file = data.dir / name;
        artwork::testpics::write_file(file, bytes);
        auto record = artwork::import_artwork_file(*artwork, file.string());
        if (!record) throw std::runtime_error(record.error().message());
        return *record;
    }
    // Builds a job that is ready and partly printed, 3 of 5, so that a test can tell whether
    // opening a project carries the progress over or resets it. The platen and profile rows must
    // exist before the call.
    models::JobData job(const models::ArtworkRecord& art, const std::string& platen,
                        const std::string& profile) {
        models::JobData j;
        j.id = new_uuid_v4();
        j.name = "Tee front";
        j.artwork_id = art.id;
        j.platen_id = platen;
        j.printer_profile_id = profile;
        // Covers 10 to 110 mm across and 20 to 100 mm down, which fits the 250 mm wide custom
        // platen. Tests that edit the saved text search for this 10 written as a real number.
        j.placement = {
            .x_mm = 10, .y_mm = 20, .width_mm = 100, .height_mm = 80, .rotation_deg = 0, .mirrored = false};
        j.status = models::JobStatus::Ready;
        j.quantity = 5;
        j.completed_quantity = 3;
        j.created_at = j.updated_at = "2026-12-17T00:00:00+00:00";
        if (auto ok = db::insert_job_at_end(db(), j); !ok) throw std::runtime_error(ok.error().message());
        return j;
    }
    // The counts are read from the database on each call, so a test can take one before an action
    // and compare afterwards. Platens and profiles don't start at zero, as a new installation
    // already has some.
    std::size_t artworks() { return db::list_artwork_rows(db())->size(); }
    std::size_t jobs() { return db::list_jobs(db())->size(); }
    std::size_t platens() { return db::list_platen_rows(db())->size(); }
    std::size_t profiles() { return db::load_printer_profiles(db())->size(); }
    std::vector<std::string> log() { return data.ctx->activity_log.lines(); }
};

Bytes png(int w, int h) {
    return artwork::testpics::save(artwork::testpics::picture(w, h, 4), ".png");
}

// Only the id and width vary, so when two installations hold the same id, the width alone decides
// whether the rows agree. The values are positional and must follow the member order of
// PlatenData.
models::PlatenData custom_platen(const std::string& id, double width) {
    return {id, "Bench board", "CUSTOM", width, 300, 5, 5, 5, 5, 0, 0, "shop-made", false};
}

// A profile that a new database already holds: no test inserts it, yet jobs refer to it on both
// sides. A project naming it should therefore never add a profile row.
constexpr const char* builtin_profile = "zuzur-a3-l1800";

// Follows one job through three openings: on an empty installation, there again, and back where it
// was saved. The first has to create what is missing, and the other two must create nothing but
// the job.
TEST(ProjectFiles, SavedJobOpensOnAnotherInstallation) {
    StagingFolder staging;
    Install a;
    Install b;
    const Bytes picture = png(64, 48);
    const auto art = a.import(picture, "logo.png");
    ASSERT_TRUE(db::insert_platen_row(a.db(), custom_platen("board-1", 250)));
    const auto job = a.job(art, "board-1", builtin_profile);
    const fs::path file = a.data.dir / "tee.quorvex";
    ASSERT_TRUE(a.projects.save_project(file.string(), job.id));
    EXPECT_TRUE(a.log().empty()) << "a successful save writes no line";

    // Taken before the first opening, because the later checks are relative: one platen more, and
    // no profile more, however often the file is opened.
    const auto platens_before = b.platens();
    const auto profiles_before = b.profiles();
    auto opened = b.projects.load_project(file.string());
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->status, models::JobStatus::Ready);
    EXPECT_EQ(opened->quantity, 5u);
    // The saved job had 3 of 5 done. The wanted quantity travels with the project, but progress
    // belongs to the installation that printed it.
    EXPECT_EQ(opened->completed_quantity, 0u);
    // Positions count from 0, and this queue was empty. The second opening below therefore lands
    // at 1.
    EXPECT_EQ(opened->queue_position, 0);
    EXPECT_EQ(opened->name, "Tee front");
    EXPECT_EQ(opened->placement, job.placement);
    EXPECT_EQ(opened->created_at, opened->updated_at);
    EXPECT_EQ(opened->platen_id, "board-1") << "copied under the document's id";
    // The id is free on this installation, so the copy keeps it. The suffix in the name is what
    // tells a copied platen from a local one.
    EXPECT_EQ(db::get_platen_row(b.db(), "board-1")->name, "Bench board (from project)");
    EXPECT_EQ(opened->printer_profile_id, builtin_profile) << "the built-in profile is reused";
    EXPECT_EQ(b.platens(), platens_before + 1);
    EXPECT_EQ(b.profiles(), profiles_before);
    auto restored = db::get_artwork_row(b.db(), opened->artwork_id);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->sha256, art.sha256);
    EXPECT_EQ(restored->file_name, "logo.png");
    // Looks the file up by the new record's id, so the comparison reads what the library stored
    // and not the picture inside the project.
    auto original = db::resolve_staged_original(b.data.layout(), restored->id);
    ASSERT_TRUE(original);
    EXPECT_EQ(artwork::testpics::read_file(*original), picture) << "restored byte for byte";
    EXPECT_EQ(staging.entries(), 0u) << "the staging folder is gone";
    auto stored = db::get_job_row(b.db(), opened->id);
    ASSERT_TRUE(stored);
    // The returned job must equal its row in every member, or a caller showing the result would
    // differ from what the next read of the queue gives.
    EXPECT_EQ(*stored, *opened);

    // Opened again: everything reused, a second job after the first.
    auto again = b.projects.load_project(file.string());
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->queue_position, 1);
    EXPECT_EQ(again->artwork_id, opened->artwork_id);
    EXPECT_EQ(b.artworks(), 1u);
    EXPECT_EQ(b.platens(), platens_before + 1);
    EXPECT_EQ(b.profiles(), profiles_before);

    // Opened where it was saved: all reused, at the end of that queue.
    const auto a_platens = a.platens();
    // The saved job still holds position 0 here, so the reopened one is a second job at 1,
    // pointing at the original artwork record and platen.
    auto home = a.projects.load_project(file.string());
    ASSERT_TRUE(home) << home.error().message();
    EXPECT_EQ(home->artwork_id, art.id);
    EXPECT_EQ(home->platen_id, "board-1");
    EXPECT_EQ(home->queue_position, 1);
    EXPECT_EQ(a.platens(), a_platens);
    EXPECT_EQ(a.artworks(), 1u);
    EXPECT_TRUE(b.log().empty());
}

// Checks one width on each side of the tolerance: 250.005 is 0.005 mm from the saved 250 and
// counts as the same platen, while 250.02 is 0.02 mm away and counts as another one under the same
// id.
TEST(ProjectFiles, LocalPlatenWithinAHundredthIsReusedBeyondItCopied) {
    StagingFolder staging;
    Install a;
    const auto art = a.import(png(16, 16), "a.png");
    ASSERT_TRUE(db::insert_platen_row(a.db(), custom_platen("board-1", 250)));
    const fs::path file = a.data.dir / "p.quorvex";
    ASSERT_TRUE(a.projects.save_project(file.string(), a.job(art, "board-1", builtin_profile).id));

    Install near;
    ASSERT_TRUE(db::insert_platen_row(near.db(), custom_platen("board-1", 250.005)));
    auto reused = near.projects.load_project(file.string());
    ASSERT_TRUE(reused) << reused.error().message();
    EXPECT_EQ(reused->platen_id, "board-1");
    // The plain name, without the suffix, shows that the local row was used and not overwritten by
    // the project's platen.
    EXPECT_EQ(db::get_platen_row(near.db(), "board-1")->name, "Bench board");

    Install off;
    ASSERT_TRUE(db::insert_platen_row(off.db(), custom_platen("board-1", 250.02)));
    auto copied = off.projects.load_project(file.string());
    ASSERT_TRUE(copied) << copied.error().message();
    // Here the id is taken by a different platen, so the copy needs a new one. Compare the first
    // test, where the id was free and was kept.
    EXPECT_NE(copied->platen_id, "board-1");
    auto copy = db::get_platen_row(off.db(), copied->platen_id);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, "Bench board (from project)");
    // The copy takes its width from the document, 250.0, and not from the local row it collided
    // with.
    EXPECT_DOUBLE_EQ(copy->width_mm, 250.0);
    EXPECT_DOUBLE_EQ(db::get_platen_row(off.db(), "board-1")->width_mm, 250.02)
        << "the local row is never changed";
}

// Goes through the refusals by damaging one thing at a time. `good` stays valid throughout, so
// once its stored original is put back the last saves can only fail, or succeed, because of the
// path.
TEST(ProjectFiles, SaveRefusalsAndTheirLogLines) {
    Install a;
    const auto art = a.import(png(16, 16), "a.png");
    const auto good = a.job(art, "platen-a4", builtin_profile);
    const fs::path file = a.data.dir / "out.quorvex";

    auto unknown = a.projects.save_project(file.string(), "nope");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "Not found: Job nope not found");
    // back() on an empty vector is undefined, so the test has to stop here if no line was written.
    ASSERT_FALSE(a.log().empty());
    // Searches inside the line because other text precedes the command name. The path and job id
    // must both be there, so that the log alone tells which save was refused.
    EXPECT_NE(
        a.log().back().find(" save_project(" + file.string() + ", job nope): Not found: Job nope not found"),
        std::string::npos)
        << a.log().back();

    // A separate job takes the damage, leaving `good` intact for the cases that follow.
    auto lost_platen = a.job(art, "platen-a4", builtin_profile);
    {
        // The inner block limits how long the connection is held: it is released before
        // save_project, which works on the same database.
        auto conn = a.db().lock();
        // A row the schema would not let anything write: only a damaged database holds one.
        ASSERT_TRUE(conn->execute("PRAGMA foreign_keys = OFF"));
        ASSERT_TRUE(conn->execute("UPDATE jobs SET platen_id = 'gone' WHERE id = ?1", {lost_platen.id}));
        // Switched back on so that later writes through this connection are checked against the
        // references again.
        ASSERT_TRUE(conn->execute("PRAGMA foreign_keys = ON"));
    }
    auto missing_platen = a.projects.save_project(file.string(), lost_platen.id);
    ASSERT_FALSE(missing_platen);
    EXPECT_EQ(missing_platen.error().message(),
              "Not found: Platen gone referenced by job " + lost_platen.id + " not found");

    // A stored original that no longer matches its record.
    const fs::path folder = a.data.layout().artwork_folder(art.id);
    const fs::path original = *db::resolve_staged_original(a.data.layout(), art.id);
    const Bytes kept = artwork::testpics::read_file(original);
    // Changes the file but not its database record, so the hash computed from disk no longer
    // equals `art.sha256`. The expected message quotes both.
    artwork::testpics::write_file(original, std::string_view("changed"));
    auto corrupt = a.projects.save_project(file.string(), good.id);
    ASSERT_FALSE(corrupt);
    EXPECT_EQ(corrupt.error().message(), "Invalid input: Staged artwork file " + original.string() +
                                             " hashes to " + sha256_hex("changed") +
                                             " but the library record says " + art.sha256 +
                                             ". The managed artwork store is corrupt for artwork " + art.id +
                                             "; re-import the artwork.");
    EXPECT_FALSE(fs::exists(file)) << "nothing written";

    // No stored original at all.
    fs::remove(original);
    auto none = a.projects.save_project(file.string(), good.id);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(),
              "Not found: No staged original.* file found under " + folder.string() +
                  " — the artwork must be re-imported before it can be embedded in a project");
    // Puts the exact bytes back so the hash matches the record again. Without this the two saves
    // below would stop at the artwork check and never reach the writing.
    artwork::testpics::write_file(original, kept);

    // A folder that does not exist: an I/O error once every check has passed.
    auto nowhere = a.projects.save_project((a.data.dir / "no-such" / "x.quorvex").string(), good.id);
    ASSERT_FALSE(nowhere);
    EXPECT_TRUE(nowhere.error().message().starts_with("I/O error: No such file or directory"))
        << nowhere.error().message();

    // Saved without an extension, to exactly that name.
    ASSERT_TRUE(a.projects.save_project((a.data.dir / "plain").string(), good.id));
    EXPECT_TRUE(fs::exists(a.data.dir / "plain"));
}

// Lets the steps before the rename go through by returning 0, then reports an error number in its
// place. The new content has been prepared by then but hasn't yet replaced the target.
int fail_rename(const fs::path&, WriteStep step) {
    return step == WriteStep::Rename ? 28 /* ENOSPC */ : 0;
}

TEST(ProjectFiles, AnInterruptedSaveLeavesTheEarlierFile) {
    Install a;
    const auto art = a.import(png(16, 16), "a.png");
    const auto job = a.job(art, "platen-a4", builtin_profile);
    const fs::path file = a.data.dir / "keep.quorvex";
    artwork::testpics::write_file(file, std::string_view("the earlier project"));
    set_write_step_hook(fail_rename);
    auto saved = a.projects.save_project(file.string(), job.id);
    // Cleared before the first assertion: a failing ASSERT returns from the test at once and would
    // leave the hook in force for the tests that run after it.
    set_write_step_hook(nullptr);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message().starts_with("I/O error: No space left on device"))
        << saved.error().message();
    const Bytes after = artwork::testpics::read_file(file);
    EXPECT_EQ(std::string(after.begin(), after.end()), "the earlier project");
    // Searches the folder that holds the target for leftovers: a failed save must remove its
    // temporary file as well as spare the old one.
    for (const auto& entry : fs::directory_iterator(a.data.dir.path())) {
        EXPECT_FALSE(is_temp_file_name(entry.path().filename().string())) << entry.path();
    }
}

// The golden project of installation `a`, as text, for hostile edits.
std::string saved_text(Install& a, const std::string& platen = "platen-a4") {
    const auto art = a.import(png(24, 24), "scan.png");
    const fs::path file = a.data.dir / "base.quorvex";
    if (auto ok = a.projects.save_project(file.string(), a.job(art, platen, builtin_profile).id); !ok) {
        throw std::runtime_error(ok.error().message());
    }
    const Bytes bytes = artwork::testpics::read_file(file);
    return {bytes.begin(), bytes.end()};
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    // Throwing on a missing `from` keeps a test honest: if the file's formatting changes, the edit
    // fails loudly and an unedited project isn't mistaken for a hostile one.
    if (at == std::string::npos) throw std::runtime_error("no " + std::string(from));
    return text.replace(at, from.size(), to);
}

std::string upper(std::string text) {
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string embedded_of(const std::string& text) {
    // 13 is the length of the searched text, from its first quote to the quote that opens the
    // value. Base64 contains no quote, so the next one ends the data.
    const auto at = text.find("\"embedded\": \"") + 13;
    return text.substr(at, text.find('"', at) - at);
}

TEST(ProjectFiles, HostileFilesLeaveNothingBehind) {
    StagingFolder staging;
    Install a;
    const std::string base = saved_text(a);
    // Computed from the embedded bytes themselves, which gives the hash as the document must spell
    // it, and so the text that the edits below search for.
    const std::string sha = sha256_hex(*base64_decode_strict(embedded_of(base)));
    const std::string psd = "8BPS\x00\x01" + std::string(40, '\0');
    const std::vector<std::uint8_t> psd_bytes(psd.begin(), psd.end());
    // A hundred thousand arrays opened and none closed: the parser has to refuse by depth or
    // syntax and not exhaust the stack. Parentheses are needed, since braces would make a
    // two-character string.
    std::string deep(100000, '[');
    // Starts with the little-endian byte order mark. The byte 0xff can't occur in UTF-8, so this
    // file is refused as text before any JSON is read.
    std::string utf16 = "\xff\xfe";
    for (char c : std::string("{\"schemaVersion\": 1}")) utf16 += std::string{c, '\0'};
    std::string altered = embedded_of(base);
    // Swaps one character for another valid one, so decoding still succeeds and only the hash can
    // tell. Character 40 opens the eleventh group of four, which changes decoded byte 30.
    altered[40] = altered[40] == 'A' ? 'B' : 'A';

    // The edits stop at different stages. "ab-d" fails in decoding, as 0x2d is the hyphen; the
    // upper-case hash decodes but fails the comparison, which is case-sensitive; the Photoshop
    // data has its hash replaced too, so it passes that check and is refused by the import.
    struct Case {
        std::string what;
        std::string text;
        std::string error;  // the start of the refusal
    };
    // Each refusal is the start of the text, or for the import's own refusal a part of it.
    const std::vector<Case> cases = {
        {"empty file", "", "Invalid input: Not a valid .quorvex file (JSON parse failed): "},
        {"UTF-16", utf16, "I/O error: stream did not contain valid UTF-8"},
        {"deep nesting", deep, "Invalid input: Not a valid .quorvex file (JSON parse failed): "},
        {"schema 2", replaced(base, "\"schemaVersion\": 1", "\"schemaVersion\": 2"),
         "Unsupported: This project"},
        {"upper-case hash", replaced(base, sha, upper(sha)),
         "Invalid input: Embedded artwork failed the integrity check"},
        {"altered embedded data", replaced(base, embedded_of(base), altered),
         "Invalid input: Embedded artwork failed the integrity check"},
        {"bad Base64", replaced(base, embedded_of(base), "ab-d"),
         "Invalid input: invalid base64 character 0x2d in embedded artwork"},
        {"no embedded copy",
         replaced(base, "\"embedded\": \"" + embedded_of(base) + "\"", "\"embedded\": null"),
         "Not found: Artwork \"scan.png\" (sha256 " + sha + ") is not in the library"},
        {"embedded Photoshop file",
         replaced(replaced(base, embedded_of(base), base64_encode(psd_bytes)), sha, sha256_hex(psd_bytes)),
         "Adobe Photoshop (PSD) import is not supported"},
    };
    Install b;
    // Counted once, before the first case, and compared after each, so rows left by one case can't
    // be hidden by taking a new baseline for the next.
    const auto artworks = b.artworks(), jobs = b.jobs(), platens = b.platens(), profiles = b.profiles();
    for (const auto& c : cases) {
        const fs::path file = b.data.dir / "hostile.quorvex";
        artwork::testpics::write_file(file, std::string_view(c.text));
        auto opened = b.projects.load_project(file.string());
        ASSERT_FALSE(opened) << c.what;
        EXPECT_NE(opened.error().message().find(c.error), std::string::npos)
            << c.what << ": " << opened.error().message();
        EXPECT_EQ(b.artworks(), artworks) << c.what;
        EXPECT_EQ(b.jobs(), jobs) << c.what;
        EXPECT_EQ(b.platens(), platens) << c.what;
        EXPECT_EQ(b.profiles(), profiles) << c.what;
        EXPECT_EQ(staging.entries(), 0u) << c.what;
        ASSERT_FALSE(b.log().empty());
        // The log must carry the same message the caller received, together with the path, and as
        // the newest line.
        EXPECT_NE(b.log().back().find("load_project(" + file.string() + "): " + opened.error().message()),
                  std::string::npos)
            << c.what;
    }
}

TEST(ProjectFiles, AFileOfMillionsOfValuesIsRefusedBeforeItsDocumentFillsMemory) {
    // 30 MB of empty arrays: ten million values, at 80 bytes each while read. One value past the
    // budget is refused, and no more than the budget's worth of values was ever held.
    Install b;
    std::string text = "[";
    text.reserve(30'000'010);
    for (int i = 0; i < 10'000'000; ++i) text += "[],";
    // The last 0 follows the trailing comma, so the text is well-formed JSON and only the value
    // budget can refuse it.
    text += "0]";
    const fs::path file = b.data.dir / "values.quorvex";
    artwork::testpics::write_file(file, std::string_view(text));
    const auto jobs = b.jobs();
    // Created after the text is built and written, so the growth measured is that of the load and
    // not of the test's own string.
    const quorvex::testing::PeakGrowth growth;
    auto opened = b.projects.load_project(file.string());
    // Read before the assertions, whose own allocations would otherwise be included.
    const std::uint64_t grown = growth.bytes();
    ASSERT_FALSE(opened);
    // The outer array is one value, so the 1,000,000th empty array is value 1,000,001. Before it
    // stand 1 + 999,999 × 3 = 2,999,998 characters, the column given here.
    EXPECT_EQ(opened.error().message(),
              "Invalid input: Not a valid .quorvex file (JSON parse failed): more than 1000000 values at "
              "line 1 column 2999998");
    // Allows the file's text, a full budget of values and 16 MiB for the rest: 30,000,003 +
    // 80,000,000 + 16,777,216 = 126,777,219 bytes. Holding all ten million values would take about
    // 800 MB.
    EXPECT_LT(grown, text.size() + projects::project_max_values * 80 + (16ULL << 20));
    EXPECT_EQ(b.jobs(), jobs);
}

TEST(ProjectFiles, AHugeFileIsRefusedFromItsSize) {
    Install b;
    const fs::path file = b.data.dir / "huge.quorvex";
    { std::ofstream(file) << "{"; }
    // 2 GiB, twice the 1 GiB limit in the message. The size alone must decide, so the refusal
    // names the size and doesn't complain about the JSON.
    fs::resize_file(file, 2147483648ull);  // sparse: nothing is written to the disk
    auto opened = b.projects.load_project(file.string());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(),
              "Invalid input: " + file.string() +
                  " is 2147483648 bytes, past the 1073741824-byte limit this app will read into memory for a "
                  "project. The limit is a responsiveness policy of this app, not a property of the format; "
                  "nothing was read.");
}

// Only the last component of a name from the document may be used. With "../../scan.png" joined as
// it stands, the staged file would land outside its restore folder.
TEST(ProjectFiles, AStagedNameStaysInsideTheStagingFolder) {
    StagingFolder staging;
    Install a;
    const std::string text =
        replaced(saved_text(a), "\"fileName\": \"scan.png\"", "\"fileName\": \"../../scan.png\"");
    Install b;
    const fs::path file = b.data.dir / "p.quorvex";
    artwork::testpics::write_file(file, std::string_view(text));
    auto opened = b.projects.load_project(file.string());
    ASSERT_TRUE(opened) << opened.error().message();
    auto art = db::get_artwork_row(b.db(), opened->artwork_id);
    ASSERT_TRUE(art);
    EXPECT_EQ(art->file_name, "scan.png");
    const fs::path source(art->source_path);
    EXPECT_EQ(source.filename(), "scan.png");
    // Pins the exact depth: the staged file lies in one restore folder directly under the staging
    // folder. The path remains in the record although the folder is deleted when the load ends.
    EXPECT_EQ(source.parent_path().parent_path(), staging.path());
    EXPECT_TRUE(source.parent_path().filename().string().starts_with("quorvex-project-restore-"));
    EXPECT_EQ(staging.entries(), 0u);
    EXPECT_FALSE(fs::exists(b.data.dir.path().parent_path() / "scan.png"));
}

TEST(ProjectFiles, APlacementOffItsPlatenAddsNoCopies) {
    StagingFolder staging;
    Install a;
    // Has to come before saved_text, whose job refers to this row.
    ASSERT_TRUE(db::insert_platen_row(a.db(), custom_platen("board-9", 250)));
    const std::string text = replaced(saved_text(a, "board-9"), "\"xMm\": 10.0", "\"xMm\": 5000.0");
    Install b;
    const auto platens = b.platens(), jobs = b.jobs();
    const fs::path file = b.data.dir / "p.quorvex";
    artwork::testpics::write_file(file, std::string_view(text));
    // Runs twice because a platen copied before the placement check would add up with each
    // attempt. The artwork is restored before that check, and the second attempt reuses it, so its
    // count stays at 1.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto opened = b.projects.load_project(file.string());
        ASSERT_FALSE(opened);
        EXPECT_TRUE(opened.error().message().starts_with(
            "Invalid input: Placement 100.0 x 80.0 mm at (5000.0, 20.0)"))
            << opened.error().message();
    }
    EXPECT_EQ(b.platens(), platens);
    EXPECT_EQ(b.jobs(), jobs);
    EXPECT_EQ(b.artworks(), 1u) << "a restored artwork stays";
}

}  // namespace
}  // namespace quorvex::projects::project_io_tests
