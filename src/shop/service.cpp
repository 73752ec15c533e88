/*
 * Carries shop records between their callers and the db functions, which share one guarded
 * connection. A save with rules to apply checks and trims the fields, settles the id and times,
 * and writes last, so a step that fails before the write leaves the tables as they were. The saves
 * then read the row back and answer with what is stored, while a new maintenance entry is returned
 * as it was built. The platen, substrate and customer deletes leave the decision to one db call
 * and turn its answer into a refusal text.
 */
#include "shop/service.h"

#include "base/digest.h"
#include "base/time.h"
#include "base/utf8.h"
#include "db/customer_repo.h"
#include "db/design_repo.h"
#include "db/icc_profiles.h"
#include "db/job_writes.h"
#include "db/lookups.h"
#include "db/maintenance_repo.h"
#include "db/order_repo.h"
#include "db/platen_repo.h"
#include "db/printer_profile_repo.h"
#include "db/substrate_repo.h"
#include "shop/photos.h"
#include "shop/rules.h"

namespace quorvex::shop {

namespace {

// The creation time a save keeps: the stored row's, or `now` for a row that is not there. Any
// other failure of the read fails the save, so a row that is there never starts afresh.
template <typename Record>
Result<std::string> kept_creation_time(const Result<Record>& stored, const std::string& now) {
    if (stored) return stored->created_at;
    // NotFound is the one failure that counts as an answer: the id is free, so the record is new
    // even when the caller chose the id.
    if (stored.error().kind() == AppError::Kind::NotFound) return now;
    return fail(stored.error());
}

}  // namespace

// The connection is held by reference and must outlive the service; the layout is the service's
// own.
ShopService::ShopService(Guarded<db::Connection>& db, platform::DataLayout layout)
    : db_(db), layout_(std::move(layout)) {}

Result<std::vector<models::PlatenData>> ShopService::list_platens() const {
    return db::list_platen_rows(db_);
}

Result<models::PlatenData> ShopService::save_platen(models::PlatenData platen) const {
    if (auto ok = check_platen_size(platen); !ok) return fail(ok.error());
    // An empty id asks for a new row. The id is settled before the look-up, so new and existing
    // platens take the same path from here.
    if (platen.id.empty()) platen.id = new_uuid_v4();
    // A failed look-up fails the save, so a built-in row is never overwritten.
    auto builtin = db::platen_builtin_flag(db_, platen.id);
    if (!builtin) return fail(builtin.error());
    // For a built-in row this replaces the id as well as the name: saving over "A3" writes "A3
    // (custom)" under a fresh UUID. The write and the read below must therefore use platen.id, not
    // the id the caller sent.
    copy_if_builtin(platen, *builtin);
    if (auto written = db::insert_platen_row(db_, platen); !written) return fail(written.error());
    return db::get_platen_row(db_, platen.id);
}

Status ShopService::delete_platen(std::string_view id) const {
    // The use test and the delete are one db call, so there is no gap here in which a job could
    // start using the platen. A failed result means the database failed; a successful one may
    // still describe a refusal.
    auto use = db::delete_platen_row_unless_used(db_, id);
    if (!use) return fail(use.error());
    return platen_delete_refusal(id, *use);
}

Result<std::vector<models::PrinterProfileData>> ShopService::list_printer_profiles() const {
    return db::load_printer_profiles(db_);
}

Result<models::PrinterProfileData> ShopService::save_printer_profile(
    models::PrinterProfileData profile) const {
    // The size check comes before any database work, so a bad bed size is reported even when the
    // id is unknown.
    if (auto ok = check_bed_size(profile); !ok) return fail(ok.error());
    if (profile.id.empty()) profile.id = new_uuid_v4();
    // Only the flag is read, so a plain row whose ink columns no longer read is still replaced.
    auto builtin = db::printer_profile_builtin_flag(db_, profile.id);
    if (!builtin) return fail(builtin.error());
    // After this the profile is marked as not built-in, whatever the caller sent, and a copy has
    // its own id, which the read at the end returns to the caller.
    copy_if_builtin(profile, *builtin);
    if (auto written = db::upsert_printer_profile_row(db_, profile); !written) return fail(written.error());
    return db::get_printer_profile_row(db_, profile.id);
}

Result<std::vector<models::SubstrateData>> ShopService::list_substrates() const {
    return db::list_substrate_rows(db_);
}

Result<models::SubstrateData> ShopService::save_substrate(models::SubstrateData s) const {
    // Runs first because it trims the name: the " (custom)" suffix of a copy is then added to the
    // trimmed text.
    if (auto ok = settle_substrate_fields(s); !ok) return fail(ok.error());
    // One clock reading serves both time fields, so a new row or a copy has equal creation and
    // update times.
    const std::string now = now_rfc3339();
    // Stays empty for a new id or a row that is not there, which copy_if_builtin takes as not
    // built-in.
    std::optional<bool> stored_builtin;
    if (s.id.empty()) {
        s.id = new_uuid_v4();
        s.created_at = now;
    } else {
        // The whole row is read because two of its fields are needed: the creation time and the
        // built-in flag.
        auto stored = db::get_substrate_row(db_, s.id);
        auto created = kept_creation_time(stored, now);
        if (!created) return fail(created.error());
        // The caller's created_at is overwritten, so a save cannot change when a row was made.
        s.created_at = std::move(*created);
        if (stored) stored_builtin = stored->builtin;
    }
    // A copy of a built-in row is a new row, created now.
    if (stored_builtin.value_or(false)) s.created_at = now;
    // Must follow the look-up, which needs the id as sent, and come before the write, which needs
    // the copy's id.
    copy_if_builtin(s, stored_builtin);
    s.updated_at = now;
    if (auto written = db::upsert_substrate_row(db_, s); !written) return fail(written.error());
    return db::get_substrate_row(db_, s.id);
}

Status ShopService::delete_substrate(std::string_view id) const {
    auto deleted = db::delete_substrate_row_unless_builtin(db_, id);
    if (!deleted) return fail(deleted.error());
    // The delete succeeded as a statement but answered false: the row is built-in and was kept.
    if (!*deleted) return fail(builtin_substrate_delete_refusal(id));
    return {};
}

Result<std::vector<models::CustomerData>> ShopService::list_customers() const {
    return db::list_customer_rows(db_);
}

Result<models::CustomerData> ShopService::save_customer(models::CustomerData c) const {
    if (auto ok = settle_customer_fields(c); !ok) return fail(ok.error());
    const std::string now = now_rfc3339();
    if (c.id.empty()) {
        c.id = new_uuid_v4();
        c.created_at = now;
    } else {
        // Only the creation time is taken from the stored row; the other fields come from the
        // caller, so a save replaces the customer rather than merging into it.
        auto created = kept_creation_time(db::get_customer_row(db_, c.id), now);
        if (!created) return fail(created.error());
        c.created_at = std::move(*created);
    }
    c.updated_at = now;
    if (auto written = db::upsert_customer_row(db_, c); !written) return fail(written.error());
    return db::get_customer_row(db_, c.id);
}

Status ShopService::delete_customer(std::string_view id) const {
    auto use = db::delete_customer_row_unless_used(db_, id);
    if (!use) return fail(use.error());
    // The look-up of orders and the delete were one call; this only words its answer, and gives
    // success when the customer was deleted.
    return customer_delete_refusal(*use);
}

Result<std::vector<models::OrderSummary>> ShopService::list_orders() const {
    return db::list_order_summaries(db_);
}

Result<models::OrderData> ShopService::save_order(models::OrderData order) const {
    // The row itself is not used. The read makes an order for an unknown customer fail with the
    // look-up's own error before anything else is checked.
    if (auto customer = db::get_customer_row(db_, order.customer_id); !customer)
        return fail(customer.error());
    auto due = settle_due_date(order.due_date);
    if (!due) return fail(due.error());
    // From here the due day is either none or a trimmed calendar date; a text of spaces only has
    // become none.
    order.due_date = std::move(*due);
    order.notes = std::string(trim_unicode_whitespace(order.notes));
    const std::string now = now_rfc3339();

    // Decides between insert and update. It stays false for an empty id and also for a sent id
    // with no row, which is then inserted under that id.
    bool exists = false;
    if (order.id.empty()) {
        order.id = new_uuid_v4();
    } else {
        auto stored = db::get_order_row(db_, order.id);
        // A failure other than NotFound must stop here; taken as "no row", it would send an
        // existing order to the insert and reset its status.
        if (!stored && stored.error().kind() != AppError::Kind::NotFound) return fail(stored.error());
        exists = stored.has_value();
    }
    if (!exists) {
        // The requested status is dropped without an error. For an existing order it is kept and
        // judged by the rule passed to the update.
        order.status = models::OrderStatus::New;
        if (auto written = db::insert_order_row(db_, order, now); !written) return fail(written.error());
    } else if (auto written = db::update_order_row(db_, order, now, models::check_order_status_change);
               !written) {
        return fail(written.error());
    }
    return db::get_order_row(db_, order.id);
}

Result<models::OrderData> ShopService::set_order_status(std::string_view id,
                                                        models::OrderStatus status) const {
    // The rule is handed over as a function so that the db call can apply it to the status it
    // reads, not to one read earlier here.
    return db::set_order_status_row(db_, id, status, now_rfc3339(), models::check_order_status_change);
}

Status ShopService::delete_order(std::string_view id) const {
    return db::delete_order_row(db_, id);
}

Result<std::vector<models::OrderItemData>> ShopService::list_order_items(std::string_view order_id) const {
    return db::list_order_item_rows(db_, order_id);
}

Result<models::OrderItemData> ShopService::save_order_item(models::OrderItemData item) const {
    // The order must exist before the line's own fields are looked at, so a missing order is the
    // error reported first.
    if (auto order = db::get_order_row(db_, item.order_id); !order) return fail(order.error());
    if (auto ok = settle_order_item_fields(item); !ok) return fail(ok.error());
    // An empty link was turned into none by the settling step above, so a look-up runs only for a
    // link that names something.
    if (item.substrate_id) {
        if (auto found = db::get_substrate_row(db_, *item.substrate_id); !found) {
            // The look-up has failed, so check_link holds an error on either path: the refusal for
            // a row that is gone, or the original failure.
            return fail(check_link(found.error(), "substrate", "library").error());
        }
    }
    if (item.job_id) {
        if (auto found = db::get_job_row(db_, *item.job_id); !found) {
            return fail(check_link(found.error(), "queue job", "queue").error());
        }
    }
    const std::string now = now_rfc3339();
    if (item.id.empty()) {
        item.id = new_uuid_v4();
        item.created_at = now;
    } else {
        // Unlike a substrate, a line has no built-in form, so its creation time is all that is
        // needed from the stored row.
        auto created = kept_creation_time(db::get_order_item_row(db_, item.id), now);
        if (!created) return fail(created.error());
        item.created_at = std::move(*created);
    }
    if (auto written = db::upsert_order_item_row(db_, item); !written) return fail(written.error());
    return db::get_order_item_row(db_, item.id);
}

Status ShopService::delete_order_item(std::string_view id) const {
    return db::delete_order_item_row(db_, id);
}

Result<std::vector<models::MaintenanceEvent>> ShopService::list_maintenance_events() const {
    auto events = db::list_maintenance_event_rows(db_);
    // A failed read skips the loop and is returned unchanged.
    if (events) {
        for (auto& event : *events) resolve_event_photo_paths(layout_, event);
    }
    return events;
}

Result<models::MaintenanceEvent> ShopService::log_maintenance_event(
    std::string_view event_type, std::string notes, const std::optional<std::string>& operator_name,
    const std::optional<std::string>& printer_id) const {
    // The type is compared as sent, without trimming, so a stray space around a valid type is
    // refused.
    if (auto ok = check_maintenance_event_type(event_type); !ok) return fail(ok.error());
    models::MaintenanceEvent event;
    event.id = new_uuid_v4();
    event.printer_id = trimmed_or_none(printer_id);
    event.event_type = std::string(event_type);
    event.notes = std::move(notes);
    event.operator_name = trimmed_or_none(operator_name);
    event.occurred_at = now_rfc3339();
    if (auto written = db::insert_maintenance_event_row(db_, event); !written) return fail(written.error());
    // No read-back: the id and time were made here and the caller already gets the values that
    // were written.
    return event;
}

Result<models::SavedDesign> ShopService::save_design(const models::SavedDesign& design) const {
    // No id is made here, unlike the other saves: the design is stored and read back under the id
    // it came with.
    if (auto written = db::upsert_design_row(db_, design); !written) return fail(written.error());
    return db::get_design_row(db_, design.id);
}

Result<std::vector<models::SavedDesign>> ShopService::list_designs() const {
    return db::list_design_rows(db_);
}

Result<models::SavedDesign> ShopService::get_design(std::string_view id) const {
    return db::get_design_row(db_, id);
}

Status ShopService::delete_design(std::string_view id) const {
    return db::delete_design_row(db_, id);
}

Result<std::vector<models::IccProfileRecord>> ShopService::list_icc_profiles() const {
    return db::list_icc_profiles(db_);
}

Result<models::IccProfileRecord> ShopService::set_icc_profile_links(
    std::string_view id, std::optional<std::string> printer_profile_id, std::optional<std::string> ink_set,
    std::optional<std::string> substrate_id) const {
    // The links are passed on as given; no trimming or existence check is made at this level.
    return db::store_icc_profile_links(db_, id, std::move(printer_profile_id), std::move(ink_set),
                                       std::move(substrate_id));
}

}  // namespace quorvex::shop
