// The orders pane: figures, the order list, the selected order and the customers.
import { useEffect, useState } from "react";
import type { OrderData, OrderSummary } from "../../api/records.gen";
import { ConfirmButton } from "../../components/ConfirmButton";
import { useApp } from "../../store/appStore";
import { Customers } from "./Customers";
import { dueDateText, dueState } from "./dates";
import { OrderDetail } from "./OrderDetail";
import { isClosed, money, orderStatuses } from "./orders";
import { EditorForm, Metric, StatusBadge } from "./parts";
import { useToday } from "./useToday";

export function DueCell({
  due,
  today,
  closed,
}: {
  due: string | null | undefined;
  today: string;
  closed: boolean;
}) {
  if (!due) return <span title="No due date promised">—</span>;
  const state = dueState(due, today, closed);
  return (
    <span className={state.overdue ? "biz-overdue" : state.dueToday ? "biz-due-today" : ""}>
      {dueDateText(due)}
      {state.hint && <span className="muted"> {state.hint}</span>}
    </span>
  );
}

function TotalCell({ summary }: { summary: OrderSummary }) {
  if (typeof summary.total !== "number")
    return (
      <span
        title={
          summary.itemCount === 0 ? "No items on this order" : "No line on this order has a price recorded"
        }
      >
        —
      </span>
    );
  return (
    <span>
      {money(summary.total)}
      {summary.hasUnpricedItems && (
        <span title="Partial: lines without a unit price are excluded"> partial</span>
      )}
    </span>
  );
}

function NewOrderEditor({ onClose }: { onClose: () => void }) {
  const customers = useApp((s) => s.customers);
  const saveOrder = useApp((s) => s.saveOrderData);
  const selectOrder = useApp((s) => s.selectOrder);
  const notify = useApp((s) => s.pushNotice);
  const [customerId, setCustomerId] = useState(customers[0]?.id ?? "");
  const [dueDate, setDueDate] = useState("");
  const [notes, setNotes] = useState("");
  const [creating, setCreating] = useState(false);

  const create = async () => {
    if (!customerId) {
      notify("error", "Pick a customer for this order.");
      return;
    }
    const order: OrderData = {
      id: "",
      customerId,
      status: "NEW",
      dueDate: dueDate || null,
      notes,
      createdAt: "",
      updatedAt: "",
    };
    setCreating(true);
    const saved = await saveOrder(order);
    setCreating(false);
    if (saved.kind === "done") {
      onClose();
      selectOrder(saved.record.id);
    }
  };
  return (
    <EditorForm
      label="New order"
      busy={creating}
      busyText="Creating…"
      submitText={"Create order"}
      onSubmit={() => void create()}
      onCancel={onClose}
    >
      <h3>New order</h3>
      <label htmlFor="new-order-customer">Customer</label>
      <select id="new-order-customer" value={customerId} onChange={(e) => setCustomerId(e.target.value)}>
        {customers.map((c) => (
          <option key={c.id} value={c.id}>
            {c.name}
          </option>
        ))}
      </select>
      <label htmlFor="new-order-due">Due date (optional)</label>
      <input id="new-order-due" type="date" value={dueDate} onChange={(e) => setDueDate(e.target.value)} />
      <label htmlFor="new-order-notes">Notes (optional)</label>
      <textarea id="new-order-notes" value={notes} onChange={(e) => setNotes(e.target.value)} />
    </EditorForm>
  );
}

