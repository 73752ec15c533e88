// The customers section of the orders pane: the list and its editor.
import { useState } from "react";
import type { CustomerData } from "../../api/records.gen";
import { ConfirmButton } from "../../components/ConfirmButton";
import { useApp } from "../../store/appStore";
import { EditorForm } from "./parts";

const blank = (): CustomerData => ({
  id: "",
  name: "",
  contact: "",
  notes: "",
  createdAt: "",
  updatedAt: "",
});

export function Customers() {
  const customers = useApp((s) => s.customers);
  const loaded = useApp((s) => s.customersLoaded);
  const failed = useApp((s) => s.customersReadFailed);
  const orders = useApp((s) => s.orders);
  const save = useApp((s) => s.saveCustomerData);
  const remove = useApp((s) => s.removeCustomer);
  const [editing, setEditing] = useState<CustomerData | null>(null);
  const [saving, setSaving] = useState(false);
  const orderCount = (id: string) => orders.filter((o) => o.order.customerId === id).length;

  const submit = async () => {
    if (!editing) return;
    setSaving(true);
    const outcome = await save(editing);
    setSaving(false);
    if (outcome.kind === "done") setEditing(null);
  };

  return (
    <section aria-label="Customers">
      <div className="biz-actions">
        <h2>Customers</h2>
        <button type="button" className="button" onClick={() => setEditing(blank())}>
          New customer
        </button>
      </div>
      {editing && (
        <EditorForm
          label="Customer editor"
          busy={saving}
          busyText="Saving…"
          submitText={"Save"}
          onSubmit={() => void submit()}
          onCancel={() => setEditing(null)}
        >
          <h3>{editing.id ? `Edit "${editing.name}"` : "New customer"}</h3>
          <label htmlFor="customer-name">Name</label>
          <input
            id="customer-name"
            value={editing.name}
            onChange={(e) => setEditing({ ...editing, name: e.target.value })}
          />
          <label htmlFor="customer-contact">Contact (optional)</label>
          <input
            id="customer-contact"
            placeholder="phone, email or handle"
            value={editing.contact}
            onChange={(e) => setEditing({ ...editing, contact: e.target.value })}
          />
          <label htmlFor="customer-notes">Notes (optional)</label>
          <textarea
            id="customer-notes"
            value={editing.notes}
            onChange={(e) => setEditing({ ...editing, notes: e.target.value })}
          />
        </EditorForm>
      )}
      {!loaded ? (
        <p className="muted">
          {failed ? "Customers could not be read, so this list is not known." : "Reading customers…"}
        </p>
      ) : customers.length === 0 ? (
        <p className="muted">No customers yet. Add one to start tracking orders.</p>
      ) : (
        <table className="biz-table" aria-label="Customer list">
          <thead>
            <tr>
              <th>Name</th>
              <th>Contact</th>
              <th>Notes</th>
              <th>Orders</th>
              <th>Edit</th>
              <th>Delete</th>
            </tr>
          </thead>
          <tbody>
            {customers.map((c) => {
              const n = orderCount(c.id);
              return (
                <tr key={c.id}>
                  <td>{c.name}</td>
                  <td>{c.contact || "—"}</td>
                  <td>{c.notes || "—"}</td>
                  <td>{n}</td>
                  <td>
                    <button type="button" className="button button--ghost" onClick={() => setEditing(c)}>
                      Edit
                    </button>
                  </td>
                  <td
                    title={
                      n > 0 ? `${c.name} still has ${n} order(s) — the backend will refuse this` : undefined
                    }
                  >
                    <ConfirmButton onConfirm={() => void remove(c.id)}>
                      Delete<span className="biz-sr">{` customer ${c.name}`}</span>
                    </ConfirmButton>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </section>
  );
}
