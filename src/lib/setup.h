#pragma once
// The start-up step shared by both shells: everything that needs the data directory or the
// database is prepared here, once, on the main thread, before the first page is served.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/service.h"
#include "base/app_error.h"
#include "base/guarded.h"
#include "commands/dispatcher.h"
#include "commands/services.gen.h"
#include "db/connection.h"
#include "lib/menu.h"
#include "printer/manager.h"
#include "state/app.h"

namespace quorvex::lib {

// What the start-up step asks of the shell that runs it.
class ShellHost {
public:
    virtual ~ShellHost() = default;
    // Installs the menu bar; each chosen program item calls `on_choice` with its identifier on
    // the main thread.
    virtual Status install_menu(const std::vector<Submenu>& menus,
                                std::function<void(std::string_view)> on_choice) = 0;
    // The shell's application data directory for the bundle identifier.
    virtual Result<std::filesystem::path> app_data_dir() = 0;
    virtual void hide_windows() = 0;
    // Shows an error message dialog without waiting for it; `closed` runs once it is dismissed.
    virtual void show_error_dialog(std::string title, std::string text, std::function<void()> closed) = 0;
    // Where signed catalogue updates come from: the update-signing key (base64 of a minisign
    // public-key file) and the update host ("host" or "host:port"); none and empty in a build
    // without them.
    virtual std::optional<std::string> update_signing_key() { return std::nullopt; }
    virtual std::string update_host() { return {}; }
    // Where the AI studio reaches outside: the built-in OpenAI base address (curl given nothing
    // beyond HOME and PATH), the pinned uv installer of the build's settings, and the proc root
    // (`QUORVEX_PROC_ROOT` when set, as tests point it at their own folder; else /proc).
    virtual ai::AiSettings ai_settings();
    // The folder that holds the serial device nodes and their /dev/serial/by-id links.
    virtual std::filesystem::path device_root() { return "/dev"; }
};

// The text of the dialog shown when the database cannot be opened.
inline constexpr std::string_view database_error_title = "Quorvex can't open your data";
std::string database_error_text(std::string_view error, const std::filesystem::path& data_dir);

// Runs the start-up step. Returns an error only for what must stop the start (menu, path
// resolver, data directory); a database that cannot be opened shows the dialog, registers
// nothing and ends the application with status 1 once the dialog is closed.
// The subsystem services are built here into `services`, each with what it depends on.
// The two USB printers are opened through `openers` by their adapters and the probe commands.
Status setup_app(state::App& app, commands::Services& services, ShellHost& host,
                 std::function<void(std::string_view)> on_menu_choice,
                 const printer::UsbLinkOpeners& openers = printer::program_usb_openers());

// The loopback shell's start-up: no menu, no windows; the database failure is written to
// standard error and ends the application with status 1.
Status setup_app(state::App& app, commands::Services& services,
                 const printer::UsbLinkOpeners& openers = printer::program_usb_openers());

// Ends what runs in the background and must not outlive the process, before a shell exits: the
// catalogue check's download (its curl's whole process group). Returns at once; waits for nothing.
void end_background_work(commands::Services& services);

// How long a quit or a restart waits for the commands already running to end.
inline constexpr std::chrono::seconds exit_drain_limit{60};

// Before the process ends or runs another program in its place (`why`: "quit" or "restart", for
// the process log): no command is taken any more, the AI job is asked to stop (its tools' whole
// process group ends and the job says it stopped), every machine that may be moving is stopped
// as its STOP stops it (feed hold and soft reset) and a supervised 3D print as its Stop does
// (M112), the commands already running get `limit` to end (a print pass being handed to its
// queue among them), the machine links are closed, and the database is checkpointed and closed.
// The lock returned is the connection's, held so that no thread left running touches the closed
// connection before the process ends; work cut off there is found at the next start as the
// start-up recovery finds it. Empty when the start-up step made no database. Says in the process
// log what was stopped and what did not end in time.
std::optional<Guarded<db::Connection>::Locked> close_for_exit(commands::Dispatcher& dispatcher,
                                                              commands::Services& services,
                                                              std::chrono::milliseconds limit,
                                                              std::string_view why);

}  // namespace quorvex::lib
