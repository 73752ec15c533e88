#include "shell/save_dialog.h"

#include <future>
#include <memory>

#include <fmt/format.h>

namespace quorvex::shell {

state::SaveDialogAnswer answer_from_chooser(const ChooserResult& result) {
    if (!result.accepted) return {state::SaveDialogAnswer::Kind::Cancelled, {}, {}};
    // A place the file manager reaches (a network share, a phone) without a local path cannot be
    // written by this program.
    if (!result.local_path || result.local_path->empty()) {
        return {state::SaveDialogAnswer::Kind::Failed,
                {},
                fmt::format("The chosen location is not a file on this computer: {}", result.uri)};
    }
    return {state::SaveDialogAnswer::Kind::Chosen, *result.local_path, {}};
}

state::SaveDialogAnswer DesktopSaveDialog::ask(const state::SaveDialogRequest& request) {
    auto answered = std::make_shared<std::promise<ChooserResult>>();
    auto result = answered->get_future();
    on_main_([this, request, answered] {
        chooser_(request, [answered](ChooserResult r) { answered->set_value(std::move(r)); });
    });
    return answer_from_chooser(result.get());
}

}  // namespace quorvex::shell
