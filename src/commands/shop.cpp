// The shop records' commands: platens, printer profiles, substrates, customers, orders and their
// lines, the maintenance log, saved designs and the ICC profiles' links. Each calls ShopService,
// which keeps the rules.
#include "commands/shop.gen.h"

namespace quorvex::commands {

Result<std::vector<models::PlatenData>> list_platens(shop::ShopService& shop, ListPlatensArgs) {
    // The whole list comes back, since the request carries no filter or page; an empty list is a
    // success.
    return shop.list_platens();
}

Result<models::PlatenData> save_platen(shop::ShopService& shop, SavePlatenArgs args) {
    // The record is moved, not copied, which is sound because args belongs to this call and is not
    // used again. The reply holds the record as the service returns it, so a caller should
    // continue from that and not from what it sent.
    return shop.save_platen(std::move(args.platen));
}

Status delete_platen(shop::ShopService& shop, DeletePlatenArgs args) {
    // Only the id is sent, and success carries no payload. Whether an unknown id counts as a
    // failure is the service's decision.
    return shop.delete_platen(args.id);
}

Result<std::vector<models::PrinterProfileData>> list_printer_profiles(shop::ShopService& shop,
                                                                      ListPrinterProfilesArgs) {
    return shop.list_printer_profiles();
}

Result<models::PrinterProfileData> save_printer_profile(shop::ShopService& shop,
                                                        SavePrinterProfileArgs args) {
    // Follows the same pattern as save_platen: the profile is handed over by move and the
    // service's record comes back.
    return shop.save_printer_profile(std::move(args.profile));
}

Result<std::vector<models::SubstrateData>> list_substrates(shop::ShopService& shop, ListSubstratesArgs) {
    return shop.list_substrates();
}

Result<models::SubstrateData> save_substrate(shop::ShopService& shop, SaveSubstrateArgs args) {
    // After the move, args.substrate is in a valid but unspecified state, so code added after this
    // call must not read it.
    return shop.save_substrate(std::move(args.substrate));
}

Status delete_substrate(shop::ShopService& shop, DeleteSubstrateArgs args) {
    // No check is made here for other records that refer to this substrate; such a rule belongs in
    // the service.
    return shop.delete_substrate(args.id);
}

Result<std::vector<models::CustomerData>> list_customers(shop::ShopService& shop, ListCustomersArgs) {
    return shop.list_customers();
}

Result<models::CustomerData> save_customer(shop::ShopService& shop, SaveCustomerArgs args) {
    // Insert and update share this one entry point as far as this layer is concerned: the handler
    // does not look at the record to tell them apart.
    return shop.save_customer(std::move(args.customer));
}

Status delete_customer(shop::ShopService& shop, DeleteCustomerArgs args) {
    return shop.delete_customer(args.id);
}

Result<std::vector<models::OrderSummary>> list_orders(shop::ShopService& shop, ListOrdersArgs) {
    // The list holds OrderSummary values, while save_order and set_order_status return OrderData,
    // so code that handles one type cannot be reused directly for the other.
    return shop.list_orders();
}

Result<models::OrderData> save_order(shop::ShopService& shop, SaveOrderArgs args) {
    return shop.save_order(std::move(args.order));
}

Result<models::OrderData> set_order_status(shop::ShopService& shop, SetOrderStatusArgs args) {
    // Sends only the id and the new status, so a caller can change the status without sending the
    // rest of the order, and gets the order data back.
    return shop.set_order_status(args.id, args.status);
}

Status delete_order(shop::ShopService& shop, DeleteOrderArgs args) {
    return shop.delete_order(args.id);
}

Result<std::vector<models::OrderItemData>> list_order_items(shop::ShopService& shop,
                                                            ListOrderItemsArgs args) {
    // Lines are looked up by the order's id, whereas delete_order_item takes the line's own id;
    // mixing the two up would address the wrong record.
    return shop.list_order_items(args.order_id);
}

Result<models::OrderItemData> save_order_item(shop::ShopService& shop, SaveOrderItemArgs args) {
    // The order is not a separate argument here, unlike in list_order_items; the service gets
    // nothing but the item itself.
    return shop.save_order_item(std::move(args.item));
}

Status delete_order_item(shop::ShopService& shop, DeleteOrderItemArgs args) {
    return shop.delete_order_item(args.id);
}

Result<std::vector<models::MaintenanceEvent>> list_maintenance_events(shop::ShopService& shop,
                                                                      ListMaintenanceEventsArgs) {
    return shop.list_maintenance_events();
}

Result<models::MaintenanceEvent> log_maintenance_event(shop::ShopService& shop,
                                                       LogMaintenanceEventArgs args) {
    // Arguments are matched by position: type, notes, operator, printer. The trailing underscore
    // in operator_ is needed because operator is a C++ keyword.
    return shop.log_maintenance_event(args.event_type, std::move(args.notes), args.operator_,
                                      args.printer_id);
}

Result<models::SavedDesign> save_design(shop::ShopService& shop, SaveDesignArgs args) {
    // The design is passed without a move, so args.design is still a named object here, unlike the
    // records in the other save handlers.
    return shop.save_design(args.design);
}

Result<std::vector<models::SavedDesign>> list_designs(shop::ShopService& shop, ListDesignsArgs) {
    return shop.list_designs();
}

Result<models::SavedDesign> get_design(shop::ShopService& shop, GetDesignArgs args) {
    // The result is not optional, so a caller sees either a design or an error, with no empty
    // success to handle.
    return shop.get_design(args.id);
}

Status delete_design(shop::ShopService& shop, DeleteDesignArgs args) {
    return shop.delete_design(args.id);
}

Result<std::vector<models::IccProfileRecord>> list_icc_profiles(shop::ShopService& shop,
                                                                ListIccProfilesArgs) {
    return shop.list_icc_profiles();
}

Result<models::IccProfileRecord> set_icc_profile_links(shop::ShopService& shop, SetIccProfileLinksArgs args) {
    // All three links travel in each call, in the order printer profile, ink set, substrate. A
    // caller changing one of them still has to decide what to send for the other two.
    return shop.set_icc_profile_links(args.id, std::move(args.printer_profile_id), std::move(args.ink_set),
                                      std::move(args.substrate_id));
}

}  // namespace quorvex::commands
