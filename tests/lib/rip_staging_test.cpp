// Staging folders of RIP runs that a crash interrupted, at start-up.
#include <fstream>

#include <gtest/gtest.h>

#include "lib/startup_steps.h"
#include "testing/temp_dir.h"

namespace quorvex::lib {
namespace {
namespace fs = std::filesystem;

// Creates the parent folders first, because opening an output stream does not create them.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(RipStaging, StagingFoldersGoWhileFinishedFoldersAndFilesStay) {
    testing::TempDir dir;
    const fs::path cache = dir / "rip-cache";
    const std::string hash(64, 'a');
    touch(cache / hash / "result.json");
    touch(cache / (hash + ".partial-1b4e28ba-2fa1-41d2-883f-0016d3cca427") / "payload.vrax");
    // The name contains the staging mark but belongs to a plain file, so the name alone must not
    // decide.
    touch(cache / "notes.partial-file");
    const fs::path outside = dir / "outside";
    touch(outside / "keep.png");
    // The link points to a folder and bears a staging name: it must go, while its target must keep
    // its contents.
    fs::create_directory_symlink(outside, cache / (hash + ".partial-link"));

    remove_rip_staging_folders(platform::DataLayout(dir.path()));
    EXPECT_TRUE(fs::exists(cache / hash / "result.json"));
    EXPECT_FALSE(fs::exists(cache / (hash + ".partial-1b4e28ba-2fa1-41d2-883f-0016d3cca427")));
    EXPECT_TRUE(fs::exists(cache / "notes.partial-file")) << "plain files stay";
    // symlink_status looks at the link itself. A plain exists() on the path would follow it and
    // report on the target instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache / (hash + ".partial-link"))));
    EXPECT_TRUE(fs::exists(outside / "keep.png")) << "a link is unlinked, never followed";

    // The full clean-up removes them too: no stored raster can name one.
    touch(cache / (hash + ".partial-x") / "payload.vrax");
    // The staging name is deliberately in the list of hashes to keep, and its folder must still be
    // removed.
    clean_rip_cache(platform::DataLayout(dir.path()), {hash, hash + ".partial-x"});
    EXPECT_TRUE(fs::exists(cache / hash));
    EXPECT_FALSE(fs::exists(cache / (hash + ".partial-x")));
}

}  // namespace
}  // namespace quorvex::lib
