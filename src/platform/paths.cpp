/*
 * Finds the current user's folders from environment variables first, then from what the system or
 * the user's own settings file records. The data and documents look-ups both rest on user_home(),
 * so they fail only when neither $HOME nor the user database gives a home folder, and an absolute
 * XDG_DATA_HOME spares even that. Nothing is cached: each call reads the environment again. Only
 * make_documents_dir() changes the disk; the other functions return paths without checking that
 * they exist.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/file_read.h"
#include "base/utf8.h"

#include <fmt/format.h>

namespace quorvex::platform {
namespace {

// The user-directories file is a few lines; anything past this is not one.
constexpr std::uint64_t user_dirs_cap = std::uint64_t{64} * 1024;

// The home folder the user database records for the current user.
std::optional<std::filesystem::path> passwd_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit; 16384 bytes then serve instead.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is not an error to getpwuid_r: it returns 0 and leaves `found` null,
    // so both are tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || !*found->pw_dir) {
        return std::nullopt;
    }
    // pw_dir points into `buffer`, so the text is copied into a path before the buffer goes.
    return std::filesystem::path(found->pw_dir);
}

// A double-quoted shell word as the user-dirs file writes it: `\\`, `\"`, `\$` and `` \` `` stand
// for the character; nullopt when the quote is not closed or text follows it.
std::optional<std::string> unquote(std::string_view value) {
    if (value.size() < 2 || value.front() != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"') {
            if (!trim_unicode_whitespace(value.substr(i + 1)).empty()) return std::nullopt;
            return out;
        }
        // A backslash before any other character is kept as text: "a\b" stays a\b, while "a\$b"
        // becomes a$b.
        if (c == '\\' && i + 1 < value.size()) {
            const char next = value[i + 1];
            if (next == '\\' || next == '"' || next == '$' || next == '`') {
                out.push_back(next);
                ++i;
                continue;
            }
        }
        out.push_back(c);
    }
    return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> data_root() {
    // A relative value is ignored, as the XDG base directory rules ask, and the home folder
    // decides.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
        return std::filesystem::path(xdg);
    }
    const auto home = user_home();
    if (!home) return fail(AppError::io("no home directory to keep the application data in"));
    return *home / ".local" / "share";
}

Result<std::filesystem::path> app_data_dir() {
    auto root = data_root();
    if (!root) return root;
    return *root / std::string(bundle_identifier);
}

std::optional<std::filesystem::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    return std::nullopt;
}

std::optional<std::filesystem::path> user_home() {
    if (auto home = home_dir()) return home;
    return passwd_home();
}

std::optional<std::filesystem::path> xdg_user_dir(std::string_view text, std::string_view key,
                                                  const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    for (std::string_view line : split_lines(text)) {
        line = trim_unicode_whitespace(line);
        if (line.empty() || line.front() == '#') continue;
        // The "=" must follow the key directly, so a longer name that starts with the key does not
        // match. The first test also proves the line is long enough for the second substr.
        if (line.substr(0, key.size()) != key || line.substr(key.size(), 1) != "=") continue;
        const auto value = unquote(line.substr(key.size() + 1));
        // An unusable line is skipped without clearing `found`, so an earlier good assignment
        // still counts.
        if (!value || value->find('\0') != std::string::npos) continue;
        if (*value == "$HOME") {
            found = home;
        } else if (value->starts_with("$HOME/")) {
            // Six is the length of "$HOME/": "$HOME/Docs" with home /home/u gives /home/u/Docs.
            found = home / value->substr(6);
        } else if (value->starts_with('/')) {
            found = std::filesystem::path(*value);
        }
    }
    return found;
}

std::optional<std::filesystem::path> documents_dir() {
    const auto home = user_home();
    if (!home) return std::nullopt;
    std::filesystem::path config = *home / ".config";
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') config = xdg;
    // A missing, unreadable or odd file leaves the default.
    if (auto text = read_whole_file(config / "user-dirs.dirs", user_dirs_cap)) {
        if (auto dir = xdg_user_dir(*text, "XDG_DOCUMENTS_DIR", *home)) return dir;
    }
    return *home / "Documents";
}

Result<std::filesystem::path> make_documents_dir() {
    const auto found = documents_dir();
    if (!found) return fail(AppError::message("Could not locate the Documents folder: unknown path"));
    const std::filesystem::path& folder = *found;
    std::error_code ec;
    // Makes the last folder only; a missing parent is reported as an error.
    std::filesystem::create_directory(folder, ec);
    // create_directory succeeds quietly on a folder already there; a file in the way is not one.
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        // `ec` is clear when the path exists but is something else, hence the second wording.
        return fail(AppError::io(fmt::format("Could not make the Documents folder {}: {}", folder.string(),
                                             ec ? ec.message() : "it is not a folder")));
    }
    return folder;
}

}  // namespace quorvex::platform
