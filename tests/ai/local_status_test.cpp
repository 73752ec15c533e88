// What of the local engine is on the machine: the tools in ~/.local/bin and the model in the
// Hugging Face hub cache, over real folders laid out as the hub library lays them (blobs named
// by digest, snapshot files as relative links into them, refs/main).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ai/local_status.h"
#include "base/record.h"
#include "testing/temp_dir.h"

namespace quorvex::ai::local_status_tests {
namespace {
namespace fs = std::filesystem;

// Parent folders are made first because an output stream does not create them. An existing file is
// overwritten.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A home folder with the model's hub-cache folder in it.
class HubCache {
public:
    // refs/main names rev1 in every layout, including those where rev1 is incomplete or has no
    // snapshot folder at all.
    explicit HubCache(const fs::path& home)
        : home_(home), model_(home / std::string(local_model_cache_folder)) {
        write(model_ / "refs" / "main", "rev1");
    }
    const fs::path& model() const { return model_; }

    // A blob with `size` bytes, linked from snapshots/<revision>/<file> as the hub library links.
    void add_file(const std::string& revision, const std::string& file, std::size_t size,
                  const std::string& digest) {
        // A size of 0 makes an empty blob, so the link resolves but leads to no weights.
        write(model_ / "blobs" / digest, std::string(size, 'w'));
        const fs::path link = model_ / "snapshots" / revision / file;
        fs::create_directories(link.parent_path());
        // A relative link is resolved from the folder that holds it. For "vae/x.safetensors" there
        // is one slash, so depth is 3: up out of vae, the revision and snapshots, which gives
        // "../../../blobs/<digest>" from the model folder.
        const int depth = static_cast<int>(std::count(file.begin(), file.end(), '/')) + 2;
        std::string up;
        for (int i = 0; i < depth; ++i) up += "../";
        fs::create_symlink(up + "blobs/" + digest, link);
    }
    // The three parts, one weights file each.
    void add_complete_snapshot(const std::string& revision) {
        // The digests carry the revision, so two snapshots never share a blob and a case can
        // remove one part by name, as in "rev1-e".
        add_file(revision, "transformer/diffusion_pytorch_model.safetensors", 64, revision + "-t");
        add_file(revision, "text_encoder/model.safetensors", 32, revision + "-e");
        add_file(revision, "vae/diffusion_pytorch_model.safetensors", 16, revision + "-v");
    }

private:
    fs::path home_;
    fs::path model_;
};

// Each row lays out its own cache in a fresh home folder and compares one yes or no answer. Most
// failing rows start from a complete snapshot and spoil a single thing, so that the answer can be
// traced to that one change.
TEST(LocalAiModel, IsDownloadedOnlyWhenOneSnapshotIsCompleteAndNothingIsUnfinished) {
    struct Case {
        const char* name;
        std::function<void(HubCache&)> lay_out;
        bool downloaded;
    };
    const Case cases[] = {
        {"nothing there", [](HubCache&) {}, false},
        {"complete", [](HubCache& hub) { hub.add_complete_snapshot("rev1"); }, true},
        {"an unfinished blob",
         [](HubCache& hub) {
             hub.add_complete_snapshot("rev1");
             write(hub.model() / "blobs" / "abc123.incomplete", "partial");
         },
         false},
        {"an unfinished blob in the blobs folder above",
         [](HubCache& hub) {
             hub.add_complete_snapshot("rev1");
             // This is the blobs folder beside the model's folder, not the one inside it. An
             // unfinished blob there also counts against the model, although its own snapshot is
             // complete.
             write(hub.model() / ".." / "blobs" / "def456.incomplete", "partial");
         },
         false},
        {"snapshots not a folder", [](HubCache& hub) { write(hub.model() / "snapshots", "a file"); }, false},
        {"a vae holding only an empty file",
         [](HubCache& hub) {
             hub.add_file("rev1", "transformer/diffusion_pytorch_model.safetensors", 64, "t");
             hub.add_file("rev1", "text_encoder/model.safetensors", 32, "e");
             // The file exists under the right name, so only its size of 0 can make the part count
             // as missing.
             hub.add_file("rev1", "vae/diffusion_pytorch_model.safetensors", 0, "v");
         },
         false},
        {"a second snapshot complete",
         [](HubCache& hub) {
             hub.add_file("rev1", "transformer/diffusion_pytorch_model.safetensors", 64, "t");
             hub.add_file("rev1", "vae/diffusion_pytorch_model.safetensors", 0, "v");
             // rev1 has no text encoder and an empty vae, and refs/main still points at it. The
             // expected true therefore shows that a complete snapshot counts whether or not the
             // ref names it, and that a broken neighbour does not spoil it.
             hub.add_complete_snapshot("rev2");
         },
         true},
        {"a part missing",
         [](HubCache& hub) {
             hub.add_file("rev1", "transformer/diffusion_pytorch_model.safetensors", 64, "t");
             hub.add_file("rev1", "text_encoder/model.safetensors", 32, "e");
         },
         false},
        {"a dangling link",
         [](HubCache& hub) {
             hub.add_complete_snapshot("rev1");
             // Only the blob goes. The link stays in the snapshot folder, so a check that merely
             // lists names would still see all three parts.
             fs::remove(hub.model() / "blobs" / "rev1-e");
         },
         false},
        {"weights only under another name",
         [](HubCache& hub) {
             hub.add_complete_snapshot("rev1");
             // The rename moves the link, not the blob, and its relative target still resolves
             // from the same folder. The weights stay readable, and only the file extension makes
             // the part fail.
             fs::rename(hub.model() / "snapshots/rev1/vae/diffusion_pytorch_model.safetensors",
                        hub.model() / "snapshots/rev1/vae/diffusion_pytorch_model.bin");
         },
         false},
        {"sharded with every shard",
         [](HubCache& hub) {
             hub.add_complete_snapshot("rev1");
             // The single model.safetensors from the complete snapshot stays beside the shards, so
             // this folder holds both forms of weights.
             hub.add_file("rev1", "text_encoder/model-00001-of-00002.safetensors", 8, "s1");
             hub.add_file("rev1", "text_encoder/model-00002-of-00002.safetensors", 8, "s2");
             // Keys a and c name the same shard, so three entries need only two files.
             write(hub.model() / "blobs" / "ix",
                   R"({"metadata":{},"weight_map":{"a":"model-00001-of-00002.safetensors",)"
                   R"("b":"model-00002-of-00002.safetensors","c":"model-00001-of-00002.safetensors"}})");
             // The index is linked by hand because add_file fills blobs with filler bytes, not
             // JSON. Three levels up lead from text_encoder to the model folder.
             fs::create_symlink("../../../blobs/ix",
                                hub.model() / "snapshots/rev1/text_encoder/model.safetensors.index.json");
         },
         true},
        {"a shard missing from its index",
         [](HubCache& hub) {
             hub.add_complete_snapshot("rev1");
             // Shard 2 is named by the index but never made. The whole model.safetensors is still
             // there and does not make up for it.
             hub.add_file("rev1", "text_encoder/model-00001-of-00002.safetensors", 8, "s1");
             write(
                 hub.model() / "snapshots/rev1/text_encoder/model.safetensors.index.json",
                 R"({"weight_map":{"a":"model-00001-of-00002.safetensors","b":"model-00002-of-00002.safetensors"}})");
         },
         false},
        {"an index that names a file outside its folder",
         [](HubCache& hub) {
             hub.add_complete_snapshot("rev1");
             // The named file does exist and is not empty, so the refusal has to come from the
             // path leading out of the vae folder, not from a missing file.
             write(hub.model() / "snapshots/rev1/vae/diffusion_pytorch_model.safetensors.index.json",
                   R"({"weight_map":{"a":"../transformer/diffusion_pytorch_model.safetensors"}})");
         },
         false},
        {"an index that is not JSON",
         [](HubCache& hub) {
             hub.add_complete_snapshot("rev1");
             // The weights beside it are good; an index that cannot be parsed is enough to fail
             // the part.
             write(hub.model() / "snapshots/rev1/vae/diffusion_pytorch_model.safetensors.index.json", "{");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir home;
        HubCache hub(home.path());
        c.lay_out(hub);
        EXPECT_EQ(local_ai_model_downloaded(home.path()), c.downloaded);
    }
}

// A path that does not exist and a path that is a regular file both answer false, with no
// exception.
TEST(LocalAiModel, AnUnlistableBlobsFolderHidesNoUnfinishedDownload) {
    EXPECT_FALSE(folder_has_incomplete_download("/nonexistent/blobs"));
    testing::TempDir dir;
    write(dir / "blobs", "a file, not a folder");
    EXPECT_FALSE(folder_has_incomplete_download(dir / "blobs"));
}

// Only the edit tool is laid out in each row, so the generate tool must stay not found throughout.
// That keeps the two lookups apart: finding one tool may not report the other.
TEST(LocalAiStatus, ToolsAreRegularFilesWithLinksFollowed) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& tool)> make;
        bool found;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, false},
        {"a file", [](const fs::path& tool) { write(tool, "#!/bin/sh\n"); }, true},
        {"a launcher link",
         [](const fs::path& tool) {
             // Two parents up from the tool is ~/.local, so the real file lies under
             // ~/.local/share. The link sits in ~/.local/bin, from where "../share" reaches the
             // same place.
             write(tool.parent_path().parent_path() / "share/uv/tools/mflux/bin" / tool.filename(),
                   "#!/bin/sh\n");
             fs::create_directories(tool.parent_path());
             fs::create_symlink(fs::path("../share/uv/tools/mflux/bin") / tool.filename(), tool);
         },
         true},
        {"a folder", [](const fs::path& tool) { fs::create_directories(tool); }, false},
        {"a dangling link",
         [](const fs::path& tool) {
             fs::create_directories(tool.parent_path());
             // The target is relative to the bin folder, where nothing of that name is made.
             fs::create_symlink("gone", tool);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir home;
        c.make(home / ".local/bin/mflux-generate-flux2-edit");
        const LocalAiStatus status = local_ai_status(home.path());
        EXPECT_EQ(status.edit_tool_found, c.found);
        EXPECT_FALSE(status.generate_tool_found);
    }
}

// The whole JSON text is compared, so renaming, reordering or reformatting a field fails here.
TEST(LocalAiStatus, NamesTheModelAndTheToolsFolderEvenWhenNothingIsInstalled) {
    testing::TempDir home;
    const LocalAiStatus status = local_ai_status(home.path());
    // The middle piece needs the x delimiter because the licence text contains a closing
    // parenthesis followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(
        json::to_text(status),
        R"({"generateToolFound":false,"editToolFound":false,"modelDownloaded":false,"model":"flux2-klein-4b",)"
        R"x("modelRepo":"black-forest-labs/FLUX.2-klein-4B","licence":"Apache 2.0 (commercial use allowed)",)x"
        R"("downloadGb":15.0,"toolsDir":")" +
            (home.path() / ".local/bin").string() + R"("})");
}

}  // namespace
}  // namespace quorvex::ai::local_status_tests
