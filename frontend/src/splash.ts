// The launch splash is plain markup in index.html, painted before any script runs; the app takes
// it away once it is up. Its fade lasts 260 ms, so the element goes after that.
const fadeMs = 260;

export function releaseSplash(doc: Document = document): void {
  const splash = doc.getElementById("boot-splash");
  if (!splash || splash.classList.contains("is-leaving")) return;
  splash.classList.add("is-leaving");
  splash.setAttribute("aria-busy", "false");
  window.setTimeout(() => splash.remove(), fadeMs);
}
