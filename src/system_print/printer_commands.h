#pragma once
// The maintenance commands a CUPS queue declares in its PPD ("*cupsCommands"), the command file
// that hands one of them to the queue, and the list the front end shows. Nothing here runs a
// tool or touches the queue; `command_job` submits the file.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "discovery/cups.h"

namespace quorvex::system_print {

// What one queue's PPD declares.
struct PrinterCommandCatalog {
    std::string queue;
    std::string ppd_path;
    std::vector<std::string> commands;  // the words of the first well-formed *cupsCommands line
    bool declares_commands_line = false;
    std::optional<std::string> manufacturer;
    std::optional<std::string> model;  // *NickName, else *ModelName
    std::optional<std::string> utility_path;
};

// Reads the queue's PPD from the settings' PPD folder. The queue name is checked before any
// file is read; a malformed first *cupsCommands line fails the whole read.
Result<PrinterCommandCatalog> read_printer_command_catalog(const discovery::CupsSettings& settings,
                                                           std::string_view queue);
// The catalogue of PPD text already read (`ppd_path` only names it in messages).
Result<PrinterCommandCatalog> parse_printer_command_catalog(std::string queue, std::string ppd_path,
                                                            std::string_view ppd_bytes);

// Letters and digits stay, every other character (each non-ASCII one too) becomes one "-".
std::string command_file_slug(std::string_view text);
// "#CUPS-COMMAND\n<command>\n".
std::string command_file_contents(std::string_view command);
// "<queue slug>-<command slug>-<YYYYMMDDTHHMMSSmmmZ>.cmd".
std::string command_file_name(std::string_view queue, std::string_view command,
                              std::chrono::system_clock::time_point at);

inline constexpr std::string_view command_mechanism =
    "lp (CUPS command-line spooler client), document-format=application/vnd.cups-command";
// The garment printers' own maintenance application.
inline constexpr std::string_view gt3_maintenance_app = "/Applications/GT3Mainte.app";

struct PrinterCommandEntry {
    std::string command;
    std::string file_contents;
    bool operator==(const PrinterCommandEntry&) const = default;
};

struct VendorUtility {
    std::string name;
    std::string path;
    std::string source;
    bool exists = false;
    bool operator==(const VendorUtility&) const = default;
};

struct PrinterCommandList {
    std::string queue;
    std::string ppd_path;
    std::vector<PrinterCommandEntry> commands;
    bool declares_commands_line = false;
    std::optional<std::string> manufacturer;
    std::optional<std::string> model;
    std::vector<VendorUtility> vendor_utilities;
    std::string mechanism;
};

// The list reply of a catalogue: each command with its file, and the vendor utilities (the
// declared one whether or not it exists, the GT-3 application only when it exists).
PrinterCommandList printer_command_list(const PrinterCommandCatalog& catalog);

}  // namespace quorvex::system_print

template <>
struct quorvex::json::RecordTraits<quorvex::system_print::PrinterCommandEntry> {
    using R = quorvex::system_print::PrinterCommandEntry;
    static constexpr std::string_view name = "PrinterCommandEntry";
    static constexpr auto fields =
        std::make_tuple(field("command", &R::command), field("fileContents", &R::file_contents));
};

template <>
struct quorvex::json::RecordTraits<quorvex::system_print::VendorUtility> {
    using R = quorvex::system_print::VendorUtility;
    static constexpr std::string_view name = "VendorUtility";
    static constexpr auto fields = std::make_tuple(field("name", &R::name), field("path", &R::path),
                                                   field("source", &R::source), field("exists", &R::exists));
};

template <>
struct quorvex::json::RecordTraits<quorvex::system_print::PrinterCommandList> {
    using R = quorvex::system_print::PrinterCommandList;
    static constexpr std::string_view name = "PrinterCommandList";
    static constexpr auto fields = std::make_tuple(
        field("queue", &R::queue), field("ppdPath", &R::ppd_path), field("commands", &R::commands),
        field("declaresCommandsLine", &R::declares_commands_line), field("manufacturer", &R::manufacturer),
        field("model", &R::model), field("vendorUtilities", &R::vendor_utilities),
        field("mechanism", &R::mechanism));
};
