/*
 * Turns the text of a queue's PPD into a catalogue of declared commands, and that catalogue into
 * the list shown to the user. read_printer_command_catalog finds and loads the file, then hands
 * its bytes to parse_printer_command_catalog, which does no file access itself.
 * printer_command_list takes the finished catalogue, adds the command file text for each command
 * and looks on disk for vendor utilities. The command_file functions build the name and contents
 * of a command file as strings and write nothing.
 */
#include "system_print/printer_commands.h"

#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "base/file_read.h"
#include "base/text.h"
#include "base/utf8.h"
#include "system_print/command_job.h"

namespace quorvex::system_print {
namespace {

namespace fs = std::filesystem;

// A PPD is a few hundred kilobytes at most; anything far larger is not one.
constexpr std::uint64_t ppd_cap = 16u << 20;

// The error_code overload does not throw, and a path that cannot be examined counts as absent.
bool path_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::path(path), ec);
}

// The last component when it is a plain name, else the whole path.
std::string utility_name(const std::string& path) {
    std::string last = fs::path(path).filename().string();
    // A path with a trailing slash has an empty last component, so the whole path serves as the
    // name.
    if (last.empty() || last == "." || last == "..") return path;
    return last;
}

std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace

// Makes one pass over the lines and keeps the first readable value of each keyword it knows. A
// malformed *cupsCommands line met before a good one ends the parse with an error; other malformed
// values are passed over.
Result<PrinterCommandCatalog> parse_printer_command_catalog(std::string queue, std::string ppd_path,
                                                            std::string_view ppd_bytes) {
    PrinterCommandCatalog catalog;
    catalog.queue = std::move(queue);
    catalog.ppd_path = std::move(ppd_path);
    std::optional<std::string> nick_name, model_name;
    // The lines, keywords and values below are views into this string, so it must outlive the
    // loop. What goes into the catalogue is copied out.
    const std::string text = lossy_utf8(ppd_bytes);
    const std::string_view all(text);
    // The position all.size() is still a valid start: it gives the empty line after a final line
    // feed. The last line sets start to all.size() + 1, which ends the loop. For "a\n" start goes
    // 0, 2, 3.
    for (std::size_t start = 0; start <= all.size();) {
        const auto nl = all.find('\n', start);
        std::string_view raw =
            all.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (nl != std::string_view::npos && raw.ends_with('\r')) raw.remove_suffix(1);
        start = nl == std::string_view::npos ? all.size() + 1 : nl + 1;

        const std::string_view line = trim_unicode_whitespace(raw);
        if (!line.starts_with('*') || line.starts_with("*%")) continue;
        // The first colon splits the line, so later colons stay in the value: `*NickName: "A: B"`
        // keeps "A: B".
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view keyword = trim_unicode_whitespace(line.substr(0, colon));
        const std::string_view value = line.substr(colon + 1);

        const auto take = [&](std::optional<std::string>& field) {
            // An unreadable value leaves the field unset, and a later line may still fill it. An
            // empty quoted value does set it, which blocks later lines, and non_empty turns it
            // into none after the loop.
            if (!field) field = ppd_quoted_value(value);
        };
        if (keyword == "*cupsCommands") {
            // Once one line has been read, later ones are skipped before their value is looked at,
            // so a malformed repeat does no harm.
            if (catalog.declares_commands_line) continue;
            const auto quoted = ppd_quoted_value(value);
            if (!quoted) return fail(printer_command_catalog_error(catalog.ppd_path, line));
            for (const auto word : split_unicode_whitespace(*quoted)) catalog.commands.emplace_back(word);
            // Set even when the quotes hold no words, which keeps "declares an empty list" apart
            // from "has no such line".
            catalog.declares_commands_line = true;
        } else if (keyword == "*Manufacturer") {
            take(catalog.manufacturer);
        } else if (keyword == "*NickName") {
            take(nick_name);
        } else if (keyword == "*ModelName") {
            take(model_name);
        } else if (keyword == "*APPrinterUtilityPath") {
            take(catalog.utility_path);
        }
    }
    catalog.manufacturer = non_empty(std::move(catalog.manufacturer));
    catalog.utility_path = non_empty(std::move(catalog.utility_path));
    catalog.model = non_empty(std::move(nick_name));
    // An empty *NickName counts as none here, so *ModelName gets its turn.
    if (!catalog.model) catalog.model = non_empty(std::move(model_name));
    return catalog;
}

