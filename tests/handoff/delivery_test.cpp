// Delivery files in real temporary folders: the stem and free-name rules, the manifest byte for
// byte, what a delivery leaves on disk, and that a delivery never replaces a file.
#include "handoff/delivery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/digest.h"
#include "config/app_config.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace quorvex::handoff {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Exercises delivery from the naming rules up to complete deliveries on disk. delivery_stem cleans
// the job name, delivery_extension takes the ending of the staged file, and free_delivery_stem
// finds a stem whose artwork and manifest names are both unused; deliver_to_handoff_folder puts
// these together and returns one record per file, the manifest's first. The sample job and artwork
// are shared by the manifest and delivery tests, so a change to them also changes the expected
// manifest text and file names. The failure tests compare whole folder listings to show that
// nothing partial remains.
void write_file(const fs::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
}

// Lists every entry, temporary files included, and sorts them because directory iteration has no
// fixed order. The folder must exist, as the iterator throws otherwise.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The name holds quotes, a slash and an exclamation mark, so it exercises both the JSON escaping
// and the file name rules. The width of 254 mm is exactly 10 inches, which keeps the expected
// resolution a round number.
models::JobData sample_job() {
    models::JobData job;
    job.id = "job-1";
    job.name = "Summer \"Tee\" / Front!";
    job.quantity = 3;
    job.placement = {10, 20, 254, 127.5, 90, false};
    job.settings.mode = models::PrintMode::Dtf;
    job.settings.media =
        models::PrintMedia{models::MediaKind::RollFilm, 600.0, std::nullopt, std::nullopt, std::nullopt, 0.0};
    return job;
}

// The file name has characters outside ASCII, which the manifest must carry over unescaped. With
// 1000 pixels across 10 inches the effective resolution is 100 dpi.
models::ArtworkRecord sample_artwork() {
    models::ArtworkRecord a;
    a.id = "0b7f6c1e-2a44-4c1b-9d5e-6f1a2b3c4d5e";
    a.file_name = "Logo «rouge».png";
    a.width_px = 1000;
    a.height_px = 500;
    a.sha256 = std::string(64, 'c');
    return a;
}

