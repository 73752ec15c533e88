#include "ai/local_status.h"

#include <set>
#include <system_error>

#include "base/file_read.h"
#include "base/json.h"
#include "base/utf8.h"

namespace quorvex::ai {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view model_parts[] = {"transformer", "text_encoder", "vae"};
constexpr std::string_view weights_suffix = ".safetensors";
constexpr std::string_view shard_index_suffix = ".safetensors.index.json";
// A shard index lists tensor names; even the largest models' stay far below this.
constexpr std::uint64_t shard_index_cap = 16u << 20;

// The names in a folder, in listing order; none when it cannot be listed. An entry that cannot
// be read ends the listing there, as the directory stream does.
std::optional<std::vector<std::string>> list_names(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        names.push_back(it->path().filename().string());
    }
    return names;
}

bool non_empty_file(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);  // follows links; a folder or a dangling link fails
    return !ec && size > 0;
}

// Every file the index's "weight_map" names is in `folder` and not empty. An index that cannot
// be read, is not such a document or names a file outside the folder cannot vouch for anything.
bool shards_complete(const fs::path& folder, const fs::path& index) {
    auto text = read_whole_file(index, shard_index_cap);
    if (!text) return false;
    auto doc = json::parse(*text);
    if (!doc || !doc->is_object()) return false;
    const auto map = doc->find("weight_map");
    if (map == doc->end() || !map->is_object()) return false;
    std::set<std::string> shards;
    for (const auto& [tensor, file] : map->items()) {
        if (!file.is_string()) return false;
        shards.insert(file.get<std::string>());
    }
    for (const std::string& shard : shards) {
        if (shard.empty() || shard == "." || shard == ".." || shard.find('/') != std::string::npos)
            return false;
        if (!non_empty_file(folder / shard)) return false;
    }
    return true;
}

bool part_complete(const fs::path& folder) {
    auto names = list_names(folder);
    if (!names) return false;
    bool weights = false;
    for (const std::string& name : *names) {
        if (!weights && name.ends_with(weights_suffix) && non_empty_file(folder / name)) weights = true;
        if (name.ends_with(shard_index_suffix) && !shards_complete(folder, folder / name)) return false;
    }
    return weights;
}

}  // namespace

bool folder_has_incomplete_download(const fs::path& folder) {
    auto names = list_names(folder);
    if (!names) return false;
    for (const std::string& name : *names) {
        if (name.ends_with(".incomplete")) return true;
    }
    return false;
}

bool local_ai_model_downloaded(const fs::path& home) {
    const fs::path model = home / std::string(local_model_cache_folder);
    if (folder_has_incomplete_download(model / "blobs")) return false;
    if (folder_has_incomplete_download(model / ".." / "blobs")) return false;
    auto snapshots = list_names(model / "snapshots");
    if (!snapshots) return false;
    for (const std::string& snapshot : *snapshots) {
        const fs::path folder = model / "snapshots" / snapshot;
        bool complete = true;
        for (std::string_view part : model_parts) {
            if (!part_complete(folder / std::string(part))) {
                complete = false;
                break;
            }
        }
        if (complete) return true;
    }
    return false;
}

LocalAiStatus local_ai_status(const fs::path& home) {
    const fs::path tools = home / std::string(tools_folder);
    std::error_code ec;
    LocalAiStatus status;
    status.generate_tool_found = fs::is_regular_file(tools / std::string(generate_tool), ec);
    status.edit_tool_found = fs::is_regular_file(tools / std::string(edit_tool), ec);
    status.model_downloaded = local_ai_model_downloaded(home);
    status.tools_dir = lossy_utf8(tools.string());
    return status;
}

}  // namespace quorvex::ai
