/*
 * Turns the shop enumerations into text, decides which order status changes are allowed, and holds
 * the one compiled copy of the record codecs that shop.h declares extern. The texts and the status
 * messages both come from json::enum_name, so a renamed status shows up in the messages too.
 */
#include "models/shop.h"

#include <fmt/format.h>

namespace quorvex::models {

std::string substrate_category_text(SubstrateCategory category) {
    return std::string(json::enum_name(category));
}

std::string color_class_text(ColorClass color_class) {
    return std::string(json::enum_name(color_class));
}

std::string cost_unit_text(CostUnit unit) {
    return std::string(json::enum_name(unit));
}

Status check_order_status_change(OrderStatus from, OrderStatus to) {
    using S = OrderStatus;
    // Tested first so that DELIVERED to DELIVERED or CANCELED to CANCELED succeeds; neither pair
    // matches a rule below.
    if (from == to) return {};
    // Exact pairs, not a comparison of enumerator values: NEW to READY skips a step and matches
    // none of them.
    const bool forward = (from == S::New && to == S::InProgress) ||
                         (from == S::InProgress && to == S::Ready) ||
                         (from == S::Ready && to == S::Delivered);
    const bool cancel = to == S::Canceled && (from == S::New || from == S::InProgress || from == S::Ready);
    if (forward || cancel) return {};
    // Only the starting status picks the reason. READY to NEW gets the last one, CANCELED to NEW
    // the first.
    const char* reason = from == S::Canceled    ? " \u2014 a canceled order cannot be reopened"
                         : from == S::Delivered ? " \u2014 a delivered order cannot be reopened"
                                                : " \u2014 orders move forward only (NEW \u2192 IN_PROGRESS "
                                                  "\u2192 READY \u2192 DELIVERED), or to CANCELED";
    return fail(AppError::invalid_input(fmt::format("Cannot change order status from {} to {}{}",
                                                    json::enum_name(from), json::enum_name(to), reason)));
}

}  // namespace quorvex::models

// Every extern template line in shop.h needs its definition here, or units using that codec fail
// to link.
template struct quorvex::json::RecordCodec<quorvex::models::PlatenData>;
template struct quorvex::json::RecordCodec<quorvex::models::PrinterProfileData>;
template struct quorvex::json::RecordCodec<quorvex::models::SubstrateData>;
template struct quorvex::json::RecordCodec<quorvex::models::CustomerData>;
template struct quorvex::json::RecordCodec<quorvex::models::OrderData>;
template struct quorvex::json::RecordCodec<quorvex::models::OrderSummary>;
template struct quorvex::json::RecordCodec<quorvex::models::OrderItemData>;
template struct quorvex::json::RecordCodec<quorvex::models::PhotoRect>;
template struct quorvex::json::RecordCodec<quorvex::models::NozzleRowResult>;
template struct quorvex::json::RecordCodec<quorvex::models::NozzleAnalysis>;
template struct quorvex::json::RecordCodec<quorvex::models::MaintenancePhoto>;
template struct quorvex::json::RecordCodec<quorvex::models::MaintenanceEvent>;
template struct quorvex::json::RecordCodec<quorvex::models::SavedDesign>;
