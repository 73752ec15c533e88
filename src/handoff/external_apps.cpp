/*
 * Finds out which catalogued programs are installed and hands files, folders and links to them or
 * to the desktop's default handler. Each hand-over follows the same path: check the input, build a
 * ProcessRequest with launcher_request, run it, and judge the outcome with accepted. Programs
 * receive their arguments as a list, so no shell reads a path or link. The catalogue is a constant
 * table, but installation is looked up anew on each call. Links go through a checker first, and
 * what is opened is the text the checker returns, not the text that came in.
 */
#include "handoff/external_apps.h"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <curl/curl.h>
#include <fmt/format.h>
#include <uriparser/Uri.h>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/process.h"

namespace quorvex::handoff {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One catalogued program and the forms it takes on this desktop: desktop-entry ids (Flatpak
// reverse-DNS ids and the packages' own) and executable names, each tried in order.
struct CatalogueEntry {
    // Views into string literals, which live as long as the program; an entry built from temporary
    // strings would dangle.
    std::string_view id, display_name, bundle_name, hands_off_note;
    std::vector<std::string_view> desktop_ids;
    std::vector<std::string_view> executables;
};

// Built on the first call and constant afterwards, so concurrent callers can share the reference.
// The order here is the order in which external_app_catalogue lists the programs, and
// find_installed_app looks them up by id, so ids must stay distinct.
const std::vector<CatalogueEntry>& catalogue_entries() {
    static const std::vector<CatalogueEntry> entries{
        {"cricut-design-space",
         "Cricut Design Space",
         "Cricut Design Space",
         "Opens the prepared file in Design Space. Design Space cuts; this app does not send to a Cricut and "
         "has no route to.",
         {"cricut-design-space"},
         {"cricut-design-space"}},
        {"epson-garment-creator",
         "Epson Garment Creator",
         "GarmentCreator",
         "Opens the file in Epson's own garment software, which owns the print for Epson DTG machines.",
         {"epson-garment-creator", "GarmentCreator"},
         {"garment-creator"}},
        {"xyzprint",
         "XYZprint",
         "XYZprint",
         "Opens the model in XYZprinting's software, which slices it and sends it to a da Vinci. This app "
         "does neither.",
         {"xyzprint", "XYZprint"},
         {"xyzprint"}},
        {"bambu-studio",
         "Bambu Studio",
         "BambuStudio",
         "Opens the model in Bambu Studio, which slices and can print. That is Bambu Studio printing, not "
         "this app.",
         {"com.bambulab.BambuStudio", "bambu-studio", "BambuStudio"},
         {"bambu-studio"}},
        {"orca-slicer",
         "OrcaSlicer",
         "OrcaSlicer",
         "Opens the model in OrcaSlicer for slicing. This app does not slice.",
         {"io.github.softfever.OrcaSlicer", "orca-slicer", "OrcaSlicer"},
         {"orca-slicer"}},
        {"prusa-slicer",
         "PrusaSlicer",
         "PrusaSlicer",
         "Opens the model in PrusaSlicer for slicing. This app does not slice.",
         {"com.prusa3d.PrusaSlicer", "PrusaSlicer", "prusa-slicer"},
         {"prusa-slicer"}},
        {"cura",
         "UltiMaker Cura",
         "UltiMaker Cura",
         "Opens the model in Cura for slicing. This app does not slice.",
         {"com.ultimaker.cura", "cura", "ultimaker-cura"},
         {"cura", "ultimaker-cura"}},
        {"creality-print",
         "Creality Print",
         "Creality Print",
         "Opens the model in Creality's slicer. This app does not slice.",
         {"creality-print", "CrealityPrint"},
         {"creality-print", "CrealityPrint"}},
        {"qidi-studio",
         "QIDI Studio",
         "QIDIStudio",
         "Opens the model in QIDI Studio, which slices and can send to a QIDI printer. That is QIDI Studio "
         "printing, not this app.",
         {"qidi-studio", "QIDIStudio"},
         {"qidi-studio", "QIDIStudio"}},
        {"qidi-print",
         "QIDI Print",
         "QIDI Print",
         "Opens the model in QIDI Print, QIDI's slicer for older models such as the original X-Plus. This "
         "app does not slice.",
         {"qidi-print", "QIDIPrint"},
         {"qidi-print"}},
        {"preform",
         "PreForm",
         "PreForm",
         "Opens the model in Formlabs PreForm, which prepares it for a Form printer.",
         {"preform", "PreForm"},
         {"preform"}},
        {"chitubox",
         "Chitubox",
         "CHITUBOX",
         "Opens the model in Chitubox for resin slicing.",
         {"chitubox", "CHITUBOX"},
         {"chitubox", "CHITUBOX"}},
        {"lightburn",
         "LightBurn",
         "LightBurn",
         "Opens the artwork in LightBurn, which drives many laser cutters. This app does not send to those "
         "machines.",
         {"lightburn", "LightBurn"},
         {"lightburn", "LightBurn"}},
        {"accurip",
         "AccuRIP Emerald",
         "AccuRIP Emerald",
         "Asks the desktop to open the staged artwork file with AccuRIP Emerald. This app makes no "
         "separations for AccuRIP, and whether AccuRIP accepts a file opened this way is not known: it is "
         "normally reached by printing to it from a design app. Any screening or film output is AccuRIP's, "
         "not this app's.",
         {"accurip-emerald", "AccuRIP-Emerald"},
         {"accurip-emerald"}},
        {"silhouette-studio",
         "Silhouette Studio",
         "Silhouette Studio",
         "Opens the prepared file in Silhouette Studio, which cuts.",
         {"silhouette-studio", "SilhouetteStudio"},
         {"silhouette-studio"}},
    };
    return entries;
}

// Links are followed, so a link to a file counts. A missing path or one that cannot be examined
// gives false instead of an exception.
bool is_regular_file_followed(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Gives the path of the first form found, or nothing. Ids form the outer loop and folders the
// inner one: the first id found in the last folder still wins over the second id in the first
// folder. Executables are looked for only when no desktop entry exists, because a desktop entry
// carries the program's own start instructions.
std::optional<std::string> installed_form(const CatalogueEntry& entry, const AppSearch& search) {
    for (const auto id : entry.desktop_ids) {
        for (const auto& dir : search.application_dirs) {
            const fs::path desktop = dir / (std::string(id) + ".desktop");
            if (is_regular_file_followed(desktop)) return desktop.string();
        }
    }
    for (const auto exe : entry.executables) {
        if (auto found = platform::find_program(std::string(exe), {})) return found->string();
    }
    return std::nullopt;
}

// The suffix is all that tells the two kinds of installed_form result apart, and it decides
// whether the program is started through gio or directly.
bool is_desktop_entry(const std::string& installed) {
    return installed.ends_with(".desktop");
}

// A launcher either answers at once or, in some desktops, stays in the foreground with the program
// it opened; still running at the limit means the program is up.
constexpr auto launcher_time_limit = 30s;
// A program started directly is a GUI application that runs until the user closes it: if it has not
// failed within this time, it is taken as launched.
constexpr auto direct_start_time_limit = 5s;
// Longer than the 10 seconds that gdbus itself is told to wait for an answer, so a slow call
// normally ends with gdbus reporting it and not by being cut off here.
constexpr auto file_manager_time_limit = 15s;

// The common settings for handing something to the desktop. By default a process that outlives the
// limit is left running, since it may be the very program the user asked for; show_in_file_manager
// turns that off for its first try.
platform::ProcessRequest launcher_request(std::string program, std::vector<std::string> args,
                                          std::chrono::milliseconds limit) {
    platform::ProcessRequest req;
    req.program = std::move(program);
    req.args = std::move(args);
    req.time_limit = limit;
    req.fallback_dirs = {};
    req.leave_running_at_time_limit = true;
    req.c_locale = false;
    return req;
}

// Exit status 0 counts, and so does a process still running at its limit. An exit with another
// status or an end by a signal does not: with a 5 s limit, a program that exits with 1 after 2 s
// was refused, one still open after 5 s was launched.
bool accepted(const platform::ProcessOutcome& outcome) {
    return outcome.success() || (outcome.timed_out && !outcome.exit_code && !outcome.signal);
}

// For a process that could not be started at all, as opposed to one that ran and refused. The
// code's value is read as an errno.
AppError could_not_run(std::string_view program, const std::error_code& ec) {
    return AppError::message(
        fmt::format("Could not run `{}`: {}", program, AppError::io_errno(ec.value()).payload()));
}

// The error output may hold any bytes, so it is made valid UTF-8 before it goes into a message.
// The std::string is built within the same expression, while the decoded text is still alive.
std::string complaint(const platform::ProcessOutcome& outcome) {
    return std::string(trim_unicode_whitespace(lossy_utf8(outcome.err)));
}

// The path handed to a launcher is absolute, so a file name that begins with "-" can never be
// taken for an option (xdg-open accepts no "--").
std::string handed_over_path(std::string_view file_path) {
    // fs::absolute puts the current folder in front of a relative path without resolving links:
    // "-a.png" in "/tmp" becomes "/tmp/-a.png". If the current folder cannot be determined, the
    // text is passed on as given.
    std::error_code ec;
    const fs::path abs = fs::absolute(fs::path(std::string(file_path)), ec);
    return ec ? std::string(file_path) : abs.string();
}

// "file://" and the path with every byte outside the unreserved set and "/" percent-encoded, so
// the text can stand inside a quoted D-Bus string literal.
std::string file_uri(const std::string& abs_path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const unsigned char c : abs_path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Splits a colon-separated list and keeps its order, which is the order of preference.
// "/a::rel:/b" gives "/a" and "/b": the empty and the relative item drop out. A null list gives no
// folders.
std::vector<fs::path> split_dirs(const char* list) {
    std::vector<fs::path> out;
    if (!list) return out;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view item = rest.substr(0, colon);
        // Relative entries are not valid in these variables and are ignored.
        if (!item.empty() && item.front() == '/') out.emplace_back(std::string(item));
        // Without a colon the item just handled was the last one. Going on would add 1 to npos,
        // which wraps to 0, and the loop would never end.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return out;
}

// ---- links ----------------------------------------------------------------------------------------

struct CurlUrlFree {
    // Ties the handle to its scope, so the many early returns of checked_https_link need no
    // cleanup of their own.
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

// Copies one part out of the handle and frees curl's own copy, which the caller of curl_url_get
// owns. A part the link does not have gives nullopt, as does any other failure. With flags 0 the
// part comes without percent-decoding.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

// Two releases are needed: uriparser frees what hangs on the structure, while the structure itself
// was allocated here with new.
struct UriFree {
    void operator()(UriUriA* u) const {
        uriFreeUriMembersA(u);
        delete u;
    }
};
using Uri = std::unique_ptr<UriUriA, UriFree>;

struct QueryFree {
    void operator()(UriQueryListA* q) const { uriFreeQueryListA(q); }
};

// A range is a pair of pointers into parsed text, the second one past the end and with no NUL
// behind it. A part that is absent has null pointers and reads as empty.
std::string_view range_text(const UriTextRangeA& r) {
    if (!r.first || !r.afterLast) return {};
    return {r.first, static_cast<std::size_t>(r.afterLast - r.first)};
}

// The parser has already refused raw white space and non-ASCII bytes in a link.
bool is_one_recipient(std::string_view address) {
    // Counts "@" and refuses separators. "a@b" passes; "a@b,c@d", "a@b@c" and an empty address do
    // not. "%" is refused altogether, because an encoded comma ("%2C") would otherwise hide a
    // second recipient from this check.
    std::size_t at = 0;
    for (const char c : address) {
        if (c == '@') ++at;
        if (c == ',' || c == ';' || c == '%' || c == ' ' || (c >= '\t' && c <= '\r')) return false;
    }
    return at == 1;
}

}  // namespace

// Lists the folders for desktop entries with the user's own ahead of the system's, so a user's
// entry is found first. Folders are not checked for existence; a missing one just yields no match
// later.
AppSearch AppSearch::from_environment() {
    AppSearch s;
    std::vector<fs::path> data_dirs;
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored like an unset one, and the usual folder below HOME takes its
    // place. With neither variable usable, only the system folders are searched.
    if (data_home && *data_home == '/') {
        data_dirs.emplace_back(data_home);
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        data_dirs.push_back(fs::path(home) / ".local" / "share");
    }
    const char* system_dirs = std::getenv("XDG_DATA_DIRS");
    // An empty variable counts as unset; passing it on would leave no system folders at all.
    auto more = split_dirs(system_dirs && *system_dirs ? system_dirs : "/usr/local/share/:/usr/share/");
    data_dirs.insert(data_dirs.end(), more.begin(), more.end());
    for (const auto& d : data_dirs) s.application_dirs.push_back(d / "applications");
    return s;
}

// Every entry is returned, installed or not; a missing program shows as an empty installed path.
// Each call searches the folders again, so a program installed meanwhile turns up without a
// restart. The values are given by position and must follow the member order of ExternalApp.
std::vector<ExternalApp> external_app_catalogue(const AppSearch& search) {
    std::vector<ExternalApp> out;
    for (const auto& e : catalogue_entries()) {
        out.push_back({std::string(e.id), std::string(e.display_name), std::string(e.bundle_name),
                       installed_form(e, search), std::string(e.hands_off_note)});
    }
    return out;
}

Result<ExternalApp> find_installed_app(const AppSearch& search, std::string_view app_id) {
    auto apps = external_app_catalogue(search);
    // Points into `apps`, which must not grow or shrink while the pointer is in use. A null
    // pointer after the loop means the id is unknown, which is reported differently from a known
    // program that is not installed.
    ExternalApp* app = nullptr;
    for (auto& a : apps) {
        if (a.id == app_id) app = &a;
    }
    if (!app) return fail(AppError::invalid_input(fmt::format("No external app known as \"{}\".", app_id)));
    if (!app->installed_path) {
        return fail(
            AppError::invalid_input(fmt::format("{} is not installed on this computer, so there is nothing "
                                                "to open the file with. Nothing was launched.",
                                                app->display_name)));
    }
    return std::move(*app);
}

// Refusals come in order: unknown id, program not installed, file missing. None of these starts a
// process. A launcher that cannot be started is an error too, but one that ran and refused gives a
// normal result with `launched` false and its complaint in `detail`, so callers must look at both.
Result<LaunchResult> open_file_with_app(const AppSearch& search, std::string_view app_id,
                                        std::string_view file_path) {
    auto found = find_installed_app(search, app_id);
    if (!found) return fail(found.error());
    const ExternalApp* app = &*found;
    if (!is_regular_file_followed(fs::path(std::string(file_path)))) {
        return fail(AppError::invalid_input(
            fmt::format("\"{}\" is not a file that exists, so nothing was handed over.", file_path)));
    }
    const std::string& installed = *app->installed_path;
    const std::string file = handed_over_path(file_path);
    // The reply repeats the path as the caller gave it; the absolute form appears only in
    // `command`.
    LaunchResult result{std::string(app_id), std::string(file_path), {}, false, {}};
    platform::ProcessRequest req;
    if (is_desktop_entry(installed)) {
        // gio starts the program as its desktop entry says, with the file as its argument.
        req = launcher_request("gio", {"launch", installed, file}, launcher_time_limit);
        // Text for display. The process gets its arguments from `req`, so the quotes here are for
        // the reader and take no part in the launch.
        result.command = fmt::format("gio launch \"{}\" \"{}\"", installed, file);
    } else {
        // Started directly, the program is itself the process being watched, hence the short
        // limit: a GUI still open after it counts as launched.
        req = launcher_request(installed, {file}, direct_start_time_limit);
        result.command = fmt::format("\"{}\" \"{}\"", installed, file);
    }
    auto outcome = platform::run_process(req);
    if (!outcome) return fail(could_not_run(req.program, outcome.error()));
    result.launched = accepted(*outcome);
    result.detail = result.launched ? fmt::format(
                                          "{} was asked to open the file. What it does with it is between "
                                          "you and that program — this app cannot see inside it.",
                                          app->display_name)
                                    : "The launcher refused: " + complaint(*outcome);
    return result;
}

// Tries the desktop's file manager over D-Bus first, which can highlight the file, and falls back
// to opening its folder. Only the fallback's failure reaches the caller.
Result<LaunchResult> show_in_file_manager(std::string_view file_path) {
    if (!is_regular_file_followed(fs::path(std::string(file_path)))) {
        return fail(AppError::invalid_input(
            fmt::format("\"{}\" is not a file that exists, so the file manager was not opened.", file_path)));
    }
    const std::string file = handed_over_path(file_path);
    LaunchResult result{"finder", std::string(file_path), {}, false, {}};

    // The file manager selects the file in a window of its folder.
    const std::string items = "['" + file_uri(file) + "']";
    // `items` is a one-element string array in the notation gdbus parses, and file_uri has turned
    // any "'" in the path into "%27", so the literal cannot end early. The empty last argument is
    // the startup id that ShowItems also takes.
    auto ask = launcher_request("gdbus",
                                {"call", "--session", "--dest", "org.freedesktop.FileManager1",
                                 "--object-path", "/org/freedesktop/FileManager1", "--method",
                                 "org.freedesktop.FileManager1.ShowItems", "--timeout", "10", items, ""},
                                file_manager_time_limit);
    // A call still waiting at the limit has shown nothing, so here it is ended and does not count
    // as success. Left running, it could open a second window after the fallback has opened one.
    ask.leave_running_at_time_limit = false;
    // Any other result, whether gdbus is absent, fails or runs out of time, is dropped without a
    // message and leads to the fallback.
    if (auto shown = platform::run_process(ask); shown && shown->success()) {
        result.command = fmt::format(
            "gdbus call --session --dest org.freedesktop.FileManager1 --object-path "
            "/org/freedesktop/FileManager1 --method org.freedesktop.FileManager1.ShowItems \"{}\" \"\"",
            items);
        result.launched = true;
        result.detail = "The file manager was asked to show the exported file.";
        return result;
    }

    // No file manager on the session bus: open the containing folder instead.
    const std::string folder = fs::path(file).parent_path().string();
    // The folder is opened and not the file, since xdg-open on the file would start the program
    // that handles its type.
    result.command = fmt::format("xdg-open \"{}\"", folder);
    auto outcome = platform::run_process(launcher_request("xdg-open", {folder}, launcher_time_limit));
    if (!outcome) return fail(could_not_run("xdg-open", outcome.error()));
    result.launched = accepted(*outcome);
    result.detail = result.launched ? "The file manager was asked to open the exported file's folder."
                                    : "The file manager refused: " + complaint(*outcome);
    return result;
}

// Takes the target as it is, without checks; the callers here pass links that begin with their
// scheme and so cannot read as an option. False means the handler ran and refused, an error that
// it could not be run.
Result<bool> open_with_default_handler(const std::string& target) {
    auto outcome = platform::run_process(launcher_request("xdg-open", {target}, launcher_time_limit));
    if (!outcome) return fail(could_not_run("xdg-open", outcome.error()));
    return accepted(*outcome);
}

// Accepts only an absolute path to an existing regular file whose name ends in ".png" in any
// letter case, so "/tmp/Page.PNG" passes and a folder named "x.png" does not. The name is judged,
// not the content. The text checks come first and spare the file system a look at paths that fail
// anyway.
Status open_print_page(const std::string& path) {
    struct stat info {};
    // An absolute path also keeps a name that starts with "-" from reading as an option.
    const bool saved_page = !path.empty() && path.front() == '/' && ascii_lower(path).ends_with(".png") &&
                            ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (!saved_page) {
        return fail(AppError::invalid_input(
            fmt::format("\"{}\" is not a saved print page, so nothing was opened.", path)));
    }
    auto outcome = platform::run_process(launcher_request("xdg-open", {path}, launcher_time_limit));
    if (!outcome) return fail(could_not_run("xdg-open", outcome.error()));
    // Here a refusal becomes an error with the launcher's complaint, since the caller gets no flag
    // to look at as it does from open_with_default_handler.
    if (!accepted(*outcome)) {
        return fail(
            AppError::message(fmt::format("The print page could not be opened: {}", complaint(*outcome))));
    }
    return {};
}

// Returns the link as curl writes it out after parsing, so the text that was checked and the text
// that is opened come from the same reading.
Result<std::string> checked_https_link(std::string_view url) {
    const std::string text(trim_unicode_whitespace(url));
    const auto invalid = [] {
        return fail(AppError::invalid_input("That is not a valid link, so nothing was opened."));
    };
    // The parser reads a C string: a NUL inside would cut the link short unseen.
    if (text.find('\0') != std::string::npos) return invalid();
    CurlUrl parsed(curl_url());
    if (!parsed) return fail(AppError::message("Could not parse the link: out of memory."));
    // The flag lets curl parse schemes it cannot transfer, so such a link reaches the scheme check
    // and gets the message about https instead of the one about an invalid link. Text without any
    // scheme fails here, as no flag asks curl to supply one.
    if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return invalid();
    // Compares an optional with text: a missing scheme is unequal and therefore refused as well.
    if (url_part(parsed.get(), CURLUPART_SCHEME) != "https") {
        return fail(
            AppError::invalid_input("Only https links can be opened from this app. Nothing was opened."));
    }
    const auto host = url_part(parsed.get(), CURLUPART_HOST);
    if (!host || host->empty()) {
        return fail(AppError::invalid_input("That link has no host, so nothing was opened."));
    }
    // Text ahead of an "@" can look like the host while the link leads elsewhere. A part that is
    // present but empty passes this test and is cleared afterwards.
    const auto user = url_part(parsed.get(), CURLUPART_USER);
    const auto password = url_part(parsed.get(), CURLUPART_PASSWORD);
    if ((user && !user->empty()) || (password && !password->empty())) {
        return fail(AppError::invalid_input(
            "Links carrying a user name or password are refused. Nothing was opened."));
    }
    // An empty user part ("https://@host/") is dropped from the link that is opened.
    curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0);
    // A null value removes the part from the handle, so the link read out next has no "@" left
    // from it.
    curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0);
    auto normalised = url_part(parsed.get(), CURLUPART_URL);
    if (!normalised) return invalid();
    return *normalised;
}

// Parses with uriparser, checks scheme, address and query fields in turn, and returns the link
// written out anew. The parsed ranges point into the caller's `url`, which must stay alive until
// the result has been built.
Result<std::string> checked_mailto_link(std::string_view url) {
    const std::string_view text = trim_unicode_whitespace(url);
    // Counted in bytes after trimming; exactly 8000 still passes.
    if (text.size() > 8000) {
        return fail(AppError::invalid_input("That email is too long to open. Copy the request instead."));
    }
    const auto invalid = [] {
        return fail(AppError::invalid_input("That is not a valid email link, so nothing was opened."));
    };
    // The braces zero the structure, so the deleter finds null members and not random pointers
    // even if parsing stops early.
    Uri uri(new UriUriA{});
    const char* error_at = nullptr;
    if (uriParseSingleUriExA(uri.get(), text.data(), text.data() + text.size(), &error_at) != URI_SUCCESS) {
        return invalid();
    }
    // A reference without a scheme is no link at all.
    if (range_text(uri->scheme).empty()) return invalid();
    // Letter case does not matter in a scheme: "MAILTO:a@b" passes here and is lowered before it
    // is returned.
    if (ascii_lower(range_text(uri->scheme)) != "mailto") {
        return fail(AppError::invalid_input("Only mailto links are opened here. Nothing was opened."));
    }

    // The address is the path: everything of it, so "a@b,c@d" and "a/b@c" are seen whole.
    std::string_view address;
    // uriparser splits the path at "/" into linked segments that all point into one text. Running
    // from the start of the first to the end of the last takes in the slashes between them:
    // "a/b@c" has the segments "a" and "b@c" but is checked as one address. Without a path the
    // address stays empty and is refused.
    if (uri->pathHead) {
        const char* first = uri->pathHead->text.first;
        const char* last = uri->pathTail->text.afterLast;
        if (first && last && last >= first) address = {first, static_cast<std::size_t>(last - first)};
    }
    if (!is_one_recipient(address)) {
        return fail(
            AppError::invalid_input("An email link must address exactly one recipient. Nothing was opened."));
    }

    if (uri->query.first) {
        UriQueryListA* pairs = nullptr;
        int count = 0;
        // Splitting also percent-decodes the keys, so "%63c=x" is compared as "cc". URI_TRUE reads
        // "+" as a space, and line breaks are left as they are; this copy serves the check only
        // and does not alter the link.
        if (uriDissectQueryMallocExA(&pairs, &count, uri->query.first, uri->query.afterLast, URI_TRUE,
                                     URI_BR_DONT_TOUCH) != URI_SUCCESS) {
            return invalid();
        }
        // Takes ownership before the loop, so the early return for an extra recipient frees the
        // list too.
        std::unique_ptr<UriQueryListA, QueryFree> owned(pairs);
        for (const UriQueryListA* p = pairs; p; p = p->next) {
            // Letter case is ignored, so "BCC" is caught as well. Other fields, such as subject
            // and body, pass unchanged.
            const std::string name = ascii_lower(p->key ? p->key : "");
            if (name == "to" || name == "cc" || name == "bcc") {
                return fail(AppError::invalid_input(
                    "Extra recipients are refused in an email link. Nothing was opened."));
            }
        }
    }

    // Only the scheme is normalised; address, subject and body keep the bytes and escapes they
    // came with.
    if (uriNormalizeSyntaxExA(uri.get(), URI_NORMALIZE_SCHEME) != URI_SUCCESS) return invalid();
    int chars = 0;
    if (uriToStringCharsRequiredA(uri.get(), &chars) != URI_SUCCESS) return invalid();
    // The reported length leaves out the closing NUL that uriToStringA writes, hence one more byte
    // here and in the limit passed on: "mailto:a@b" needs 10 characters and a buffer of 11. The
    // resize below drops that byte again.
    std::string out(static_cast<std::size_t>(chars) + 1, '\0');
    if (uriToStringA(out.data(), uri.get(), chars + 1, nullptr) != URI_SUCCESS) return invalid();
    out.resize(static_cast<std::size_t>(chars));
    return out;
}

// The error of a refused link is passed on and nothing is started; otherwise the result is that of
// the default handler.
Result<bool> open_external_url(std::string_view url) {
    auto link = checked_https_link(url);
    if (!link) return fail(link.error());
    return open_with_default_handler(*link);
}

// The mail counterpart of open_external_url: the two schemes have separate entry points, so
// neither accepts the other's links.
Result<bool> open_mailto(std::string_view url) {
    auto link = checked_mailto_link(url);
    if (!link) return fail(link.error());
    return open_with_default_handler(*link);
}

}  // namespace quorvex::handoff
