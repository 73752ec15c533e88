import { useEffect } from "react";
import { launchScanText, splashView } from "../model/frame";
import { appStore } from "../store/appStore";
import { releaseSplash } from "../splash";
import { markSplashReleased } from "../store/splashState";

const tickMs = 200;

/**
 * Drives the launch document's splash (there is only that one copy): the caption, the step count on
 * the bar, the "Open anyway" button when start-up is slow, and its release. Renders nothing.
 */
export function SplashController() {
  useEffect(() => {
    const splash = document.getElementById("boot-splash");
    const caption = document.getElementById("boot-splash-caption");
    const anyway = document.getElementById("boot-splash-anyway");
    const bar = splash?.querySelector<HTMLElement>(".boot-splash-bar") ?? null;
    let openAnyway = false;

    const onAnyway = () => {
      openAnyway = true;
      tick();
    };
    anyway?.addEventListener("click", onAnyway);

    function tick() {
      const s = appStore.getState();
      const view = splashView({
        startupReady: s.startupReady,
        bootTotal: s.bootTotal,
        bootPending: s.bootPending,
        launchScanText: launchScanText(s.launchScan),
        elapsedMs: performance.now(),
        openAnyway,
      });
      if (caption && caption.textContent !== view.caption) caption.textContent = view.caption;
      if (bar && view.progress !== null) {
        bar.classList.add("is-determinate");
        const fill = bar.firstElementChild as HTMLElement | null;
        if (fill) fill.style.width = `${view.progress}%`;
      }
      if (anyway) anyway.hidden = !view.slow;
      if (view.release) {
        window.clearInterval(timer);
        releaseSplash();
        markSplashReleased();
      }
    }

    const timer = window.setInterval(tick, tickMs);
    tick();
    return () => {
      window.clearInterval(timer);
      anyway?.removeEventListener("click", onAnyway);
    };
  }, []);
  return null;
}
