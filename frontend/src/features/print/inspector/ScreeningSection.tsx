// The inspector's screening: the halftone method, the AM screen's ruling, angle and dot, and soft feel.
import { InspectorSection } from "../../../components/InspectorSection";
import { sectionDefaultOpen } from "../../../model/frame";
import type { ScreeningSettings } from "../../../model/inspector";
import { amCellHint, autoScreeningKind, nextScreening, screeningOf } from "../../../model/inspector";
import { useApp } from "../../../store/appStore";
import { SliderField } from "./fields";

const methodLabels: Record<ScreeningSettings["method"], string> = {
  AUTO: "Quality default",
  ERROR_DIFFUSION: "Error diffusion",
  ORDERED: "Ordered (8×8 Bayer)",
  AM: "AM halftone (LPI / angle)",
};

export function ScreeningSection() {
  const stored = useApp((s) => s.jobSettings.screening) as ScreeningSettings | null | undefined;
  const quality = useApp((s) => s.jobSettings.quality);
  const update = useApp((s) => s.updateJobSettings);
  const userMode = useApp((s) => s.userMode);
  const sc = screeningOf(stored);
  const change = (patch: Partial<ScreeningSettings>) => update({ screening: nextScreening(stored, patch) });
  return (
    <InspectorSection title="Screening" defaultOpen={sectionDefaultOpen("Screening", userMode, false)}>
      <label>
        Method{" "}
        <select
          value={sc.method}
          onChange={(e) => change({ method: e.target.value as ScreeningSettings["method"] })}
        >
          {(Object.keys(methodLabels) as ScreeningSettings["method"][]).map((m) => (
            <option key={m} value={m}>
              {m === "AUTO" ? `${methodLabels.AUTO} (${autoScreeningKind(quality)})` : methodLabels[m]}
            </option>
          ))}
        </select>
      </label>
      {sc.method === "AM" && (
        <>
          <SliderField label="LPI" min={10} max={85} value={sc.lpi} onCommit={(lpi) => change({ lpi })} />
          <SliderField
            label="Angle"
            min={0}
            max={90}
            step={0.5}
            decimals={1}
            suffix="°"
            value={sc.angleDeg}
            onCommit={(angleDeg) => change({ angleDeg })}
          />
          <label>
            Dot{" "}
            <select
              value={sc.dotShape}
              onChange={(e) => change({ dotShape: e.target.value as ScreeningSettings["dotShape"] })}
            >
              <option value="ROUND">Round</option>
              <option value="ELLIPTICAL">Elliptical</option>
            </select>
          </label>
          <p className="muted">{amCellHint(quality, sc.lpi)}</p>
        </>
      )}
      <SliderField
        label="Soft feel"
        min={0}
        max={90}
        suffix="%"
        value={sc.softFeelPct}
        onCommit={(softFeelPct) => change({ softFeelPct })}
      />
      <p className="muted">
        Soft feel removes this share of colour ink before screening; the white underbase keeps its own
        density. Applies to this app&apos;s RIP output, its ink estimate and its colour and total previews
        (the composite preview shows the artwork itself) — a vendor driver screens with its own settings.
      </p>
    </InspectorSection>
  );
}
