// libFuzzer target: a downloaded catalogue update and its signature are outside input, and so is
// a saved pair read at start-up. Whatever the key, signature and catalogue bytes, the check
// refuses with a reason or gives a catalogue whose every profile is within its control ceiling;
// it never crashes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog/update.h"
#include "profile_catalog/catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex;
    static const auto builtin = profile_catalog::parse_catalog(profile_catalog::builtin_catalog_text());
    // Three parts split at the first two NUL bytes: key text, signature text, catalogue bytes.
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    for (int i = 0; i < 2; ++i) {
        const auto cut = rest.find('\0');
        parts[i] = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    parts[2] = rest;
    auto verified = catalog::verify_catalog_update(builtin->profiles, 3, parts[0], parts[2], parts[1]);
    if (!verified) {
        if (verified.error().empty()) std::abort();
        return 0;
    }
    for (const auto& profile : verified->catalog.profiles) {
        if (profile.control > catalog::control_ceiling(builtin->profiles, profile)) std::abort();
    }
    return 0;
}
