#pragma once
// Orders and their lines: the aggregate order list, the order save and status change under the
// status rule, and the order lines with their links to substrates and queue jobs. Tracking only:
// no price is ever made up here.
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/shop.h"

namespace quorvex::db {

inline constexpr std::string_view order_columns = "id, customer_id, status, due_date, notes, created_at, updated_at";
inline constexpr std::string_view order_item_columns =
    "id, order_id, description, quantity, unit_price, substrate_id, job_id, created_at";

// NotFound "order '<id>'"; Serialization error for a stored status that is none of the five.
// The first takes the lock for its query; the second runs on a connection the caller holds
// (inside its transaction).
Result<models::OrderData> get_order_row(Database& db, std::string_view id);
Result<models::OrderData> get_order_row_on(Connection& conn, std::string_view id);

// Every order with its customer's name, line count and total, in one query under the lock:
// orders with a due day first (earliest first), then those without; ties by creation, then id.
Result<std::vector<models::OrderSummary>> list_order_summaries(Database& db);

// Checks the customer, the due day and trims the notes; a new order (empty or unknown id) is
// inserted as NEW, an existing one updated in one transaction under the status rule. Returns the
// order read back.
Result<models::OrderData> save_order_row(Database& db, models::OrderData order);

// Applies the status rule to the stored status inside one transaction; the same status writes
// nothing. Returns the order after the change.
Result<models::OrderData> set_order_status_row(Database& db, std::string_view id, models::OrderStatus status);

// NotFound "order '<id>'" when no row was deleted; the order's lines go with it.
Status delete_order_row(Database& db, std::string_view id);

// NotFound "order item '<id>'". Takes the lock for its query.
Result<models::OrderItemData> get_order_item_row(Database& db, std::string_view id);
// The order's lines in insertion order; an unknown order has none.
Result<std::vector<models::OrderItemData>> list_order_item_rows(Database& db, std::string_view order_id);

// Checks the order, the description, quantity and price, and the linked substrate and job, then
// inserts or updates the line (an existing line keeps its creation time) and returns it read back.
// Nothing is written before every check has passed.
Result<models::OrderItemData> save_order_item_row(Database& db, models::OrderItemData item);

// NotFound "order item '<id>'" when no row was deleted.
Status delete_order_item_row(Database& db, std::string_view id);

}  // namespace quorvex::db
