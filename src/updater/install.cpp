// Installing a verified package: its two programs checked in the archive before anything is
// written, then each put beside the running program through a hidden partial file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "base/digest.h"
#include "base/export_writer.h"
#include "platform/process.h"
#include "updater/updater.h"

namespace quorvex::updater {
namespace {

namespace fs = std::filesystem;

// Written in this order: the shell's own program last, so that until it is in place the old
// shell still runs with whatever it had.
constexpr std::array<std::string_view, 2> programs{"quorvex-web", "quorvex"};

std::string os_text(int err) {
    return std::error_code(err, std::generic_category()).message();
}

AppError refused(std::string_view version, std::string_view why) {
    return AppError::invalid_input(
        fmt::format("The update {} cannot be installed: {}. Nothing was changed.", version, why));
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};

// The archive's two programs, read whole, or why the package is refused.
Result<std::array<std::string, 2>> read_programs(std::string_view version, std::string_view package) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
    if (!source) return fail(refused(version, "the package is not a zip archive"));
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        // libzip refuses an archive that names one entry twice when it opens it.
        return fail(refused(version, code == ZIP_ER_EXISTS ? "the package names an entry twice"
                                                           : "the package is not a zip archive"));
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count != 2)
        return fail(refused(version, "the package must hold exactly the programs quorvex and quorvex-web"));
    std::array<std::string, 2> out;
    std::array<bool, 2> seen{false, false};
    for (zip_uint64_t i = 0; i < 2; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE)) {
            return fail(refused(version, "an entry of the package cannot be read"));
        }
        const std::string_view name = st.name;
        std::size_t slot = programs.size();
        for (std::size_t p = 0; p < programs.size(); ++p) {
            if (name == programs[p]) slot = p;
        }
        if (slot == programs.size()) {
            return fail(refused(
                version, fmt::format("the package holds \"{}\", which is not one of its programs", name)));
        }
        if (seen[slot]) return fail(refused(version, fmt::format("the package holds \"{}\" twice", name)));
        seen[slot] = true;
        // Only a regular file (a link or a folder entry carries another file type).
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), i, 0, &opsys, &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX) {
            const mode_t mode = attributes >> 16;
            if (mode != 0 && !S_ISREG(mode)) {
                return fail(
                    refused(version, fmt::format("\"{}\" in the package is not a regular file", name)));
            }
        }
        if (st.size > package_limit) {
            return fail(refused(version, fmt::format("\"{}\" unpacks to more than 512 MB", name)));
        }
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(archive.get(), i, 0),
                                                               &zip_fclose);
        if (!file)
            return fail(refused(version, fmt::format("\"{}\" in the package cannot be unpacked", name)));
        // The buffer grows with what the entry really holds, a piece at a time, so that a package
        // stating sizes its data does not have takes no more room than that data.
        const auto stated = static_cast<std::size_t>(st.size);
        constexpr std::size_t piece = std::size_t{1} << 20;
        std::string bytes;
        while (bytes.size() < stated) {
            const std::size_t at = bytes.size();
            bytes.resize(at + std::min(piece, stated - at));
            const zip_int64_t n = zip_fread(file.get(), bytes.data() + at, bytes.size() - at);
            if (n <= 0) {
                bytes.resize(at);
                break;
            }
            bytes.resize(at + static_cast<std::size_t>(n));
        }
        // The stated size must be the real one (checked by the CRC as it is read).
        char more = 0;
        if (bytes.size() != stated || zip_fread(file.get(), &more, 1) != 0) {
            return fail(refused(version, fmt::format("\"{}\" in the package cannot be unpacked", name)));
        }
        out[slot] = std::move(bytes);
    }
    return out;
}

// Why a program whose folder this user cannot change does not update itself.
std::string cannot_change(const fs::path& folder) {
    return fmt::format(
        "{} is installed for all users in {}, which this user cannot change, so it does not "
        "update itself.",
        config::product_name, folder.string());
}

PackageInstall package_install_because(std::string reason, std::string_view version) {
    return {
        std::move(reason),
        fmt::format("Update it to {} with the system's package manager: sudo apt install ./{}_{}_{}.deb, or "
                    "your software centre.",
                    version, config::package_name, version, package_architecture)};
}

// The refusal of an install into a package install.
AppError left_to_the_package_manager(const PackageInstall& install) {
    return AppError::message(
        fmt::format("{} {} Nothing was changed.", install.reason, install.how_to_update));
}

// /usr and everything below it but /usr/local, which is the administrator's own and no package's.
bool under_usr(const fs::path& folder) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(folder, ec);
    if (ec) real = folder.lexically_normal();
    auto part = real.begin();
    if (part == real.end() || *part != "/" || ++part == real.end() || *part != "usr") return false;
    return ++part == real.end() || *part != "local";
}

