/*
 * Picks names for a command's output files by probing numbered sets in the folder with `stat`.
 * Nothing is created or reserved here, so an answer holds only for the moment of the probe.
 */
#include "model/output_set.h"

#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"

namespace quorvex::model {

std::string output_file_stem(std::string_view path) {
    const std::optional<std::string_view> name = last_path_component(path);
    if (!name) return "model";
    const std::size_t dot = name->rfind('.');
    // A dot at position 0 begins a hidden name, not an extension; in "part." the last dot still
    // counts, giving "part".
    if (dot == std::string_view::npos || dot == 0) return lossy_utf8(*name);
    return lossy_utf8(name->substr(0, dot));
}

Status check_output_folder(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return tl::unexpected(AppError::invalid_input(
            fmt::format("{} is not a folder; nothing was written.", lossy_utf8(folder))));
    }
    return {};
}

std::string output_set_suffix(std::size_t set) {
    return set < 2 ? std::string() : fmt::format(" {}", set);
}

Result<std::vector<std::string>> choose_output_set(
    const std::string& folder, const std::function<std::vector<std::string>(std::string_view)>& names,
    std::string_view folder_text) {
    for (std::size_t set = 1; set <= max_output_sets; ++set) {
        std::vector<std::string> paths;
        // One taken name rejects the whole set, so files written together share a suffix: if only
        // "a top.stl" exists, "a bottom.stl" moves on to " 2" with it.
        bool free = true;
        for (const std::string& name : names(output_set_suffix(set))) {
            paths.push_back((std::filesystem::path(folder) / name).string());
            struct stat st {};
            if (::stat(paths.back().c_str(), &st) == 0) {
                free = false;
                break;
            }
        }
        if (free) return paths;
    }
    // The 99 is spelled out in the text, so it must change together with `max_output_sets`.
    return tl::unexpected(AppError::invalid_input(fmt::format(
        "{} already holds 99 sets of files with these names; choose another folder.", folder_text)));
}

}  // namespace quorvex::model
