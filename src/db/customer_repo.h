#pragma once
// The customers table: the lookup by id (orders check their customer with it), the name-ordered
// listing, the row write and the delete, which never takes a customer's order history with it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/shop.h"

namespace quorvex::db {

inline constexpr std::string_view customer_columns = "id, name, contact, notes, created_at, updated_at";

Result<models::CustomerData> customer_from_row(const Row& row);

// NotFound "customer '<id>'". Takes the lock for the query; the caller must not hold it.
Result<models::CustomerData> get_customer_row(Database& db, std::string_view id);
// By name without regard to ASCII case; equal names in insertion order.
Result<std::vector<models::CustomerData>> list_customer_rows(Database& db);

// Inserts the customer, or replaces every column of the row with its id, as the record says. One
// statement under the lock.
Status upsert_customer_row(Database& db, const models::CustomerData& customer);

// What kept a customer from being deleted: its stored name and the orders that refer to it.
// `orders` is 0 when it was deleted.
struct CustomerInUse {
    std::string name;
    std::int64_t orders = 0;
};

// In one BEGIN IMMEDIATE transaction: NotFound for a missing customer; the stored name and the
// count, deleting nothing, while orders refer to it; otherwise the delete. Any failure rolls
// back, leaving the database as it was.
Result<CustomerInUse> delete_customer_row_unless_used(Database& db, std::string_view id);

}  // namespace quorvex::db
