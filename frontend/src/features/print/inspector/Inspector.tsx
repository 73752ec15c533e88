// The print inspector: its sections in their fixed order, by print mode and user mode.
import { Fragment } from "react";
import type { ReactNode } from "react";
import type { InspectorPart } from "../../../model/inspector";
import { inspectorParts } from "../../../model/inspector";
import { useApp } from "../../../store/appStore";
import { useFilmTools } from "../filmTools";
import { AdvancedSection } from "./AdvancedSection";
import { ColorSection } from "./ColorSection";
import { DtfFilmSection, GarmentSection, UvSubstrateSection } from "./GarmentSection";
import { PlacementSection, SizePositionSection } from "./PlacementSections";
import { PrinterSection } from "./PrinterSection";
import { ScreeningSection } from "./ScreeningSection";
import { SubstrateSection } from "./SubstrateSection";
import { WhiteInkSection } from "./WhiteInkSection";
import "./inspector.css";

/** The inspector's sections; `presets` is the presets section, placed between Printer and the rest. */
export function InspectorSections({ presets, footer }: { presets?: ReactNode; footer?: ReactNode }) {
  const mode = useApp((s) => s.printMode);
  const jobMode = useApp((s) => s.jobSettings.mode);
  const garmentColor = useApp((s) => s.jobSettings.garmentColor ?? "");
  const userMode = useApp((s) => s.userMode);
  const setOpen = useFilmTools((s) => s.setOpen);
  const parts = inspectorParts(mode, jobMode, garmentColor, userMode);
  const render: Record<InspectorPart, () => ReactNode> = {
    Placement: () => <PlacementSection />,
    "Size & position": () => <SizePositionSection />,
    Garment: () => <GarmentSection />,
    "DTF Film": () => <DtfFilmSection />,
    "UV Substrate": () => <UvSubstrateSection />,
    Substrate: () => <SubstrateSection />,
    "Color Management": () => <ColorSection />,
    Screening: () => <ScreeningSection />,
    "White Ink Underbase": () => <WhiteInkSection />,
    Printer: () => <PrinterSection />,
    Presets: () => presets,
    Combine: () => (
      <button type="button" className="button--wide" onClick={() => setOpen(true, true)}>
        Combine several designs on this {mode === "UV_FLATBED" ? "bed" : "platen"}
      </button>
    ),
    Advanced: () => <AdvancedSection />,
  };
  return (
    <div className="inspector-card">
      {parts.map((p) => (
        <Fragment key={p}>{render[p]()}</Fragment>
      ))}
      {footer}
    </div>
  );
}
