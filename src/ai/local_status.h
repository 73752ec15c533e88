#pragma once
// The local engine's fixed identity (the two mflux tools, the model) and what of it is on this
// machine now: the tools in the home folder's ".local/bin" and the model complete in the
// Hugging Face hub cache. Computed afresh on every call; nothing is cached.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/record.h"

namespace quorvex::ai {

inline constexpr std::string_view tools_folder = ".local/bin";
inline constexpr std::string_view generate_tool = "mflux-generate-flux2";
inline constexpr std::string_view edit_tool = "mflux-generate-flux2-edit";
inline constexpr std::string_view local_model_name = "flux2-klein-4b";
inline constexpr std::string_view local_model_repo = "black-forest-labs/FLUX.2-klein-4B";
inline constexpr std::string_view local_model_licence = "Apache 2.0 (commercial use allowed)";
inline constexpr double local_model_download_gb = 15.0;
// The Hugging Face hub cache under the home folder, where the status looks for the model; every
// tool run is pointed at it, whatever the environment says.
inline constexpr std::string_view hub_cache_folder = ".cache/huggingface/hub";
// The model's folder in the hub cache, under the home folder. The location is fixed: the
// environment variables that would move the cache are not consulted.
inline constexpr std::string_view local_model_cache_folder =
    ".cache/huggingface/hub/models--black-forest-labs--FLUX.2-klein-4B";

struct LocalAiStatus {
    bool generate_tool_found = false;  // a regular file (links followed) in the tools folder
    bool edit_tool_found = false;
    bool model_downloaded = false;  // local_ai_model_downloaded
    std::string model{local_model_name};
    std::string model_repo{local_model_repo};
    std::string licence{local_model_licence};
    double download_gb = local_model_download_gb;
    std::string tools_dir;  // the tools folder's full path, as display text

    bool operator==(const LocalAiStatus&) const = default;
};

LocalAiStatus local_ai_status(const std::filesystem::path& home);

// True when one snapshot of the model holds its three parts ("transformer", "text_encoder",
// "vae") and no download is unfinished: each part has a non-empty ".safetensors" file (links
// followed), and where a part has a "*.safetensors.index.json", every file its "weight_map"
// names is there and non-empty. A folder that cannot be listed counts as missing.
bool local_ai_model_downloaded(const std::filesystem::path& home);

// True when a readable entry of `folder` ends with ".incomplete"; false when none does or the
// folder cannot be listed.
bool folder_has_incomplete_download(const std::filesystem::path& folder);

}  // namespace quorvex::ai

namespace quorvex::json {

template <>
struct RecordTraits<ai::LocalAiStatus> {
    using S = ai::LocalAiStatus;
    static constexpr std::string_view name = "LocalAiStatus";
    static constexpr auto fields = std::make_tuple(
        field("generateToolFound", &S::generate_tool_found), field("editToolFound", &S::edit_tool_found),
        field("modelDownloaded", &S::model_downloaded), field("model", &S::model),
        field("modelRepo", &S::model_repo), field("licence", &S::licence),
        field("downloadGb", &S::download_gb), field("toolsDir", &S::tools_dir));
};

}  // namespace quorvex::json
