// The protocol lab: candidate printer byte streams written to files for testing outside the
// application. Building writes a file and sends nothing; each build is logged as BUILT_NOT_SENT.
import { useEffect, useState } from "react";
import type { BuiltStream, CandidateStreamInfo } from "../../api/records.gen";
import { ConfirmButton } from "../../components/ConfirmButton";
import { appStore, useApp } from "../../store/appStore";
import { saveFileDialog } from "../../store/platform";
import { builtLine, classLabel, classTone, needsConfirm, sortStreams, streamKey } from "./labModel";

type BuildState =
  { kind: "idle" } | { kind: "building" } | { kind: "built"; result: BuiltStream } | { kind: "failed" };

function StreamRow({ stream }: { stream: CandidateStreamInfo }) {
  const [state, setState] = useState<BuildState>({ kind: "idle" });
  const build = async () => {
    const target = await saveFileDialog({
      defaultPath: await appStore.getState().candidateStreamSavePath(stream.kind),
      filters: [{ name: "Raw printer stream", extensions: ["prn"] }],
    });
    if (!target) return;
    setState({ kind: "building" });
    const result = await appStore.getState().buildCandidateStreamTo(stream.kind, target);
    setState(result ? { kind: "built", result } : { kind: "failed" });
  };
  const busy = state.kind === "building";
  const label = busy ? "Building…" : "Build .prn…";
  // The composer would refuse it before writing a byte: no build is offered, and the reason is shown.
  const refusal = stream.buildRefusal ?? null;
  const refusalId = `refusal-${streamKey(stream.kind)}`;
  return (
    <li className="diag-stream" aria-label={stream.label}>
      <div>
        <strong>{stream.label}</strong>{" "}
        <span className="biz-badge diag-tone--amber" title="Never tested on the ZUZUR board">
          UNVERIFIED
        </span>{" "}
        {stream.commandClasses.map((c) => (
          <span key={c} className={`biz-badge diag-tone--${classTone[c]}`}>
            {classLabel(c)}
          </span>
        ))}
      </div>
      <p>{stream.description}</p>
      <p className="muted">Bytes transcribed from: {stream.citation}</p>
      {stream.warnings.map((w, i) => (
        <p key={i} className="diag-warning">
          {w}
        </p>
      ))}
      {refusal && (
        <p className="diag-failure" id={refusalId}>
          Cannot be built: {refusal}
        </p>
      )}
      {refusal ? (
        <button type="button" className="button" disabled aria-describedby={refusalId} title={refusal}>
          {label}
        </button>
      ) : needsConfirm(stream.commandClasses) ? (
        <span title="Two-step confirm: this stream would command maintenance or motion IF a printer ever executed it">
          <ConfirmButton confirmLabel="Confirm build?" disabled={busy} onConfirm={() => void build()}>
            {label}
          </ConfirmButton>
        </span>
      ) : (
        <button type="button" className="button" disabled={busy} onClick={() => void build()}>
          {label}
        </button>
      )}
      {state.kind === "built" && (
        <p className="diag-built" role="status">
          {builtLine(state.result)}
        </p>
      )}
      {state.kind === "failed" && <p className="diag-failure">Build failed — see the notice for details.</p>}
    </li>
  );
}

export function ProtocolLab() {
  const streams = useApp((s) => s.candidateStreams);
  const loading = useApp((s) => s.candidateStreamsLoading);
  useEffect(() => {
    void appStore.getState().refreshCandidateStreams();
  }, []);
  const sorted = sortStreams(streams);
  return (
    <section className="diag-card" aria-label="Protocol Lab">
      <header>
        <h3>Protocol Lab — candidate byte streams</h3>
        <button
          type="button"
          className="button"
          disabled={loading}
          aria-busy={loading}
          onClick={() => void appStore.getState().refreshCandidateStreams()}
        >
          {loading && <span className="diag-spinner" aria-hidden="true" />}
          Refresh
        </button>
        <p className="diag-banner">
          <span className="biz-badge diag-tone--amber">UNVERIFIED</span> Every stream here is a CANDIDATE
          transcribed from GPL reference drivers and never verified on ZUZUR hardware. Building writes a .prn
          file and sends nothing; each build is logged as BUILT_NOT_SENT in the transport log. Testing a file
          against the printer is a separate step outside this application.
        </p>
      </header>
      {sorted.length === 0 ? (
        <p className="muted">
          {loading ? "Listing candidate streams…" : "No candidate streams are available."}
        </p>
      ) : (
        <ul className="diag-streams">
          {sorted.map((s) => (
            <StreamRow key={streamKey(s.kind)} stream={s} />
          ))}
        </ul>
      )}
      <p className="muted">
        Jobs appear only while their RIP raster matches their current settings (the same freshness rule as
        printing). 1440-dpi rasters are refused until a softweave pass exists, because sequential banding
        would misprint them.
      </p>
    </section>
  );
}
