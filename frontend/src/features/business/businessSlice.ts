// Substrates, customers, orders and their items, and the RIP results the estimates read.
import type { JobSettingsSlice } from "../jobSettings/state";
import type { ShopSlice } from "../shop/state";
import type { CustomerData } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import type { Outcome, Slice } from "../../store/slice";
import { done, failed, refused } from "../../store/slice";
import type { BusinessSlice, BusinessState, Saved } from "./state";

/**
 * Replies stored per update when many jobs' RIP results are read. One update per reply would
 * redraw every screen that reads the results once per job; a queue of thousands then stalls.
 */
const ripInfoBatch = 50;

export const initialBusinessState = (): BusinessState => ({ orderItems: {}, ripInfoByJob: {} });

/** What this slice reads or calls of the others; it writes only its own fields. */
type Reads = Pick<JobSettingsSlice, "jobSettings" | "replaceJobSettings"> &
  Pick<
    ShopSlice,
    "refreshCustomers" | "refreshOrders" | "refreshSubstrates" | "selectedOrderId" | "setSelectedOrder"
  >;

export const businessSlice: Slice<BusinessSlice, Reads> = (ctx) => {
  const { set, get, call, notify } = ctx;

  /** Runs a change; a failure raises "<prefix><error>" and answers failed. */
  async function attempt<T>(run: () => Promise<T>, failurePrefix = ""): Promise<Saved<T>> {
    try {
      return { kind: "done", record: await run() };
    } catch (error) {
      notify("error", `${failurePrefix}${errorText(error)}`);
      return failed(error) as Saved<T>;
    }
  }
  const asOutcome = <T>(saved: Saved<T>): Outcome => (saved.kind === "done" ? done : saved);

  /** Clears a link in every loaded item list. */
  const unlinkItems = (field: "substrateId" | "jobId", id: string) =>
    set((s) => ({
      orderItems: Object.fromEntries(
        Object.entries(s.orderItems).map(([orderId, items]) => [
          orderId,
          items.map((i) => (i[field] === id ? { ...i, [field]: null } : i)),
        ]),
      ),
    }));

  return {
    ...initialBusinessState(),

    async saveSubstrateData(substrate) {
      const saved = await attempt(() => call("save_substrate", { substrate }), "Could not save substrate: ");
      if (saved.kind !== "done") return saved;
      await get().refreshSubstrates();
      notify(
        "success",
        substrate.builtin
          ? `Built-in substrates are never modified — saved as "${saved.record.name}".`
          : `Substrate "${saved.record.name}" saved`,
      );
      return saved;
    },
    async removeSubstrate(id) {
      const removed = await attempt(() => call("delete_substrate", { id }));
      if (removed.kind !== "done") return asOutcome(removed);
      const js = get().jobSettings;
      if (js.substrateId === id) get().replaceJobSettings({ ...js, substrateId: null });
      unlinkItems("substrateId", id);
      await get().refreshSubstrates();
      return done;
    },

    async saveCustomerData(customer) {
      if (!customer.name.trim()) {
        notify("error", "Customer name must not be empty.");
        return refused("Customer name must not be empty.") as Saved<CustomerData>;
      }
      const saved = await attempt(() => call("save_customer", { customer }), "Could not save customer: ");
      if (saved.kind !== "done") return saved;
      await Promise.all([get().refreshCustomers(), get().refreshOrders()]);
      notify("success", `Customer "${saved.record.name}" saved`);
      return saved;
    },
    async removeCustomer(id) {
      const removed = await attempt(() => call("delete_customer", { id }));
      if (removed.kind !== "done") return asOutcome(removed);
      await get().refreshCustomers();
      return done;
    },

    rememberRipInfo: (jobId, result) =>
      set((s) => ({ ripInfoByJob: { ...s.ripInfoByJob, [jobId]: result } })),
    forgetJob: (jobId) =>
      set((s) => {
        const ripInfoByJob = { ...s.ripInfoByJob };
        delete ripInfoByJob[jobId];
        const orderItems = Object.fromEntries(
          Object.entries(s.orderItems).map(([order, items]) => [
            order,
            items.map((item) => (item.jobId === jobId ? { ...item, jobId: null } : item)),
          ]),
        );
        return { ripInfoByJob, orderItems };
      }),
    forgetRipInfos: () => set({ ripInfoByJob: {} }),
    selectOrder(id) {
      get().setSelectedOrder(id);
      if (id !== null) void get().fetchOrderItems(id);
    },
    async saveOrderData(order) {
      const saved = await attempt(() => call("save_order", { order }));
      if (saved.kind === "done") await get().refreshOrders();
      return saved;
    },
    async changeOrderStatus(id, status) {
      const changed = await attempt(() => call("set_order_status", { id, status }));
      if (changed.kind === "done") await get().refreshOrders();
      return asOutcome(changed);
    },
    async removeOrder(id) {
      const removed = await attempt(() => call("delete_order", { id }));
      if (removed.kind !== "done") return asOutcome(removed);
      set((s) => {
        const orderItems = { ...s.orderItems };
        delete orderItems[id];
        return { orderItems };
      });
      if (get().selectedOrderId === id) get().setSelectedOrder(null);
      await get().refreshOrders();
      return done;
    },
    async fetchOrderItems(orderId) {
      const read = await attempt(() => call("list_order_items", { orderId }), "Could not load order items: ");
      if (read.kind === "done")
        set((s) => ({
          orderItems: { ...s.orderItems, [orderId]: Array.isArray(read.record) ? read.record : [] },
        }));
      return asOutcome(read);
    },
    async saveOrderItemData(item) {
      const saved = await attempt(() => call("save_order_item", { item }));
      if (saved.kind !== "done") return saved;
      await Promise.all([get().fetchOrderItems(saved.record.orderId), get().refreshOrders()]);
      return saved;
    },
    async removeOrderItem(orderId, itemId) {
      const removed = await attempt(() => call("delete_order_item", { id: itemId }));
      if (removed.kind !== "done") return asOutcome(removed);
      await Promise.all([get().fetchOrderItems(orderId), get().refreshOrders()]);
      return done;
    },

    fetchRipInfo: (jobId) => get().fetchRipInfos([jobId]),

    async fetchRipInfos(jobIds) {
      const asked = get().ripInfoByJob;
      const wanted = [...new Set(jobIds)].filter((id) => !(id in asked));
      if (wanted.length === 0) return;
      set((s) => ({
        ripInfoByJob: { ...s.ripInfoByJob, ...Object.fromEntries(wanted.map((id) => [id, null])) },
      }));
      for (let i = 0; i < wanted.length; i += ripInfoBatch) {
        const replies = await Promise.all(
          wanted.slice(i, i + ripInfoBatch).map((id) =>
            call("get_rip_info", { id }).then(
              (info) => [id, info ?? null] as const,
              // a failed lookup keeps its null: the estimate reads as not RIPped
              () => [id, null] as const,
            ),
          ),
        );
        const found = replies.filter(([, info]) => info !== null);
        if (found.length > 0)
          set((s) => ({ ripInfoByJob: { ...s.ripInfoByJob, ...Object.fromEntries(found) } }));
      }
    },
  };
};
