/*
 * Settles a project's id and name in place, then tests each of its two JSON texts for size,
 * grammar and an object at the top. The first failure ends the run, and an id or name already
 * cleaned by then stays changed in the caller's record.
 */
#include "craft/projects.h"

#include <fmt/format.h>

#include "base/export_writer.h"
#include "base/json.h"
#include "craft/checks.h"

namespace quorvex::craft {

Status check_project_json(std::string_view label, std::string_view text) {
    // Tested before the reader runs, so an oversized text is never scanned; 20971520 bytes still
    // pass, 20971521 do not.
    if (text.size() > max_project_json_bytes) {
        return fail(AppError::invalid_input(
            fmt::format("The project {} is {} bytes, over the {} limit. Nothing was saved.", label,
                        text.size(), format_size_label(max_project_json_bytes))));
    }
    // The strict reader's grammar, read without building the document: it stops at its depth
    // limit instead of recursing once per bracket and holds nothing per value.
    auto root = json::check(text);
    if (!root) {
        return fail(AppError::invalid_input(
            fmt::format("The project {} is not valid JSON ({}). Nothing was saved.", label, root.error())));
    }
    // Valid JSON such as `[]` or `3` gets past the grammar and is refused here by the kind of its
    // top value.
    if (*root != json::Node::Kind::Object) {
        return fail(AppError::invalid_input(
            fmt::format("The project {} must be a JSON object. Nothing was saved.", label)));
    }
    return {};
}

Result<bool> validate_craft_project(models::StoredCraftProject& project, RandomFill fill) {
    auto created = ensure_record_id("craft project", project.id, fill);
    if (!created) return fail(created.error());
    auto name = check_required_text("Project name", project.name);
    if (!name) return fail(name.error());
    project.name = std::move(*name);
    if (auto doc = check_project_json("document", project.doc_json); !doc) return fail(doc.error());
    if (auto meta = check_project_json("metadata", project.meta_json); !meta) return fail(meta.error());
    return *created;
}

}  // namespace quorvex::craft
