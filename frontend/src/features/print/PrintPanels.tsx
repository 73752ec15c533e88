import { NotBuiltYet } from "../placeholder/NotBuiltYet";

// The three panels of the print studio. Each is replaced by its own screen.
export function ArtworkLibraryPanel({ floating }: { floating: boolean }) {
  return (
    <aside
      id="artwork-library-panel"
      className={`panel panel--library ${floating ? "is-floating" : ""}`}
      aria-label="Artwork library"
    >
      <h2 className="panel__title">Artwork library</h2>
      <p className="muted">Not built yet.</p>
    </aside>
  );
}

export function PrintCanvas() {
  return <NotBuiltYet className="print-canvas" />;
}

export function InspectorPanel() {
  return (
    <aside id="inspector-panel" className="panel panel--inspector" aria-label="Inspector">
      <h2 className="panel__title">Inspector</h2>
      <p className="muted">Not built yet.</p>
    </aside>
  );
}
