#pragma once
// Handing files and links to other programs on the desktop: the fixed catalogue of programs the
// shop's work ends in (cutters' design software, slicers, laser software, a separation RIP), files
// opened with one of them, a file shown in the file manager, and https and mailto links opened by
// the desktop's default handler. The program never drives those programs and cannot see what
// they do with a file.
//
// Platform: a catalogued program is found by its desktop entry (the XDG application folders) or
// its executable on $PATH; files and links go to `xdg-open`; a file is revealed by asking the file
// manager over D-Bus (org.freedesktop.FileManager1.ShowItems through `gdbus`), and when no file
// manager answers, its folder is opened instead. Every tool runs through the one child-process
// runner with an argument list; no shell, and the launched program keeps the user's environment.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"

namespace quorvex::handoff {

// One catalogue entry; `installed_path` is the desktop entry or executable found, if any.
struct ExternalApp {
    std::string id;
    std::string display_name;
    std::string bundle_name;
    std::optional<std::string> installed_path;
    std::string hands_off_note;

    bool operator==(const ExternalApp&) const = default;
};

// The reply of the commands that hand a file over. `command` is a readable form of what was run,
// for display only; `launched` is true when the launcher accepted the request.
struct LaunchResult {
    std::string app_id;     // the catalogue id asked for, or "finder" when the file manager shows a file
    std::string file_path;  // exactly as the caller gave it
    std::string command;
    bool launched = false;
    std::string detail;

    bool operator==(const LaunchResult&) const = default;
};

// Where the catalogue looks for programs: the "applications" folders of $XDG_DATA_HOME and
// $XDG_DATA_DIRS (in that order), then $PATH.
struct AppSearch {
    std::vector<std::filesystem::path> application_dirs;

    // The folders as the environment names them now (read once, by the service's builder).
    static AppSearch from_environment();
};

// The 15 entries in their fixed order, each with a fresh installation check.
std::vector<ExternalApp> external_app_catalogue(const AppSearch& search);

// The catalogued program `app_id` if it is installed; the refusals "No external app known as …"
// and "… is not installed …" otherwise.
Result<ExternalApp> find_installed_app(const AppSearch& search, std::string_view app_id);

// Opens `file_path` with the catalogued program `app_id`. Refuses (InvalidInput) an unknown id
// before anything else, a program that is not installed before the file is looked at, and a path
// that is not an existing regular file (links followed). A launcher that refuses is no error:
// the reply says so with the launcher's own complaint. Message error "Could not run `<launcher>`: …"
// when the launcher cannot be started.
Result<LaunchResult> open_file_with_app(const AppSearch& search, std::string_view app_id,
                                        std::string_view file_path);

// Shows the file selected in the file manager, or opens its folder when no file manager answers.
Result<LaunchResult> show_in_file_manager(std::string_view file_path);

// Runs `xdg-open` with `target` as its one argument and waits for it; true when it accepted.
// Message error "Could not run `xdg-open`: …" when it cannot be started.
Result<bool> open_with_default_handler(const std::string& target);

// Opens a saved print page (an absolute path to a regular file whose name ends in ".png", in any
// case) with the default viewer through `xdg-open`. Anything else is invalid input ("\"{}\" is not
// a saved print page, so nothing was opened."); a launcher that refuses gives "The print page
// could not be opened: {}" with its complaint.
Status open_print_page(const std::string& path);

// The checked, normalised form of an https link to open; InvalidInput saying why not.
Result<std::string> checked_https_link(std::string_view url);
// The checked form of a mailto link with exactly one recipient; InvalidInput saying why not.
Result<std::string> checked_mailto_link(std::string_view url);

// The checked link given to the default handler.
Result<bool> open_external_url(std::string_view url);
Result<bool> open_mailto(std::string_view url);

}  // namespace quorvex::handoff

namespace quorvex::json {

template <>
struct RecordTraits<handoff::ExternalApp> {
    using A = handoff::ExternalApp;
    static constexpr std::string_view name = "ExternalApp";
    static constexpr auto fields = std::make_tuple(
        field("id", &A::id), field("displayName", &A::display_name), field("bundleName", &A::bundle_name),
        field("installedPath", &A::installed_path), field("handsOffNote", &A::hands_off_note));
};

template <>
struct RecordTraits<handoff::LaunchResult> {
    using L = handoff::LaunchResult;
    static constexpr std::string_view name = "LaunchResult";
    static constexpr auto fields = std::make_tuple(
        field("appId", &L::app_id), field("filePath", &L::file_path), field("command", &L::command),
        field("launched", &L::launched), field("detail", &L::detail));
};

}  // namespace quorvex::json