// `path` as a pattern of `dpkg -S` that matches only itself: its wildcards escaped.
std::string literal_pattern(const std::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

fs::path running_program() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

Result<std::vector<std::string>> packages_owning(const std::vector<fs::path>& files) {
    platform::ProcessRequest request;
    request.program = "dpkg";
    request.args = {"-S"};
    for (const auto& f : files) request.args.push_back(literal_pattern(f.string()));
    request.time_limit = std::chrono::seconds(20);
    request.max_out_bytes = 1 << 20;
    request.max_err_bytes = 4096;
    auto ran = platform::run_process(request);
    // Without dpkg there is no Debian package to own anything.
    if (!ran && ran.error() == std::errc::no_such_file_or_directory) return std::vector<std::string>{};
    if (!ran) return fail(AppError::io(fmt::format("could not run dpkg -S: {}", ran.error().message())));
    // dpkg -S ends with 1 when some path belongs to no package, and says which on standard error.
    if (!ran->exit_code || (*ran->exit_code != 0 && *ran->exit_code != 1) || ran->out_limit_reached) {
        std::string err = ran->err;
        while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
        return fail(
            AppError::io(fmt::format("could not tell which package owns the program: dpkg -S ended "
                                     "with {}{}{}",
                                     ran->status_text(), err.empty() ? "" : ": ", err)));
    }
    // Lines read "package[:arch][, package…]: /path"; diversions ("diversion by …", "local
    // diversion …") name no owner. Only a line naming one of the files counts.
    std::vector<std::string> owners;
    std::string_view out = ran->out;
    while (!out.empty()) {
        const auto end = out.find('\n');
        const std::string_view line = out.substr(0, end);
        out = end == std::string_view::npos ? std::string_view() : out.substr(end + 1);
        if (line.starts_with("diversion by ") || line.starts_with("local diversion ")) continue;
        const auto colon = line.find(": ");
        if (colon == std::string_view::npos) continue;
        const std::string_view path = line.substr(colon + 2);
        if (std::none_of(files.begin(), files.end(), [&](const fs::path& f) { return f.string() == path; }))
            continue;
        std::string_view names = line.substr(0, colon);
        while (!names.empty()) {
            const auto comma = names.find(", ");
            std::string name(names.substr(0, comma));
            names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 2);
            if (!name.empty() && std::find(owners.begin(), owners.end(), name) == owners.end())
                owners.push_back(std::move(name));
        }
    }
    return owners;
}

Result<std::optional<PackageInstall>> package_install(const fs::path& folder, std::string_view version) {
    if (folder.empty()) return fail(AppError::message("the running program's folder is not known"));
    // This process's own rights (its effective ids), as the writes of an install would meet them:
    // for root a folder is still unwritable on a read-only mount.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) {
        const int why = errno;
        if (why == EACCES || why == EPERM || why == EROFS)
            return package_install_because(cannot_change(folder), version);
        return fail(AppError::io(
            fmt::format("could not reach the program's folder {}: {}", folder.string(), os_text(why))));
    }
    // Root can write the package's own folder: what the package manager put there stays its own.
    if (under_usr(folder)) {
        return package_install_because(
            fmt::format(
                "{} is installed for all users in {}, which the system's package manager looks after, "
                "so it does not update itself.",
                config::product_name, folder.string()),
            version);
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    const fs::path& base = ec ? folder : absolute;
    const std::vector<fs::path> files{base / std::string(programs[0]), base / std::string(programs[1])};
    auto owners = packages_owning(files);
    if (!owners) return fail(owners.error());
    if (!owners->empty()) {
        std::string names;
        for (const auto& o : *owners) names += (names.empty() ? "" : ", ") + o;
        return package_install_because(
            fmt::format("{} is installed in {} by the package {}, so it does not update itself.",
                        config::product_name, folder.string(), names),
            version);
    }
    return std::optional<PackageInstall>{};
}

Status check_install_folder(const fs::path& folder, std::string_view version) {
    auto install = package_install(folder, version);
    if (!install) return fail(install.error());
    if (*install) return fail(left_to_the_package_manager(**install));
    return {};
}

Status install_update(const UpdateInfo& update, std::string_view package, const fs::path& folder) {
    auto contents = read_programs(update.version, package);
    if (!contents) return fail(contents.error());
    if (auto ok = check_install_folder(folder, update.version); !ok) return fail(ok.error());
    std::array<fs::path, 2> partials;
    const auto remove_partials = [&] {
        for (const auto& p : partials) {
            if (!p.empty()) ::unlink(p.c_str());
        }
    };
    for (std::size_t i = 0; i < programs.size(); ++i) {
        partials[i] = folder / fmt::format(".quorvex-update-{}.tmp", new_uuid_v4());
        const auto& bytes = (*contents)[i];
        const int err = write_partial_file(
            partials[i], {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        if (err == 0 && ::chmod(partials[i].c_str(), 0755) == 0) continue;
        const int why = err != 0 ? err : errno;
        remove_partials();
        if (why == EACCES || why == EPERM || why == EROFS) {
            return fail(
                left_to_the_package_manager(package_install_because(cannot_change(folder), update.version)));
        }
        return fail(
            AppError::io(fmt::format("could not write the update {} into {}: {}. Nothing was changed.",
                                     update.version, folder.string(), os_text(why))));
    }
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (::rename(partials[i].c_str(), (folder / std::string(programs[i])).c_str()) != 0) {
            const int why = errno;
            for (std::size_t j = i; j < programs.size(); ++j) ::unlink(partials[j].c_str());
            return fail(AppError::io(fmt::format("could not put {} in place in {}: {}", programs[i],
                                                 folder.string(), os_text(why))));
        }
    }
    sync_folder(folder);
    return {};
}

}  // namespace quorvex::updater
