#include "projects/project_file.h"

#include <fmt/format.h>

namespace quorvex::projects {
namespace fs = std::filesystem;

std::string write_project_json(const QuorvexProject& project) {
    return json::to_pretty_text(project);
}

namespace {

AppError malformed(std::string_view why) {
    return AppError::invalid_input(fmt::format("Malformed .quorvex project: {}", why));
}

}  // namespace

Result<QuorvexProject> project_from_document(const json::Document& document) {
    // Read as text is read: a member given twice is refused rather than the later one winning,
    // so the file cannot read one way here and another way elsewhere.
    json::ReadCtx ctx{&document};
    auto project = json::Codec<QuorvexProject>::read(document.root(), ctx);
    if (!project) return fail(malformed(project.error()));
    return std::move(*project);
}

Status check_project_schema(const json::Node& root) {
    const AppError unusable =
        AppError::invalid_input("Not a .quorvex project: missing or non-numeric schemaVersion field");
    if (root.kind != json::Node::Kind::Object) return fail(unusable);
    const json::Node* version = nullptr;
    for (const json::Member& m : root.members()) {
        if (m.first != "schemaVersion") continue;
        if (version) return fail(malformed("duplicate field `schemaVersion`"));
        version = &m.second;
    }
    if (!version || version->kind != json::Node::Kind::UInt) return fail(unusable);
    const std::uint64_t value = version->uint_value;
    if (value > project_schema_version) {
        return fail(AppError::unsupported(fmt::format(
            "This project was saved with schema version {}, but this build of Quorvex Redozu Vizera reads up "
            "to schema version {}. Update Quorvex Redozu Vizera to open this project.",
            value, project_schema_version)));
    }
    if (value == 0) {
        return fail(AppError::invalid_input(
            "Invalid .quorvex project: schemaVersion 0 does not exist (the first schema version is 1)"));
    }
    return {};
}

std::optional<fs::path> find_original_in_dir(fs::directory_iterator& listing) {
    std::error_code ec;
    for (; listing != fs::directory_iterator(); listing.increment(ec)) {
        if (ec) return std::nullopt;
        const fs::path path = listing->path();
        std::error_code stat_ec;
        if (!fs::is_regular_file(fs::status(path, stat_ec)) || stat_ec) continue;
        // The stem: before the last dot, unless that dot opens the name (".original" is its own).
        const std::string name = path.filename().string();
        const std::size_t dot = name.rfind('.');
        const std::string_view stem = dot == std::string::npos || dot == 0
                                          ? std::string_view(name)
                                          : std::string_view(name).substr(0, dot);
        if (stem != "original") continue;
        listing.increment(ec);  // the next call goes on after this one
        return path;
    }
    return std::nullopt;
}

std::string restore_file_name(std::string_view file_name) {
    constexpr std::string_view fallback = "artwork.bin";
    while (!file_name.empty()) {
        // A trailing "/" or "." component goes, one character at a time.
        if (file_name.ends_with('/') || file_name == "." || file_name.ends_with("/.")) {
            file_name.remove_suffix(1);
        } else {
            break;
        }
    }
    const std::size_t slash = file_name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    // A name the file system would refuse is staged under the neutral name rather than failing.
    if (last.empty() || last == ".." || last.find('\0') != std::string_view::npos || last.size() > 255) {
        return std::string(fallback);
    }
    return std::string(last);
}

}  // namespace quorvex::projects
