/*
 * Stores and reads orders and their items. Reads turn rows into models by column position, and an
 * order's status text is parsed in a second step, which for the public reads comes after the
 * query. Status changes run in one transaction that reads the stored order, asks the caller's
 * check about the move from old to new status, and then writes. Writers hold the lock from
 * db.lock() until they return, and database errors are passed back to the caller.
 */
#include "db/order_repo.h"

#include <cmath>

namespace quorvex::db {

namespace {

// An `orders` row as read under the lock; its status text is parsed after.
struct RawOrderRow {
    models::OrderData plain;
    std::string status;
};

// Reads by position, so the calls must follow the column order of both order_columns and
// order_list_sql. Errors are looked at once, after the last column.
Result<RawOrderRow> order_row_to_raw(const Row& row) {
    RawOrderRow raw;
    models::OrderData& o = raw.plain;
    ColumnReader r{row};
    r.text(o.id);
    r.text(o.customer_id);
    r.text(raw.status);
    r.optional_text(o.due_date);
    r.text(o.notes);
    r.text(o.created_at);
    r.text(o.updated_at);
    if (r.error) return fail(*r.error);
    return raw;
}

// Takes the row by value and moves the order out of it. Status text that matches no OrderStatus
// name becomes a serialization error, not a default status.
Result<models::OrderData> complete_order(RawOrderRow raw) {
    auto status = json::enum_from_name<models::OrderStatus>(raw.status);
    if (!status) return fail(AppError::serialization(status.error()));
    raw.plain.status = *status;
    // The explicit move is needed because returning a member of a parameter would otherwise copy
    // it.
    return std::move(raw.plain);
}

Result<models::OrderItemData> order_item_from_row(const Row& row) {
    models::OrderItemData i;
    ColumnReader r{row};
    r.text(i.id);
    r.text(i.order_id);
    r.text(i.description);
    r.int64(i.quantity);
    r.optional_real(i.unit_price);
    r.optional_text(i.substrate_id);
    r.optional_text(i.job_id);
    r.text(i.created_at);
    if (r.error) return fail(*r.error);
    return i;
}

struct RawSummaryRow {
    RawOrderRow order;
    std::string customer_name;
    std::int64_t item_count = 0;
    double sum = 0.0;
    std::int64_t priced = 0, unpriced = 0;
};

Result<RawSummaryRow> summary_row_to_raw(const Row& row) {
    RawSummaryRow raw;
    auto order = order_row_to_raw(row);
    if (!order) return fail(order.error());
    raw.order = std::move(*order);
    // The first seven columns, 0 to 6, belong to the order, so the summary's own columns start at
    // 7.
    ColumnReader r{row, 7};
    r.text(raw.customer_name);
    r.int64(raw.item_count);
    r.real(raw.sum);
    r.int64(raw.priced);
    r.int64(raw.unpriced);
    if (r.error) return fail(*r.error);
    return raw;
}

// An order without items still gives one joined row, with i.id NULL. COUNT(i.id) skips it, and the
// i.id test keeps it from counting as unpriced. Items of 2 at 4.50 and 3 with no price give count
// 2, sum 9.0, priced 1 and unpriced 1. The inner join drops orders whose customer row is missing,
// and orders without a due date sort last.
constexpr const char* order_list_sql =
    "SELECT o.id, o.customer_id, o.status, o.due_date, o.notes, o.created_at, o.updated_at, c.name, "
    "COUNT(i.id), COALESCE(SUM(i.quantity * i.unit_price), 0.0), COALESCE(SUM(CASE WHEN i.unit_price IS NOT "
    "NULL THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN i.id IS NOT NULL AND i.unit_price IS NULL THEN 1 "
    "ELSE 0 END), 0) FROM orders o JOIN customers c ON c.id = o.customer_id LEFT JOIN order_items i ON "
    "i.order_id = o.id GROUP BY o.id ORDER BY (o.due_date IS NULL) ASC, o.due_date ASC, o.created_at ASC, "
    "o.id ASC";

}  // namespace

// The two status-changing functions below call this on the connection they have locked, so the
// read belongs to their transaction.
Result<models::OrderData> get_order_row_on(Connection& conn, std::string_view id) {
    auto raw = lookup_one_on(conn, fmt::format("SELECT {} FROM orders WHERE id = ?1", order_columns), "order",
                             id, order_row_to_raw);
    if (!raw) return fail(raw.error());
    return complete_order(std::move(*raw));
}

Result<models::OrderData> get_order_row(Database& db, std::string_view id) {
    auto raw = lookup_one(db, fmt::format("SELECT {} FROM orders WHERE id = ?1", order_columns), "order", id,
                          order_row_to_raw);
    if (!raw) return fail(raw.error());
    return complete_order(std::move(*raw));
}

Result<std::vector<models::OrderSummary>> list_order_summaries(Database& db) {
    // The lambda limits the lock to the query: it is released on return, before the loop parses
    // statuses and builds the summaries.
    Result<std::vector<RawSummaryRow>> raws = [&] {
        auto conn = db.lock();
        return query_all_on(*conn, order_list_sql, {}, summary_row_to_raw);
    }();
    if (!raws) return fail(raws.error());
    std::vector<models::OrderSummary> out;
    out.reserve(raws->size());
    for (auto& raw : *raws) {
        auto order = complete_order(std::move(raw.order));
        // One order with an unknown status fails the whole list, so callers never get a partial
        // one.
        if (!order) return fail(order.error());
        models::OrderSummary s;
        s.order = std::move(*order);
        s.customer_name = std::move(raw.customer_name);
        s.item_count = raw.item_count;
        // The SQL yields 0.0 when no item has a price, so priced is tested to leave the total
        // unset in that case. A single item priced at 0.00 does give a total of 0. An infinite or
        // NaN sum also leaves it unset.
        if (raw.priced > 0 && std::isfinite(raw.sum)) s.total = raw.sum;
        s.has_unpriced_items = raw.unpriced > 0;
        out.push_back(std::move(s));
    }
    return out;
}

Status insert_order_row(Database& db, const models::OrderData& order, std::string_view now) {
    auto conn = db.lock();
    // ?6 fills both timestamps, so a new order starts with equal ones and the created_at in the
    // passed order is ignored.
    auto done = conn->execute(
        "INSERT INTO orders (id, customer_id, status, due_date, notes, created_at, updated_at) VALUES (?1, "
        "?2, ?3, ?4, ?5, ?6, ?6)",
        {order.id, order.customer_id, std::string(json::enum_name(order.status)), nullable(order.due_date),
         order.notes, std::string(now)});
    if (!done) return fail(done.error());
    return {};
}

Status update_order_row(Database& db, const models::OrderData& order, std::string_view now,
                        const OrderStatusCheck& check) {
    auto conn = db.lock();
    // Declared after the lock, so it is destroyed first and a rollback finishes while the
    // connection is still held.
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    // Rolled back on every return but the committed one.
    auto stored = get_order_row_on(*conn, order.id);
    if (!stored) return fail(stored.error());
    // The check sees the status stored now, not one the caller read earlier, and its error leaves
    // the row unchanged.
    if (auto allowed = check(stored->status, order.status); !allowed) return fail(allowed.error());
    auto done = conn->execute(
        "UPDATE orders SET customer_id = ?2, status = ?3, due_date = ?4, notes = ?5, updated_at = ?6 WHERE "
        "id = ?1",
        {order.id, order.customer_id, std::string(json::enum_name(order.status)), nullable(order.due_date),
         order.notes, std::string(now)});
    if (!done) return fail(done.error());
    return tx->commit();
}

Result<models::OrderData> set_order_status_row(Database& db, std::string_view id, models::OrderStatus status,
                                               std::string_view now, const OrderStatusCheck& check) {
    auto conn = db.lock();
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    auto stored = get_order_row_on(*conn, id);
    if (!stored) return fail(stored.error());
    if (auto allowed = check(stored->status, status); !allowed) return fail(allowed.error());
    // Setting the status an order already has still goes through the check but writes nothing, so
    // updated_at keeps its old value.
    if (status != stored->status) {
        auto done = conn->execute("UPDATE orders SET status = ?2, updated_at = ?3 WHERE id = ?1",
                                  {std::string(id), std::string(json::enum_name(status)), std::string(now)});
        if (!done) return fail(done.error());
    }
    // Read again inside the transaction so the returned order carries the new status and
    // updated_at, or the old ones if nothing was written.
    auto after = get_order_row_on(*conn, id);
    if (!after) return fail(after.error());
    if (auto committed = tx->commit(); !committed) return fail(committed.error());
    return after;
}

Status delete_order_row(Database& db, std::string_view id) {
    auto conn = db.lock();
    auto deleted = conn->execute("DELETE FROM orders WHERE id = ?1", {std::string(id)});
    if (!deleted) return fail(deleted.error());
    // DELETE succeeds even when no row matches, so the count of deleted rows is what reveals an
    // unknown id.
    if (*deleted == 0) return fail(AppError::not_found(fmt::format("order '{}'", id)));
    return {};
}

Result<models::OrderItemData> get_order_item_row(Database& db, std::string_view id) {
    return lookup_one(db, fmt::format("SELECT {} FROM order_items WHERE id = ?1", order_item_columns),
                      "order item", id, order_item_from_row);
}

// Nothing here checks that the order exists; the query just selects the items that carry this
// order id.
Result<std::vector<models::OrderItemData>> list_order_item_rows(Database& db, std::string_view order_id) {
    auto conn = db.lock();
    return query_all_on(
        *conn,
        fmt::format("SELECT {} FROM order_items WHERE order_id = ?1 ORDER BY rowid ASC", order_item_columns),
        {std::string(order_id)}, order_item_from_row);
}

// Updating in place keeps the row's rowid, so an edited item holds its position in
// list_order_item_rows. Replacing the row could move it. Every other column is overwritten,
// including order_id and created_at, so the caller must pass a complete item.
Status upsert_order_item_row(Database& db, const models::OrderItemData& item) {
    auto conn = db.lock();
    auto done = conn->execute(
        "INSERT INTO order_items (id, order_id, description, quantity, unit_price, substrate_id, job_id, "
        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(id) DO UPDATE SET order_id = "
        "excluded.order_id, description = excluded.description, quantity = excluded.quantity, unit_price = "
        "excluded.unit_price, substrate_id = excluded.substrate_id, job_id = excluded.job_id, created_at = "
        "excluded.created_at",
        {item.id, item.order_id, item.description, item.quantity, nullable(item.unit_price),
         nullable(item.substrate_id), nullable(item.job_id), item.created_at});
    if (!done) return fail(done.error());
    return {};
}

Status delete_order_item_row(Database& db, std::string_view id) {
    auto conn = db.lock();
    auto deleted = conn->execute("DELETE FROM order_items WHERE id = ?1", {std::string(id)});
    if (!deleted) return fail(deleted.error());
    // As with orders, zero deleted rows is reported as not found, so deleting the same item twice
    // fails the second time.
    if (*deleted == 0) return fail(AppError::not_found(fmt::format("order item '{}'", id)));
    return {};
}

}  // namespace quorvex::db
