#pragma once
// The application handle that commands, menu handlers and workers reach the shell through:
// events to the front end, the shell's process control, its save dialog and the quit protocol's
// flag. The
// subsystems' own state lives in their services (commands::Services), not here.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::state {

// Delivers a back-end event ("menu", "ai-progress") with its JSON payload to the front end.
// Returns false when it could not be sent (no page, page gone). Callable from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual bool emit(std::string_view event, std::string json_payload) = 0;
};

// The shell's process control: ending the event loop with a status.
class ShellControl {
public:
    virtual ~ShellControl() = default;
    virtual void request_exit(int status) = 0;
};

// What a save dialog is opened with: the proposed file name and one file-type filter.
struct SaveDialogRequest {
    std::string proposed_name;
    std::string filter_name;              // "JSON"
    std::vector<std::string> extensions;  // without the dot: "json"
};

// How the user left the dialog: a chosen file path, a cancel, or a failure in the dialog's own
// words (a chosen location that is not a file, no dialog in this shell).
struct SaveDialogAnswer {
    enum class Kind : std::uint8_t { Chosen, Cancelled, Failed };
    Kind kind = Kind::Cancelled;
    std::filesystem::path path;  // Chosen
    std::string error;           // Failed
};

// The shell's native "save as" dialog. `ask` blocks the calling worker until the user has
// answered; it is never called on the shell's own event-loop thread.
class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    virtual SaveDialogAnswer ask(const SaveDialogRequest& request) = 0;
};

// What a shell without a window answers for its save dialog.
inline constexpr std::string_view no_save_dialog_text =
    "The save dialog needs the desktop window; save the report from the desktop application.";

class ActivityLog;

struct App {
    EventSink* events = nullptr;
    ShellControl* shell = nullptr;
    // Null in a shell that has no dialog of its own.
    SaveDialog* save_dialog = nullptr;
    // Set by "quit_ack", cleared by the menu's quit handling, read by the quit watchdog.
    std::atomic<bool> quit_acknowledged{false};
    // The activity log once the start-up step has made the program's context; the panic hook
    // writes its line there too. Read from any thread without a lock.
    std::atomic<ActivityLog*> activity_log{nullptr};
};

}  // namespace quorvex::state
