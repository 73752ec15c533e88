#include "db/order_repo.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include "base/digest.h"
#include "base/time.h"
#include "base/utf8.h"
#include "db/customer_repo.h"
#include "db/lookups.h"
#include "db/substrate_repo.h"

namespace quorvex::db {

namespace {

// An `orders` row as read under the lock; its status text is parsed after.
struct RawOrderRow {
    models::OrderData plain;
    std::string status;
};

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

Result<models::OrderData> complete_order(RawOrderRow raw) {
    auto status = json::enum_from_name<models::OrderStatus>(raw.status);
    if (!status) return fail(AppError::serialization(status.error()));
    raw.plain.status = *status;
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
    ColumnReader r{row, 7};
    r.text(raw.customer_name);
    r.int64(raw.item_count);
    r.real(raw.sum);
    r.int64(raw.priced);
    r.int64(raw.unpriced);
    if (r.error) return fail(*r.error);
    return raw;
}

constexpr const char* order_list_sql =
    "SELECT o.id, o.customer_id, o.status, o.due_date, o.notes, o.created_at, o.updated_at, c.name, COUNT(i.id), "
    "COALESCE(SUM(i.quantity * i.unit_price), 0.0), "
    "COALESCE(SUM(CASE WHEN i.unit_price IS NOT NULL THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN i.id IS NOT NULL AND i.unit_price IS NULL THEN 1 ELSE 0 END), 0) "
    "FROM orders o JOIN customers c ON c.id = o.customer_id LEFT JOIN order_items i ON i.order_id = o.id "
    "GROUP BY o.id "
    "ORDER BY (o.due_date IS NULL) ASC, o.due_date ASC, o.created_at ASC, o.id ASC";

// A calendar day written exactly "YYYY-MM-DD", a day that exists in its month.
bool is_calendar_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    auto number = [&](std::size_t at, std::size_t len, int& out) {
        for (std::size_t i = at; i < at + len; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
        }
        return std::from_chars(text.data() + at, text.data() + at + len, out).ec == std::errc{};
    };
    int y = 0, m = 0, d = 0;
    if (!number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d)) return false;
    return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                       std::chrono::day{static_cast<unsigned>(d)}}
        .ok();
}

// The stored due day: none for an absent or blank one, the trimmed text for a calendar date.
Result<std::optional<std::string>> settle_due_date(const std::optional<std::string>& given) {
    if (!given) return std::optional<std::string>{};
    const std::string trimmed(trim_unicode_whitespace(*given));
    if (trimmed.empty()) return std::optional<std::string>{};
    if (!is_calendar_date(trimmed)) {
        return fail(AppError::invalid_input(
            fmt::format("Due date must be a calendar date in YYYY-MM-DD form (got \"{}\")", trimmed)));
    }
    return std::optional<std::string>(trimmed);
}

// "The linked substrate is no longer in the library ..." for a link whose row is gone; any other
// failure of the look-up as it is.
template <typename T>
Status check_link(const Result<T>& found, std::string_view what, std::string_view where) {
    if (found) return {};
    if (found.error().kind() != AppError::Kind::NotFound) return fail(found.error());
    return fail(AppError::invalid_input(
        fmt::format("The linked {} is no longer in the {} \u2014 clear the link or pick another one before saving "
                    "this line",
                    what, where)));
}

}  // namespace

Result<models::OrderData> get_order_row_on(Connection& conn, std::string_view id) {
    auto raw = lookup_one_on(conn, fmt::format("SELECT {} FROM orders WHERE id = ?1", order_columns), "order", id,
                             order_row_to_raw);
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
    Result<std::vector<RawSummaryRow>> raws = [&] {
        auto conn = db.lock();
        return query_all_on(*conn, order_list_sql, {}, summary_row_to_raw);
    }();
    if (!raws) return fail(raws.error());
    std::vector<models::OrderSummary> out;
    out.reserve(raws->size());
    for (auto& raw : *raws) {
        auto order = complete_order(std::move(raw.order));
        if (!order) return fail(order.error());
        models::OrderSummary s;
        s.order = std::move(*order);
        s.customer_name = std::move(raw.customer_name);
        s.item_count = raw.item_count;
        if (raw.priced > 0 && std::isfinite(raw.sum)) s.total = raw.sum;
        s.has_unpriced_items = raw.unpriced > 0;
        out.push_back(std::move(s));
    }
    return out;
}

Result<models::OrderData> save_order_row(Database& db, models::OrderData order) {
    if (auto customer = get_customer_row(db, order.customer_id); !customer) return fail(customer.error());
    auto due = settle_due_date(order.due_date);
    if (!due) return fail(due.error());
    order.due_date = std::move(*due);
    order.notes = std::string(trim_unicode_whitespace(order.notes));
    const std::string now = now_rfc3339();

    bool exists = false;
    if (order.id.empty()) {
        order.id = new_uuid_v4();
    } else {
        auto stored = get_order_row(db, order.id);
        if (!stored && stored.error().kind() != AppError::Kind::NotFound) return fail(stored.error());
        exists = stored.has_value();
    }
    const SqlValue due_value = nullable(order.due_date);
    if (!exists) {
        auto conn = db.lock();
        auto done = conn->execute(
            "INSERT INTO orders (id, customer_id, status, due_date, notes, created_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            {order.id, order.customer_id, std::string(json::enum_name(models::OrderStatus::New)), due_value,
             order.notes, now, now});
        if (!done) return fail(done.error());
    } else {
        auto conn = db.lock();
        auto tx = Transaction::begin(*conn);
        if (!tx) return fail(tx.error());
        // Rolled back on every return but the committed one.
        auto stored = get_order_row_on(*conn, order.id);
        if (!stored) return fail(stored.error());
        if (auto allowed = models::check_order_status_change(stored->status, order.status); !allowed) {
            return fail(allowed.error());
        }
        auto done = conn->execute(
            "UPDATE orders SET customer_id = ?2, status = ?3, due_date = ?4, notes = ?5, updated_at = ?6 "
            "WHERE id = ?1",
            {order.id, order.customer_id, std::string(json::enum_name(order.status)), due_value, order.notes, now});
        if (!done) return fail(done.error());
        if (auto committed = tx->commit(); !committed) return fail(committed.error());
    }
    return get_order_row(db, order.id);
}

