#include "model/print3d_project.h"

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/export_writer.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"

namespace quorvex::model {
namespace {

constexpr std::string_view not_valid_message = "The project could not be saved: its contents are not valid.";

// The deepest nesting of arrays and objects in the text, strings skipped. The strict reader's own
// limit is one level deeper than a project may be, so the project's limit is counted here.
int nesting_depth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

Result<std::string> check_print3d_project_path(const std::string& path) {
    if (!ascii_lower(path).ends_with(".quorvex3d")) {
        return tl::unexpected(AppError::invalid_input("A 3D print project is a .quorvex3d file."));
    }
    return path;
}

Status save_print3d_project(const std::string& path, std::string_view json) {
    if (auto checked = check_print3d_project_path(path); !checked)
        return tl::unexpected(std::move(checked.error()));
    if (json.size() > max_print3d_project_bytes || nesting_depth(json) > max_print3d_project_depth ||
        !json::check(json)) {
        return tl::unexpected(AppError::invalid_input(std::string(not_valid_message)));
    }
    // A path that is a link is written through to the file it names, which the new file replaces.
    const auto target = write_through_link(path);
    if (!target) {
        return tl::unexpected(AppError::message(fmt::format(
            "Could not save {}: {}", path, WriteFailure{WriteStep::Create, target.error()}.text())));
    }
    if (const WriteOutcome written = write_file_atomic(*target, json, OnExisting::Replace); !written) {
        return tl::unexpected(
            AppError::message(fmt::format("Could not save {}: {}", path, written.error().text())));
    }
    return {};
}

Result<std::string> load_print3d_project(const std::string& path) {
    if (auto checked = check_print3d_project_path(path); !checked)
        return tl::unexpected(std::move(checked.error()));
    auto text = read_file_bounded(path, max_print3d_project_bytes, "project");
    if (!text) return text;
    if (!is_valid_utf8(*text)) {
        return tl::unexpected(AppError::invalid_input(fmt::format("{} is not a Quorvex 3D project.", path)));
    }
    return text;
}

}  // namespace quorvex::model
