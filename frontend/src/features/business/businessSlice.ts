// Substrates, customers, orders and their items, and the RIP results the estimates read.
import type { JobSettingsSlice } from "../jobSettings";
import type { ShopSlice } from "../shop";
import type {
  CustomerData,
  OrderData,
  OrderItemData,
  OrderStatus,
  RipResultView,
  SubstrateData,
} from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import type { Outcome, Slice } from "../../store/slice";
import { done, failed, refused } from "../../store/slice";

/** A save answers the stored record when it went through. */
export type Saved<T> = { kind: "done"; record: T } | Exclude<Outcome, { kind: "done" }>;

export type BusinessState = {
  /** Items per order id, for the orders whose items were read. */
  orderItems: Record<string, OrderItemData[]>;
  /** RIP result per job id; null while asked or when nothing came back. */
  ripInfoByJob: Record<string, RipResultView | null>;
};

export type BusinessActions = {
  /** Keeps a job's RIP result, as a RIP answered it. */
  rememberRipInfo(jobId: string, result: RipResultView): void;
  /** Forgets a deleted job: its RIP result, and the order items that named it keep no link to it. */
  forgetJob(jobId: string): void;
  /** Forgets every RIP result read so far: none of them can be trusted any more. */
  forgetRipInfos(): void;
  saveSubstrateData(substrate: SubstrateData): Promise<Saved<SubstrateData>>;
  removeSubstrate(id: string): Promise<Outcome>;
  saveCustomerData(customer: CustomerData): Promise<Saved<CustomerData>>;
  removeCustomer(id: string): Promise<Outcome>;
  selectOrder(id: string | null): void;
  saveOrderData(order: OrderData): Promise<Saved<OrderData>>;
  changeOrderStatus(id: string, status: OrderStatus): Promise<Outcome>;
  removeOrder(id: string): Promise<Outcome>;
  fetchOrderItems(orderId: string): Promise<Outcome>;
  saveOrderItemData(item: OrderItemData): Promise<Saved<OrderItemData>>;
  removeOrderItem(orderId: string, itemId: string): Promise<Outcome>;
  fetchRipInfo(jobId: string): Promise<void>;
  /** `fetchRipInfo` for many jobs, landing the replies in the store a batch at a time. */
  fetchRipInfos(jobIds: readonly string[]): Promise<void>;
};

/**
 * Replies stored per update when many jobs' RIP results are read. One update per reply would
 * redraw every screen that reads the results once per job; a queue of thousands then stalls.
 */
const ripInfoBatch = 50;

export type BusinessSlice = BusinessState & BusinessActions;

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
