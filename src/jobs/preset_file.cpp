/*
 * Converts a preset to and from its file form and puts that text on disk. Building the text and
 * writing it are separate steps, so the caller has the complete text before the target is touched.
 * Reading goes from the outside in: file, JSON syntax, schema version, then the preset record, and
 * the first failure ends it. The version is settled before the record is decoded, so a file of
 * another version is refused for its version and not for some field inside.
 */
#include "jobs/preset_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/record.h"

namespace quorvex::jobs {
namespace fs = std::filesystem;

std::string preset_file_text(const models::PresetData& preset) {
    // A tree of values: every object's keys come out in byte order.
    json::Value document = json::Value::object();
    document["schemaVersion"] = PRESET_FILE_SCHEMA_VERSION;
    document["preset"] = json::to_value(preset);
    std::string text = json::write_pretty(document);
    text += '\n';
    return text;
}

Status write_preset_file_text(std::string_view path, std::string_view text) {
    fs::path target{std::string(path)};
    // A link keeps pointing where it did; its target gets the content.
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it. If it fails, as it does for a
    // file that does not exist yet, the path is used as given.
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        // The link must be resolved first, because the rename that finishes the write would
        // otherwise replace the link. A dangling link cannot be made canonical, so it ends in an
        // I/O error and its target is not created.
        fs::path resolved = fs::canonical(target, ec);
        if (ec) return fail(AppError::io(ec));
        target = std::move(resolved);
    }
    std::error_code ec;
    // Tested after resolving, so a link to a directory is refused as well. The error code is
    // ignored on purpose of the test: a missing target counts as no directory and goes on to be
    // written.
    if (fs::is_directory(target, ec)) return fail(AppError::io_errno(EISDIR));
    if (auto written = write_file_atomic(target, text, OnExisting::Replace); !written) {
        return fail(AppError::io_errno(written.error().error));
    }
    return {};
}

namespace {

AppError not_a_preset_file(std::string_view path, std::string_view what) {
    return AppError::invalid_input(fmt::format("'{}' is not a Quorvex preset file (missing {})", path, what));
}

}  // namespace

Result<models::PresetData> read_preset_file(std::string_view path) {
    auto text = read_file_text(std::string(path));
    if (!text) return fail(text.error());

    auto document = json::parse_node(*text);
    if (!document) {
        return fail(AppError::invalid_input(
            fmt::format("'{}' is not a valid preset file (JSON parse failed: {})", path, document.error())));
    }
    // Valid JSON that is not an object, such as a list, gets the same message as an object without
    // a version.
    if (document->kind != json::Node::Kind::Object) return fail(not_a_preset_file(path, "schemaVersion"));
    // Only a plain non-negative integer counts: 1.0, -1 and "1" are no version.
    const json::Node* version = document->find("schemaVersion");
    if (!version || version->kind != json::Node::Kind::UInt)
        return fail(not_a_preset_file(path, "schemaVersion"));
    // A newer version has its own branch because its advice differs: updating the app helps there.
    // With the supported version at 1, a file stating 2 stops here and one stating 0 falls to the
    // next check.
    if (version->uint_value > PRESET_FILE_SCHEMA_VERSION) {
        return fail(
            AppError::invalid_input(fmt::format("Preset file schemaVersion {} is newer than this app "
                                                "supports (up to {}) — update Quorvex to import it",
                                                version->uint_value, PRESET_FILE_SCHEMA_VERSION)));
    }
    if (version->uint_value != PRESET_FILE_SCHEMA_VERSION) {
        return fail(
            AppError::invalid_input(fmt::format("Unsupported preset file schemaVersion {} (expected {})",
                                                version->uint_value, PRESET_FILE_SCHEMA_VERSION)));
    }
    const json::Node* preset_node = document->find("preset");
    if (!preset_node) return fail(not_a_preset_file(path, "preset"));
    // Read as file text: a key given twice is refused, and errors say where.
    json::ReadCtx ctx{&*document};
    auto preset = json::Codec<models::PresetData>::read(*preset_node, ctx);
    if (!preset) {
        return fail(AppError::invalid_input(
            fmt::format("Preset in '{}' could not be parsed: {}", path, preset.error())));
    }
    return std::move(*preset);
}

std::string_view printer_type_debug(models::PrintMode mode) {
    switch (mode) {
        case models::PrintMode::Dtg:
            return "Dtg";
        case models::PrintMode::Dtf:
            return "Dtf";
        case models::PrintMode::UvFlatbed:
            return "UvFlatbed";
    }
    // Reached only by a value outside the enumerators, which a cast can produce; the function must
    // still return something.
    return "Dtg";
}

}  // namespace quorvex::jobs
