// The ICC profile store on real Debian profiles and a real database.
#include "rip/icc_store.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <lcms2.h>

#include "base/digest.h"
#include "base/file_read.h"
#include "db/icc_profiles.h"
#include "db/lookups.h"
#include "db/open.h"
#include "support.h"
#include "testing/peak_memory.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace quorvex::rip {
namespace {
namespace fs = std::filesystem;

const fs::path ps_cmyk{"/usr/share/color/icc/ghostscript/ps_cmyk.icc"};
const fs::path gray_profile{"/usr/share/color/icc/ghostscript/default_gray.icc"};

struct Store {
    quorvex::testing::TempDir dir;
    Guarded<db::Connection> db;
    KeyedLocks locks;
    fs::path icc_dir;

    Store() : db(open()), icc_dir(dir / "icc") {}
    std::unique_ptr<db::Connection> open() {
        auto conn = db::open_database(dir / "quorvex.db");
        EXPECT_TRUE(conn) << conn.error().message();
        return std::move(*conn);
    }
    std::int64_t count(const std::string& table) {
        auto conn = db.lock();
        auto stmt = conn->prepare("SELECT COUNT(*) FROM " + table);
        EXPECT_TRUE(stmt && *stmt->step());
        return stmt->row().int64(0);
    }
    std::size_t files() {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(icc_dir)) n += e.is_regular_file();
        return n;
    }
};