export function OrdersPane() {
  const orders = useApp((s) => s.orders);
  const ordersLoaded = useApp((s) => s.ordersLoaded);
  const ordersFailed = useApp((s) => s.ordersReadFailed);
  const customers = useApp((s) => s.customers);
  const customersLoaded = useApp((s) => s.customersLoaded);
  const selectedOrderId = useApp((s) => s.selectedOrderId);
  const selectOrder = useApp((s) => s.selectOrder);
  const removeOrder = useApp((s) => s.removeOrder);
  const refreshCustomers = useApp((s) => s.refreshCustomers);
  const refreshOrders = useApp((s) => s.refreshOrders);
  const today = useToday();
  const [creating, setCreating] = useState(false);

  useEffect(() => {
    void refreshCustomers();
    void refreshOrders();
  }, [refreshCustomers, refreshOrders]);

  const open = orders.filter((o) => !isClosed(o.order.status));
  const dueToday = open.filter((o) => dueState(o.order.dueDate, today, false).dueToday).length;
  const selected = orders.find((o) => o.order.id === selectedOrderId) ?? null;
  const newOrderBlocked = !customersLoaded
    ? "Customers not loaded"
    : customers.length === 0
      ? "Add a customer first"
      : null;

  return (
    <div className="biz" data-testid="orders-pane">
      <header>
        <h1>Orders</h1>
        <p className="muted">
          Track customer work from intake through production and delivery. Amounts use your shop currency.
        </p>
      </header>
      <div className="biz-metrics">
        <Metric
          testId="metric-total"
          label="Total orders"
          value={ordersLoaded ? orders.length : "Not known"}
          hint={ordersLoaded ? "All tracked orders" : "Orders not loaded"}
        />
        <Metric
          testId="metric-open"
          label="Open"
          value={ordersLoaded ? open.length : "Not known"}
          hint={ordersLoaded ? "Still in your workflow" : "Orders not loaded"}
        />
        <Metric
          testId="metric-customers"
          label="Customers"
          value={customersLoaded ? customers.length : "Not known"}
          hint={customersLoaded ? "Saved customer records" : "Customers not loaded"}
        />
        <Metric
          testId="metric-due-today"
          label="Due today"
          value={ordersLoaded ? dueToday : "Not known"}
          hint={ordersLoaded ? "Needs attention today" : "Orders not loaded"}
          warn={ordersLoaded && dueToday > 0}
        />
      </div>
      <p className="biz-note muted">
        This is a job tracker, not an invoicing system. There is no tax, payment or document handling here. A
        line without a unit price stays unpriced and is left out of the order total rather than counted as
        zero.
      </p>
      <div className="biz-actions">
        <button
          type="button"
          className="button button--primary"
          disabled={newOrderBlocked !== null}
          title={newOrderBlocked ? "Add a customer first — every order belongs to one" : undefined}
          onClick={() => setCreating(true)}
        >
          New order
        </button>
        {newOrderBlocked && <span className="muted">{newOrderBlocked}</span>}
      </div>
      {creating && <NewOrderEditor onClose={() => setCreating(false)} />}
      {!ordersLoaded ? (
        <p className="muted">
          {ordersFailed ? "Orders could not be read, so this list is not known." : "Reading orders…"}
        </p>
      ) : orders.length === 0 ? (
        <p className="muted">
          {customers.length === 0
            ? "No orders yet. Add a customer below, then create an order."
            : "No orders yet. Create one to start tracking work."}
        </p>
      ) : (
        <table className="biz-table" aria-label="Order list">
          <thead>
            <tr>
              <th>Status</th>
              <th>Customer</th>
              <th>Due</th>
              <th>Items</th>
              <th>Total</th>
              <th>Notes</th>
              <th>Open</th>
              <th>Delete</th>
            </tr>
          </thead>
          <tbody>
            {orders.map((o) => {
              const isSelected = o.order.id === selectedOrderId;
              return (
                <tr key={o.order.id} className={isSelected ? "is-selected" : ""} aria-selected={isSelected}>
                  <td>
                    <StatusBadge status={o.order.status} />
                  </td>
                  <td>{o.customerName}</td>
                  <td>
                    <DueCell due={o.order.dueDate} today={today} closed={isClosed(o.order.status)} />
                  </td>
                  <td>{o.itemCount}</td>
                  <td>
                    <TotalCell summary={o} />
                  </td>
                  <td>{o.order.notes || "—"}</td>
                  <td>
                    <button
                      type="button"
                      className="button button--ghost"
                      onClick={() => selectOrder(isSelected ? null : o.order.id)}
                    >
                      {isSelected ? "Close" : "Open"}
                    </button>
                  </td>
                  <td title="Deletes the order and its items; the customer is kept">
                    <ConfirmButton onConfirm={() => void removeOrder(o.order.id)}>
                      Delete<span className="biz-sr">{` order for ${o.customerName}`}</span>
                    </ConfirmButton>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {ordersLoaded && orders.length > 0 && (
        <footer className="biz-actions" data-testid="orders-footer">
          {orderStatuses.map(({ status }) => {
            const n = orders.filter((o) => o.order.status === status).length;
            return n ? (
              <span key={status}>
                <StatusBadge status={status} /> {n}
              </span>
            ) : null;
          })}
          <span title="Orders that are neither delivered nor canceled">Still open {open.length}</span>
        </footer>
      )}
      {selected && <OrderDetail summary={selected} today={today} />}
      <Customers />
    </div>
  );
}
