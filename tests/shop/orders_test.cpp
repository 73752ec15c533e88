// Customers, orders with their status rule, and order lines on a real database.
#include <cmath>

#include <gtest/gtest.h>

#include "db/customer_repo.h"
#include "db/job_writes.h"
#include "db/order_repo.h"
#include "db/substrate_repo.h"
#include "shop_db.h"

namespace quorvex::db::testing {
namespace {

using models::OrderStatus;

// An empty id asks the save to make one. The times stay empty because the save sets its own.
models::CustomerData customer(std::string id, std::string name) {
    return {std::move(id), std::move(name), "", "", "", ""};
}

// Built with status NEW and empty notes; tests change the fields they are about.
models::OrderData order(std::string id, std::string customer_id,
                        std::optional<std::string> due = std::nullopt) {
    return {std::move(id), std::move(customer_id), OrderStatus::New, std::move(due), "", "", ""};
}

// The line has no id yet and no link to a substrate or a queue job. An empty price means unpriced,
// which is not the same as 0.
models::OrderItemData item(std::string order_id, std::string description, std::int64_t quantity,
                           std::optional<double> price) {
    return {"", std::move(order_id), std::move(description), quantity, price, std::nullopt, std::nullopt, ""};
}

// An order must name an existing customer, so the order tests start with "c1" in place. The
// non-ASCII name also shows up in the expected messages and lists.
struct OrdersDb : ShopDb {
    OrdersDb() { ok(shop.save_customer(customer("c1", "Zoë Öztürk"))); }
};

TEST(Customers, SaveTrimsAndKeepsTheCreationTime) {
    ShopDb t;
    // The name is trimmed of the no-break space as well as of ordinary blanks and tabs.
    auto c = customer("", " \u00a0Ada Lovelace\t");
    c.contact = "  ada@example.org \n";
    c.notes = "  keep my blanks  ";
    c.created_at = c.updated_at = "1999-01-01T00:00:00+00:00";
    const auto saved = ok(t.shop.save_customer(c));
    EXPECT_EQ(saved.id.size(), 36u);
    EXPECT_EQ(saved.name, "Ada Lovelace");
    EXPECT_EQ(saved.contact, "ada@example.org");
    // Unlike name and contact, a customer's notes are stored with their outer blanks.
    EXPECT_EQ(saved.notes, "  keep my blanks  ");
    EXPECT_EQ(saved.created_at, saved.updated_at);

    auto again = saved;
    again.name = "Ada King";
    // A contact of blanks only is allowed and becomes an empty text. Only the name is required.
    again.contact = "   ";
    again.created_at = "2030-01-01T00:00:00+00:00";
    const auto updated = ok(t.shop.save_customer(again));
    EXPECT_EQ(updated.created_at, saved.created_at);
    EXPECT_EQ(updated.contact, "");
    EXPECT_EQ(ok(t.shop.save_customer(customer("chosen", "Chosen"))).id, "chosen");
    // The line separator U+2028 counts as blank, so this name is empty after trimming. The count
    // that follows shows that no row was written.
    EXPECT_EQ(error_of(t.shop.save_customer(customer("x", " \u2028 "))),
              "Invalid input: Customer name must not be empty");
    EXPECT_EQ(t.text("SELECT COUNT(*) FROM customers WHERE id = 'x'"), "0");
}

TEST(Customers, ListByNameIgnoringAsciiCaseThenInsertionOrder) {
    ShopDb t;
    for (auto [id, name] :
         {std::pair{"1", "bob"}, {"2", "Álvaro"}, {"3", "Bob"}, {"4", "alice"}, {"5", "bob"}}) {
        ok(t.shop.save_customer(customer(id, name)));
    }
    std::vector<std::string> ids;
    for (const auto& c : ok(t.shop.list_customers())) ids.push_back(c.id);
    // The three spellings of "bob" are equal when ASCII case is ignored and stay in the order they
    // were saved: 1, 3, 5. "Álvaro" comes last because its first letter lies outside ASCII, and
    // the order follows no language's alphabet.
    EXPECT_EQ(ids, (std::vector<std::string>{"4", "1", "3", "5", "2"}));
}

TEST(Customers, DeleteRefusesWhileOrdersReferToTheCustomer) {
    OrdersDb t;
    // Existence is checked before the orders are counted, so an unknown id is reported as not
    // found.
    EXPECT_EQ(error_of(t.shop.delete_customer("nobody")), "Not found: customer 'nobody'");
    ok(t.shop.save_order(order("", "c1")));
    // The message counts the orders and uses the singular for one, which is why the test asks
    // again with three.
    EXPECT_EQ(error_of(t.shop.delete_customer("c1")),
              "Invalid input: Customer \"Zoë Öztürk\" still has 1 order \u2014 delete or reassign them "
              "before deleting the customer");
    ok(t.shop.save_order(order("", "c1")));
    ok(t.shop.save_order(order("", "c1")));
    EXPECT_EQ(error_of(t.shop.delete_customer("c1")),
              "Invalid input: Customer \"Zoë Öztürk\" still has 3 orders \u2014 delete or reassign them "
              "before deleting the customer");
    EXPECT_EQ(t.text("SELECT COUNT(*) FROM customers"), "1");
    // The refused delete left no transaction open: the next write goes through.
    t.exec("DELETE FROM orders");
    EXPECT_TRUE(t.shop.delete_customer("c1"));
    EXPECT_EQ(t.text("SELECT COUNT(*) FROM customers"), "0");
}

TEST(Customers, AFailedCommitLeavesEverythingAsItWas) {
    OrdersDb t;
    ok(t.shop.save_customer(customer("c2", "Second")));
    // A deferred reference lets the delete statement pass and fails the COMMIT; the rollback must
    // bring the customer back and leave no transaction open.
    t.exec("CREATE TABLE notes_on (customer_id TEXT REFERENCES customers(id) DEFERRABLE INITIALLY DEFERRED)");
    t.exec("INSERT INTO notes_on VALUES ('c2')");
    // The constraint is checked only at COMMIT, after the delete itself has succeeded, so the
    // error must come from the commit and be passed on.
    EXPECT_EQ(error_of(t.shop.delete_customer("c2")), "Database error: FOREIGN KEY constraint failed");
    EXPECT_EQ(t.text("SELECT COUNT(*) FROM customers WHERE id = 'c2'"), "1");
    // This save would fail if the broken commit had left its transaction open.
    EXPECT_EQ(ok(t.shop.save_customer(customer("c3", "Third"))).id, "c3");
}

TEST(OrderStatusRule, EveryMove) {
    // This reason covers skipped steps and steps back alike: NEW to READY and READY to NEW are
    // both refused with it.
    const char* forward =
        " \u2014 orders move forward only (NEW \u2192 IN_PROGRESS \u2192 READY \u2192 DELIVERED), or to "
        "CANCELED";
    const char* delivered = " \u2014 a delivered order cannot be reopened";
    const char* canceled = " \u2014 a canceled order cannot be reopened";
    const char* same = "";
    // same and allowed are both empty and behave alike in the test. The two names only make the
    // table readable: the diagonal is staying put, the rest are real moves.
    const char* allowed = "";
    // Rows: from; columns: to, in declaration order. Empty: allowed.
    const char* rule[5][5] = {
        {same, allowed, forward, forward, allowed},     {forward, same, allowed, forward, allowed},
        {forward, forward, same, allowed, allowed},     {delivered, delivered, delivered, same, delivered},
        {canceled, canceled, canceled, canceled, same},
    };
    // The casts rely on the five statuses having the values 0 to 4 in the order of the table. A
    // status added or moved in the enum needs the table and both loops changed with it.
    for (int from = 0; from < 5; ++from) {
        for (int to = 0; to < 5; ++to) {
            const auto f = static_cast<OrderStatus>(from), t = static_cast<OrderStatus>(to);
            const std::string reason = rule[from][to];
            SCOPED_TRACE(std::string(json::enum_name(f)) + " -> " + std::string(json::enum_name(t)));
            auto result = models::check_order_status_change(f, t);
            if (reason.empty()) {
                EXPECT_TRUE(result);
            } else {
                // The message is put together from the names of both statuses and the table's
                // reason, so the wording is checked for each refused pair.
                EXPECT_EQ(error_of(result), "Invalid input: Cannot change order status from " +
                                                std::string(json::enum_name(f)) + " to " +
                                                std::string(json::enum_name(t)) + reason);
            }
        }
    }
}

TEST(Orders, ANewOrderStartsAsNewWhateverItAsks) {
    OrdersDb t;
    auto o = order("", "c1", "  2025-05-01\u3000");
    // The status rule applies to changes only. A new order is stored as NEW, and asking for
    // another status is not an error.
    o.status = OrderStatus::Ready;
    // An order's notes are trimmed, unlike a customer's.
    o.notes = "\t2 shirts, «rush» \n";
    o.created_at = "1999-01-01T00:00:00+00:00";
    const auto saved = ok(t.shop.save_order(o));
    EXPECT_EQ(saved.id.size(), 36u);
    EXPECT_EQ(saved.status, OrderStatus::New);
    EXPECT_EQ(saved.due_date, "2025-05-01");
    EXPECT_EQ(saved.notes, "2 shirts, «rush»");
    EXPECT_EQ(saved.created_at, saved.updated_at);
    // The last six characters are the offset, so the stored times are in UTC.
    EXPECT_EQ(saved.created_at.substr(saved.created_at.size() - 6), "+00:00");

    // An id of the caller's choosing does not make this an update. What counts is whether a row
    // with it exists, and here none does.
    auto chosen = order("my-order", "c1");
    chosen.status = OrderStatus::Delivered;
    EXPECT_EQ(ok(t.shop.save_order(chosen)).status, OrderStatus::New);
}

TEST(Orders, SaveRefusalsComeInOrder) {
    OrdersDb t;
    // Both the customer and the date are wrong, and the customer must be reported.
    EXPECT_EQ(error_of(t.shop.save_order(order("", "nobody", "not a date"))), "Not found: customer 'nobody'");
    // A date needs more than the right shape: February 30 and month 13 are refused, as are other
    // notations, a time of day and trailing characters.
    for (const char* bad : {"2025-02-30", "01/05/2025", "2025-05-01T10:00", "2025-13-01", "2025-5-1x"}) {
        // The blanks added around the date must be gone from the message, which shows that
        // trimming comes before the check.
        EXPECT_EQ(error_of(t.shop.save_order(order("", "c1", std::string(" ") + bad + " "))),
                  std::string("Invalid input: Due date must be a calendar date in YYYY-MM-DD form (got \"") +
                      bad + "\")");
    }
    // No date, an empty text and blanks only all mean that the order has no due date.
    for (std::optional<std::string> none :
         {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{" \t "}}) {
        EXPECT_EQ(ok(t.shop.save_order(order("", "c1", none))).due_date, std::nullopt);
    }
    // 2024 is a leap year, so February 29 is a real day.
    EXPECT_EQ(ok(t.shop.save_order(order("", "c1", "2024-02-29"))).due_date, "2024-02-29");
    // Three orders without a date and one with the leap day: the refused saves stored nothing.
    EXPECT_EQ(t.text("SELECT COUNT(*) FROM orders"), "4");
}

TEST(Orders, UpdatesAndStatusChangesFollowTheRuleAndLeaveRefusedOrdersAlone) {
    OrdersDb t;
    ok(t.shop.save_customer(customer("c2", "Other")));
    const auto created = ok(t.shop.save_order(order("o1", "c1")));

    auto edit = created;
    // Notes and customer can be changed in one save. The creation time sent along is ignored in
    // favour of the stored one.
    edit.notes = "new notes";
    edit.customer_id = "c2";
    edit.created_at = "2030-01-01T00:00:00+00:00";
    const auto edited = ok(t.shop.save_order(edit));
    EXPECT_EQ(edited.created_at, created.created_at);
    EXPECT_EQ(edited.customer_id, "c2");
    EXPECT_GE(edited.updated_at, created.updated_at);

    edit = edited;
    // Saving an order follows the same status rule as set_order_status, so a full save cannot be
    // used to skip a step.
    edit.status = OrderStatus::Ready;
    edit.notes = "skipped a step";
    EXPECT_EQ(error_of(t.shop.save_order(edit)),
              "Invalid input: Cannot change order status from NEW to READY \u2014 orders move forward only "
              "(NEW \u2192 IN_PROGRESS \u2192 READY \u2192 DELIVERED), or to CANCELED");
    // Comparing the whole row shows that the refused save did not slip in its new notes either.
    EXPECT_EQ(ok(get_order_row(t.db, "o1")), edited);

    for (auto s : {OrderStatus::InProgress, OrderStatus::Ready, OrderStatus::Delivered}) {
        EXPECT_EQ(ok(t.shop.set_order_status("o1", s)).status, s);
    }
    const auto delivered = ok(get_order_row(t.db, "o1"));
    // Setting the status an order already has succeeds, even for a delivered one. The comparison
    // includes the update time, which a write would have renewed.
    EXPECT_EQ(ok(t.shop.set_order_status("o1", OrderStatus::Delivered)), delivered)
        << "same status writes nothing";
    EXPECT_EQ(error_of(t.shop.set_order_status("o1", OrderStatus::Canceled)),
              "Invalid input: Cannot change order status from DELIVERED to CANCELED \u2014 a delivered order "
              "cannot be reopened");
    // Delivery freezes the status only. This save passes because the status stays the same.
    auto keep = delivered;
    keep.notes = "delivered orders stay editable";
    EXPECT_EQ(ok(t.shop.save_order(keep)).notes, keep.notes);

    EXPECT_EQ(error_of(t.shop.set_order_status("ghost", OrderStatus::Ready)), "Not found: order 'ghost'");
    // A save after several refusals shows that each of them ended its transaction.
    EXPECT_TRUE(t.shop.save_order(order("o2", "c1"))) << "no transaction was left open";
}

TEST(Orders, TheListAggregatesLinesAndSortsByDueDay) {
    OrdersDb t;
    ok(t.shop.save_customer(customer("c2", "Ünal")));
    ok(t.shop.save_order(order("no-due", "c2")));
    ok(t.shop.save_order(order("late", "c1", "2026-03-01")));
    ok(t.shop.save_order(order("early", "c2", "2025-12-24")));
    ok(t.shop.save_order(order("late-2", "c1", "2026-03-01")));
    // This order gets one priced and one unpriced line. The total covers the priced one, 2 × 4.5 =
    // 9.0, while the item count covers both and the flag tells that the total is incomplete.
    ok(t.shop.save_order_item(item("late", "Shirt", 2, 4.5)));
    ok(t.shop.save_order_item(item("late", "Setup", 1, std::nullopt)));
    ok(t.shop.save_order_item(item("early", "Mug", 3, 0.1)));
    ok(t.shop.save_order_item(item("early", "Cap", 7, 19.99)));
    // A price of 0 is still a price, so this order has the total 0.0 and is not marked as
    // unpriced.
    ok(t.shop.save_order_item(item("late-2", "Free sample", 5, 0.0)));

    const auto list = ok(t.shop.list_orders());
    struct Expected {
        const char* id;
        const char* customer;
        std::int64_t items;
        std::optional<double> total;
        bool unpriced;
    };
    // The earliest due day comes first, orders due on the same day follow in the order they were
    // saved here, and the order without a date comes last although it was saved first. Items count
    // lines, not pieces: 3 mugs and 7 caps make 2. An order without lines has no total at all,
    // which differs from a total of 0.
    const Expected expected[] = {
        {"early", "Ünal", 2, 3 * 0.1 + 7 * 19.99, false},
        {"late", "Zoë Öztürk", 2, 9.0, true},
        {"late-2", "Zoë Öztürk", 1, 0.0, false},
        {"no-due", "Ünal", 0, std::nullopt, false},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(list[i].order.id, expected[i].id);
        EXPECT_EQ(list[i].customer_name, expected[i].customer);
        EXPECT_EQ(list[i].item_count, expected[i].items);
        // This has to stop the test on a mismatch, because the total is dereferenced next.
        ASSERT_EQ(list[i].total.has_value(), expected[i].total.has_value());
        if (expected[i].total) {
            // The total is a sum of products in floating point, so its last digits may depend on
            // the order of adding.
            EXPECT_NEAR(*list[i].total, *expected[i].total, 1e-9);
        }
        EXPECT_EQ(list[i].has_unpriced_items, expected[i].unpriced);
    }
    // The order without lines is used because it shows the empty total written as null and not
    // left out.
    EXPECT_EQ(json::to_text(list[3]),
              "{\"order\":" + json::to_text(list[3].order) +
                  ",\"customerName\":\"Ünal\",\"itemCount\":0,\"total\":null,\"hasUnpricedItems\":false}");

    // A stored status outside the five fails the list whole.
    t.exec("PRAGMA ignore_check_constraints = ON");
    // Names of statuses are matched by exact case, so the lower-case text cannot be read.
    t.exec("UPDATE orders SET status = 'new' WHERE id = 'late'");
    // rfind with position 0 only looks at the start and returns 0 on a match, so the rest of the
    // message is left open.
    EXPECT_EQ(error_of(t.shop.list_orders()).rfind("Serialization error: unknown variant `new`", 0), 0u);
}

TEST(Orders, DeleteTakesTheLinesAlongAndNotTheCustomer) {
    OrdersDb t;
    ok(t.shop.save_order(order("o1", "c1")));
    ok(t.shop.save_order_item(item("o1", "Shirt", 1, 10)));
    // Only the order is named here. Its lines have to go with it, and the customer, whom other
    // orders may share, stays.
    EXPECT_TRUE(t.shop.delete_order("o1"));
    EXPECT_EQ(t.text("SELECT COUNT(*) FROM order_items"), "0");
    EXPECT_EQ(t.text("SELECT COUNT(*) FROM customers"), "1");
    EXPECT_EQ(error_of(t.shop.delete_order("o1")), "Not found: order 'o1'");
}

TEST(OrderItems, SaveChecksInOrderAndKeepsTheCreationTime) {
    OrdersDb t;
    ok(t.shop.save_order(order("o1", "c1")));
    // Description, quantity and price are wrong too, but the missing order must be reported first.
    EXPECT_EQ(error_of(t.shop.save_order_item(item("ghost", "", 0, -1))), "Not found: order 'ghost'");
    struct Case {
        models::OrderItemData item;
        std::string error;
    };
    // Both linked lines are valid except for an id that no row has, so the refusal can only come
    // from the link.
    auto with_substrate = item("o1", "Shirt", 1, 1);
    with_substrate.substrate_id = "gone";
    auto with_job = item("o1", "Shirt", 1, 1);
    with_job.job_id = "gone";
    // The first rows break several rules at once to fix the order: description before quantity
    // before price. NaN is listed because it fails every comparison, so a bare test for "less than
    // 0" would let it through.
    const Case cases[] = {
        {item("o1", " \u3000 ", 0, -1), "Invalid input: Order item description must not be empty"},
        {item("o1", "Shirt", 0, -1), "Invalid input: Order item quantity must be at least 1"},
        {item("o1", "Shirt", -3, 1), "Invalid input: Order item quantity must be at least 1"},
        {item("o1", "Shirt", 1, -0.01),
         "Invalid input: Unit price must be a non-negative number (leave it empty for no price)"},
        {item("o1", "Shirt", 1, std::nan("")),
         "Invalid input: Unit price must be a non-negative number (leave it empty for no price)"},
        {with_substrate,
         "Invalid input: The linked substrate is no longer in the library \u2014 clear the link or pick "
         "another one before saving this line"},
        {with_job,
         "Invalid input: The linked queue job is no longer in the queue \u2014 clear the link or pick "
         "another one before saving this line"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(t.shop.save_order_item(c.item)), c.error);
    // None of the refused lines was stored.
    EXPECT_EQ(t.text("SELECT COUNT(*) FROM order_items"), "0");

    // An accepted line with values at the edge: the description is trimmed but keeps its emoji, a
    // price of -0.0 counts as 0, and empty link ids mean no link, so they are stored as none and
    // not looked up.
    auto first = item("o1", "  T-shirt «Ünïcödé» 👕 ", 2, -0.0);
    first.substrate_id = "";
    first.job_id = "";
    first.created_at = "1999-01-01T00:00:00+00:00";
    const auto saved = ok(t.shop.save_order_item(first));
    EXPECT_EQ(saved.description, "T-shirt «Ünïcödé» 👕");
    EXPECT_EQ(saved.unit_price, 0.0);
    EXPECT_EQ(saved.substrate_id, std::nullopt);
    EXPECT_EQ(saved.job_id, std::nullopt);
    EXPECT_NE(saved.created_at, first.created_at);

    // On an update the price and the substrate link are taken over, while the creation time comes
    // from the stored row even though the caller sends an empty one.
    auto again = saved;
    again.unit_price = 12.345;
    again.substrate_id = "substrate-cotton-tee-light";
    again.created_at = "";
    const auto updated = ok(t.shop.save_order_item(again));
    EXPECT_EQ(updated.created_at, saved.created_at);
    EXPECT_EQ(updated.unit_price, 12.345);
    EXPECT_EQ(updated.substrate_id, "substrate-cotton-tee-light");
    // The helper gives no way to set an id, so the lambda adds it. A new line keeps the id it is
    // given.
    EXPECT_EQ(ok(t.shop.save_order_item([&] {
                  auto chosen = item("o1", "Cap", 1, std::nullopt);
                  chosen.id = "line-7";
                  return chosen;
              }()))
                  .id,
              "line-7");
}

TEST(OrderItems, AFailedReadOfAnExistingLineFailsTheSave) {
    OrdersDb t;
    ok(t.shop.save_order(order("o1", "c1")));
    const auto saved = ok(t.shop.save_order_item(item("o1", "Shirt", 1, 5)));
    // SQLite lets a text that is not a number into an integer column, so the row exists but its
    // quantity cannot be read as a number.
    t.exec("UPDATE order_items SET quantity = 'two' WHERE id = ?1", {saved.id});
    auto again = saved;
    again.quantity = 2;
    // The save must not mistake a failed read for a missing line. If it did, it would treat this
    // as a new line and lose the creation time, which the next check guards.
    EXPECT_EQ(error_of(t.shop.save_order_item(again)).rfind("Database error: ", 0), 0u);
    EXPECT_EQ(t.text("SELECT created_at FROM order_items WHERE id = '" + saved.id + "'"), saved.created_at);
}

TEST(OrderItems, ListInInsertionOrderAndLoseLinksToDeletedRows) {
    OrdersDb t;
    ok(t.shop.save_order(order("o1", "c1")));
    // The artwork is set up before the job that names it, and the job before the order line that
    // links to it.
    t.add_artwork("art");
    ASSERT_TRUE(insert_job_row(t.db, sample_job("job-1", "art")));
    ok(t.shop.save_substrate(substrate("film", "Film")));
    auto linked = item("o1", "Linked", 1, 1);
    linked.substrate_id = "film";
    linked.job_id = "job-1";
    const auto a = ok(t.shop.save_order_item(linked));
    const auto b = ok(t.shop.save_order_item(item("o1", "Second", 1, std::nullopt)));
    auto moved = a;
    moved.description = "Linked, renamed";
    // Saving a line again must not move it to the end: the renamed line is still first in the
    // list.
    ok(t.shop.save_order_item(moved));
    auto listed = ok(t.shop.list_order_items("o1"));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, a.id);
    EXPECT_EQ(listed[1].id, b.id);
    // Listing the lines of an unknown order gives an empty list, not an error.
    EXPECT_TRUE(ok(t.shop.list_order_items("ghost")).empty());

    ASSERT_TRUE(t.shop.delete_substrate("film"));
    // The job is deleted by plain SQL, past the shop's service, so clearing the link has to happen
    // in the database itself. The line stays and only its link becomes empty.
    t.exec("DELETE FROM jobs");
    const auto unlinked = ok(get_order_item_row(t.db, a.id));
    EXPECT_EQ(unlinked.substrate_id, std::nullopt);
    EXPECT_EQ(unlinked.job_id, std::nullopt);

    EXPECT_TRUE(t.shop.delete_order_item(b.id));
    // A second delete is reported as not found, as with orders.
    EXPECT_EQ(error_of(t.shop.delete_order_item(b.id)), "Not found: order item '" + b.id + "'");
}

}  // namespace
}  // namespace quorvex::db::testing
