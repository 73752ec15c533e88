import { describe, expect, it } from "vitest";
import type { OrderItemData } from "../../api/records.gen";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";
import { newSubstrate } from "./substrates";

const item = (id: string, orderId: string, links: Partial<OrderItemData> = {}): OrderItemData => ({
  id,
  orderId,
  description: id,
  quantity: 1,
  unitPrice: null,
  substrateId: null,
  jobId: null,
  createdAt: "",
  ...links,
});

describe("business store actions", () => {
  it.each([
    [true, 'Built-in substrates are never modified — saved as "Tee (copy)".'],
    [false, 'Substrate "Tee (copy)" saved'],
  ])("saving a substrate (built in: %s) says what was saved", async (builtin, text) => {
    const { deps, calls } = backEnd({
      save_substrate: () => ({ ...newSubstrate(), id: "s2", name: "Tee (copy)" }),
      list_substrates: [],
    });
    const store = createAppStore(deps);
    const saved = await store
      .getState()
      .saveSubstrateData({ ...newSubstrate(), id: "s1", name: "Tee", builtin });
    expect(saved).toMatchObject({ kind: "done", record: { id: "s2" } });
    expect(calls).toEqual(["save_substrate", "list_substrates"]);
    expect(store.getState().notices.at(-1)).toMatchObject({ kind: "success", text });
  });

  it("removing a substrate clears it from the job being edited and every loaded item", async () => {
    const { deps } = backEnd({ delete_substrate: null, list_substrates: [] });
    const store = createAppStore(deps);
    store.setState((s) => ({
      jobSettings: { ...s.jobSettings, substrateId: "gone" },
      orderItems: {
        o1: [item("a", "o1", { substrateId: "gone" }), item("b", "o1", { substrateId: "kept" })],
      },
    }));
    expect(await store.getState().removeSubstrate("gone")).toEqual({ kind: "done" });
    expect(store.getState().jobSettings.substrateId).toBeNull();
    expect(store.getState().orderItems.o1!.map((i) => i.substrateId)).toEqual([null, "kept"]);
  });

  it("refuses a customer without a name before asking the back end", async () => {
    const { deps, calls } = backEnd({});
    const store = createAppStore(deps);
    const outcome = await store.getState().saveCustomerData({
      id: "",
      name: "  ",
      contact: "",
      notes: "",
      createdAt: "",
      updatedAt: "",
    });
    expect(outcome).toEqual({ kind: "refused", text: "Customer name must not be empty." });
    expect(calls).toEqual([]);
  });

  it("deleting the selected order drops its items and the selection; a failure keeps both", async () => {
    let fail = true;
    const { deps } = backEnd({
      delete_order: () => {
        if (fail) throw new Error("Database error: locked");
        return null;
      },
      list_orders: [],
    });
    const store = createAppStore(deps);
    store.setState({ selectedOrderId: "o1", orderItems: { o1: [item("a", "o1")] } });
    expect(await store.getState().removeOrder("o1")).toEqual({
      kind: "failed",
      text: "Database error: locked",
    });
    expect(store.getState().selectedOrderId).toBe("o1");
    expect(store.getState().notices.at(-1)).toMatchObject({ kind: "error", text: "Database error: locked" });
    fail = false;
    await store.getState().removeOrder("o1");
    expect(store.getState()).toMatchObject({ selectedOrderId: null, orderItems: {} });
  });

  it("saving an item reads that order's items and the order list again", async () => {
    const { deps, calls } = backEnd({
      save_order_item: ({ item: i }: { item: OrderItemData }) => ({ ...i, id: "new" }),
      list_order_items: [item("new", "o1")],
      list_orders: [],
    });
    const store = createAppStore(deps);
    await store.getState().saveOrderItemData(item("", "o1"));
    expect(calls.sort()).toEqual(["list_order_items", "list_orders", "save_order_item"]);
    expect(store.getState().orderItems.o1!.map((i) => i.id)).toEqual(["new"]);
  });

  it("asks for a job's raster once and keeps null when the lookup fails", async () => {
    const { deps, calls } = backEnd({});
    const store = createAppStore(deps);
    await store.getState().fetchRipInfo("j");
    await store.getState().fetchRipInfo("j");
    expect(calls).toEqual(["get_rip_info"]);
    expect(store.getState().ripInfoByJob).toEqual({ j: null });
    expect(store.getState().notices).toEqual([]);
  });

  it("reads many jobs' rasters in batches, skipping the ones asked before", async () => {
    const ids = Array.from({ length: 120 }, (_, i) => `j${i}`);
    const { deps, calls } = backEnd({
      get_rip_info: ({ id }: { id: string }) => {
        if (id === "j7") throw new Error("Database error: busy");
        return Number(id.slice(1)) % 2 === 0 ? { settingsHash: id } : null;
      },
    });
    const store = createAppStore(deps);
    await store.getState().fetchRipInfo("j0");
    let updates = 0;
    store.subscribe(() => updates++);
    await store.getState().fetchRipInfos([...ids, "j1"]);
    expect(calls.length).toBe(120);
    const info = store.getState().ripInfoByJob;
    expect(Object.keys(info).length).toBe(120);
    expect(info.j2).toEqual({ settingsHash: "j2" });
    expect([info.j1, info.j7]).toEqual([null, null]);
    // the nulls, then one update per batch of replies
    expect(updates).toBe(1 + Math.ceil(119 / 50));
    expect(store.getState().notices).toEqual([]);
  });
});
