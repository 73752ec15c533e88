// The selected order: status moves, its fields, its items and their editor.
import { useEffect, useState } from "react";
import type { OrderItemData, OrderSummary } from "../../api/records.gen";
import { ConfirmButton } from "../../components/ConfirmButton";
import { useApp } from "../../store/appStore";
import { dueState, dueDateText } from "./dates";
import type { ItemDraft } from "./orders";
import { isClosed, lineTotal, money, nextStatus, orderTotal, parseItemDraft, statusInfo } from "./orders";
import { Badge, EditorForm, StatusBadge } from "./parts";

function ItemEditor({
  orderId,
  item,
  onClose,
}: {
  orderId: string;
  item: OrderItemData | null;
  onClose: () => void;
}) {
  const jobs = useApp((s) => s.jobs);
  const substrates = useApp((s) => s.substrates);
  const save = useApp((s) => s.saveOrderItemData);
  const notify = useApp((s) => s.pushNotice);
  const [draft, setDraft] = useState<ItemDraft>({
    id: item?.id ?? "",
    description: item?.description ?? "",
    quantity: item ? String(item.quantity) : "1",
    unitPrice: typeof item?.unitPrice === "number" ? String(item.unitPrice) : "",
    jobId: item?.jobId ?? null,
    substrateId: item?.substrateId ?? null,
  });
  const [saving, setSaving] = useState(false);
  const jobGone = draft.jobId !== null && !jobs.some((j) => j.id === draft.jobId);
  const substrateGone = draft.substrateId !== null && !substrates.some((s) => s.id === draft.substrateId);

  const submit = async () => {
    const parsed = parseItemDraft(draft, orderId);
    if (!parsed.ok) {
      notify("error", parsed.error);
      return;
    }
    setSaving(true);
    const saved = await save({ ...parsed.item, createdAt: item?.createdAt ?? "" });
    setSaving(false);
    if (saved.kind === "done") onClose();
  };
  return (
    <EditorForm
      label="Item editor"
      busy={saving}
      busyText="Saving…"
      submitText={"Save item"}
      onSubmit={() => void submit()}
      onCancel={onClose}
    >
      <h3>{item ? "Edit item" : "New item"}</h3>
      <label htmlFor="item-description">Description</label>
      <input
        id="item-description"
        value={draft.description}
        onChange={(e) => setDraft({ ...draft, description: e.target.value })}
      />
      <label htmlFor="item-quantity">Quantity</label>
      <input
        id="item-quantity"
        inputMode="numeric"
        value={draft.quantity}
        onChange={(e) => setDraft({ ...draft, quantity: e.target.value })}
      />
      <label htmlFor="item-price">Unit price (optional)</label>
      <input
        id="item-price"
        inputMode="decimal"
        placeholder="leave empty for no price"
        value={draft.unitPrice}
        onChange={(e) => setDraft({ ...draft, unitPrice: e.target.value })}
      />
      <label htmlFor="item-job">Link a queue job (optional)</label>
      <select
        id="item-job"
        value={draft.jobId ?? ""}
        onChange={(e) => setDraft({ ...draft, jobId: e.target.value || null })}
      >
        <option value="">No linked job</option>
        {jobs.map((j) => (
          <option key={j.id} value={j.id}>{`${j.name} (×${j.quantity})`}</option>
        ))}
        {jobGone && <option value={draft.jobId!}>Linked job no longer in the queue</option>}
      </select>
      <label htmlFor="item-substrate">Link a substrate (optional)</label>
      <select
        id="item-substrate"
        value={draft.substrateId ?? ""}
        onChange={(e) => setDraft({ ...draft, substrateId: e.target.value || null })}
      >
        <option value="">No linked substrate</option>
        {substrates.map((s) => (
          <option key={s.id} value={s.id}>
            {s.name}
          </option>
        ))}
        {substrateGone && (
          <option value={draft.substrateId!}>Linked substrate no longer in the library</option>
        )}
      </select>
      {jobs.length === 0 && (
        <p className="biz-note muted">The queue is empty, so there is no job to link yet.</p>
      )}
    </EditorForm>
  );
}

function Linked({ item }: { item: OrderItemData }) {
  const jobs = useApp((s) => s.jobs);
  const substrates = useApp((s) => s.substrates);
  if (!item.jobId && !item.substrateId) return <>—</>;
  const job = item.jobId ? jobs.find((j) => j.id === item.jobId) : undefined;
  const substrate = item.substrateId ? substrates.find((s) => s.id === item.substrateId) : undefined;
  return (
    <>
      {item.jobId &&
        (job ? (
          <Badge style="info" title={`Queue job "${job.name}"`}>
            {job.name}
          </Badge>
        ) : (
          <Badge style="warning">job no longer in the queue</Badge>
        ))}
      {item.substrateId &&
        (substrate ? (
          <Badge>{substrate.name}</Badge>
        ) : (
          <Badge style="warning">substrate no longer in the library</Badge>
        ))}
    </>
  );
}

