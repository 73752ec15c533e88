#pragma once
// The loopback shell's save dialog. It has no window to open one in, so every request fails with
// `state::no_save_dialog_text`, except that a browser test (QUORVEX_WEB_TEST_HOOKS=1, POST
// /test/save-dialog) may set what the next request answers: a chosen path, a cancel, or a
// location that is not a file.
#include <mutex>
#include <optional>

#include "base/json.h"
#include "state/app.h"

namespace quorvex::web {

class StandInSaveDialog : public state::SaveDialog {
public:
    // The answer set for the next request, if any (used once); else the shell's refusal.
    state::SaveDialogAnswer ask(const state::SaveDialogRequest& request) override;

    // Reads {"path": absolute path}, {"cancel": true} or {"location": text} and keeps it for the
    // next request; the reason when the body is none of these.
    std::optional<std::string> set_next_answer(const json::Value& body);

private:
    std::mutex mutex_;
    std::optional<state::SaveDialogAnswer> next_;
};

}  // namespace quorvex::web
