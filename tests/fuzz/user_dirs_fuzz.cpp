// The XDG user-directories file, as any program or hand may have left it: read without a crash,
// and any folder it gives is absolute.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto dir = quorvex::platform::xdg_user_dir(text, "XDG_DOCUMENTS_DIR", "/home/fuzz");
    if (dir && !dir->is_absolute()) std::abort();
    return 0;
}
