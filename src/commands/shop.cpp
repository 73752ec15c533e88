// The shop records' commands: platens, printer profiles, substrates, customers, orders and their
// lines, the maintenance log and saved designs. Each is a short run of database statements on the
// calling thread; the rules live with the tables in db/.
#include "commands/shop.gen.h"
#include "db/customer_repo.h"
#include "db/design_repo.h"
#include "db/icc_profiles.h"
#include "db/lookups.h"
#include "db/maintenance_repo.h"
#include "db/order_repo.h"
#include "db/platen_repo.h"
#include "db/printer_profile_repo.h"
#include "db/substrate_repo.h"

namespace quorvex::commands {

Result<std::vector<models::PlatenData>> list_platens(shop::ShopService& shop, ListPlatensArgs) {
    return db::list_platen_rows(shop.db());
}

Result<models::PlatenData> save_platen(shop::ShopService& shop, SavePlatenArgs args) {
    return db::save_platen(shop.db(), std::move(args.platen));
}

Status delete_platen(shop::ShopService& shop, DeletePlatenArgs args) { return db::delete_platen(shop.db(), args.id); }

Result<std::vector<models::PrinterProfileData>> list_printer_profiles(shop::ShopService& shop, ListPrinterProfilesArgs) {
    return db::load_printer_profiles(shop.db());
}

Result<models::PrinterProfileData> save_printer_profile(shop::ShopService& shop, SavePrinterProfileArgs args) {
    return db::save_printer_profile(shop.db(), std::move(args.profile));
}

Result<std::vector<models::SubstrateData>> list_substrates(shop::ShopService& shop, ListSubstratesArgs) {
    return db::list_substrate_rows(shop.db());
}

Result<models::SubstrateData> save_substrate(shop::ShopService& shop, SaveSubstrateArgs args) {
    return db::save_substrate_row(shop.db(), std::move(args.substrate));
}

Status delete_substrate(shop::ShopService& shop, DeleteSubstrateArgs args) {
    return db::delete_substrate_row(shop.db(), args.id);
}

Result<std::vector<models::CustomerData>> list_customers(shop::ShopService& shop, ListCustomersArgs) {
    return db::list_customer_rows(shop.db());
}

Result<models::CustomerData> save_customer(shop::ShopService& shop, SaveCustomerArgs args) {
    return db::save_customer_row(shop.db(), std::move(args.customer));
}

Status delete_customer(shop::ShopService& shop, DeleteCustomerArgs args) {
    return db::delete_customer_row(shop.db(), args.id);
}

Result<std::vector<models::OrderSummary>> list_orders(shop::ShopService& shop, ListOrdersArgs) {
    return db::list_order_summaries(shop.db());
}

Result<models::OrderData> save_order(shop::ShopService& shop, SaveOrderArgs args) {
    return db::save_order_row(shop.db(), std::move(args.order));
}

Result<models::OrderData> set_order_status(shop::ShopService& shop, SetOrderStatusArgs args) {
    return db::set_order_status_row(shop.db(), args.id, args.status);
}

Status delete_order(shop::ShopService& shop, DeleteOrderArgs args) { return db::delete_order_row(shop.db(), args.id); }

Result<std::vector<models::OrderItemData>> list_order_items(shop::ShopService& shop, ListOrderItemsArgs args) {
    return db::list_order_item_rows(shop.db(), args.order_id);
}

Result<models::OrderItemData> save_order_item(shop::ShopService& shop, SaveOrderItemArgs args) {
    return db::save_order_item_row(shop.db(), std::move(args.item));
}

Status delete_order_item(shop::ShopService& shop, DeleteOrderItemArgs args) {
    return db::delete_order_item_row(shop.db(), args.id);
}

Result<std::vector<models::MaintenanceEvent>> list_maintenance_events(shop::ShopService& shop,
                                                                     ListMaintenanceEventsArgs) {
    auto events = db::list_maintenance_event_rows(shop.db());
    if (events) {
        for (auto& event : *events) db::resolve_event_photo_paths(shop.data_dir(), event);
    }
    return events;
}

Result<models::MaintenanceEvent> log_maintenance_event(shop::ShopService& shop, LogMaintenanceEventArgs args) {
    return db::insert_maintenance_event(shop.db(), args.event_type, std::move(args.notes), std::move(args.operator_),
                                        std::move(args.printer_id));
}

Result<models::SavedDesign> save_design(shop::ShopService& shop, SaveDesignArgs args) {
    if (auto saved = db::upsert_design_row(shop.db(), args.design); !saved) return fail(saved.error());
    return db::get_design_row(shop.db(), args.design.id);
}

Result<std::vector<models::SavedDesign>> list_designs(shop::ShopService& shop, ListDesignsArgs) {
    return db::list_design_rows(shop.db());
}

Result<models::SavedDesign> get_design(shop::ShopService& shop, GetDesignArgs args) {
    return db::get_design_row(shop.db(), args.id);
}

Status delete_design(shop::ShopService& shop, DeleteDesignArgs args) { return db::delete_design_row(shop.db(), args.id); }

Result<std::vector<models::IccProfileRecord>> list_icc_profiles(shop::ShopService& shop, ListIccProfilesArgs) {
    return db::list_icc_profiles(shop.db());
}

Result<models::IccProfileRecord> set_icc_profile_links(shop::ShopService& shop, SetIccProfileLinksArgs args) {
    return db::store_icc_profile_links(shop.db(), args.id, std::move(args.printer_profile_id), std::move(args.ink_set),
                                       std::move(args.substrate_id));
}

}  // namespace quorvex::commands
