import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { connectBackEnd } from "./api/client";
import { exposeClientForTests } from "./api/testHook";
import { App } from "./App";
import { registerFrameActions } from "./app/actions";
import { markWorkspaceBuilt } from "./app/workspace";
import { insideShell } from "./store/platform";
import { exposeStoreForTests } from "./store/testHook";
import "./fonts.css";
import "./styles.css";

connectBackEnd();
exposeClientForTests();
exposeStoreForTests();
registerFrameActions();
markWorkspaceBuilt("operate");
markWorkspaceBuilt("dtg");
markWorkspaceBuilt("overview");
markWorkspaceBuilt("3d");
markWorkspaceBuilt("laser");
markWorkspaceBuilt("camera");
markWorkspaceBuilt("cut");
markWorkspaceBuilt("dtf");
markWorkspaceBuilt("design");
markWorkspaceBuilt("stitch");
markWorkspaceBuilt("sublimation");
markWorkspaceBuilt("uv");
markWorkspaceBuilt("ai");
markWorkspaceBuilt("prepare");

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
