/*
 * Checks the folders that keep texture images and painted white masks as PNG files named after the
 * SHA-256 of their bytes. Because the name follows from the content, storing the same picture
 * twice gives one file, and a damaged file can be recognised and replaced. The cases cover how
 * references become paths, what is accepted or refused on the way in, reading back, and the export
 * of a finished texture. The last one sweeps both folders and shows which files survive: those
 * still referenced, those too young and those whose names do not fit the scheme. All file work
 * happens in a temporary folder made by each test.
 */
#include "artwork/image_store.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/digest.h"
#include "pictures.h"

namespace quorvex::artwork {
namespace {
namespace fs = std::filesystem;
using namespace testpics;

const std::string hash_a(64, 'a');

TEST(ImageStorePaths, ReferencesAreSixtyFourHexDigitsInEitherCase) {
    const fs::path dir = "/data";
    const platform::DataLayout layout(dir);
    // Either case is accepted, but the path is always in lower case, so one picture cannot end up
    // under two names on a file system that tells them apart.
    EXPECT_EQ(*texture_images_path(layout, std::string(64, 'A')), dir / "texture-images" / (hash_a + ".png"));
    EXPECT_EQ(*brush_masks_path(layout, hash_a), dir / "brush-masks" / (hash_a + ".png"));
    // One digit short, one too many, and a letter just past f. The last has the right length, so
    // only the check of each character keeps a slash out of the path.
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                                   std::string(62, 'a') + "/."}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(texture_images_path(layout, bad).error().message(),
                  "Invalid input: That texture image reference is not valid.");
        EXPECT_EQ(brush_masks_path(layout, bad).error().message(),
                  "Invalid input: That white mask reference is not valid.");
    }
}

TEST(TextureImages, APngIsStoredAsItIsOnceAndReadsBackByEitherCase) {
    testing::TempDir dir;
    const Bytes png = save(picture(20, 10, 1), ".png");
    write_file(dir / "wood.png", png);
    const auto first = import_texture_image(platform::DataLayout(dir.path()), (dir / "wood.png").string());
    ASSERT_TRUE(first) << first.error().message();
    // The name is the hash of the file as it was sent, which holds only if a PNG is stored without
    // encoding it again.
    EXPECT_EQ(*first, sha256_hex(png));
    const fs::path stored = dir / "texture-images" / (*first + ".png");
    // The time stamp is the witness that the second import found the file and did not write it
    // again.
    const auto written_at = fs::last_write_time(stored);
    const auto again = import_texture_image(platform::DataLayout(dir.path()), (dir / "wood.png").string());
    EXPECT_EQ(again, first);
    EXPECT_EQ(fs::last_write_time(stored), written_at);
    std::string upper = *first;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(read_texture_image(platform::DataLayout(dir.path()), upper), png);
    // This reference is well formed, so it passes the check on its shape and fails only because no
    // such file is stored.
    EXPECT_EQ(read_texture_image(platform::DataLayout(dir.path()), std::string(64, '0')).error().message(),
              "Invalid input: The texture image is missing. Choose it again.");
}

TEST(TextureImages, OtherFormatsBecomeRgbaPngs) {
    testing::TempDir dir;
    const Bytes jpeg = save(picture(20, 10, 3), ".jpg");
    const auto sha = store_texture_image(platform::DataLayout(dir.path()), jpeg);
    ASSERT_TRUE(sha) << sha.error().message();
    // The reference is the hash of the converted PNG, not of the JPEG that was sent. A caller must
    // keep the returned value and cannot work it out from its own bytes.
    EXPECT_NE(*sha, sha256_hex(jpeg));
    const fs::path stored = dir / "texture-images" / (*sha + ".png");
    EXPECT_EQ(sha256_hex(read_file(stored)), *sha);
    const Shape s = shape_of(stored);
    // The JPEG had three bands; the fourth is the alpha added by the conversion.
    EXPECT_EQ(std::tie(s.width, s.height, s.bands, s.format), std::make_tuple(20, 10, 4, VIPS_FORMAT_UCHAR));
}

