// An image layer's file in the side panel: the "Missing artwork" section for a layer whose library
// file is not in the artwork list (checked against the library once more before saying it is
// gone), relinking it to the artwork selected in the library, and the clean-up of a layer's
// picture, which switches the layer to the cleaned copy once the clean-up dialog has closed.
import { useEffect, useRef, useState } from "react";
import type { ArtworkRecord } from "../../api/records.gen";
import type { ImageLayer } from "../../model/design/document";
import type { Area } from "../../model/design/operations";
import { layerById } from "../../model/design/operations";
import type { Notice } from "../../model/design/relink";
import { relinkLayer, switchToCleanedCopy } from "../../model/design/relink";
import { selectedArtworkOf } from "../artwork/state";
import { appStore, useApp } from "../../store/appStore";
import type { PanelStore } from "./LayerProperties";

import type { ArtworkPresence } from "./state";

type Presence = "checking" | ArtworkPresence;

export const missingTexts: Record<Exclude<Presence, "present">, (name: string) => string> = {
  missing: (n) => `“${n}” has kept its size and position, but its original library file is gone.`,
  unknown: (n) =>
    `“${n}” has kept its size and position. Its file is not in the artwork list, and the library could not be read to check whether it is still there.`,
  checking: (n) =>
    `“${n}” has kept its size and position. Checking whether its file is still in the artwork library…`,
};

export function MissingArtwork({
  layer,
  store,
  area,
}: {
  layer: ImageLayer;
  store: PanelStore;
  area: Area | null;
}) {
  const listed = useApp((s) => s.artwork.some((a) => a.id === layer.artworkId));
  const chosen = useApp(selectedArtworkOf);
  const pushNotice = useApp((s) => s.pushNotice);
  const artworkPresence = useApp((s) => s.artworkPresence);
  const [presence, setPresence] = useState<Presence>(listed ? "present" : "checking");
  useEffect(() => {
    if (listed) {
      setPresence("present");
      return;
    }
    let live = true;
    setPresence("checking");
    void artworkPresence(layer.artworkId).then((found) => live && setPresence(found));
    return () => {
      live = false;
    };
  }, [listed, layer.artworkId, artworkPresence]);
  if (presence === "present") return null;
  const relink = (art: ArtworkRecord) => {
    const r = relinkLayer(store.get(), area, layer.id, art);
    store.set(r.state);
    pushNotice(r.notice.kind, r.notice.text);
  };
  return (
    <section aria-labelledby="design-panel-missing" className="design-props">
      <header className="design-panel__head">
        <h3 id="design-panel-missing">Missing artwork</h3>
      </header>
      <p className="design-panel__warning">{missingTexts[presence](layer.name)}</p>
      {chosen && chosen.id !== layer.artworkId ? (
        <button type="button" onClick={() => relink(chosen)}>
          Relink to “{chosen.fileName}”
        </button>
      ) : (
        <p className="design-panel__note">
          Import the replacement, then select it in the Artwork sidebar to relink this layer.
        </p>
      )}
    </section>
  );
}

/**
 * The background clean-up of a layer's picture: `start` selects the layer's artwork in the library
 * and opens the clean-up dialog; when the dialog closes with a new result for that artwork, the
 * layer switches to it where the kept part of the picture sat. The library may put a smoother copy
 * of a low-resolution picture in the selection's place while the dialog is open; a result for the
 * artwork selected then counts as the layer's too.
 */
export function useLayerCleanup(store: PanelStore, area: Area | null, notify: (n: Notice) => void) {
  const pending = useRef<{
    layerId: string;
    sources: Set<string>;
    before: unknown;
    stop: () => void;
  } | null>(null);
  const open = useApp((s) => s.cleanupOpen);
  const areaRef = useRef(area);
  areaRef.current = area;
  const latest = useRef({ store, notify });
  latest.current = { store, notify };
  useEffect(() => {
    const p = pending.current;
    if (open || !p) return;
    pending.current = null;
    p.stop();
    const last = appStore.getState().lastProcessed;
    if (!last || last === p.before || !p.sources.has(last.sourceId)) return;
    const { store: st, notify: say } = latest.current;
    const r = switchToCleanedCopy(st.get(), areaRef.current, p.layerId, last.result, last.kept);
    st.set(r.state);
    say(r.notice);
  }, [open]);
  useEffect(() => () => pending.current?.stop(), []);
  return (layerId: string) => {
    const layer = layerById(store.get().doc, layerId);
    if (layer?.kind !== "image") return;
    pending.current?.stop();
    const app = appStore.getState();
    const sources = new Set([layer.artworkId]);
    // Only the selection changes made while the dialog is still open count.
    const stop = appStore.subscribe((s) => {
      if (s.cleanupOpen && s.selectedArtworkId) sources.add(s.selectedArtworkId);
    });
    pending.current = { layerId, sources, before: app.lastProcessed, stop };
    app.selectArtwork(layer.artworkId);
    app.setCleanupOpen(true);
  };
}
