/*
 * Gives each TempDir a unique folder and deletes the tree with the object; the free functions
 * locate fixtures and read files and folders. Failing to create the folder throws, while clean-up
 * errors are swallowed because a destructor must not throw.
 */
#include "testing/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace quorvex::testing {

TempDir::TempDir() {
    // mkdtemp overwrites the six X characters in place, so the string must be writable and
    // afterwards holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable again before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // A folder is opened up before the increment descends into it.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    // The iterator yields only what lies inside path_, not path_ itself.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path source_dir() {
    const char* source = std::getenv("QUORVEX_SOURCE_DIR");
    // A variable that is set but empty counts as unset.
    return source && *source ? std::filesystem::path(source) : std::filesystem::path(QUORVEX_BUILT_FROM);
}

std::filesystem::path fixture_path(const std::string& name) {
    return source_dir() / "tests" / "fixtures" / name;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> file_names_in(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    // Directory order is unspecified, so sorting makes results comparable.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace quorvex::testing
