/*
 * Checks a craft material before it is saved and normalises its texts, colour and tool ids in
 * place. The checks run in a fixed order and the first failure is returned, by which time earlier
 * fields may already hold their cleaned values. The shared field checks do the trimming and length
 * tests; the rules for colours, measurements and lists of tools are here.
 */
#include "craft/materials.h"

#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "base/utf8.h"
#include "craft/checks.h"

namespace quorvex::craft {

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

Status check_measurement(std::string_view label, const std::optional<double>& mm) {
    // -0 passes with 0: both are ">= 0".
    if (mm && (!std::isfinite(*mm) || *mm < 0)) {
        return fail(AppError::invalid_input(fmt::format(
            "{} must be a non-negative number of millimetres, or left empty when it has not been measured.",
            label)));
    }
    return {};
}

// Each id trimmed and checked; the first of equal ids kept where it stood. A set of the ids kept
// makes this one pass: a request may carry hundreds of thousands of ids, and comparing each with
// every earlier one would hold the thread that delivers commands for minutes.
Result<std::vector<std::string>> clean_tool_ids(const std::vector<std::string>& given) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    for (const auto& id : given) {
        auto cleaned = check_reference_id("Tool", id);
        if (!cleaned) return fail(cleaned.error());
        // The set takes its own copy before the string is moved into the result, so the order
        // inside this line matters. Ids are compared after trimming: "a", " a " and "b" give "a"
        // and "b".
        if (seen.insert(*cleaned).second) kept.push_back(std::move(*cleaned));
    }
    return kept;
}

}  // namespace

// No value and a blank value both come back as no value, so an emptied field clears the colour. "
// #A1B2C3 " comes back as "#a1b2c3".
Result<std::optional<std::string>> check_hex_colour(const std::optional<std::string>& value) {
    if (!value) return std::optional<std::string>{};
    const std::string_view trimmed = trim_unicode_whitespace(*value);
    if (trimmed.empty()) return std::optional<std::string>{};
    // The length is in bytes, so a short form such as "#abc" fails here and the loop over the
    // digits does not run.
    bool ok = trimmed.size() == 7 && trimmed[0] == '#';
    for (std::size_t i = 1; ok && i < trimmed.size(); ++i) ok = is_hex_digit(trimmed[i]);
    if (!ok) {
        return fail(AppError::invalid_input(
            fmt::format("Colour must be a #rrggbb hex value (got \"{}\"), or left empty.", trimmed)));
    }
    std::string colour(trimmed);
    // Lower case gives equal colours one spelling; "#" and the digits stay as they are.
    for (char& c : colour) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return std::optional<std::string>(std::move(colour));
}

Result<bool> validate_craft_material(models::CraftMaterial& m, RandomFill fill) {
    auto created = ensure_record_id("craft material", m.id, fill);
    if (!created) return fail(created.error());

    auto name = check_required_text("Material name", m.name);
    if (!name) return fail(name.error());
    m.name = std::move(*name);

    // Points at the material's own field, so the loop below can write the cleaned text back
    // through it.
    struct Text {
        std::string_view label;
        std::string* value;
        std::size_t limit;
    };
    for (const Text& t : {Text{"Manufacturer", &m.manufacturer, max_name_chars},
                          Text{"Product line", &m.product_line, max_name_chars},
                          Text{"Colour name", &m.color_name, max_name_chars},
                          Text{"Finish", &m.finish, max_name_chars}, Text{"Notes", &m.notes, max_notes_chars},
                          Text{"Settings notes", &m.settings_notes, max_notes_chars}}) {
        auto cleaned = check_optional_text(t.label, *t.value, t.limit);
        if (!cleaned) return fail(cleaned.error());
        *t.value = std::move(*cleaned);
    }

    auto colour = check_hex_colour(m.color_hex);
    if (!colour) return fail(colour.error());
    m.color_hex = std::move(*colour);

    // Measurements are copied for the check and left as given; the label tells the user which one
    // was refused.
    for (const auto& [label, mm] :
         {std::pair{"Width", m.width_mm}, std::pair{"Remaining length", m.remaining_length_mm},
          std::pair{"Sheet length", m.sheet_length_mm}, std::pair{"Thickness", m.thickness_mm}}) {
        if (auto ok = check_measurement(label, mm); !ok) return fail(ok.error());
    }

    auto tools = clean_tool_ids(m.tool_ids);
    if (!tools) return fail(tools.error());
    m.tool_ids = std::move(*tools);
    // True when the material had no id and was given one above.
    return *created;
}

}  // namespace quorvex::craft