void copy_to(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Debian's CMYK output profile with its description tag taken out by Little CMS.
void write_cmyk_without_description(const fs::path& path) {
    cmsHPROFILE p = cmsOpenProfileFromFile(ps_cmyk.c_str(), "r");
    ASSERT_TRUE(p);
    ASSERT_TRUE(cmsWriteTag(p, cmsSigProfileDescriptionTag, nullptr));
    cmsUInt32Number size = 0;
    ASSERT_TRUE(cmsSaveProfileToMem(p, nullptr, &size));
    std::vector<char> bytes(size);
    ASSERT_TRUE(cmsSaveProfileToMem(p, bytes.data(), &size));
    cmsCloseProfile(p);
    std::ofstream(path, std::ios::binary).write(bytes.data(), size);
}

// The first `size` bytes of a file, as a download cut short leaves it.
std::vector<std::uint8_t> head_of(const fs::path& path, std::size_t size) {
    std::vector<std::uint8_t> bytes = testing::read_file(path);
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
           b[at + 3];
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Where the tag table entry of `signature` is in a profile's bytes.
std::size_t tag_entry(const std::vector<std::uint8_t>& b, std::string_view signature) {
    for (std::uint32_t i = 0, n = get32(b, 128); i < n; ++i) {
        const std::size_t entry = 132 + 12 * std::size_t{i};
        if (std::string_view(reinterpret_cast<const char*>(&b[entry]), 4) == signature) return entry;
    }
    ADD_FAILURE() << "no tag " << signature;
    return 0;
}

// The profile with the tag `from` renamed `to` in its tag table (a tag Little CMS then never
// finds), its data left where it is.
std::vector<std::uint8_t> renaming_tag(const fs::path& path, std::string_view from, std::string_view to) {
    std::vector<std::uint8_t> b = testing::read_file(path);
    std::copy(to.begin(), to.end(), b.begin() + static_cast<std::ptrdiff_t>(tag_entry(b, from)));
    return b;
}

TEST(IccStore, ImportsCmykProfilesOnceByContent) {
    Store s;
    auto first = import_icc_into_store(s.db, s.locks, s.icc_dir, testing::default_cmyk_profile);
    ASSERT_TRUE(first) << first.error().message();
    const auto bytes = testing::read_file(testing::default_cmyk_profile);
    EXPECT_EQ(first->id, "icc-" + sha256_hex(bytes));
    EXPECT_EQ(first->sha256, sha256_hex(bytes));
    EXPECT_EQ(first->file_name, "default_cmyk.icc");
    EXPECT_EQ(first->file_path, (s.icc_dir / (first->id + ".icc")).string());
    EXPECT_EQ(first->color_space, "CMYK");
    EXPECT_EQ(first->size_bytes, static_cast<std::int64_t>(bytes.size()));
    EXPECT_FALSE(first->name.empty());
    EXPECT_NE(first->name.front(), ' ');
    EXPECT_NE(first->name.back(), ' ');
    EXPECT_EQ(testing::read_file(first->file_path), bytes);
    EXPECT_FALSE(first->printer_profile_id || first->ink_set || first->substrate_id);

    // The same bytes again, from another name: the first record, unchanged; one row, one file.
    copy_to(testing::default_cmyk_profile, s.dir / "elsewhere" / "Renamed.icc");
    auto again = import_icc_into_store(s.db, s.locks, s.icc_dir, s.dir / "elsewhere" / "Renamed.icc");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    auto second = import_icc_into_store(s.db, s.locks, s.icc_dir, ps_cmyk);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_NE(second->id, first->id);
    EXPECT_EQ(s.count("icc_profiles"), 2);
    EXPECT_EQ(s.files(), 2u);
    auto stored = db::get_icc_profile_row(s.db, first->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, *first);
}

TEST(IccStore, RefusesWhatIsNotACmykOutputProfile) {
    Store s;
    fs::create_directories(s.dir / "in");
    std::ofstream(s.dir / "in" / "empty.icc").flush();
    std::ofstream(s.dir / "in" / "junk.icc") << "not a profile at all, just text";
    fs::create_directories(s.dir / "in" / "folder.icc");
    // A download cut to a third: its header, description and tables from CMYK are whole, its
    // tables to CMYK are gone.
    const auto whole = testing::read_file(testing::default_cmyk_profile);
    write_bytes(s.dir / "in" / "default_cmyk.icc", head_of(testing::default_cmyk_profile, whole.size() / 3));
    struct Case {
        fs::path path;
        std::string message;
    };
    const Case cases[] = {
        {testing::srgb_profile,
         "Invalid input: sRGB.icc is a RGB profile — the separation needs a CMYK OUTPUT profile (printer/ink "
         "profile), not a working-space profile"},
        {gray_profile,
         "Invalid input: default_gray.icc is a Gray profile — the separation needs a CMYK OUTPUT profile "
         "(printer/ink profile), not a working-space profile"},
        {s.dir / "in" / "empty.icc",
         "Invalid input: 'empty.icc' is not a readable ICC profile: Requested data is empty or does not "
         "exist."},
        {s.dir / "in" / "junk.icc",
         "Invalid input: 'junk.icc' is not a readable ICC profile: Could not create the object."},
        {s.dir / "in" / "default_cmyk.icc",
         "Invalid input: 'default_cmyk.icc' is not a readable ICC profile: Could not create the object."},
        {s.dir / "in" / "folder.icc",
         "Not found: ICC profile file not found: " + (s.dir / "in" / "folder.icc").string()},
        {s.dir / "in" / "missing.icc",
         "Not found: ICC profile file not found: " + (s.dir / "in" / "missing.icc").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto r = import_icc_into_store(s.db, s.locks, s.icc_dir, c.path);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
    EXPECT_EQ(s.count("icc_profiles"), 0);
    EXPECT_FALSE(fs::exists(s.icc_dir) && !fs::is_empty(s.icc_dir)) << "nothing is copied for a refused file";
}

TEST(IccStore, NamesAProfileWithoutDescriptionAfterItsFile) {
    Store s;
    fs::create_directories(s.dir / "in");
    write_cmyk_without_description(s.dir / "in" / "Press Proof.final.icc");
    auto r = import_icc_into_store(s.db, s.locks, s.icc_dir, s.dir / "in" / "Press Proof.final.icc");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->name, "Press Proof.final");
}

// Debian's CMYK output profile whose description tag, moved to its end, states 40 million
// entries in 56 bytes, which Little CMS would make room for (470 MB, zeroed) before finding the
// file ends: it is imported and named after its file, holding little more than itself.
TEST(IccStore, ADescriptionStatingMoreThanTheFileHoldsTakesNoRoomForIt) {
    Store s;
    std::vector<std::uint8_t> icc = testing::read_file(ps_cmyk);
    const auto end = static_cast<std::uint32_t>(icc.size());
    icc.resize(end + 56, 0);
    put32(icc, 0, end + 56);
    const std::size_t entry = tag_entry(icc, "desc");
    put32(icc, entry + 4, end);
    put32(icc, entry + 8, 56);
    std::copy_n("mluc", 4, &icc[end]);
    put32(icc, end + 8, 40'000'000);  // records stated
    put32(icc, end + 12, 12);         // bytes a record
    write_bytes(s.dir / "in" / "Stated.icc", icc);

    const quorvex::testing::PeakGrowth growth;
    auto r = import_icc_into_store(s.db, s.locks, s.icc_dir, s.dir / "in" / "Stated.icc");
    const std::uint64_t grown = growth.bytes();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->name, "Stated");
    EXPECT_LT(grown, 16u << 20);
    // A real profile's description still reads within the budget.
    std::ifstream real(ps_cmyk, std::ios::binary);
    const std::vector<std::uint8_t> real_bytes{std::istreambuf_iterator<char>(real), {}};
    EXPECT_FALSE(icc_profile_description(real_bytes).value_or("").empty());
}

TEST(IccStore, LinksAreTrimmedReplacedWholeAndClearedByBlanks) {
    Store s;
    auto icc = import_icc_into_store(s.db, s.locks, s.icc_dir, testing::default_cmyk_profile);
    ASSERT_TRUE(icc);
    using Opt = std::optional<std::string>;
    auto linked =
        db::store_icc_profile_links(s.db, icc->id, Opt("  no-such-printer "), Opt("CMYK+W"), std::nullopt);
    ASSERT_TRUE(linked) << linked.error().message();
    EXPECT_EQ(linked->printer_profile_id, Opt("no-such-printer"));
    EXPECT_EQ(linked->ink_set, Opt("CMYK+W"));
    EXPECT_EQ(linked->substrate_id, std::nullopt);

    auto replaced = db::store_icc_profile_links(s.db, icc->id, std::nullopt, std::nullopt, Opt("cotton"));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->printer_profile_id, std::nullopt) << "a link left out is cleared";
    EXPECT_EQ(replaced->ink_set, std::nullopt);
    EXPECT_EQ(replaced->substrate_id, Opt("cotton"));

    auto cleared = db::store_icc_profile_links(s.db, icc->id, Opt(""), Opt("   "), std::nullopt);
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->printer_profile_id || cleared->ink_set || cleared->substrate_id);
    EXPECT_EQ(s.count("icc_profile_links"), 0) << "three absent links delete the row";

    auto unknown = db::store_icc_profile_links(s.db, "icc-nope", Opt("x"), std::nullopt, std::nullopt);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "Not found: ICC profile 'icc-nope'");
    EXPECT_EQ(s.count("icc_profile_links"), 0);
}

