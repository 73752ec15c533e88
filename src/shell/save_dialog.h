#pragma once
// The desktop shell's save dialog as workers ask for it: the request goes to the main thread,
// where the native file chooser runs, and the worker waits for the user's answer. The chooser
// itself is handed in (GTK's in the shell), so that what its answers become can be shown without
// a window.
#include <functional>
#include <optional>
#include <string>

#include "state/app.h"

namespace quorvex::shell {

// How the chooser closed: accepted with a file (its local path, none when the location is not a
// file on this computer, and its URI), or dismissed.
struct ChooserResult {
    bool accepted = false;
    std::optional<std::string> local_path;
    std::string uri;
};

// Opens the chooser for the request, on the main thread; `done` is called once, on any thread.
using Chooser = std::function<void(const state::SaveDialogRequest&, std::function<void(ChooserResult)> done)>;
// Runs work on the main thread.
using MainThread = std::function<void(std::function<void()>)>;

// What the dialog answers for a chooser result.
state::SaveDialogAnswer answer_from_chooser(const ChooserResult& result);

class DesktopSaveDialog : public state::SaveDialog {
public:
    DesktopSaveDialog(MainThread on_main, Chooser chooser)
        : on_main_(std::move(on_main)), chooser_(std::move(chooser)) {}

    // Blocks until the chooser has closed; never call it on the main thread.
    state::SaveDialogAnswer ask(const state::SaveDialogRequest& request) override;

private:
    MainThread on_main_;
    Chooser chooser_;
};

}  // namespace quorvex::shell
