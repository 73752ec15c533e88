#pragma once
// The `platform` module, file by file (its tier and uses are in src/README.md): Linux stand-ins for the
// desktop's services: the data-folder, home-folder and documents-folder resolver (`paths`: the documents
// folder from the XDG user-directories file) and the data folder's layout (`data_layout`: `DataLayout`, the
// one place that names each folder and file of the data directory — the artwork store with each artwork's
// folder and original, the RIP and preflight caches, the ICC store, soft proofs, the picture stores, work
// folders, the kept catalogue update, the panic log); the one runner of outside tools (`process`: argument
// lists, no shell, C locale, time limit, output and standard error held to caps, and the `ProcessStopper`
// with which another thread ends a tool's whole process group; and the watched run of a long tool with its
// cancel flag, its standard error read into a bounded UTF-8 tail by a thread of its own and its whole process
// group killed at its end).
//
// The path resolver standing in for the desktop's per-user folders: the application data folder
// ($XDG_DATA_HOME, else ~/.local/share), the home folder and the documents folder.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/app_error.h"

namespace quorvex::platform {

inline constexpr std::string_view bundle_identifier = "com.quorvex.redozuvizera";

// The folder that holds every application's data folder.
Result<std::filesystem::path> data_root();
// data_root()/<bundle identifier>.
Result<std::filesystem::path> app_data_dir();

// The user's home folder: $HOME, when set and not empty.
std::optional<std::filesystem::path> home_dir();
// The user's home folder: $HOME when set and not empty, else the user database's; nullopt when
// neither names one.
std::optional<std::filesystem::path> user_home();
// The user's documents folder, looked up afresh on every call: XDG_DOCUMENTS_DIR of the XDG
// user-directories file ($XDG_CONFIG_HOME/user-dirs.dirs, default ~/.config/user-dirs.dirs) when
// it names one, else "Documents" in the home folder; nullopt without a home folder.
std::optional<std::filesystem::path> documents_dir();
// The value the XDG user-directories file `text` gives `key` ("XDG_DOCUMENTS_DIR"), with "$HOME"
// made `home`: the last of its assignments that is "$HOME", "$HOME/…" or an absolute path.
std::optional<std::filesystem::path> xdg_user_dir(std::string_view text, std::string_view key,
                                                  const std::filesystem::path& home);

// documents_dir(), made when it is missing so that a file offered there can be written. Fails
// with the plain message "Could not locate the Documents folder: unknown path" without a home
// folder, and says why when it cannot be made.
Result<std::filesystem::path> make_documents_dir();

}  // namespace quorvex::platform
