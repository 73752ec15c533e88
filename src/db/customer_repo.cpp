#include "db/customer_repo.h"

#include "base/digest.h"
#include "base/time.h"
#include "base/utf8.h"

namespace quorvex::db {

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

Result<models::CustomerData> get_customer_row(Database& db, std::string_view id) {
    return lookup_one(db, fmt::format("SELECT {} FROM customers WHERE id = ?1", customer_columns), "customer", id,
                      customer_from_row);
}

Result<std::vector<models::CustomerData>> list_customer_rows(Database& db) {
    auto conn = db.lock();
    return query_all_on(
        *conn, fmt::format("SELECT {} FROM customers ORDER BY name COLLATE NOCASE ASC, rowid ASC", customer_columns),
        {}, customer_from_row);
}

Result<models::CustomerData> save_customer_row(Database& db, models::CustomerData c) {
    c.name = std::string(trim_unicode_whitespace(c.name));
    if (c.name.empty()) return fail(AppError::invalid_input("Customer name must not be empty"));
    c.contact = std::string(trim_unicode_whitespace(c.contact));
    const std::string now = now_rfc3339();
    if (c.id.empty()) {
        c.id = new_uuid_v4();
        c.created_at = now;
    } else {
        auto stored = get_customer_row(db, c.id);
        if (stored) {
            c.created_at = stored->created_at;
        } else if (stored.error().kind() == AppError::Kind::NotFound) {
            c.created_at = now;
        } else {
            return fail(stored.error());
        }
    }
    c.updated_at = now;
    {
        auto conn = db.lock();
        auto done = conn->execute(
            "INSERT INTO customers (id, name, contact, notes, created_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
            "contact = excluded.contact, notes = excluded.notes, created_at = excluded.created_at, "
            "updated_at = excluded.updated_at",
            {c.id, c.name, c.contact, c.notes, c.created_at, c.updated_at});
        if (!done) return fail(done.error());
    }
    return get_customer_row(db, c.id);
}

Status delete_customer_row(Database& db, std::string_view id) {
    auto conn = db.lock();
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    // The transaction rolls back on every return below but the committed one.
    auto name = lookup_one_on(*conn, "SELECT name FROM customers WHERE id = ?1", "customer", id,
                              [](const Row& row) { return row.checked_text(0); });
    if (!name) return fail(name.error());
    auto orders = count_rows(*conn, "SELECT COUNT(*) FROM orders WHERE customer_id = ?1", id);
    if (!orders) return fail(orders.error());
    if (*orders > 0) {
        return fail(AppError::invalid_input(
            fmt::format("Customer \"{}\" still has {} {} \u2014 delete or reassign them before deleting the customer",
                        *name, *orders, *orders == 1 ? "order" : "orders")));
    }
    auto deleted = conn->execute("DELETE FROM customers WHERE id = ?1", {std::string(id)});
    if (!deleted) return fail(deleted.error());
    return tx->commit();
}

}  // namespace quorvex::db
