/*
 * Checks and tidies shop records and words the refusals shown when one can't be saved or deleted.
 * The settling functions that take a record change it in place, trimming text before testing it,
 * and stop at the first fault, so a refused record may already be partly trimmed. Nothing here
 * queries storage: usage counts and lookup errors are passed in by the caller.
 */
#include "shop/rules.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.h"

namespace quorvex::shop {

Status check_platen_size(const models::PlatenData& platen) {
    // Written so that NaN fails too.
    if (!(platen.width_mm > 0.0) || !(platen.height_mm > 0.0)) {
        return fail(AppError::invalid_input("Platen dimensions must be positive"));
    }
    return {};
}

Status check_bed_size(const models::PrinterProfileData& profile) {
    // `isfinite` turns away NaN and infinity; zero is allowed because it stands for a bed not yet
    // measured.
    const auto valid = [](double mm) { return std::isfinite(mm) && mm >= 0.0; };
    if (!valid(profile.bed_width_mm) || !valid(profile.bed_height_mm)) {
        return fail(AppError::invalid_input("Bed dimensions must be 0 (not measured) or positive"));
    }
    return {};
}

// Trimming comes first so that a name of nothing but spaces counts as empty. The optional numbers
// are tested only when present, so an absent cost or thickness passes.
Status settle_substrate_fields(models::SubstrateData& s) {
    s.name = std::string(trim_unicode_whitespace(s.name));
    if (s.name.empty()) return fail(AppError::invalid_input("Substrate name must not be empty"));
    // Negative zero compares equal to zero and passes.
    if (s.cost_per_unit && (!std::isfinite(*s.cost_per_unit) || *s.cost_per_unit < 0.0)) {
        return fail(AppError::invalid_input(
            "Substrate cost must be a non-negative number (leave it empty for no cost)"));
    }
    // Unlike the cost above, zero is refused here: no limit is expressed by leaving the value out.
    if (s.max_thickness_mm && (!std::isfinite(*s.max_thickness_mm) || !(*s.max_thickness_mm > 0.0))) {
        return fail(
            AppError::invalid_input("Max thickness must be a positive number of millimetres (or empty)"));
    }
    return {};
}

// Only the name is required; the contact may end up empty, and it is trimmed only once the name
// has passed.
Status settle_customer_fields(models::CustomerData& c) {
    c.name = std::string(trim_unicode_whitespace(c.name));
    if (c.name.empty()) return fail(AppError::invalid_input("Customer name must not be empty"));
    c.contact = std::string(trim_unicode_whitespace(c.contact));
    return {};
}

// Checks shape, then digits, then the calendar itself: "2024-02-29" passes, while "2023-02-29" has
// the right shape but fails at `ok()`. The length test must come first, since the fixed positions
// read after it rely on ten characters.
bool is_calendar_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    auto number = [&](std::size_t at, std::size_t len, int& out) {
        // `from_chars` alone would accept a leading minus, and would stop at the first non-digit
        // and still report success, reading "1x" as 1. Testing each character first rules out both
        // and keeps the later casts to unsigned free of negative values.
        for (std::size_t i = at; i < at + len; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
        }
        return std::from_chars(text.data() + at, text.data() + at + len, out).ec == std::errc{};
    };
    int y = 0, m = 0, d = 0;
    if (!number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d)) return false;
    return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                       std::chrono::day{static_cast<unsigned>(d)}}
        .ok();
}

// Has three outcomes: a failure for a malformed date, a success holding nothing for an absent or
// blank one, and a success holding the trimmed text. A caller must therefore look at the inner
// optional as well as the result.
Result<std::optional<std::string>> settle_due_date(const std::optional<std::string>& given) {
    if (!given) return std::optional<std::string>{};
    const std::string trimmed(trim_unicode_whitespace(*given));
    if (trimmed.empty()) return std::optional<std::string>{};
    if (!is_calendar_date(trimmed)) {
        return fail(AppError::invalid_input(
            fmt::format("Due date must be a calendar date in YYYY-MM-DD form (got \"{}\")", trimmed)));
    }
    return std::optional<std::string>(trimmed);
}

Status settle_order_item_fields(models::OrderItemData& item) {
    item.description = std::string(trim_unicode_whitespace(item.description));
    if (item.description.empty())
        return fail(AppError::invalid_input("Order item description must not be empty"));
    if (item.quantity < 1) return fail(AppError::invalid_input("Order item quantity must be at least 1"));
    // Negative zero compares equal to zero and passes.
    if (item.unit_price && (!std::isfinite(*item.unit_price) || *item.unit_price < 0.0)) {
        return fail(AppError::invalid_input(
            "Unit price must be a non-negative number (leave it empty for no price)"));
    }
    // An empty id means no link, so it becomes an absent value and "no link" has a single form
    // from here on.
    if (item.substrate_id && item.substrate_id->empty()) item.substrate_id.reset();
    if (item.job_id && item.job_id->empty()) item.job_id.reset();
    return {};
}

// To be called only once a lookup has failed, as it never returns success. A not-found error is
// reworded as invalid input the user can act on; other kinds pass through unchanged, so a storage
// failure isn't mistaken for a stale link.
Status check_link(const AppError& lookup_error, std::string_view what, std::string_view where) {
    if (lookup_error.kind() != AppError::Kind::NotFound) return fail(lookup_error);
    return fail(
        AppError::invalid_input(fmt::format("The linked {} is no longer in the {} \u2014 clear the link or "
                                            "pick another one before saving this line",
                                            what, where)));
}

Status check_maintenance_event_type(std::string_view event_type) {
    bool known = false;
    std::string expected;
    for (std::string_view t : models::maintenance_event_types) {
        // The loop doesn't stop at a match because the same pass also builds the list of accepted
        // types for the message.
        known = known || t == event_type;
        if (!expected.empty()) expected += ", ";
        expected += t;
    }
    if (!known) {
        return fail(AppError::invalid_input(fmt::format(
            "Unknown maintenance event type \"{}\" \u2014 expected one of: {}", event_type, expected)));
    }
    return {};
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed(trim_unicode_whitespace(*text));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// The order of the tests decides which reason is given: a platen with 2 jobs and 3 presets is
// refused for the jobs, and for the presets only once the jobs are gone.
Status platen_delete_refusal(std::string_view id, const db::PlatenInUse& use) {
    if (use.builtin)
        return fail(AppError::invalid_input(fmt::format("built-in platen '{}' cannot be deleted", id)));
    if (use.jobs > 0) {
        return fail(AppError::invalid_input(
            fmt::format("platen '{}' is used by {} job(s); delete those jobs first", id, use.jobs)));
    }
    if (use.presets > 0) {
        return fail(AppError::invalid_input(
            fmt::format("platen '{}' is used by {} preset(s); delete those presets first", id, use.presets)));
    }
    return {};
}

// Returns the bare error, not a status, because it makes no check: the caller must already know
// that the substrate is built in.
AppError builtin_substrate_delete_refusal(std::string_view id) {
    return AppError::invalid_input(
        fmt::format("built-in substrate '{}' cannot be deleted \u2014 edit a copy instead", id));
}

Status customer_delete_refusal(const db::CustomerInUse& use) {
    if (use.orders == 0) return {};
    return fail(AppError::invalid_input(fmt::format(
        "Customer \"{}\" still has {} {} \u2014 delete or reassign them before deleting the customer",
        use.name, use.orders, use.orders == 1 ? "order" : "orders")));
}

}  // namespace quorvex::shop
