// The registration target: an image that settles where the raster's origin lands on the platen.
// It only writes a file; the expectation and disclaimer are the back end's own words.
import { useState } from "react";
import type { RegistrationTargetFile } from "../../api/records.gen";
import { appStore } from "../../store/appStore";

const platens = ["7x8", "10x12", "14x16", "16x18"] as const;

export function RegistrationTarget() {
  const [platen, setPlaten] = useState<string>("14x16");
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<RegistrationTargetFile | null>(null);

  const generate = async () => {
    setRunning(true);
    const file = await appStore.getState().composeRegistrationTarget(platen);
    if (file) setResult(file);
    setRunning(false);
  };

  return (
    <section className="overview-card" aria-label="Registration target">
      <h3>Registration target</h3>
      <p className="muted">Settles where the raster's origin lands on the platen, with one print on scrap.</p>
      <div className="biz-actions">
        <label>
          Platen
          <select value={platen} onChange={(e) => setPlaten(e.target.value)}>
            {platens.map((p) => (
              <option key={p} value={p}>
                {p}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          className="button"
          title="Writes an image file. Nothing is queued and nothing is sent."
          disabled={running}
          onClick={() => void generate()}
        >
          {running ? "Generating…" : "Generate target"}
        </button>
      </div>
      {result && (
        <dl className="maint-facts" aria-label="Generated target">
          <dt>File</dt>
          <dd>{result.path}</dd>
          <dt>Size</dt>
          <dd>{`${result.widthPx} × ${result.heightPx} px`}</dd>
          <dt>Expectation</dt>
          <dd>
            <pre className="maint-pre">{result.expectation}</pre>
          </dd>
          <dt>Disclaimer</dt>
          <dd>{result.disclaimer}</dd>
        </dl>
      )}
    </section>
  );
}
