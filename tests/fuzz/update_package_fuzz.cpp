// An update package as a hostile server could send it, through the installer's archive checks:
// the folder given does not exist, so whatever the archive holds, nothing is written anywhere.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quorvex::updater::UpdateInfo update;
    update.version = "0.0.1";
    const std::string_view package(reinterpret_cast<const char*>(data), size);
    auto done = quorvex::updater::install_update(update, package, "/nonexistent/quorvex-update-fuzz");
    if (done) std::abort();  // a folder that does not exist is never written
    return 0;
}
