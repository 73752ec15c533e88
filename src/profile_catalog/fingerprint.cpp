/*
 * Checks device keys, words their refusal and writes a fingerprint as compact JSON; the record
 * codecs its header declares `extern` are generated here.
 */
#include "profile_catalog/fingerprint.h"

namespace quorvex::json {
template struct RecordCodec<profile_catalog::Fingerprint>;
template struct RecordCodec<profile_catalog::SavedDevice>;
}  // namespace quorvex::json

namespace quorvex::profile_catalog {

bool is_device_key(std::string_view key) {
    if (key.empty() || key.size() > max_device_key_length) return false;
    for (const char c : key) {
        // Plain range tests keep the result independent of the locale: "ab-1" passes, "Ab_1" does
        // not.
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

std::string not_a_device_key(std::string_view key) {
    return "\"" + std::string(key) + "\" is not a device key";
}

std::string serialize_fingerprint(const Fingerprint& fingerprint) {
    return json::to_text(fingerprint);
}

}  // namespace quorvex::profile_catalog
