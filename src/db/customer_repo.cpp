/*
 * Reads, writes and deletes customers as single SQL operations on the shared connection. Rows come
 * back through one converter, which both the lookup by id and the listing use, so a stored value
 * that does not read fails the call instead of giving a half-filled customer. The delete is the
 * one operation that needs a transaction, because its answer depends on the orders table as well.
 */
#include "db/customer_repo.h"

namespace quorvex::db {

// The reads are positional and must stay in the order of `customer_columns`; a column added to one
// needs the same place in the other.
Result<models::CustomerData> customer_from_row(const Row& row) {
    models::CustomerData c;
    ColumnReader r{row};
    r.text(c.id);
    r.text(c.name);
    r.text(c.contact);
    r.text(c.notes);
    r.text(c.created_at);
    r.text(c.updated_at);
    if (r.error) return fail(*r.error);
    return c;
}

// No lock is taken here because `lookup_one` gets the database itself; locking first would break
// the rule that the caller must not hold it.
Result<models::CustomerData> get_customer_row(Database& db, std::string_view id) {
    return lookup_one(db, fmt::format("SELECT {} FROM customers WHERE id = ?1", customer_columns), "customer",
                      id, customer_from_row);
}

Result<std::vector<models::CustomerData>> list_customer_rows(Database& db) {
    auto conn = db.lock();
    return query_all_on(
        *conn,
        fmt::format("SELECT {} FROM customers ORDER BY name COLLATE NOCASE ASC, rowid ASC", customer_columns),
        {}, customer_from_row);
}

Status upsert_customer_row(Database& db, const models::CustomerData& c) {
    auto conn = db.lock();
    // Unlike the design upsert, a conflict also overwrites `created_at`, so a caller that edits a
    // customer must pass the original time back.
    auto done = conn->execute(
        "INSERT INTO customers (id, name, contact, notes, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, "
        "?5, ?6) ON CONFLICT(id) DO UPDATE SET name = excluded.name, contact = excluded.contact, notes = "
        "excluded.notes, created_at = excluded.created_at, updated_at = excluded.updated_at",
        {c.id, c.name, c.contact, c.notes, c.created_at, c.updated_at});
    if (!done) return fail(done.error());
    return {};
}

Result<CustomerInUse> delete_customer_row_unless_used(Database& db, std::string_view id) {
    auto conn = db.lock();
    // Declared after `conn`, so it is destroyed first and a rollback still runs under the lock.
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    // The transaction rolls back on every return below but the committed one.
    auto name = lookup_one_on(*conn, "SELECT name FROM customers WHERE id = ?1", "customer", id,
                              [](const Row& row) { return row.checked_text(0); });
    if (!name) return fail(name.error());
    auto orders = count_rows(*conn, "SELECT COUNT(*) FROM orders WHERE customer_id = ?1", id);
    if (!orders) return fail(orders.error());
    CustomerInUse use{std::move(*name), *orders};
    // With 3 orders this returns the name and 3 and leaves the row in place; with 0 it falls
    // through to the delete, and the count still holds because both run in one transaction.
    if (use.orders > 0) return use;
    auto deleted = conn->execute("DELETE FROM customers WHERE id = ?1", {std::string(id)});
    if (!deleted) return fail(deleted.error());
    if (auto committed = tx->commit(); !committed) return fail(committed.error());
    return use;
}

}  // namespace quorvex::db
