// The start-up clean-up of the picture stores on a real data folder and database.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "db/history_repo.h"
#include "fixture.h"
#include "lib/startup_steps.h"

namespace quorvex::jobs {
namespace {
namespace fs = std::filesystem;
using testing::Shop;

std::string hash(char c) {
    return std::string(64, c);
}

// A file (or, with `link_to`, a symbolic link) whose own modification time is `age` ago; a
// negative age lies in the future.
void place(const fs::path& path, std::chrono::seconds age, const fs::path& link_to = {}) {
    fs::create_directories(path.parent_path());
    if (link_to.empty()) {
        std::ofstream(path) << "png";
    } else {
        fs::create_symlink(link_to, path);
    }
    const auto when = std::chrono::system_clock::now() - age;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec times[2];
    for (auto& t : times)
        t = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(StartupImageCleanup, KeepsWhatJobsPresetsAndHistoryUseAndOnlyOldPngs) {
    Shop shop;
    const auto masks = shop.dir / "brush-masks";
    const auto textures = shop.dir / "texture-images";
    const auto days = std::chrono::seconds(2 * 86400);

    // A job's white mask, a preset's texture picture, and the mask of a printed job since deleted.
    auto payload = shop.payload("masked");
    payload.settings.brush_mask = models::BrushMaskRef{hash('a'), shop.artwork.sha256};
    auto job = shop.jobs->create_job(payload);
    ASSERT_TRUE(job) << job.error().message();
    auto printed_payload = shop.payload("printed");
    printed_payload.settings.brush_mask = models::BrushMaskRef{hash('c'), shop.artwork.sha256};
    auto printed = shop.jobs->create_job(printed_payload);
    ASSERT_TRUE(printed);
    ASSERT_TRUE(db::record_print_history(shop.ctx->db, *printed));
    ASSERT_TRUE(shop.jobs->delete_job(printed->id));
    models::PresetData preset;
    preset.name = "Textured";
    preset.printer_profile_id = "zuzur-a3-l1800";
    preset.platen_id = "platen-a4";
    preset.settings = payload.settings;
    preset.settings.brush_mask.reset();
    preset.settings.texture = models::TextureSettings{};
    preset.settings.texture->source = models::TextureSource{models::texture_source::Image{hash('b')}};
    ASSERT_TRUE(shop.jobs->save_preset(preset));

    const fs::path outside = shop.dir / "outside.png";
    place(outside, days);
    place(masks / (hash('A') + ".png"), days);                        // the job's, named in upper case
    place(textures / (hash('b') + ".png"), days);                     // the preset's
    place(masks / (hash('c') + ".png"), days);                        // the history snapshot's
    place(masks / (hash('d') + ".png"), days);                        // nobody's, old: goes
    place(textures / (hash('d') + ".png"), days);                     // nobody's, old: goes
    place(masks / (hash('e') + ".png"), std::chrono::seconds(3600));  // young
    place(masks / (hash('f') + ".png"), -days);                       // dated in the future
    place(masks / "link.png", days, outside);  // an old link: the link goes, never its target
    place(masks / "mask.PNG", days);
    place(masks / "notes.txt", days);
    place(masks / "png", days);

    // A preset that no longer reads: what it refers to is unknown, so nothing goes.
    shop.sql(
        "INSERT INTO presets (id, name, print_mode, printer_profile_id, platen_id, placement_json, "
        "settings_json, locked, created_at, updated_at) VALUES ('bad', 'bad', 'DTG', 'zuzur-a3-l1800', "
        "'platen-a4', '{', '{', 0, 'x', 'x')");
    lib::collect_startup_images(shop.ctx->db, platform::DataLayout(shop.dir.path()));
    EXPECT_TRUE(fs::exists(masks / (hash('d') + ".png")));
    shop.sql("DELETE FROM presets WHERE id = 'bad'");

    lib::collect_startup_images(shop.ctx->db, platform::DataLayout(shop.dir.path()));
    for (const fs::path& kept :
         {masks / (hash('A') + ".png"), textures / (hash('b') + ".png"), masks / (hash('c') + ".png"),
          masks / (hash('e') + ".png"), masks / (hash('f') + ".png"), masks / "mask.PNG", masks / "notes.txt",
          masks / "png", outside}) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    }
    for (const fs::path& gone :
         {masks / (hash('d') + ".png"), textures / (hash('d') + ".png"), masks / "link.png"}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
    }

    // The reprint of the deleted job still finds its white mask.
    auto history = shop.jobs->list_history_entries();
    ASSERT_TRUE(history && history->size() == 1);
    auto reprint = shop.jobs->reprint_history((*history)[0].id);
    ASSERT_TRUE(reprint) << reprint.error().message();
    ASSERT_TRUE(reprint->job.settings.brush_mask);
    EXPECT_TRUE(fs::exists(masks / (reprint->job.settings.brush_mask->sha256 + ".png")));
}

}  // namespace
}  // namespace quorvex::jobs
