// The three panels of the print studio.
import { StartupReads } from "../placeholder";
import { PresetsSection } from "../printing";
import { InspectorSections } from "./inspector/Inspector";

export { ArtworkLibraryPanel } from "./ArtworkLibraryPanel";
export { PrintCanvas } from "./PrintCanvas";

export function InspectorPanel() {
  return (
    <aside id="inspector-panel" className="panel panel--inspector inspector" aria-label="Inspector">
      <h2 className="panel__title">Inspector</h2>
      <InspectorSections presets={<PresetsSection />} />
      <StartupReads />
    </aside>
  );
}