Result<models::OrderData> set_order_status_row(Database& db, std::string_view id, models::OrderStatus status) {
    const std::string now = now_rfc3339();
    auto conn = db.lock();
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    auto stored = get_order_row_on(*conn, id);
    if (!stored) return fail(stored.error());
    if (auto allowed = models::check_order_status_change(stored->status, status); !allowed) {
        return fail(allowed.error());
    }
    if (status != stored->status) {
        auto done = conn->execute("UPDATE orders SET status = ?2, updated_at = ?3 WHERE id = ?1",
                                  {std::string(id), std::string(json::enum_name(status)), now});
        if (!done) return fail(done.error());
    }
    auto after = get_order_row_on(*conn, id);
    if (!after) return fail(after.error());
    if (auto committed = tx->commit(); !committed) return fail(committed.error());
    return after;
}

Status delete_order_row(Database& db, std::string_view id) {
    auto conn = db.lock();
    auto deleted = conn->execute("DELETE FROM orders WHERE id = ?1", {std::string(id)});
    if (!deleted) return fail(deleted.error());
    if (*deleted == 0) return fail(AppError::not_found(fmt::format("order '{}'", id)));
    return {};
}

Result<models::OrderItemData> get_order_item_row(Database& db, std::string_view id) {
    return lookup_one(db, fmt::format("SELECT {} FROM order_items WHERE id = ?1", order_item_columns), "order item",
                      id, order_item_from_row);
}

Result<std::vector<models::OrderItemData>> list_order_item_rows(Database& db, std::string_view order_id) {
    auto conn = db.lock();
    return query_all_on(*conn,
                        fmt::format("SELECT {} FROM order_items WHERE order_id = ?1 ORDER BY rowid ASC",
                                    order_item_columns),
                        {std::string(order_id)}, order_item_from_row);
}

Result<models::OrderItemData> save_order_item_row(Database& db, models::OrderItemData item) {
    if (auto order = get_order_row(db, item.order_id); !order) return fail(order.error());
    item.description = std::string(trim_unicode_whitespace(item.description));
    if (item.description.empty()) return fail(AppError::invalid_input("Order item description must not be empty"));
    if (item.quantity < 1) return fail(AppError::invalid_input("Order item quantity must be at least 1"));
    // Negative zero compares equal to zero and passes.
    if (item.unit_price && (!std::isfinite(*item.unit_price) || *item.unit_price < 0.0)) {
        return fail(AppError::invalid_input("Unit price must be a non-negative number (leave it empty for no price)"));
    }
    if (item.substrate_id && item.substrate_id->empty()) item.substrate_id.reset();
    if (item.job_id && item.job_id->empty()) item.job_id.reset();
    if (item.substrate_id) {
        if (auto ok = check_link(get_substrate_row(db, *item.substrate_id), "substrate", "library"); !ok) {
            return fail(ok.error());
        }
    }
    if (item.job_id) {
        if (auto ok = check_link(get_job_row(db, *item.job_id), "queue job", "queue"); !ok) return fail(ok.error());
    }
    const std::string now = now_rfc3339();
    if (item.id.empty()) {
        item.id = new_uuid_v4();
        item.created_at = now;
    } else {
        // Only a line that is not there starts afresh: a failed read must not reset the creation
        // time of one that is.
        auto stored = get_order_item_row(db, item.id);
        if (stored) {
            item.created_at = stored->created_at;
        } else if (stored.error().kind() == AppError::Kind::NotFound) {
            item.created_at = now;
        } else {
            return fail(stored.error());
        }
    }
    {
        auto conn = db.lock();
        auto done = conn->execute(
            "INSERT INTO order_items (id, order_id, description, quantity, unit_price, substrate_id, job_id, "
            "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(id) DO UPDATE SET "
            "order_id = excluded.order_id, description = excluded.description, quantity = excluded.quantity, "
            "unit_price = excluded.unit_price, substrate_id = excluded.substrate_id, job_id = excluded.job_id, "
            "created_at = excluded.created_at",
            {item.id, item.order_id, item.description, item.quantity, nullable(item.unit_price),
             nullable(item.substrate_id), nullable(item.job_id), item.created_at});
        if (!done) return fail(done.error());
    }
    return get_order_item_row(db, item.id);
}

Status delete_order_item_row(Database& db, std::string_view id) {
    auto conn = db.lock();
    auto deleted = conn->execute("DELETE FROM order_items WHERE id = ?1", {std::string(id)});
    if (!deleted) return fail(deleted.error());
    if (*deleted == 0) return fail(AppError::not_found(fmt::format("order item '{}'", id)));
    return {};
}

}  // namespace quorvex::db