TEST(IccStore, ListsByNameWithoutCaseThenImportOrder) {
    Store s;
    auto a = import_icc_into_store(s.db, s.locks, s.icc_dir, testing::default_cmyk_profile);
    auto b = import_icc_into_store(s.db, s.locks, s.icc_dir, ps_cmyk);
    ASSERT_TRUE(a && b);
    {
        auto conn = s.db.lock();
        ASSERT_TRUE(conn->execute("UPDATE icc_profiles SET name = 'press' WHERE id = ?1", {a->id}));
        ASSERT_TRUE(conn->execute("UPDATE icc_profiles SET name = 'Press' WHERE id = ?1", {b->id}));
        ASSERT_TRUE(conn->execute(
            "INSERT INTO icc_profiles (id, name, file_name, file_path, color_space, size_bytes, sha256, "
            "imported_at) VALUES ('icc-z', 'Alpha', 'f', 'p', 'CMYK', 1, 'z', 't')"));
    }
    ASSERT_TRUE(db::store_icc_profile_links(s.db, b->id, std::string("pp"), std::nullopt, std::nullopt));
    auto listed = db::list_icc_profiles(s.db);
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ((*listed)[0].id, "icc-z");
    EXPECT_EQ((*listed)[1].id, a->id);
    EXPECT_EQ((*listed)[2].id, b->id);
    EXPECT_EQ((*listed)[2].printer_profile_id, std::optional<std::string>("pp"));
    EXPECT_FALSE((*listed)[1].printer_profile_id);
}

TEST(IccStore, DeletionRemovesRowLinksAndFileAndToleratesAMissingFile) {
    Store s;
    auto a = import_icc_into_store(s.db, s.locks, s.icc_dir, testing::default_cmyk_profile);
    auto b = import_icc_into_store(s.db, s.locks, s.icc_dir, ps_cmyk);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(db::store_icc_profile_links(s.db, a->id, std::string("p"), std::nullopt, std::nullopt));
    ASSERT_TRUE(delete_icc_profile(s.db, s.locks, a->id));
    EXPECT_FALSE(fs::exists(a->file_path));
    EXPECT_EQ(s.count("icc_profile_links"), 0);
    EXPECT_EQ(db::get_icc_profile_row(s.db, a->id).error().message(),
              "Not found: ICC profile '" + a->id + "'");

    fs::remove(b->file_path);
    EXPECT_TRUE(delete_icc_profile(s.db, s.locks, b->id))
        << "a file removed by hand does not stop the deletion";
    EXPECT_EQ(s.count("icc_profiles"), 0);

    auto unknown = delete_icc_profile(s.db, s.locks, "icc-unknown");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "Not found: ICC profile 'icc-unknown'");
}

