#pragma once
// The customers table: the lookup by id (orders check their customer with it), the name-ordered
// listing, the save and the delete, which never takes a customer's order history with it.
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

// Trims the name (never empty) and the contact (notes stay as sent), settles the id and the
// creation time (kept for an existing row), sets `updatedAt` to now and returns the row read back.
Result<models::CustomerData> save_customer_row(Database& db, models::CustomerData customer);

// In one BEGIN IMMEDIATE transaction: NotFound for a missing customer, InvalidInput naming the
// stored name and the count while orders refer to it, otherwise the delete. Any failure rolls
// back, leaving the database as it was.
Status delete_customer_row(Database& db, std::string_view id);

}  // namespace quorvex::db
