// End-to-end tests call the store's own actions through window.__quorvexStore where no screen of
// this build offers them yet (connecting an adapter, setting the white-only layers). Like the
// command client's hook it grants nothing new: every action ends in a command any page script can send.
import { appStore } from "./appStore";
import type { AppStore } from "./appStore";

declare global {
  interface Window {
    __quorvexStore?: { getState(): AppStore };
  }
}

export function exposeStoreForTests(): void {
  window.__quorvexStore = { getState: () => appStore.getState() };
}
