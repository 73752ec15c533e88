// Shop records: the cost profile, substrates, customers, orders and ICC profiles.
import type { BusinessSlice } from "../business/state";
import type { DraftRipSlice } from "../print/state";
import type { JobSettingsSlice } from "../jobSettings/state";
import { costProfileKey, defaultCostProfile, readCostProfile } from "../../model/costProfile";
import { errorText } from "../../model/errorText";
import type { OrderSummary } from "../../api/records.gen";
import type { Outcome, Slice } from "../../store/slice";
import { asList, done, failed, readInto } from "../../store/slice";
import type { ShopSlice, ShopState } from "./state";

export const initialShopState = (): ShopState => ({
  costProfile: defaultCostProfile,
  costProfileSaved: false,
  substrates: [],
  customers: [],
  customersLoaded: false,
  customersReadFailed: false,
  orders: [],
  ordersLoaded: false,
  ordersReadFailed: false,
  selectedOrderId: null,
  iccProfiles: [],
});

/** What this slice reads or calls of the others; it writes only its own fields. */
type Reads = Pick<BusinessSlice, "forgetRipInfos"> &
  Pick<DraftRipSlice, "clearDraftRip"> &
  Pick<JobSettingsSlice, "jobSettings" | "replaceJobSettings">;

export const shopSlice: Slice<ShopSlice, Reads> = (ctx) => {
  const { set, get, call, notify } = ctx;
  let linkSaves: Promise<unknown> = Promise.resolve();
  return {
    ...initialShopState(),
    async loadCostProfile() {
      let text: string | null;
      try {
        text = await call("get_setting", { key: costProfileKey });
      } catch (error) {
        return failed(error); // a failing read leaves the defaults, without a notice
      }
      const reading = readCostProfile(typeof text === "string" ? text : null);
      if (reading.kind === "unreadable")
        notify(
          "warning",
          "Saved cost profile could not be read — defaults restored. Re-enter your shop rates in the Costing tab.",
        );
      if (reading.kind !== "read") return done;
      set({ costProfile: reading.profile, costProfileSaved: true });
      if (reading.invalid > 0)
        notify(
          "warning",
          `${reading.invalid} saved cost-profile value(s) were invalid and reverted to defaults — check the Costing tab.`,
        );
      return done;
    },
    async saveCostProfile(patch) {
      const profile = { ...get().costProfile, ...patch };
      set({ costProfile: profile, costProfileSaved: true });
      try {
        await call("set_setting", { key: costProfileKey, value: JSON.stringify(profile) });
        return done;
      } catch (error) {
        notify("error", `Could not save cost profile: ${errorText(error)}`);
        return failed(error);
      }
    },
    refreshSubstrates: () =>
      readInto(
        ctx,
        "list_substrates",
        {},
        (v) => ({ substrates: asList(v) }),
        "Could not load substrate library",
      ),
    refreshIccProfiles: () =>
      readInto(
        ctx,
        "list_icc_profiles",
        {},
        (v) => ({ iccProfiles: asList(v) }),
        "Could not load ICC profiles",
      ),
    async importIccProfileFrom(path) {
      try {
        const record = await call("import_icc_profile", { path });
        await get().refreshIccProfiles();
        notify("success", `ICC profile "${record.name}" imported`);
        return done;
      } catch (error) {
        notify("error", `ICC import failed: ${errorText(error)}`);
        return failed(error);
      }
    },
    async removeIccProfile(id) {
      try {
        await call("delete_icc_profile", { id });
      } catch (error) {
        notify("error", errorText(error));
        return failed(error);
      }
      // Every cached raster may have been separated through it, so none of them is trusted any more.
      set((s) => ({ iccProfiles: s.iccProfiles.filter((p) => p.id !== id) }));
      get().forgetRipInfos();
      const js = get().jobSettings;
      if (js.color?.cmykIccId === id) {
        get().replaceJobSettings({ ...js, color: { ...js.color, cmykIccId: null } });
        get().clearDraftRip();
      }
      return done;
    },
    setSelectedOrder: (id) => set({ selectedOrderId: id }),
    treatListsAsRead: () => set({ ordersLoaded: true, customersLoaded: true }),
    // Each save is a change to the links as last stored, taken in turn: a second edit made while
    // the first is still on its way (a printer chosen, then the ink set typed) would otherwise send
    // the record as it stood before the first and undo it.
    saveIccProfileLinks(id, change) {
      const turn = linkSaves.then(async (): Promise<Outcome> => {
        const orNull = (v: string | null | undefined) => (v ? v : null);
        const stored = get().iccProfiles.find((p) => p.id === id);
        const links = {
          printerProfileId: stored?.printerProfileId,
          inkSet: stored?.inkSet,
          substrateId: stored?.substrateId,
          ...change,
        };
        try {
          await call("set_icc_profile_links", {
            id,
            printerProfileId: orNull(links.printerProfileId),
            inkSet: orNull(links.inkSet),
            substrateId: orNull(links.substrateId),
          });
        } catch (error) {
          notify("error", `Could not save ICC profile links: ${errorText(error)}`);
          return failed(error);
        }
        await get().refreshIccProfiles();
        return done;
      });
      linkSaves = turn;
      return turn;
    },
    softProofArtwork: (artworkId, iccId, intent) => call("soft_proof_artwork", { artworkId, iccId, intent }),
    refreshCustomers: () =>
      readInto(ctx, "list_customers", {}, (v) => ({ customers: asList(v) }), "Could not load customers", {
        loaded: "customersLoaded",
        failed: "customersReadFailed",
      }),
    refreshOrders: () =>
      readInto(
        ctx,
        "list_orders",
        {},
        (v) => {
          const orders = asList<OrderSummary>(v);
          const selected = get().selectedOrderId;
          return {
            orders,
            selectedOrderId: selected && orders.some((o) => o.order?.id === selected) ? selected : null,
          };
        },
        "Could not load orders",
        { loaded: "ordersLoaded", failed: "ordersReadFailed" },
      ),
  };
};
