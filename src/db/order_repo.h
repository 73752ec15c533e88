#pragma once
// Orders and their lines: the aggregate order list, the order writes (a status change is judged
// inside the transaction that makes it), and the order lines with their links to substrates and
// queue jobs. Tracking only: no price is ever made up here.
#include <functional>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/shop.h"

namespace quorvex::db {

inline constexpr std::string_view order_columns =
    "id, customer_id, status, due_date, notes, created_at, updated_at";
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

// Inserts a new order as the record says, created and updated `now`. One statement under the lock.
Status insert_order_row(Database& db, const models::OrderData& order, std::string_view now);

// Whether an order may move from its stored status to the one asked for; a failure is the refusal.
using OrderStatusCheck = std::function<Status(models::OrderStatus stored, models::OrderStatus wanted)>;

// In one transaction: reads the stored order (NotFound "order '<id>'"), lets `check` judge the
// move from its status to the record's, then writes customer, status, due day and notes, updated
// `now`. A refusal or any failure leaves the row as it was.
Status update_order_row(Database& db, const models::OrderData& order, std::string_view now,
                        const OrderStatusCheck& check);

// In one transaction: reads the stored order, lets `check` judge the move to `status`, and writes
// it, updated `now`; the same status writes nothing. Returns the order after the change.
Result<models::OrderData> set_order_status_row(Database& db, std::string_view id, models::OrderStatus status,
                                               std::string_view now, const OrderStatusCheck& check);

// NotFound "order '<id>'" when no row was deleted; the order's lines go with it.
Status delete_order_row(Database& db, std::string_view id);

// NotFound "order item '<id>'". Takes the lock for its query.
Result<models::OrderItemData> get_order_item_row(Database& db, std::string_view id);
// The order's lines in insertion order; an unknown order has none.
Result<std::vector<models::OrderItemData>> list_order_item_rows(Database& db, std::string_view order_id);

// Inserts the line, or replaces every column of the row with its id, as the record says. One
// statement under the lock.
Status upsert_order_item_row(Database& db, const models::OrderItemData& item);

// NotFound "order item '<id>'" when no row was deleted.
Status delete_order_item_row(Database& db, std::string_view id);

}  // namespace quorvex::db
