// End-to-end tests drive the page's own client through window.__quorvexClient. It grants nothing
// new: every script on the page can already reach the shell's bridge.
import { invoke } from "./client";

declare global {
  interface Window {
    __quorvexClient?: { invoke: typeof invoke };
  }
}

export function exposeClientForTests(): void {
  window.__quorvexClient = { invoke };
}
