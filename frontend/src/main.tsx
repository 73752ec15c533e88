import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { connectBackEnd, invoke } from "./api/client";
import { App } from "./App";
import { insideShell } from "./store/platform";
import "./styles.css";

declare global {
  interface Window {
    __quorvexClient?: { invoke: typeof invoke };
  }
}

connectBackEnd();

// End-to-end tests drive the page's own client through this. It grants nothing new: every script
// on the page can already reach the shell's bridge.
window.__quorvexClient = { invoke };

const root = document.getElementById("root");
if (!root) throw new Error("index.html has no #root element");
createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

// A plain browser build works offline through its service worker; the shells serve everything themselves.
if (!insideShell() && "serviceWorker" in navigator) {
  window.addEventListener("load", () => {
    navigator.serviceWorker.register("/sw.js", { scope: "/" }).catch(() => {});
  });
}