Result<PrinterCommandCatalog> read_printer_command_catalog(const discovery::CupsSettings& settings,
                                                           std::string_view queue) {
    auto path = queue_ppd_path(settings, queue);
    if (!path) return fail(path.error());
    const std::string shown = lossy_utf8(path->string());
    // The cap is 16 << 20, or 16,777,216 bytes. The real path is opened; the lossy text in `shown`
    // is for messages and the catalogue.
    auto bytes = read_whole_file(*path, ppd_cap);
    if (!bytes) {
        // Only a file that is not there gets the "No PPD" explanation. Other failures, such as
        // denied access, keep their own cause.
        if (bytes.error().kind == FileReadError::Kind::Open && bytes.error().error == ENOENT) {
            return fail(AppError::not_found(
                fmt::format("No PPD for queue \"{0}\" at {1}. That is where CUPS keeps the PPD of a queue "
                            "installed on this machine, and it is the only place this app looks — it does "
                            "not guess what a queue can do. What \"{0}\" declares is therefore unknown; use "
                            "the machine's own control panel for maintenance.",
                            queue, shown)));
        }
        return fail(file_read_error(
            *path, bytes.error(),
            AppError::io(fmt::format("{} is larger than any PPD ({} bytes)", shown, bytes.error().size))));
    }
    return parse_printer_command_catalog(std::string(queue), shown, *bytes);
}

// Runs are not merged, so "a  b" with two spaces becomes "a--b".
std::string command_file_slug(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            out += keep ? static_cast<char>(c) : '-';
            ++i;
            continue;
        }
        // One "-" per character, however many bytes it takes (an invalid byte counts as one).
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t len = utf8_decode_one(text, i, cp, bad);
        out += '-';
        // Advancing by at least one byte guarantees that the loop ends on invalid input too.
        i += len == 0 ? std::max<std::size_t>(bad, 1) : len;
    }
    return out;
}

std::string command_file_contents(std::string_view command) {
    return fmt::format("#CUPS-COMMAND\n{}\n", command);
}

std::string command_file_name(std::string_view queue, std::string_view command,
                              std::chrono::system_clock::time_point at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    // Division rounds toward zero in C++, so times before 1970 need a correction to round down.
    // For ms = -1 this gives second -1 and, below, millisecond 999; for ms = 1500 it gives 1 and
    // 500.
    const std::time_t secs = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    const int millis = static_cast<int>(((ms % 1000) + 1000) % 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &tm);
    // The milliseconds are padded to three digits to keep the stamp at a fixed width. Queue "Q"
    // and command "Clean" at 1500 ms after the epoch give "Q-Clean-19700101T000001500Z.cmd".
    return fmt::format("{}-{}-{}{:03}Z.cmd", command_file_slug(queue), command_file_slug(command), stamp,
                       millis);
}

PrinterCommandList printer_command_list(const PrinterCommandCatalog& catalog) {
    PrinterCommandList list;
    list.queue = catalog.queue;
    list.ppd_path = catalog.ppd_path;
    for (const auto& command : catalog.commands)
        list.commands.push_back({command, command_file_contents(command)});
    list.declares_commands_line = catalog.declares_commands_line;
    list.manufacturer = catalog.manufacturer;
    list.model = catalog.model;
    if (catalog.utility_path) {
        // The declared utility is listed even when it is absent from disk; its `exists` flag tells
        // the difference.
        list.vendor_utilities.push_back(
            {utility_name(*catalog.utility_path), *catalog.utility_path,
             fmt::format("declared by {} (*APPrinterUtilityPath)", catalog.ppd_path),
             path_exists(*catalog.utility_path)});
    }
    // An absent maker or model becomes an empty string, which cannot contain the names searched
    // for below.
    const std::string maker = ascii_lower(catalog.manufacturer.value_or(""));
    const std::string model = ascii_lower(catalog.model.value_or(""));
    const std::string app(gt3_maintenance_app);
    // Comparing paths keeps the application from appearing twice when the PPD already declares it.
    // The emptiness test must come first, since front() needs an element.
    const bool listed = !list.vendor_utilities.empty() && list.vendor_utilities.front().path == app;
    // These are substring tests on lowercased text, so longer maker names and model numbers
    // beginning with "GT-3" match as well. The disk is probed last, once everything else fits.
    if (maker.find("brother") != std::string::npos && model.find("gt-3") != std::string::npos && !listed &&
        path_exists(app)) {
        list.vendor_utilities.push_back(
            {"GT3Mainte.app", app,
             fmt::format("the vendor's own maintenance app for this machine, found on this computer (this "
                         "queue's PPD identifies it as {})",
                         catalog.model.value_or("this model")),
             true});
    }
    list.mechanism = std::string(command_mechanism);
    return list;
}

}  // namespace quorvex::system_print
