#pragma once
// The `shop` module, file by file (its tier and uses are in src/README.md): the shop records (platens,
// printer profiles, substrates, customers, orders and their lines, the maintenance log, saved designs, the
// ICC profiles' links): `ShopService`, which every shop command calls, with the shop's rules and refusal
// texts (`rules`: what a save settles and checks, the copy made of a built-in row, why a delete is refused)
// where the maintenance photos live (`photos`), attaching a photo to a maintenance entry and measuring it
// under a lock per entry (`maintenance_photos`), and the measurement of a nozzle-check photo (`nozzle`: the
// paper colour of a box found by counting, the contrast profile, the lines, pitch and gaps); their SQL is in
// `db`.
//
// The shop records' service: platens, printer profiles, substrates, customers, orders and their
// lines, the maintenance log, saved designs and the ICC profiles' links. It settles and checks
// each record by the shop's rules (rules.h), then stores it through the repositories in db/,
// which keep the SQL and the checks SQL makes. Each call is a short run of statements on the
// calling thread; the connection's lock is taken per statement, never across the whole call.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/keyed_locks.h"
#include "models/icc_profile.h"
#include "models/shop.h"
#include "platform/data_layout.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::shop {

class ShopService {
public:
    // `layout` says where the maintenance photos live.
    ShopService(Guarded<db::Connection>& db, platform::DataLayout layout);

    // Platens: built-in rows first. A save over a built-in row stores a copy "<name> (custom)";
    // a delete is refused for a built-in platen and while jobs or presets use it.
    Result<std::vector<models::PlatenData>> list_platens() const;
    Result<models::PlatenData> save_platen(models::PlatenData platen) const;
    Status delete_platen(std::string_view id) const;

    // Printer profiles: built-in rows first; a save over a built-in row stores a copy. A row whose
    // ink columns no longer read is overwritten, and so repaired.
    Result<std::vector<models::PrinterProfileData>> list_printer_profiles() const;
    Result<models::PrinterProfileData> save_printer_profile(models::PrinterProfileData profile) const;

    // Substrates: a save keeps an existing row's creation time; built-in rows are copied on save
    // and never deleted.
    Result<std::vector<models::SubstrateData>> list_substrates() const;
    Result<models::SubstrateData> save_substrate(models::SubstrateData substrate) const;
    Status delete_substrate(std::string_view id) const;

    // Customers: a save keeps an existing row's creation time; a delete is refused while orders
    // refer to the customer.
    Result<std::vector<models::CustomerData>> list_customers() const;
    Result<models::CustomerData> save_customer(models::CustomerData customer) const;
    Status delete_customer(std::string_view id) const;

    // Orders: a new one starts as NEW whatever it asks; a status change follows the status rule
    // (models::check_order_status_change), judged in the transaction that writes it.
    Result<std::vector<models::OrderSummary>> list_orders() const;
    Result<models::OrderData> save_order(models::OrderData order) const;
    Result<models::OrderData> set_order_status(std::string_view id, models::OrderStatus status) const;
    Status delete_order(std::string_view id) const;

    // Order lines: nothing is written before every check has passed; an existing line keeps its
    // creation time.
    Result<std::vector<models::OrderItemData>> list_order_items(std::string_view order_id) const;
    Result<models::OrderItemData> save_order_item(models::OrderItemData item) const;
    Status delete_order_item(std::string_view id) const;

    // The maintenance log, newest first, with each photo's file paths resolved in the data folder.
    Result<std::vector<models::MaintenanceEvent>> list_maintenance_events() const;
    // A new entry of one of the ten types, now; blank operator and printer id count as absent.
    Result<models::MaintenanceEvent> log_maintenance_event(
        std::string_view event_type, std::string notes, const std::optional<std::string>& operator_name,
        const std::optional<std::string>& printer_id) const;

    // A photo of the work stored in the entry's folder with a 512-pixel thumbnail and listed last
    // on the entry: PNG or JPEG bytes (the format read from the bytes) of at most 40 MiB, from a
    // regular file at `path` or as `bytes`, exactly one of the two. Attaches and measurements of
    // one entry run one at a time. The updated entry, with its photos' paths. Bounded already: the
    // file is read within its 40 MiB and a picture whose pixels would pass the decoder's 512 MiB
    // limit is refused from its header, before any pixel is decoded.
    Result<models::MaintenanceEvent> attach_maintenance_photo(
        std::string_view event_id, const std::optional<std::string>& path,
        const std::optional<std::vector<std::uint8_t>>& bytes, std::string_view source) const;
    // Measures the rows of a nozzle-check photo of the entry and stores the result as the photo's
    // analysis, replacing an earlier one; a refused row stores nothing. The updated entry. Bounded
    // as an attach is: the stored file within 40 MiB, its pixels within the decoder's limit.
    Result<models::MaintenanceEvent> analyze_nozzle_photo(
        std::string_view event_id, std::string_view photo_id,
        const std::vector<models::NozzleRowInput>& rows) const;

    // Saved designs, stored exactly as sent; a save answers with the row as stored (an update
    // keeps the design's first creation time).
    Result<models::SavedDesign> save_design(const models::SavedDesign& design) const;
    Result<std::vector<models::SavedDesign>> list_designs() const;
    Result<models::SavedDesign> get_design(std::string_view id) const;
    Status delete_design(std::string_view id) const;

    // The imported ICC profiles and their links to a printer profile, ink set and substrate.
    Result<std::vector<models::IccProfileRecord>> list_icc_profiles() const;
    Result<models::IccProfileRecord> set_icc_profile_links(std::string_view id,
                                                           std::optional<std::string> printer_profile_id,
                                                           std::optional<std::string> ink_set,
                                                           std::optional<std::string> substrate_id) const;

private:
    // The entry with `id` as the log lists it, paths resolved; "Maintenance record .. was not found."
    Result<models::MaintenanceEvent> find_maintenance_event(std::string_view id) const;

    Guarded<db::Connection>& db_;
    platform::DataLayout layout_;
    // One per maintenance entry: an attach or a measurement reads and rewrites its photo list whole.
    std::shared_ptr<KeyedLocks> photo_locks_ = std::make_shared<KeyedLocks>();
};

}  // namespace quorvex::shop