TEST(DeliveryNames, StemFromTheJobName) {
    struct Case {
        const char* name;
        const char* stem;
    };
    // Each character outside the kept set becomes one underscore, then dots and underscores are
    // stripped from both ends: " / " turns into three underscores, and the final "!" disappears.
    // Hyphens survive at the ends. If nothing is left, the stem is "job". A character of several
    // bytes gives a single underscore, as in "Tee_A"; that literal is split because the A would
    // otherwise be read as part of the hex escape.
    for (const Case& c :
         {Case{"  Summer Tee / Front!  ", "Summer_Tee___Front"}, Case{"***", "job"},
          Case{".hidden job", "hidden_job"}, Case{"Café", "Caf"}, Case{"a-b", "a-b"}, Case{"-x-", "-x-"},
          Case{"_.v1.2._", "v1.2"}, Case{"", "job"}, Case{"\t\u3000 ", "job"}, Case{"印刷 2", "2"},
          Case{"Tee\xF0\x9F\x91\x95"
               "A",
               "Tee_A"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(delivery_stem(c.name), c.stem);
    }
}

TEST(DeliveryNames, ExtensionOfTheStagedFile) {
    struct Case {
        const char* file;
        const char* ext;
    };
    // Only the part after the last dot counts, in lower case. A name with no dot, with just a
    // leading dot, with nothing after the dot or with an ending that is not valid UTF-8 gives
    // "bin".
    for (const Case& c : {Case{"original.PNG", "png"}, Case{"original", "bin"}, Case{"original.tar.GZ", "gz"},
                          Case{".original", "bin"}, Case{"original.", "bin"}, Case{"original.\xff", "bin"}}) {
        SCOPED_TRACE(c.file);
        // The folder /store/id need not exist: the expected values follow from the name alone.
        EXPECT_EQ(delivery_extension(fs::path("/store/id") / c.file), c.ext);
    }
}

TEST(DeliveryNames, FirstCandidateWhoseTwoNamesAreBothFree) {
    testing::TempDir dir;
    EXPECT_EQ(free_delivery_stem(dir.path(), "Tee", "png"), "Tee");
    write_file(dir / "Tee.png", "x");
    EXPECT_EQ(free_delivery_stem(dir.path(), "Tee", "png"), "Tee-2");
    // Tee.pdf and Tee.manifest.json are both unused at this point, so the plain stem is still free
    // for a PDF.
    EXPECT_EQ(free_delivery_stem(dir.path(), "Tee", "pdf"), "Tee") << "another extension is another name";
    fs::remove(dir / "Tee.png");
    write_file(dir / "Tee.manifest.json", "{}");
    EXPECT_EQ(free_delivery_stem(dir.path(), "Tee", "png"), "Tee-2") << "a lone manifest takes its stem too";
    write_file(dir / "Tee-2.png", "x");
    // A check that follows links would call this name free, because the target does not exist.
    // With Tee, Tee-2 and Tee-3 each blocked by one of their two names, the next candidate is
    // Tee-4.
    fs::create_symlink(dir / "nowhere", dir / "Tee-3.manifest.json");
    EXPECT_EQ(free_delivery_stem(dir.path(), "Tee", "png"), "Tee-4")
        << "a dangling link still occupies its name";
}

TEST(DeliveryNames, GivesUpAfter999Candidates) {
    testing::TempDir dir;
    write_file(dir / "Tee.png", "x");
    // The plain stem and the suffixes 2 to 999 make 999 candidates. Each is blocked by only one of
    // its two names, which is enough.
    for (int n = 2; n <= 999; ++n) write_file(dir / fmt::format("Tee-{}.manifest.json", n), "{}");
    auto none = free_delivery_stem(dir.path(), "Tee", "png");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(),
              "Invalid input: Could not find a free file name for \"Tee\" after 999 attempts — the folder "
              "appears to be accumulating deliveries that nothing consumes. Check that the receiving "
              "software is actually watching it.");
    // Freeing the last name shows that candidate 999 is really tried and the limit does not stop
    // one short.
    fs::remove(dir / "Tee-999.manifest.json");
    EXPECT_EQ(free_delivery_stem(dir.path(), "Tee", "png"), "Tee-999");
}

TEST(DeliveryManifest, WrittenByteForByte) {
    // Product name and version come from the configuration, so the expected text follows when they
    // change.
    const std::string product{config::product_name};
    // Fixes the layout as well as the values: keys in alphabetical order, two spaces of indent,
    // whole doubles written with .0, unset sizes as null and no line break at the end. The
    // resolution comes from the width, 1000 / (254 / 25.4) = 100; the height would give about
    // 99.6.
    const std::string expected =
        R"({
  "artwork": {
    "fileName": "Logo «rouge».png",
    "heightPx": 500,
    "sha256": "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "widthPx": 1000
  },
  "colour": "No ICC transform was applied at export; the artwork is byte-identical to the imported original. Colour management is the receiving RIP's.",
  "job": {
    "id": "job-1",
    "inkOutput": "WHITE_AND_COLOR",
    "media": {
      "diameterMm": null,
      "kind": "ROLL_FILM",
      "printableHeightMm": null,
      "rollLengthMm": null,
      "rollWidthMm": 600.0,
      "seamDeg": 0.0
    },
    "mode": "DTF",
    "name": "Summer \"Tee\" / Front!",
    "quantity": 3
  },
  "kind": "SOURCE_HANDOFF",
  "print": {
    "effectiveDpi": 100.0,
    "heightMm": 127.5,
    "rotationDeg": 90.0,
    "widthMm": 254.0
  },
  "requirements": [
    "MIRROR REQUIRED: this artwork is NOT pre-mirrored. DTF film is pressed face-down, so the print must be mirrored before it reaches the film. If your RIP mirrors DTF automatically, leave it to the RIP — mirroring twice prints readable-on-film and backwards on the garment.",
    "INK ORDER: colour first, WHITE LAST. The film is flipped onto the garment, so the last ink printed ends up against the fabric. White printed first lands on the outside of the transfer — a pale smear over the artwork."
  ],
  "statement": "These files were DELIVERED to this folder by )" +
        product +
        R"(. Delivery proves nothing about what happens next — the software watching this folder owns everything from here.",
  "writtenBy": ")" +
        product + " " + std::string(config::version) +
        R"("
})";
    EXPECT_EQ(manifest_text(delivery_manifest(sample_job(), sample_artwork())), expected);
}

