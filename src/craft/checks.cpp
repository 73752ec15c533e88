/*
 * Cleans and checks single text fields and ids before a record is saved. The text checks share one
 * path: trim to a view of the caller's text, test that view, and copy it into a new string once it
 * has passed. Ids of records take another path, where an empty one is filled in and the rest must
 * match the UUID form exactly.
 */
#include "craft/checks.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "db/artwork_repo.h"

namespace quorvex::craft {

namespace {

// Invalid UTF-8 cannot come through the command reader; were it here, each byte of a broken
// sequence would count as one character rather than vanish from the count.
std::size_t count_chars(std::string_view text) {
    std::size_t count = 0;
    // One round is one character: "aé" is three bytes but counts two. A zero length marks bytes
    // that do not decode, and the step then comes from the other output so that the loop still
    // moves on.
    for (std::size_t i = 0; i < text.size(); ++count) {
        char32_t cp;
        std::size_t bad;
        const std::size_t n = utf8_decode_one(text, i, cp, bad);
        i += n ? n : bad;
    }
    return count;
}

bool has_control_char(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        std::size_t bad;
        const std::size_t n = utf8_decode_one(text, i, cp, bad);
        // The test needs decoded characters, not bytes: 0x85 is a control character as a code
        // point, but also the second byte of "Å". The code point is read only when decoding
        // succeeded.
        if (n && (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))) return true;
        i += n ? n : bad;
    }
    return false;
}

Status check_length(std::string_view label, std::string_view text, std::size_t limit) {
    const std::size_t count = count_chars(text);
    // The limit itself is allowed: with 200, a text of 200 characters passes and one of 201 fails.
    if (count > limit) {
        return fail(AppError::invalid_input(
            fmt::format("{} is {} characters; the limit is {}.", label, count, limit)));
    }
    return {};
}

}  // namespace

bool is_lowercase_uuid(std::string_view id) {
    return db::validate_artwork_id(id).has_value();
}

Status check_lowercase_uuid(std::string_view label, std::string_view id) {
    if (is_lowercase_uuid(id)) return {};
    return fail(
        AppError::invalid_input(fmt::format("Invalid {} id \"{}\" — expected a lowercase UUID.", label, id)));
}

Result<bool> ensure_record_id(std::string_view label, std::string& id, RandomFill fill) {
    // Only a zero-length id means a new record; a single space goes on to the UUID check and is
    // refused.
    if (id.empty()) {
        auto made = try_new_uuid_v4(fill);
        if (!made) {
            return fail(
                AppError::message(fmt::format("Could not make an id for the new {}: the system gave no "
                                              "random bytes ({}). Nothing was saved.",
                                              label, made.error().payload())));
        }
        id = std::move(*made);
        return true;
    }
    if (auto valid = check_lowercase_uuid(label, id); !valid) return fail(valid.error());
    return false;
}

Result<std::string> check_reference_id(std::string_view label, std::string_view value) {
    const std::string_view trimmed = trim_unicode_whitespace(value);
    if (trimmed.empty()) return fail(AppError::invalid_input(fmt::format("{} id must not be empty.", label)));
    if (auto ok = check_length(fmt::format("{} id", label), trimmed, max_name_chars); !ok)
        return fail(ok.error());
    // Runs after trimming, so a tab or line break at either end is already gone, while one between
    // two letters is refused.
    if (has_control_char(trimmed)) {
        return fail(AppError::invalid_input(fmt::format("{} id contains control characters.", label)));
    }
    return std::string(trimmed);
}

Result<std::string> check_required_text(std::string_view label, std::string_view value) {
    const std::string_view trimmed = trim_unicode_whitespace(value);
    if (trimmed.empty()) return fail(AppError::invalid_input(fmt::format("{} must not be empty.", label)));
    if (auto ok = check_length(label, trimmed, max_name_chars); !ok) return fail(ok.error());
    return std::string(trimmed);
}

Result<std::string> check_optional_text(std::string_view label, std::string_view value, std::size_t limit) {
    // Text of nothing but white space becomes an empty string and passes.
    const std::string_view trimmed = trim_unicode_whitespace(value);
    if (auto ok = check_length(label, trimmed, limit); !ok) return fail(ok.error());
    return std::string(trimmed);
}

}  // namespace quorvex::craft
