/*
 * Turns the raw GET_DEVICE_ID reply into text and key/value fields, looks fields up, and copies
 * the result into an evidence report. The parser records a doubtful length as a flag and a note
 * and carries on, so callers that care must check length_matches themselves. Fields keep the order
 * and spelling of the reply, and the lookup deals with case and long key names.
 */
#include "printer/device_id.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"

namespace quorvex::printer {

tl::expected<DeviceIdReply, std::string> parse_device_id_reply(std::span<const std::uint8_t> reply) {
    if (reply.size() < 2) {
        return tl::unexpected(
            fmt::format("GET_DEVICE_ID reply too short for the 2-byte length prefix ({} byte(s) received)",
                        reply.size()));
    }
    DeviceIdReply out;
    // High byte first: 0x01 0x04 declares 260.
    out.declared_len = static_cast<std::uint16_t>((reply[0] << 8) | reply[1]);
    out.received_len = static_cast<std::uint32_t>(reply.size());
    const std::size_t declared = out.declared_len;
    // With 260 declared, 260 received bytes match with the prefix counted and 262 match without
    // it; 255 match neither.
    if (reply.size() == declared) {
        out.length_matches = true;
        out.length_note = "declared length counts the whole reply including the prefix (IEEE 1284)";
    } else if (reply.size() == declared + 2) {
        out.length_matches = true;
        out.length_note = "declared length counts only the id string (known firmware variant)";
    } else {
        out.length_note = fmt::format(
            "declared length {} does not match received {} bytes (string {} bytes) — reply may be truncated; "
            "raw bytes preserved",
            declared, reply.size(), reply.size() - 2);
    }
    const auto body = reply.subspan(2);
    out.text = lossy_utf8(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    while (!out.text.empty() && out.text.back() == '\0') out.text.pop_back();

    std::string_view rest = out.text;
    while (true) {
        // Without a further ';' cut is npos and the piece is the whole rest. The loop must break
        // before the remove_prefix below, as npos + 1 wraps to 0 and would repeat that piece
        // forever.
        const std::size_t cut = rest.find(';');
        const std::string_view piece = trim_unicode_whitespace(rest.substr(0, cut));
        if (!piece.empty()) {
            // Only the first colon splits, so "A:b:c" gives the value "b:c". A piece without a
            // colon is kept under an empty key.
            const std::size_t colon = piece.find(':');
            if (colon == std::string_view::npos) {
                out.fields.push_back({"", std::string(piece)});
            } else {
                out.fields.push_back({std::string(trim_unicode_whitespace(piece.substr(0, colon))),
                                      std::string(trim_unicode_whitespace(piece.substr(colon + 1)))});
            }
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    out.raw_hex.reserve(reply.size() * 2);
    for (std::uint8_t b : reply) out.raw_hex += fmt::format("{:02x}", b);
    return out;
}

std::optional<std::string> device_id_field(const std::vector<DeviceIdField>& fields, std::string_view key) {
    // Upper-cased because the alias comparison below is exact.
    std::string wanted(key);
    for (char& c : wanted) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    auto first_with = [&](std::string_view name) -> std::optional<std::string> {
        for (const auto& f : fields) {
            if (ascii_case_equal(f.key, name)) return f.value;
        }
        return std::nullopt;
    };
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> aliases{
        {{"MFG", "MANUFACTURER"}, {"MDL", "MODEL"}, {"CMD", "COMMAND SET"}}};
    // The short key wins even if the long one comes earlier in the reply. A present but empty
    // value counts as found.
    if (auto found = first_with(wanted)) return found;
    for (const auto& [short_key, long_key] : aliases) {
        if (wanted == short_key) return first_with(long_key);
    }
    return std::nullopt;
}

void put_device_id_evidence(json::Value& report, const std::optional<DeviceIdReply>& identity) {
    report["deviceId"] = identity ? json::Value(identity->text) : json::Value(nullptr);
    report["deviceIdLengthMatches"] = identity ? json::Value(identity->length_matches) : json::Value(nullptr);
    report["deviceIdLengthNote"] = identity ? json::Value(identity->length_note) : json::Value(nullptr);
    report["deviceIdRawHex"] = identity ? json::Value(identity->raw_hex) : json::Value(nullptr);
}

}  // namespace quorvex::printer