TEST(DeliveryManifest, RequirementsFollowModeInkOutputAndUnderbase) {
    using models::InkOutput;
    using models::PrintMode;
    const std::string colour_only = "INK OUTPUT: COLOUR ONLY";
    const std::string white_only = "INK OUTPUT: WHITE ONLY";
    const std::string mirror = "MIRROR REQUIRED";
    const std::string order = "INK ORDER";
    struct Case {
        PrintMode mode;
        InkOutput ink;
        bool underbase;
        std::vector<std::string> starts;
    };
    // A note on the ink output comes first, and only if a single ink kind is printed. DTF adds the
    // mirror note. The ink order note needs DTF, white ink and an enabled underbase together: with
    // the underbase off, a DTF job in white and colour keeps just the mirror note.
    for (const Case& c :
         std::vector<Case>{{PrintMode::Dtg, InkOutput::WhiteAndColor, true, {}},
                           {PrintMode::Dtg, InkOutput::ColorOnly, true, {colour_only}},
                           {PrintMode::UvFlatbed, InkOutput::WhiteOnly, true, {white_only}},
                           {PrintMode::Dtf, InkOutput::ColorOnly, true, {colour_only, mirror}},
                           {PrintMode::Dtf, InkOutput::WhiteAndColor, true, {mirror, order}},
                           {PrintMode::Dtf, InkOutput::WhiteAndColor, false, {mirror}},
                           {PrintMode::Dtf, InkOutput::WhiteOnly, true, {white_only, mirror, order}}}) {
        auto job = sample_job();
        job.settings.mode = c.mode;
        job.settings.ink_output = c.ink;
        job.settings.underbase.enabled = c.underbase;
        const auto req = delivery_manifest(job, sample_artwork())["requirements"];
        SCOPED_TRACE(req.dump());
        // The count has to match before the loop indexes the list; it also catches a note too
        // many, which the prefix checks would miss.
        ASSERT_EQ(req.size(), c.starts.size());
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            EXPECT_TRUE(req[i].get<std::string>().starts_with(c.starts[i]));
        }
    }
}

TEST(DeliveryManifest, SizesThatAreNotFiniteOrNotPositiveGiveNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero and -5 are finite, so widthMm still reports them while the resolution becomes null. NaN
    // and infinity have no form in JSON, so they turn widthMm into null as well.
    for (const double width : {0.0, -5.0, nan, inf}) {
        auto job = sample_job();
        job.placement.width_mm = width;
        job.placement.rotation_deg = nan;
        job.settings.media.reset();
        const auto m = delivery_manifest(job, sample_artwork());
        SCOPED_TRACE(width);
        EXPECT_TRUE(m["print"]["effectiveDpi"].is_null());
        EXPECT_TRUE(m["print"]["rotationDeg"].is_null());
        EXPECT_TRUE(m["job"]["media"].is_null());
        EXPECT_EQ(m["print"]["widthMm"].is_null(), !std::isfinite(width));
    }
    auto tiny = sample_job();
    // A positive and finite width passes a check on the input alone: 1000 * 25.4 / 1e-320 exceeds
    // the largest double and becomes infinite, so the result has to be checked too.
    tiny.placement.width_mm = 1e-320;  // the quotient overflows
    EXPECT_TRUE(delivery_manifest(tiny, sample_artwork())["print"]["effectiveDpi"].is_null());
}

// Keeps the staged original and the handoff folder in separate temporary folders, so a listing of
// folder_ shows only what the delivery or the test itself put there.
class Delivery : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(staged_.parent_path());
        write_file(staged_, artwork_bytes_);
    }

    testing::TempDir store_, folder_;
    // Initialised from store_, so it has to stay declared after it. The upper-case ending shows in
    // the delivered name as .png.
    fs::path staged_ = store_ / "0b7f6c1e" / "original.PNG";
    // The PNG signature, 3000 zero bytes and a short tail, 3011 bytes in all: a copy that stopped
    // at the first zero byte or lost the end would differ.
    std::string artwork_bytes_ = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\0') + "end";
};

TEST_F(Delivery, WritesTheManifestThenTheArtworkUnderOneFreeStem) {
    // Only the artwork name is taken, yet the manifest must move to the -2 stem as well, so that
    // the pair stays together.
    write_file(folder_ / "Summer__Tee____Front.png", "an earlier delivery");
    auto files = deliver_to_handoff_folder(folder_.path().string(), sample_job(), sample_artwork(), staged_);
    ASSERT_TRUE(files) << files.error().message();
    ASSERT_EQ(files->size(), 2u);
    const auto& manifest = (*files)[0];
    const auto& art = (*files)[1];
    EXPECT_EQ(manifest.file_name, "Summer__Tee____Front-2.manifest.json");
    EXPECT_EQ(art.file_name, "Summer__Tee____Front-2.png");
    EXPECT_EQ(testing::read_file(folder_ / art.file_name), artwork_bytes_);
    // This digest is that of the bytes delivered, while the manifest quotes the one stored in the
    // artwork record. The two differ in this test.
    EXPECT_EQ(art.sha256, sha256_hex(artwork_bytes_));
    EXPECT_EQ(art.bytes, artwork_bytes_.size());
    const std::string manifest_on_disk = testing::read_file(folder_ / manifest.file_name);
    // The manifest on disk must be the exact text that the builder gives for the same job and
    // record, without a line break added.
    EXPECT_EQ(manifest_on_disk, manifest_text(delivery_manifest(sample_job(), sample_artwork())));
    EXPECT_EQ(manifest.bytes, manifest_on_disk.size());
    EXPECT_EQ(manifest.sha256, sha256_hex(manifest_on_disk));
    EXPECT_EQ(testing::read_file(folder_ / "Summer__Tee____Front.png"), "an earlier delivery");
    // In byte order the hyphen sorts before the dot, so the -2 files come ahead of the earlier
    // delivery.
    EXPECT_EQ(entries(folder_.path()),
              (std::vector<std::string>{"Summer__Tee____Front-2.manifest.json", "Summer__Tee____Front-2.png",
                                        "Summer__Tee____Front.png"}))
        << "no partial file is left behind";
}