TEST(IccStore, ADeletionAndAReimportOfTheSameBytesNeverPartRowAndFile) {
    Store s;
    auto first = import_icc_into_store(s.db, s.locks, s.icc_dir, testing::default_cmyk_profile);
    ASSERT_TRUE(first) << first.error().message();
    copy_to(testing::default_cmyk_profile, s.dir / "again" / "Same bytes.icc");

    // Both queue on the profile while the test holds it, then run in whatever order they get it.
    Result<models::IccProfileRecord> reimported = fail(AppError::message("not run"));
    Status deleted;
    std::thread importer, remover;
    {
        auto held = s.locks.lock(first->id);
        remover = std::thread([&] { deleted = delete_icc_profile(s.db, s.locks, first->id); });
        importer = std::thread([&] {
            reimported = import_icc_into_store(s.db, s.locks, s.icc_dir, s.dir / "again" / "Same bytes.icc");
        });
        ASSERT_TRUE(quorvex::testing::wait_until([&] { return s.locks.users(first->id) == 3; }))
            << "an import or a deletion went ahead without the profile's lock";
        EXPECT_TRUE(fs::exists(first->file_path));
    }
    importer.join();
    remover.join();
    ASSERT_TRUE(deleted) << deleted.error().message();
    ASSERT_TRUE(reimported) << reimported.error().message();
    // Deleted first: the import stored it anew. Imported first: it found the row the deletion
    // then removed. Either way a row exists exactly when its file does.
    const bool row = db::get_icc_profile_row(s.db, first->id).has_value();
    EXPECT_EQ(row, fs::exists(first->file_path));
    EXPECT_EQ(s.count("icc_profiles"), row ? 1 : 0);

    // Imported once more, the profile has its row and its one file, with no temporary beside it.
    ASSERT_TRUE(import_icc_into_store(s.db, s.locks, s.icc_dir, testing::default_cmyk_profile));
    EXPECT_TRUE(fs::exists(first->file_path));
    EXPECT_EQ(s.files(), 1u);
}

// The import's stages on their own: the profile check on bytes alone, and the store's write.
TEST(IccImportStages, TheCheckTakesOnlyWholeCmykProfiles) {
    auto bytes_of = [](const fs::path& p) { return read_file_bytes(p).value(); };
    const std::vector<std::uint8_t> cmyk = bytes_of(ps_cmyk);
    const std::vector<std::uint8_t> cut(cmyk.begin(), cmyk.begin() + 100);  // shorter than a header
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;  // empty: accepted
    };
    const Case cases[] = {
        {"a CMYK output profile", cmyk, ""},
        {"a profile cut short", cut,
         "Invalid input: 'p.icc' is not a readable ICC profile: Could not create the object."},
        // Its header and tag table still open: only a transform finds its last table gone.
        {"a profile one byte short", head_of(ps_cmyk, cmyk.size() - 1),
         "Invalid input: 'p.icc' is not a readable ICC profile: Could not create the object."},
        // It separates, but the soft proof cannot go back to sRGB through it.
        {"a profile without its CMYK to Lab table", renaming_tag(ps_cmyk, "A2B0", "zzzz"),
         "Invalid input: 'p.icc' is not a readable ICC profile: Could not create the object."},
        {"a Gray profile", bytes_of(gray_profile),
         "Invalid input: p.icc is a Gray profile — the separation needs a CMYK OUTPUT profile (printer/ink "
         "profile), not a working-space profile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = check_cmyk_output_profile("p.icc", c.bytes);
        EXPECT_EQ(checked ? "" : checked.error().message(), c.message);
    }
}

// Debian's CMYK profile whose Lab to CMYK table states a grid of 255 points a side in the room
// of 5: Little CMS makes room for the whole grid (130 MB, zeroed) before finding the file ends.
// The check refuses it holding little more than the profile.
TEST(IccImportStages, ATableStatingMoreThanTheFileHoldsTakesNoRoomForIt) {
    std::vector<std::uint8_t> icc = testing::read_file(ps_cmyk);
    const std::size_t table = get32(icc, tag_entry(icc, "B2A0") + 4);
    ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(&icc[table]), 4), "mft2");
    icc[table + 10] = 255;  // grid points a side

    const quorvex::testing::PeakGrowth growth;
    const auto checked = check_cmyk_output_profile("p.icc", icc);
    const std::uint64_t grown = growth.bytes();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message(),
              "Invalid input: 'p.icc' is not a readable ICC profile: Could not create the object.");
    EXPECT_LT(grown, 16u << 20);
}

TEST(IccImportStages, TheStoreReplacesADamagedFileWithTheWholeProfile) {
    quorvex::testing::TempDir dir;
    const std::vector<std::uint8_t> bytes = read_file_bytes(ps_cmyk).value();
    const fs::path target = dir / "icc" / "icc-x.icc";
    ASSERT_TRUE(store_icc_file(target, bytes)) << "its folder is made when missing";
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "short";
    ASSERT_TRUE(store_icc_file(target, bytes));
    EXPECT_EQ(read_file_bytes(target).value(), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "icc"), fs::directory_iterator{}), 1)
        << "no temporary left";
}

}  // namespace
}  // namespace quorvex::rip
