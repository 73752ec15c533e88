/*
 * Turns catalogue text into checked records and records back into text. `parse_catalog` runs the
 * strict reader first and the validator second, both on the one object it hands back, so a caller
 * gets a catalogue that passed both steps or a single message. The codec for `TextMatch` lets the
 * key name choose the kind of rule, and record readers reach it for the text rules nested in a
 * profile.
 */
#include "profile_catalog/catalog.h"

#include <algorithm>

#include "profile_catalog/validate.h"

namespace quorvex::json {

// The header declares these instantiations `extern`, so code that includes it links against the
// ones generated here.
template struct RecordCodec<quorvex::profile_catalog::Catalog>;
template struct RecordCodec<quorvex::profile_catalog::Profile>;

using quorvex::profile_catalog::TextMatch;

void Codec<TextMatch>::write(Writer& w, const TextMatch& v) {
    w.begin_object();
    w.key(v.kind == TextMatch::Kind::Exact ? "exact" : "regex");
    w.string(v.text);
    w.end_object();
}

ReadResult<TextMatch> Codec<TextMatch>::read(const Node& n, ReadCtx& ctx) {
    static constexpr std::array<std::string_view, 2> keys{"exact", "regex"};
    const std::string expected = "a map with one key, " + one_of(keys.data(), keys.size());
    if (n.kind != Node::Kind::Object) return invalid_type(ctx, n, expected);
    const auto order = detail::reading_order(n, ctx);
    if (order.empty()) return read_error(ctx, n, "invalid length 0, expected " + expected);
    TextMatch out;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Member& m = *order[i];
        const auto key = std::find(keys.begin(), keys.end(), m.first);
        if (key == keys.end()) {
            return read_error(
                ctx, m.second,
                "unknown field `" + std::string(m.first) + "`, expected " + one_of(keys.data(), keys.size()));
        }
        // Any second member is refused, so the loop body completes at most once. The key check
        // above runs first: {"exact": "a", "other": "b"} is reported as an unknown field, not as a
        // map with two keys.
        if (i > 0) {
            if (m.first == order[0]->first)
                return read_error(ctx, m.second, "duplicate field `" + std::string(m.first) + "`");
            return read_error(ctx, m.second,
                              "invalid value: map with both `exact` and `regex`, expected " + expected);
        }
        auto text = Codec<std::string>::read(m.second, ctx);
        if (!text) return tl::unexpected(std::move(text.error()));
        out.kind = key == keys.begin() ? TextMatch::Kind::Exact : TextMatch::Kind::Regex;
        out.text = std::move(*text);
    }
    return out;
}

}  // namespace quorvex::json

namespace quorvex::profile_catalog {

json::ReadResult<ProfileFamily> profile_family_from_name(std::string_view name) {
    return json::enum_from_name<ProfileFamily>(name);
}

tl::expected<Catalog, std::string> parse_catalog(std::string_view text) {
    auto catalog = json::from_text<Catalog>(text, max_catalog_values);
    if (!catalog) return tl::unexpected("not a valid catalog: " + catalog.error());
    // Works on the object in place, because the compiled patterns must end up in the catalogue
    // that is returned.
    if (auto problem = validate_and_compile(*catalog)) return tl::unexpected(std::move(*problem));
    return catalog;
}

void write_catalog_profile(json::Writer& w, const Profile& profile) {
    json::write_to(w, profile);
}

std::string write_catalog_profile(const Profile& profile) {
    return json::to_text(profile);
}

std::string write_catalog(const Catalog& catalog, bool pretty) {
    return pretty ? json::to_pretty_text(catalog) : json::to_text(catalog);
}

}  // namespace quorvex::profile_catalog
