// libFuzzer target: a device's fingerprint document (a file of the data folder that anything may
// have edited) is read or refused whole; what reads must survive its indented write and a second
// read unchanged, and the verdict of every fingerprint in it must not crash. The same bytes as a
// network printer's reply become one exchange whose kept body stays within its cap and valid
// UTF-8 when the reply was.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "catalog/probes.h"
#include "profile_catalog/identification.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto exchange = catalog::build_http_exchange("/api/version", text);
    if (exchange.reply.empty() || exchange.reply.back().size() > catalog::http_body_limit + 64) std::abort();
    if (is_valid_utf8(text) && !is_valid_utf8(exchange.reply.back())) std::abort();

    auto document = json::from_text<profile_catalog::SavedDevice>(text);
    if (!document) return 0;
    const std::string written = json::to_pretty_text(*document);
    auto again = json::from_text<profile_catalog::SavedDevice>(written);
    if (!again || !(*again == *document) || json::to_pretty_text(*again) != written) std::abort();
    static const profile_catalog::Catalog builtin =
        *profile_catalog::parse_catalog(profile_catalog::builtin_catalog_text());
    for (const auto& f : document->history) (void)profile_catalog::match_catalog_profiles(builtin, f, {});
    return 0;
}