TEST_F(Delivery, RefusesWhatIsNotAFolderAndCreatesNothing) {
    write_file(folder_ / "plain-file", "x");
    // One path exists but is a file, the other does not exist at all; both get the same message.
    for (const std::string& path : {(folder_ / "plain-file").string(), (folder_ / "missing").string()}) {
        auto files = deliver_to_handoff_folder(path, sample_job(), sample_artwork(), staged_);
        ASSERT_FALSE(files);
        EXPECT_EQ(files.error().message(),
                  "Invalid input: \"" + path +
                      "\" is not a directory this machine can see. Nothing was delivered — this app never "
                      "creates a handoff folder itself, because delivering into a mistyped path that nothing "
                      "watches loses the job silently.");
    }
    // The missing folder must still be missing afterwards, and the plain file is left in place.
    EXPECT_EQ(entries(folder_.path()), std::vector<std::string>{"plain-file"});
}

TEST_F(Delivery, UnreadableStagedArtworkLeavesTheFolderEmpty) {
    // Removes the original after SetUp has staged it. The job and the folder stay valid, so
    // reading the artwork is what fails.
    fs::remove(staged_);
    auto files = deliver_to_handoff_folder(folder_.path().string(), sample_job(), sample_artwork(), staged_);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().message(), "I/O error: No such file or directory (os error 2)");
    // No manifest may be left alone in the folder, where it would announce artwork that never
    // arrives.
    EXPECT_TRUE(entries(folder_.path()).empty());
}

TEST_F(Delivery, ArtworkThatCannotBeWrittenTakesItsManifestWithIt) {
    artwork_bytes_.assign(256 * 1024, 'x');
    // Replaces the small staged file before the limit applies, since these 256 KiB are over it
    // themselves.
    write_file(staged_, artwork_bytes_);
    // Starts as an error because it is assigned inside the block below and checked after it. Its
    // text differs from the expected one, so a delivery that never ran could not pass.
    Result<std::vector<models::DeliveredFile>> files = fail(AppError::message("not run"));
    {
        // At 64 KiB the limit lies between the two sizes, so it is the artwork that fails, with
        // EFBIG (27).
        testing::FileSizeLimit limit(64 * 1024);  // the manifest fits, the artwork does not
        ASSERT_TRUE(limit.ok());
        files = deliver_to_handoff_folder(folder_.path().string(), sample_job(), sample_artwork(), staged_);
    }
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().message(), "Invalid input: Could not write into " + folder_.path().string() +
                                           ": File too large (os error 27). Nothing was delivered.");
    // The manifest would have fitted within the limit, so an empty folder shows that it was taken
    // back along with the partial artwork.
    EXPECT_TRUE(entries(folder_.path()).empty());
}

TEST(CopyFileHashed, NeverReplacesAFileThatAppearedUnderTheName) {
    testing::TempDir dir;
    // The name is already taken when the copy starts, which stands for a file that turns up after
    // the free stem was chosen. The final step must fail with EEXIST (17), where a plain rename
    // would replace the file without a word.
    write_file(dir / "Tee.png", "someone else's file");
    const std::string bytes = "new content";
    auto written = copy_file_hashed(
        dir.path(), "Tee.png", std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "Invalid input: Could not finalize Tee.png in " +
                                             dir.path().string() +
                                             ": File exists (os error 17). The partial file was removed.");
    EXPECT_EQ(testing::read_file(dir / "Tee.png"), "someone else's file");
    // The content was written under another name before the final step, and that partial file must
    // be gone too.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"Tee.png"});

    auto fresh =
        copy_file_hashed(dir.path(), "Tee-2.png",
                         std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(fresh) << fresh.error().message();
    EXPECT_EQ(*fresh, (models::DeliveredFile{"Tee-2.png", bytes.size(), sha256_hex(bytes)}));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "Tee-2.png").c_str(), &st), 0);
    // The mask can be read only by setting it, so it is put to 0 and restored at once. It belongs
    // to the whole process, and any file created in between would get wider permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A delivered file has the permissions of an ordinarily created one, so other programs can
    // read it as the mask allows: a mask of 022 gives 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

}  // namespace
}  // namespace quorvex::handoff
