// The shop records' commands: platens, printer profiles, substrates, customers, orders and their
// lines, the maintenance log and saved designs. Each is a short run of database statements on the
// calling thread; the rules live with the tables in db/.
#include "commands/dispatcher.h"
#include "commands/handlers.h"
#include "db/customer_repo.h"
#include "db/design_repo.h"
#include "db/lookups.h"
#include "db/maintenance_repo.h"
#include "db/order_repo.h"
#include "db/platen_repo.h"
#include "db/printer_profile_repo.h"
#include "db/substrate_repo.h"
#include "state/app_ctx.h"

namespace quorvex::commands {
namespace {

Reply list_platens(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    return Reply::of(db::list_platen_rows(ctx->db));
}

Reply save_platen(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(platen, call.read<models::PlatenData>("platen"));
    return Reply::of(db::save_platen(ctx->db, std::move(platen)));
}

Reply delete_platen(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(id, call.text("id"));
    return Reply::of(db::delete_platen(ctx->db, id));
}

Reply list_printer_profiles(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    return Reply::of(db::load_printer_profiles(ctx->db));
}

Reply save_printer_profile(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(profile, call.read<models::PrinterProfileData>("profile"));
    return Reply::of(db::save_printer_profile(ctx->db, std::move(profile)));
}

Reply list_substrates(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    return Reply::of(db::list_substrate_rows(ctx->db));
}

Reply save_substrate(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(substrate, call.read<models::SubstrateData>("substrate"));
    return Reply::of(db::save_substrate_row(ctx->db, std::move(substrate)));
}

Reply delete_substrate(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(id, call.text("id"));
    return Reply::of(db::delete_substrate_row(ctx->db, id));
}

Reply list_customers(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    return Reply::of(db::list_customer_rows(ctx->db));
}

Reply save_customer(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(customer, call.read<models::CustomerData>("customer"));
    return Reply::of(db::save_customer_row(ctx->db, std::move(customer)));
}

Reply delete_customer(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(id, call.text("id"));
    return Reply::of(db::delete_customer_row(ctx->db, id));
}

Reply list_orders(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    return Reply::of(db::list_order_summaries(ctx->db));
}

Reply save_order(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(order, call.read<models::OrderData>("order"));
    return Reply::of(db::save_order_row(ctx->db, std::move(order)));
}

Reply set_order_status(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(id, call.text("id"));
    QUORVEX_ARG(status, call.read<models::OrderStatus>("status"));
    return Reply::of(db::set_order_status_row(ctx->db, id, status));
}

Reply delete_order(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(id, call.text("id"));
    return Reply::of(db::delete_order_row(ctx->db, id));
}

Reply list_order_items(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(order_id, call.text("orderId"));
    return Reply::of(db::list_order_item_rows(ctx->db, order_id));
}

Reply save_order_item(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(item, call.read<models::OrderItemData>("item"));
    return Reply::of(db::save_order_item_row(ctx->db, std::move(item)));
}

Reply delete_order_item(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(id, call.text("id"));
    return Reply::of(db::delete_order_item_row(ctx->db, id));
}

Reply maintenance_events_reply(const state::AppCtx& ctx, Result<std::vector<models::MaintenanceEvent>> events) {
    if (!events) return Reply::error(events.error());
    json::Writer writer(false);
    writer.begin_array();
    for (auto& event : *events) {
        db::resolve_event_photo_paths(ctx.data_dir, event);
        db::serialize_maintenance_event(writer, event);
    }
    writer.end_array();
    return Reply::json_text(writer.take());
}

Reply list_maintenance_events(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    return maintenance_events_reply(*ctx, db::list_maintenance_event_rows(ctx->db));
}

Reply log_maintenance_event(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(event_type, call.text("eventType"));
    QUORVEX_ARG(notes, call.text("notes"));
    QUORVEX_ARG(operator_name, call.optional_text("operator"));
    QUORVEX_ARG(printer_id, call.optional_text("printerId"));
    auto event = db::insert_maintenance_event(ctx->db, event_type, std::move(notes), std::move(operator_name),
                                              std::move(printer_id));
    if (!event) return Reply::error(event.error());
    json::Writer writer(false);
    db::serialize_maintenance_event(writer, *event);
    return Reply::json_text(writer.take());
}

Reply save_design(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(design, call.read<models::SavedDesign>("design"));
    if (auto saved = db::upsert_design_row(ctx->db, design); !saved) return Reply::error(saved.error());
    return Reply::of(Result<models::SavedDesign>(std::move(design)));
}

Reply list_designs(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    return Reply::of(db::list_design_rows(ctx->db));
}

Reply get_design(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(id, call.text("id"));
    return Reply::of(db::get_design_row(ctx->db, id));
}

Reply delete_design(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(id, call.text("id"));
    return Reply::of(db::delete_design_row(ctx->db, id));
}

}  // namespace

void register_shop_handlers(HandlerTable& table) {
    table.set(CommandId::list_platens, &list_platens);
    table.set(CommandId::save_platen, &save_platen);
    table.set(CommandId::delete_platen, &delete_platen);
    table.set(CommandId::list_printer_profiles, &list_printer_profiles);
    table.set(CommandId::save_printer_profile, &save_printer_profile);
    table.set(CommandId::list_substrates, &list_substrates);
    table.set(CommandId::save_substrate, &save_substrate);
    table.set(CommandId::delete_substrate, &delete_substrate);
    table.set(CommandId::list_customers, &list_customers);
    table.set(CommandId::save_customer, &save_customer);
    table.set(CommandId::delete_customer, &delete_customer);
    table.set(CommandId::list_orders, &list_orders);
    table.set(CommandId::save_order, &save_order);
    table.set(CommandId::set_order_status, &set_order_status);
    table.set(CommandId::delete_order, &delete_order);
    table.set(CommandId::list_order_items, &list_order_items);
    table.set(CommandId::save_order_item, &save_order_item);
    table.set(CommandId::delete_order_item, &delete_order_item);
    table.set(CommandId::list_maintenance_events, &list_maintenance_events);
    table.set(CommandId::log_maintenance_event, &log_maintenance_event);
    table.set(CommandId::save_design, &save_design);
    table.set(CommandId::list_designs, &list_designs);
    table.set(CommandId::get_design, &get_design);
    table.set(CommandId::delete_design, &delete_design);
}

}  // namespace quorvex::commands
