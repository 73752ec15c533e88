/*
 * Sets a queue to the machine model the user picked and remembers that model under the printer's
 * serial number. remember_printer_model drives the whole sequence: it resolves the queue, reads
 * its PPD, finds the picked mode among the choices there, applies it with lpadmin and then updates
 * a JSON file. The PPD functions work on text alone and can be used separately. The mutex covers
 * only the update of the JSON file, from loading it to replacing it.
 */
#include "system_print/printer_models.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/log.h"
#include "base/time.h"
#include "base/utf8.h"
#include "system_print/command_job.h"
#include "system_print/queue_admin.h"

namespace quorvex::system_print {
namespace {

namespace fs = std::filesystem;

// Load, change and write of the memory file happen under this lock, so two answers stored at
// once cannot lose one another.
std::mutex printer_models_mutex;

// The returned views point into `ppd`, so the caller's text must outlive them. Leading whitespace
// is removed, which lets callers test a keyword with starts_with.
std::vector<std::string_view> ppd_lines(std::string_view ppd) {
    std::vector<std::string_view> lines;
    for (const auto line : split_lines(ppd)) lines.push_back(trim_unicode_whitespace_start(line));
    return lines;
}

// Missing and Damaged are kept apart because a missing file can simply be created, while a damaged
// one must be moved aside before anything is written.
enum class Loaded { Missing, Read, Damaged };

// `models` is changed only when the result is Read; with the other results it keeps what the
// caller passed in.
Loaded read_printer_models(const fs::path& file, PrinterModels& models) {
    auto file_text = read_file_text(file);
    if (!file_text) {
        std::error_code ec;
        // If even the existence check fails, the file counts as Damaged, so that a file which may
        // be there is not taken for a missing one.
        return fs::exists(file, ec) || ec ? Loaded::Damaged : Loaded::Missing;
    }
    const std::string text = std::move(*file_text);
    if (!is_valid_utf8(text)) return Loaded::Damaged;
    const auto node = json::parse_node(text);
    if (!node || node->kind != json::Node::Kind::Object) return Loaded::Damaged;
    // Members are gathered in a separate map, so a value that is not a string, met halfway
    // through, leaves no partial result behind.
    PrinterModels read;
    for (const auto& m : node->members()) {
        if (m.second.kind != json::Node::Kind::String) return Loaded::Damaged;
        read[std::string(m.first)] = m.second.string();  // a repeated serial keeps its last model
    }
    models = std::move(read);
    return Loaded::Read;
}

// Writes the whole file under a temporary name beside it, syncs it and renames it into place.
Status write_file_replacing(const fs::path& file, const std::string& text) {
    if (auto written = write_file_atomic(file, text, OnExisting::Replace); !written) {
        return fail(AppError::message(std::strerror(written.error().error)));
    }
    return {};
}

// A damaged memory file is renamed aside ("printer-models.json.unreadable-<UTC time>") rather
// than overwritten, so the answers in it can still be recovered by hand.
Status keep_damaged_file_aside(const fs::path& file) {
    std::string stamp = now_rfc3339();
    // Colons are replaced to make the time fit for a file name: "03:04:05" becomes "03-04-05".
    for (char& c : stamp) {
        if (c == ':') c = '-';
    }
    // The new name lies in the same folder, so the rename stays within one directory and copies no
    // data.
    const fs::path aside = file.parent_path() / (file.filename().string() + ".unreadable-" + stamp);
    std::error_code ec;
    fs::rename(file, aside, ec);
    // The caller must stop on this error, since the damaged file is then still in its old place
    // and a write would replace it.
    if (ec) return fail(AppError::message(ec.message()));
    log::get("quorvex::system_print::printer_models")
        ->warn("{} could not be read; it was kept as {} and a new one was started", file.string(),
               aside.string());
    return {};
}

}  // namespace

// Unlike the catalogue reader, which replaces invalid bytes, this one refuses text that is not
// valid UTF-8.
Result<std::string> read_ppd_text(const fs::path& path) {
    auto read = read_whole_file(path);
    if (!read) {
        const FileReadError& e = read.error();
        if (e.kind == FileReadError::Kind::NotRegular) {
            return fail(AppError::message(fmt::format("{} is not a regular file", path.string())));
        }
        // A folder is given the system's EISDIR text here rather than the error number stored in
        // the read error.
        return fail(
            AppError::message(std::strerror(e.kind == FileReadError::Kind::Folder ? EISDIR : e.error)));
    }
    std::string text = std::move(*read);
    if (!is_valid_utf8(text)) return fail(AppError::message("stream did not contain valid UTF-8"));
    return text;
}

// Works in two passes: the first collects the modes in file order, the second searches the PPD's
// constraints to decide whether each mode allows white ink.
std::vector<MachineModeChoice> ppd_machine_mode_choices(std::string_view ppd) {
    std::vector<MachineModeChoice> choices;
    for (const auto line : ppd_lines(ppd)) {
        // The keyword with its star and trailing space is 15 characters long, which is also where
        // the rest of the line starts.
        if (line.size() < 15 || !line.starts_with("*ArMachineMode ")) continue;
        const std::string_view rest = line.substr(15);
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view entry = rest.substr(0, colon);
        const auto slash = entry.find('/');
        MachineModeChoice c;
        // For `*ArMachineMode M1/Model One: ""` the mode is "M1" and the label "Model One".
        // Without a slash, substr(0, npos) takes the whole entry, and mode and label are the same.
        c.mode = std::string(trim_unicode_whitespace(entry.substr(0, slash)));
        c.label = std::string(
            trim_unicode_whitespace(slash == std::string_view::npos ? entry : entry.substr(slash + 1)));
        choices.push_back(std::move(c));
    }
    // A mode allows white unless some constraint line names both that mode and white ink.
    for (auto& c : choices) c.white = !ppd_forbids_ink_in_mode(ppd, c.mode, ink_white_color);
    return choices;
}

// Looks for one *UIConstraints line that pairs the given ink with the given mode, in either order.
// The two halves must stand on the same line; finding them on separate lines does not count.
bool ppd_forbids_ink_in_mode(std::string_view ppd, std::string_view mode, std::string_view ink) {
    for (const auto line : ppd_lines(ppd)) {
        if (line.size() < 15 || !line.starts_with("*UIConstraints:")) continue;
        std::string_view rest = trim_unicode_whitespace(line.substr(15));
        while (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
        while (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
        const auto words = split_unicode_whitespace(rest);
        bool has_ink = false, has_mode = false;
        // Words are read as option and choice pairs, and a last word without a partner is ignored.
        // In `*A x *B y` the pairs are A with x and B with y.
        for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
            std::string_view keyword = words[i];
            while (keyword.starts_with('*')) keyword.remove_prefix(1);
            has_ink = has_ink || (keyword == ink_option && words[i + 1] == ink);
            has_mode = has_mode || (keyword == machine_mode_option && words[i + 1] == mode);
        }
        if (has_ink && has_mode) return true;
    }
    return false;
}

Status apply_queue_machine_mode(const discovery::CupsSettings& settings, const std::string& queue,
                                const MachineModeChoice& choice) {
    // Both options go into a single lpadmin call, so the ink setting is always sent along with the
    // mode it was derived from.
    return run_lpadmin(settings,
                       {"-p", queue, "-o", fmt::format("{}={}", machine_mode_option, choice.mode), "-o",
                        fmt::format("{}={}", ink_option, choice.white ? ink_white_color : ink_color_only)});
}

PrinterModels load_printer_models(const platform::DataLayout& layout) {
    PrinterModels models;
    // The result is dropped on purpose: a missing or damaged file gives an empty map, and this
    // read-only path leaves the file as it is.
    read_printer_models(layout.printer_models(), models);
    return models;
}

// Writes one indented line per serial and no line feed after the closing brace. An empty map gives
// "{", a line feed and "}".
std::string printer_models_text(const PrinterModels& models) {
    std::string text = "{\n";
    std::size_t i = 0;
    for (const auto& [serial, model] : models) {
        text += "  ";
        json::append_string(text, serial);
        text += ": ";
        json::append_string(text, model);
        // The counter goes up before the comparison, so the last entry gets no comma, which JSON
        // would not accept.
        if (++i < models.size()) text += ',';
        text += '\n';
    }
    return text + "}";
}

Result<std::string> remember_printer_model(const discovery::CupsSettings& settings,
                                           const platform::DataLayout& layout, const std::string& queue,
                                           const std::string& serial, const std::string& mode) {
    const auto queues = discovery::list_cups_queues(settings);
    auto chosen = choose_os_queue(queues, queue);
    if (!chosen) return fail(chosen.error());
    // From here on the name of the resolved queue is used, not the caller's text, so the PPD path,
    // the lpadmin call and the messages agree.
    const std::string name = chosen->queue.name;
    const auto ppd_path = queue_ppd_path(settings, name);
    if (!ppd_path) return fail(ppd_path.error());
    const auto ppd = read_ppd_text(*ppd_path);
    if (!ppd) {
        return fail(AppError::message(
            fmt::format("Could not read the driver file for \"{}\": {}", name, ppd.error().payload())));
    }
    const auto choices = ppd_machine_mode_choices(*ppd);
    // Points into `choices`, which must stay alive and unchanged until the final message is built.
    const MachineModeChoice* choice = nullptr;
    for (const auto& c : choices) {
        // The match is on the mode, not the label, and the first of several equal modes wins.
        if (c.mode == mode) {
            choice = &c;
            break;
        }
    }
    if (!choice)
        return fail(AppError::invalid_input(fmt::format("\"{}\" is not a model this driver offers.", mode)));
    // The queue is changed before the answer is stored, so a refusal by lpadmin leaves the memory
    // file untouched.
    if (auto applied = apply_queue_machine_mode(settings, name, *choice); !applied)
        return fail(applied.error());

    // Taken only now, so that reading the PPD and running lpadmin do not hold up other threads.
    // The file must be loaded after this point, or an answer stored meanwhile would be lost.
    std::lock_guard lock(printer_models_mutex);
    const fs::path file = layout.printer_models();
    PrinterModels models;
    // After a damaged file has been moved aside, `models` is still empty and the new file starts
    // with this one answer.
    if (read_printer_models(file, models) == Loaded::Damaged) {
        if (auto kept = keep_damaged_file_aside(file); !kept) {
            return fail(AppError::message(
                fmt::format("Could not save the printer model: {}", kept.error().message())));
        }
    }
    // Replaces any earlier model for the same serial; the other entries are written back
    // unchanged.
    models[serial] = mode;
    if (auto written = write_file_replacing(file, printer_models_text(models)); !written) {
        return fail(AppError::message(
            fmt::format("Could not save the printer model: {}", written.error().message())));
    }
    return fmt::format("Queue \"{}\" is now set up for the {} (serial {}): {}.", name, choice->label, serial,
                       choice->white ? "with white ink" : "colour only, no white");
}

}  // namespace quorvex::system_print
