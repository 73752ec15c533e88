#pragma once
// A fresh directory under the system's temporary folder, removed with everything in it when
// the object goes away.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvex::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The source tree: $QUORVEX_SOURCE_DIR (CTest sets it), else the tree this was built from.
std::filesystem::path source_dir();
// tests/fixtures of the source tree.
std::filesystem::path fixture_path(const std::string& name);
// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// The names of the entries of a folder, sorted.
std::vector<std::string> file_names_in(const std::filesystem::path& folder);

}  // namespace quorvex::testing
