/*
 * Holds at most one prepared answer behind a mutex: set_next_answer() checks and stores it, and
 * ask() hands it out once.
 */
#include "web/save_dialog.h"

#include <fmt/format.h>

namespace quorvex::web {

state::SaveDialogAnswer StandInSaveDialog::ask(const state::SaveDialogRequest&) {
    std::lock_guard lock(mutex_);
    if (!next_) return {state::SaveDialogAnswer::Kind::Failed, {}, std::string(state::no_save_dialog_text)};
    state::SaveDialogAnswer answer = std::move(*next_);
    // Moving out of the optional's value leaves the optional engaged, so without this reset the
    // next request would get a moved-from answer.
    next_.reset();
    return answer;
}

std::optional<std::string> StandInSaveDialog::set_next_answer(const json::Value& body) {
    constexpr std::string_view expected =
        R"(expected {"path": absolute path}, {"cancel": true} or {"location": text})";
    // Exactly one member is allowed, so a body with both "path" and "cancel" is refused rather
    // than one of them winning.
    if (!body.is_object() || body.size() != 1) return std::string(expected);
    state::SaveDialogAnswer answer;
    if (body.contains("path") && body["path"].is_string() &&
        std::filesystem::path(body["path"].get<std::string>()).is_absolute()) {
        answer = {state::SaveDialogAnswer::Kind::Chosen, body["path"].get<std::string>(), {}};
    } else if (body.contains("cancel") && body["cancel"] == true) {
        answer = {state::SaveDialogAnswer::Kind::Cancelled, {}, {}};
    } else if (body.contains("location") && body["location"].is_string()) {
        answer = {state::SaveDialogAnswer::Kind::Failed,
                  {},
                  fmt::format("The chosen location is not a file on this computer: {}",
                              body["location"].get<std::string>())};
    } else {
        // Also reached by a relative path and by {"cancel": false}. An answer stored earlier stays
        // in place.
        return std::string(expected);
    }
    std::lock_guard lock(mutex_);
    // Replaces an answer not yet used; answers do not queue.
    next_ = std::move(answer);
    return std::nullopt;
}

}  // namespace quorvex::web
