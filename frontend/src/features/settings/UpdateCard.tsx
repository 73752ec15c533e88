// The update card: offers a signed update found at start-up or on request and installs it through
// the desktop shell's updater. Shown inside the desktop shell only.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { useApp } from "../../store/appStore";
import type { UpdateCardController, Updater } from "./updateCard";
import {
  checkUpdatesEvent,
  createUpdateCard,
  productName,
  progressText,
  silentCheckDelayMs,
} from "./updateCard";
import "./settings.css";

export function UpdateCardView({
  card,
  product = productName,
}: {
  card: UpdateCardController;
  product?: string;
}) {
  const s = useSyncExternalStore(card.subscribe, card.getState, card.getState);
  if (s.kind === "hidden") return null;
  const dismiss = (label: string) => (
    <button type="button" className="button" onClick={() => card.dismiss()}>
      {label}
    </button>
  );
  return (
    <aside className="update-card" aria-label="Application update" aria-live="polite">
      {s.kind === "checking" && <p>Checking for updates…</p>}
      {s.kind === "current" && (
        <>
          <p>You have the latest version.</p>
          {dismiss("Close")}
        </>
      )}
      {s.kind === "available" && (
        <>
          <h3>
            {product} {s.update.version} is ready
          </h3>
          <p className="maint-pre">
            {s.update.notes ?? "No release notes were published with this version."}
          </p>
          <button type="button" className="button" onClick={() => void card.install()}>
            Install update
          </button>{" "}
          {dismiss("Later")}
        </>
      )}
      {s.kind === "packaged" && (
        <>
          <h3>
            {product} {s.update.version} is available
          </h3>
          <p className="maint-pre">
            {s.update.notes ?? "No release notes were published with this version."}
          </p>
          <p>{s.install.reason}</p>
          <p className="update-card-package">{s.install.howToUpdate}</p>
          {dismiss("Later")}
        </>
      )}
      {s.kind === "downloading" && (
        <>
          <h3>
            Downloading {product} {s.update.version}
          </h3>
          <p>{progressText(s.received, s.total)}</p>
          <progress
            aria-label="Update download"
            max={s.total ?? undefined}
            value={s.total ? Math.min(s.received, s.total) : undefined}
          />
        </>
      )}
      {s.kind === "ready" && (
        <>
          <h3>
            {product} {s.update.version} is installed
          </h3>
          <p>Restart when you are ready to use the new version.</p>
          <button type="button" className="button" onClick={() => void card.restart()}>
            Restart {product}
          </button>{" "}
          {dismiss("Later")}
        </>
      )}
      {s.kind === "error" && (
        <>
          <h3>The update could not be checked or installed</h3>
          <p>Your current version is unchanged. {s.message}</p>
          {dismiss("Close")}
        </>
      )}
    </aside>
  );
}

/** The card with its checks: a silent one 4 s after start-up, a visible one on "Check now". */
export function UpdateCard({ updater }: { updater: Updater }) {
  const card = useMemo(() => createUpdateCard(updater), [updater]);
  const ready = useApp((s) => s.startupReady);
  const [product, setProduct] = useState(productName);
  useEffect(() => {
    let live = true;
    updater
      .name?.()
      .then((name) => live && name.trim() && setProduct(name))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [updater]);
  useEffect(() => {
    const onCheck = () => void card.check(true);
    window.addEventListener(checkUpdatesEvent, onCheck);
    return () => window.removeEventListener(checkUpdatesEvent, onCheck);
  }, [card]);
  useEffect(() => {
    if (!ready) return;
    const timer = window.setTimeout(() => void card.check(false), silentCheckDelayMs);
    return () => window.clearTimeout(timer);
  }, [card, ready]);
  return <UpdateCardView card={card} product={product} />;
}
