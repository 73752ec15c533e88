// libFuzzer target: the catalogue reader takes any text (a downloaded update is outside input) and
// either refuses it or gives a catalogue that passed validation; what it gives must survive a
// write and a second read unchanged, and matching against it must not crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "profile_catalog/catalog.h"
#include "profile_catalog/match.h"
#include "profile_catalog/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex::profile_catalog;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto catalog = parse_catalog(text);
    if (!catalog) return 0;
    if (!validate_catalog(*catalog)) std::abort();
    const std::string written = write_catalog(*catalog);
    auto again = parse_catalog(written);
    if (!again || !(*again == *catalog) || write_catalog(*again) != written) std::abort();
    MatchInput input;
    input.usb_vid = "04b8";
    input.usb_pid = "002a";
    input.firmware_machine_type = text.substr(0, 64);
    input.ipp_make_model = text.substr(0, 64);
    input.bonjour_service = "_ipp._tcp";
    (void)select_best_match(catalog->profiles, input);
    return 0;
}