export function OrderDetail({ summary, today }: { summary: OrderSummary; today: string }) {
  const order = summary.order;
  const customers = useApp((s) => s.customers);
  const items = useApp((s) => s.orderItems[order.id]);
  const fetchItems = useApp((s) => s.fetchOrderItems);
  const selectOrder = useApp((s) => s.selectOrder);
  const changeStatus = useApp((s) => s.changeOrderStatus);
  const saveOrder = useApp((s) => s.saveOrderData);
  const removeItem = useApp((s) => s.removeOrderItem);
  const [notes, setNotes] = useState(order.notes);
  const [editing, setEditing] = useState<OrderItemData | "new" | null>(null);
  useEffect(() => setNotes(order.notes), [order.notes]);
  useEffect(() => {
    if (!items) void fetchItems(order.id);
  }, [items, fetchItems, order.id]);

  const closed = isClosed(order.status);
  const next = nextStatus(order.status);
  const due = dueState(order.dueDate, today, closed);
  const totals = orderTotal(items ?? []);

  return (
    <section className="biz-detail" aria-label="Order detail" data-testid="order-detail">
      <div className="biz-actions">
        <h2>{summary.customerName}</h2>
        <StatusBadge status={order.status} />
        <button type="button" className="button button--ghost" onClick={() => selectOrder(null)}>
          Close
        </button>
      </div>
      <div className="biz-actions">
        {next && (
          <button
            type="button"
            className="button button--primary"
            onClick={() => void changeStatus(order.id, next)}
          >
            {`Mark ${statusInfo(next).label.toLowerCase()}`}
          </button>
        )}
        {!closed && (
          <ConfirmButton
            confirmLabel="Cancel order?"
            onConfirm={() => void changeStatus(order.id, "CANCELED")}
          >
            Cancel order
          </ConfirmButton>
        )}
        {closed && (
          <span className="muted">{`${statusInfo(order.status).label} — this order is closed and cannot be reopened.`}</span>
        )}
      </div>
      <div className="biz-editor">
        <label htmlFor="order-customer">Customer</label>
        <select
          id="order-customer"
          value={order.customerId}
          onChange={(e) => void saveOrder({ ...order, customerId: e.target.value })}
        >
          {customers.map((c) => (
            <option key={c.id} value={c.id}>
              {c.name}
            </option>
          ))}
        </select>
        <label htmlFor="order-due">Due date (optional)</label>
        <input
          id="order-due"
          type="date"
          className={due.overdue ? "biz-overdue" : ""}
          value={order.dueDate ?? ""}
          onChange={(e) => void saveOrder({ ...order, dueDate: e.target.value || null })}
        />
        <label htmlFor="order-notes">Notes (optional)</label>
        <textarea
          id="order-notes"
          value={notes}
          onChange={(e) => setNotes(e.target.value)}
          onBlur={() => {
            if (notes !== order.notes) void saveOrder({ ...order, notes });
          }}
        />
      </div>
      <div className="biz-actions">
        <h3>Items</h3>
        <button type="button" className="button" onClick={() => setEditing("new")}>
          Add item
        </button>
      </div>
      {editing && (
        <ItemEditor
          key={editing === "new" ? "new" : editing.id}
          orderId={order.id}
          item={editing === "new" ? null : editing}
          onClose={() => setEditing(null)}
        />
      )}
      {!items ? (
        <p className="muted">Loading items…</p>
      ) : items.length === 0 ? (
        <p className="muted">No items on this order yet. Add one to record what was ordered.</p>
      ) : (
        <table className="biz-table" aria-label="Order items">
          <thead>
            <tr>
              <th>Description</th>
              <th>Qty</th>
              <th>Unit price</th>
              <th>Line total</th>
              <th>Linked</th>
              <th>Edit</th>
              <th>Delete</th>
            </tr>
          </thead>
          <tbody>
            {items.map((item) => {
              const line = lineTotal(item);
              return (
                <tr key={item.id}>
                  <td>{item.description}</td>
                  <td>{item.quantity}</td>
                  <td>
                    {typeof item.unitPrice === "number" ? (
                      money(item.unitPrice)
                    ) : (
                      <span title="No price recorded">—</span>
                    )}
                  </td>
                  <td>{line === null ? "—" : money(line)}</td>
                  <td>
                    <Linked item={item} />
                  </td>
                  <td>
                    <button type="button" className="button button--ghost" onClick={() => setEditing(item)}>
                      Edit
                    </button>
                  </td>
                  <td>
                    <ConfirmButton onConfirm={() => void removeItem(order.id, item.id)}>
                      Delete<span className="biz-sr">{` item ${item.description}`}</span>
                    </ConfirmButton>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {items && (
        <p data-testid="order-total">
          {totals.total === null ? (
            "No prices recorded — nothing to total. Enter a unit price on a line to build one."
          ) : (
            <>
              Order total <strong>{money(totals.total)}</strong>{" "}
              {totals.partial && (
                <Badge style="warning" title="Some lines have no unit price">
                  partial — unpriced lines excluded
                </Badge>
              )}
            </>
          )}
        </p>
      )}
      {order.dueDate && (
        <p className={due.overdue ? "biz-overdue" : ""}>
          {`Due ${dueDateText(order.dueDate)}`}
          {due.hint && ` — ${due.hint}`}
        </p>
      )}
    </section>
  );
}
