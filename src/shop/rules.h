#pragma once
// The shop records' rules and refusal texts: what a save settles and checks before anything is
// written, the copy made of a built-in row, and why a delete was refused. Pure functions on
// records; the database is the service's.
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/digest.h"
#include "db/customer_repo.h"
#include "db/platen_repo.h"
#include "models/shop.h"

namespace quorvex::shop {

// A built-in row is never changed by a save: saving over one (`stored_builtin` true) stores a copy
// under a new UUID named "<name> (custom)". Whatever the record says, it is saved as not built-in.
template <typename Record>
void copy_if_builtin(Record& record, std::optional<bool> stored_builtin) {
    if (stored_builtin.value_or(false)) {
        record.id = new_uuid_v4();
        record.name += " (custom)";
    }
    record.builtin = false;
}

// Width and height positive ("Platen dimensions must be positive"); NaN fails too.
Status check_platen_size(const models::PlatenData& platen);
// Bed width and height 0 (not measured) or positive and finite.
Status check_bed_size(const models::PrinterProfileData& profile);

// Trims the name (never empty), checks the cost (finite, not negative) and the thickness (finite,
// positive), in that order.
Status settle_substrate_fields(models::SubstrateData& substrate);
// Trims the name (never empty) and the contact; notes stay as sent.
Status settle_customer_fields(models::CustomerData& customer);

// A calendar day written exactly "YYYY-MM-DD", a day that exists in its month.
bool is_calendar_date(std::string_view text);
// Trims the due day: none for an absent or blank one, the trimmed text for a calendar date,
// InvalidInput naming the text otherwise.
Result<std::optional<std::string>> settle_due_date(const std::optional<std::string>& given);

// Trims the description (never empty), checks quantity (at least 1) and price (finite, not
// negative), in that order; an empty substrate or job link counts as none.
Status settle_order_item_fields(models::OrderItemData& item);
// The refusal for a line linked to a row that is gone ("The linked substrate is no longer in the
// library ..."); any other failure of the look-up as it is.
Status check_link(const AppError& lookup_error, std::string_view what, std::string_view where);

// Exactly one of the ten maintenance event types, else InvalidInput naming them all.
Status check_maintenance_event_type(std::string_view event_type);
// The trimmed text; none for an absent or blank one.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text);

// Why a platen or a customer was not deleted; nothing when it was.
Status platen_delete_refusal(std::string_view id, const db::PlatenInUse& use);
AppError builtin_substrate_delete_refusal(std::string_view id);
Status customer_delete_refusal(const db::CustomerInUse& use);

}  // namespace quorvex::shop
