// libFuzzer target: a printer draft file (a file of the data folder that anything may have
// edited) is read or refused whole; what reads and is accepted carries a control level no higher
// than its family's generic level, survives its indented write and a second read unchanged, and
// may take part in identification without a crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog/drafts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = catalog::parse_draft(text);
    if (!parsed) return 0;
    auto accepted = catalog::accept_draft(std::move(*parsed));
    if (!accepted) return 0;
    if (accepted->profile.control > profile_catalog::generic_control_level(accepted->profile.family))
        std::abort();
    const std::string written = json::to_pretty_text(*accepted);
    auto again = catalog::parse_draft(written);
    if (!again || !(*again == *accepted) || json::to_pretty_text(*again) != written) std::abort();
    profile_catalog::Fingerprint fingerprint;
    fingerprint.device_key = accepted->device_key;
    fingerprint.family = accepted->profile.family;
    (void)catalog::match_drafts({*accepted}, fingerprint, {});
    return 0;
}