TEST(TextureImages, Refusals) {
    testing::TempDir dir;
    // Filled in while the test runs, which is why the call below wraps it in fmt::runtime: fmt
    // otherwise wants a format string known at compile time.
    const std::string size_message =
        "The texture image is {}×{} px; it must be between 1 and 8192 px on each side.";
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    // The eight signature bytes are enough to be taken for a PNG, but nothing follows to decode.
    // Its message is left empty because the end of the text comes from the image library; the loop
    // then compares only the start.
    const Case cases[] = {
        {"too wide", save(constant(8193, 10, {0}), ".png"),
         "Invalid input: " + fmt::format(fmt::runtime(size_message), 8193, 10)},
        {"signature only", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ""},
        {"not a picture", Bytes{'h', 'e', 'l', 'l', 'o'},
         "Invalid input: The texture image could not be read: The image format could not be determined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = store_texture_image(platform::DataLayout(dir.path()), c.bytes);
        ASSERT_FALSE(r);
        if (c.message.empty()) {
            EXPECT_TRUE(
                r.error().message().starts_with("Invalid input: The texture image could not be read: "));
        } else {
            EXPECT_EQ(r.error().message(), c.message);
        }
    }
    // 8192 × 1 touches the upper and the lower limit at once, and both are allowed.
    EXPECT_TRUE(store_texture_image(platform::DataLayout(dir.path()), save(constant(8192, 1, {0}), ".png")));
    // A mask must already be a PNG, while a texture image in JPEG form is converted.
    EXPECT_EQ(
        save_texture_mask(platform::DataLayout(dir.path()), save(picture(4, 4, 3), ".jpg")).error().message(),
        "Invalid input: The texture mask is not a PNG image.");
}

TEST(TextureImages, ImportChecksTheFileBeforeReadingIt) {
    testing::TempDir dir;
    // An ordinary open of a FIFO for reading waits until somebody writes to it, so a check made
    // too late would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    const fs::path sparse = dir / "huge.png";
    { std::ofstream(sparse) << ""; }
    // One byte more than 200 × 1024 × 1024. The file is extended without writing data, so it costs
    // hardly any disk space.
    fs::resize_file(sparse, 209715201);
    struct Case {
        std::string path;
        std::string message;
    };
    // /dev/zero never ends, so its type has to be checked before anything is read. The directory
    // is refused for the same reason as the FIFO, and the missing file passes on the system's own
    // error text.
    const Case cases[] = {
        {(dir / "fifo.png").string(), "Invalid input: Could not open that image: it is not a regular file"},
        {"/dev/zero", "Invalid input: Could not open that image: it is not a regular file"},
        {sparse.string(), "Invalid input: The texture image file is too large."},
        {(dir / "missing.png").string(),
         "Invalid input: Could not open that image: No such file or directory (os error 2)"},
        {dir.path().string(), "Invalid input: Could not open that image: it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(import_texture_image(platform::DataLayout(dir.path()), c.path).error().message(),
                  c.message);
    }
    // A refused import must not even create the folder.
    EXPECT_FALSE(fs::exists(dir / "texture-images"));
}

TEST(TextureImages, AStoredFileThatNoLongerMatchesItsNameIsReplaced) {
    testing::TempDir dir;
    const Bytes png = save(picture(8, 8, 4), ".png");
    const std::string sha = sha256_hex(png);
    fs::create_directories(dir / "texture-images");
    // The name is right but the content is not, so a store that only asked whether the file exists
    // would keep the damaged bytes.
    write_file(dir / "texture-images" / (sha + ".png"), std::string_view("damaged"));
    // Masks for textures go into the same folder as texture images.
    EXPECT_EQ(save_texture_mask(platform::DataLayout(dir.path()), png), sha);
    EXPECT_EQ(read_file(dir / "texture-images" / (sha + ".png")), png);
}

TEST(TextureExport, CopiesPictureAndNotesFromTheRipCache) {
    testing::TempDir dir;
    // The reference is in upper case and the cache folder in lower case, so the export has to
    // convert it before it looks.
    const std::string hash(64, 'B');
    const fs::path cache = dir / "rip-cache" / std::string(64, 'b');
    const fs::path out = dir / "out";
    fs::create_directories(out);
    EXPECT_EQ(
        export_texture_file(platform::DataLayout(dir.path()), hash, (out / "wood.PNG").string())
            .error()
            .message(),
        "Invalid input: There is no texture file for this RIP yet. Turn Raised texture on and RIP again.");
    // The refusal comes before anything is created at the destination.
    EXPECT_TRUE(fs::is_empty(out));
    fs::create_directories(cache);
    write_file(cache / "texture.png", std::string_view("PNGDATA"));
    write_file(cache / "texture.json", std::string_view("{\"levels\":3}"));
    // The result counts the picture alone: PNGDATA is 7 bytes, and the 12 bytes of notes are not
    // added. The ending .PNG is accepted in upper case.
    EXPECT_EQ(export_texture_file(platform::DataLayout(dir.path()), hash, (out / "wood.PNG").string()), 7u);
    EXPECT_EQ(read_file(out / "wood.PNG"), Bytes({'P', 'N', 'G', 'D', 'A', 'T', 'A'}));
    // The notes land beside the picture under the same base name, with .json in place of its
    // ending.
    EXPECT_EQ(read_file(out / "wood.json").size(), 12u);
    EXPECT_EQ(export_texture_file(platform::DataLayout(dir.path()), "abc", (out / "x.png").string())
                  .error()
                  .message(),
              "Invalid input: That RIP reference is not valid.");
    EXPECT_TRUE(export_texture_file(platform::DataLayout(dir.path()), hash, (out / "x.jpg").string())
                    .error()
                    .message()
                    .starts_with("Invalid input: Only .png files can be written by the texture export"));
}

// Fills in just what the mask rules use: the name for messages, the size for the shape check and
// the hash that ties a mask to its artwork.
models::ArtworkRecord artwork_of(std::uint32_t w, std::uint32_t h) {
    models::ArtworkRecord a;
    a.file_name = "shirt.png";
    a.width_px = w;
    a.height_px = h;
    a.sha256 = std::string(64, 'c');
    return a;
}

TEST(BrushMasks, ShapeAndSizeRules) {
    testing::TempDir dir;
    const models::ArtworkRecord art = artwork_of(4000, 2000);
    struct Case {
        std::uint32_t w, h;
        std::string message;  // empty: accepted
    };
    // The artwork is twice as wide as high, so a mask 1000 wide should be 500 high. One pixel more
    // is tolerated as rounding, two are not. 4097 × 2048 has nearly the right shape, so what stops
    // it is the limit on the side.
    const Case cases[] = {
        {1000, 500, ""},
        {1000, 501, ""},
        {1000, 502,
         "Invalid input: The white mask (1000×502 px) does not have the shape of \"shirt.png\" (4000×2000 "
         "px). Paint it again on this artwork."},
        {4097, 2048,
         "Invalid input: The white mask is 4097×2048 px; it must be between 1 and 4096 px on each side."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        const auto r = save_brush_mask(platform::DataLayout(dir.path()), art,
                                       save(constant(int(c.w), int(c.h), {255, 0}), ".png"));
        if (c.message.empty()) {
            ASSERT_TRUE(r) << r.error().message();
        } else {
            EXPECT_EQ(r.error().message(), c.message);
        }
    }
    EXPECT_EQ(save_brush_mask(platform::DataLayout(dir.path()), art, save(picture(4, 2, 3), ".jpg"))
                  .error()
                  .message(),
              "Invalid input: The white mask is not a PNG image.");
    // Unlike the JPEG above, these bytes pass as a PNG by their signature and fail only when they
    // are decoded, hence the other message.
    EXPECT_TRUE(save_brush_mask(platform::DataLayout(dir.path()), art,
                                Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})
                    .error()
                    .message()
                    .starts_with("Invalid input: The white mask could not be read: "));
}

TEST(BrushMasks, SameMaskTwoArtworksOneFileAndReadBack) {
    testing::TempDir dir;
    // Half the size of the 80 × 40 artworks below, so the shape fits both of them.
    const Bytes mask = save(constant(40, 20, {255, 0}), ".png");
    models::ArtworkRecord other = artwork_of(80, 40);
    other.sha256 = std::string(64, 'd');
    const auto a = save_brush_mask(platform::DataLayout(dir.path()), artwork_of(80, 40), mask);
    const auto again = save_brush_mask(platform::DataLayout(dir.path()), artwork_of(80, 40), mask);
    const auto b = save_brush_mask(platform::DataLayout(dir.path()), other, mask);
    ASSERT_TRUE(a && again && b);
    EXPECT_EQ(*a, *again);
    // The file's hash depends on the mask alone; which artwork it was painted for is kept only in
    // the reference.
    EXPECT_EQ(a->sha256, b->sha256);
    EXPECT_NE(a->artwork_sha256, b->artwork_sha256);
    // The key names and their order are fixed here, so renaming a field in the JSON breaks this
    // line.
    EXPECT_EQ(json::to_text(*a),
              "{\"sha256\":\"" + a->sha256 + "\",\"artworkSha256\":\"" + std::string(64, 'c') + "\"}");
    std::size_t files = 0;
    // Three saves must leave a single file. Each regular file adds 1, since the bool converts to a
    // number.
    for (const auto& e : fs::directory_iterator(dir / "brush-masks")) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
    std::string upper = a->sha256;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(read_brush_mask(platform::DataLayout(dir.path()), upper), mask);
    EXPECT_EQ(read_brush_mask(platform::DataLayout(dir.path()), std::string(64, '1')).error().message(),
              "Invalid input: The white mask file is missing. Paint a new one.");
}

// Moves a file's access and modification times back by the given span; a negative span puts them
// in the future. It must run after the file is written, as writing sets the time anew. A failed
// assertion leaves only this helper, not the calling test.
void age(const fs::path& p, std::chrono::seconds by) {
    const auto when = std::chrono::system_clock::now() - by;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const timeval times[2] = {{secs, 0}, {secs, 0}};
    ASSERT_EQ(::utimes(p.c_str(), times), 0);
}

TEST(CollectUnreferencedImages, KeepsWhatJobsPresetsAndHistoryUseAndYoungFiles) {
    testing::TempDir dir;
    fs::create_directories(dir / "brush-masks");
    fs::create_directories(dir / "texture-images");
    // One digit repeated 64 times gives each file a valid name that is easy to tell apart.
    const std::string job_mask(64, '1'), preset_texture(64, '2'), history_mask(64, '3'),
        history_texture(64, '4'), orphan(64, '5'), young(64, '6');
    const auto two_days = std::chrono::hours(48);
    struct File {
        fs::path path;
        std::chrono::seconds age;
        bool stays;
    };
    // The orphan hash lies in both folders, so each of them has to be swept. The young file is
    // just as unreferenced but only an hour old, so age must protect it; the others are two days
    // old and can rely only on a reference or on their name. mask.PNG, notes.txt and nodot do not
    // have the form of 64 hex digits and .png, and such files are left alone.
    const File files[] = {
        {dir / "brush-masks" / (job_mask + ".png"), two_days, true},
        {dir / "texture-images" / (std::string(64, 'A') + ".png"), two_days,
         true},  // referenced in lower case
        {dir / "texture-images" / (preset_texture + ".png"), two_days, true},
        {dir / "brush-masks" / (history_mask + ".png"), two_days, true},
        {dir / "texture-images" / (history_texture + ".png"), two_days, true},
        {dir / "brush-masks" / (orphan + ".png"), two_days, false},
        {dir / "texture-images" / (orphan + ".png"), two_days, false},
        {dir / "brush-masks" / (young + ".png"), std::chrono::hours(1), true},
        {dir / "brush-masks" / "mask.PNG", two_days, true},
        {dir / "brush-masks" / "notes.txt", two_days, true},
        {dir / "brush-masks" / "nodot", two_days, true},
        {dir / "texture-images" / (orphan + "x.png"), -std::chrono::hours(24), true},  // from the future
    };
    for (const File& f : files) {
        write_file(f.path, std::string_view("x"));
        age(f.path, f.age);
    }
    models::JobData job;
    // The second hash names the artwork the mask belongs to. No file is stored under it, and it
    // protects none.
    job.settings.brush_mask = models::BrushMaskRef{job_mask, std::string(64, 'f')};
    // A texture made from a brush mask also refers to a file in texture-images, here the one whose
    // name is written in upper case. The comparison must therefore ignore case.
    job.settings.texture = models::TextureSettings{models::texture_source::BrushMask{std::string(64, 'a')}};
    models::PresetData preset;
    preset.settings.texture = models::TextureSettings{models::texture_source::Image{preset_texture}};
    models::JobData snapshot;  // a print-history entry whose job is gone
    snapshot.settings.brush_mask = models::BrushMaskRef{history_mask, std::string(64, 'f')};
    // The job list and the preset list do not mention these two files, so only the history
    // snapshot keeps them.
    snapshot.settings.texture = models::TextureSettings{models::texture_source::Image{history_texture}};

    // Each span presents a single object as a list of one, which spares the test three vectors.
    collect_unreferenced_images(platform::DataLayout(dir.path()), std::span(&job, 1), std::span(&preset, 1),
                                std::span(&snapshot, 1));
    for (const File& f : files) {
        SCOPED_TRACE(f.path.filename().string());
        EXPECT_EQ(fs::exists(f.path), f.stays);
    }
}

}  // namespace
}  // namespace quorvex::artwork
