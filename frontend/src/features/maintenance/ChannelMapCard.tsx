// The channel map card: which ink is behind each head slot, as recorded evidence or a stated
// hypothesis. It writes single-channel identity streams to files (never sends them) and records
// what an operator saw.
import { useEffect, useState } from "react";
import type { ChannelIdentityProbe, ChannelMapEntry, ObservedInk } from "../../api/records.gen";
import { ConfirmButton } from "../../components/ConfirmButton";
import { appStore, useApp } from "../../store/appStore";
import { saveFileDialog } from "../../store/platform";
import {
  channelMapHeadline,
  identityFileName,
  observationBlock,
  observationLabel,
  observedInks,
  slotIdentity,
} from "./channelMapModel";

function RecordForm({
  entry,
  builtSha,
  onClose,
}: {
  entry: ChannelMapEntry;
  builtSha: string | null;
  onClose: () => void;
}) {
  const record = useApp((s) => s.recordChannelObservation);
  const [ink, setInk] = useState<ObservedInk>("WHITE");
  const [media, setMedia] = useState("");
  const [other, setOther] = useState("");
  const [notes, setNotes] = useState("");
  const [operator, setOperator] = useState("");
  const [busy, setBusy] = useState(false);
  const block = observationBlock(media, ink, other);
  const orNull = (t: string) => t.trim() || null;

  const submit = async () => {
    if (block) return;
    setBusy(true);
    const ok = await record({
      colorbyte: entry.colorbyte,
      observedInk: ink,
      observedOther: ink === "OTHER" ? other.trim() : null,
      media: media.trim(),
      streamSha256: builtSha,
      notes: orNull(notes),
      operator: orNull(operator),
    });
    setBusy(false);
    if (ok) onClose();
  };

  return (
    <form
      className="maint-form"
      aria-label={`Record what you saw on slot ${entry.colorbyteHex}`}
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <h4>Record what you saw on slot {entry.colorbyteHex}</h4>
      <label>
        Which fluid appeared?
        <select value={ink} onChange={(e) => setInk(e.target.value as ObservedInk)}>
          {observedInks.map((o) => (
            <option key={o.ink} value={o.ink}>
              {o.label}
            </option>
          ))}
        </select>
      </label>
      <label>
        Media printed on (required)
        <input value={media} onChange={(e) => setMedia(e.target.value)} />
      </label>
      {ink === "OTHER" && (
        <label>
          Describe it (required for “Other”)
          <input value={other} onChange={(e) => setOther(e.target.value)} />
        </label>
      )}
      <label>
        Notes (optional)
        <input value={notes} onChange={(e) => setNotes(e.target.value)} />
      </label>
      <label>
        Operator (optional)
        <input value={operator} onChange={(e) => setOperator(e.target.value)} />
      </label>
      {builtSha && (
        <p className="muted">This record will be tied to the stream built above by its SHA-256.</p>
      )}
      {block && <p className="maint-caution">{block}</p>}
      <button type="submit" className="button" disabled={!!block || busy}>
        Record observation
      </button>
      <button type="button" className="button button--ghost" onClick={onClose}>
        Cancel
      </button>
      <p className="muted">
        Observations are append-only: a later record never erases an earlier one; the newest is shown.
      </p>
    </form>
  );
}

function SlotCard({ entry }: { entry: ChannelMapEntry }) {
  const id = slotIdentity(entry);
  const [built, setBuilt] = useState<ChannelIdentityProbe | null>(null);
  const [buildFailed, setBuildFailed] = useState<string | null>(null);
  const [recording, setRecording] = useState(false);
  const o = entry.latestObservation;

  const build = async () => {
    const target = await saveFileDialog({
      defaultPath: identityFileName(entry),
      filters: [{ name: "Raw printer stream", extensions: ["prn"] }],
    });
    if (!target) return;
    setBuildFailed(null);
    const result = await appStore.getState().buildChannelIdentityProbeTo(entry.channel, target);
    if (result) setBuilt(result);
    else setBuildFailed("Build failed — see the notice for details.");
  };

  return (
    <article className="maint-card" aria-label={`Slot ${entry.colorbyteHex}`}>
      <div>
        <strong>{entry.firmwareName}</strong> <span className="muted">firmware label</span>{" "}
        <code title="ESC i raster colorbyte">ESC i {entry.colorbyteHex}</code>{" "}
        <code title="@BDC ST2 ink-record colour code — a different byte for the same slot">
          ST2 {entry.st2ColorCodeHex}
        </code>{" "}
        <span className={`biz-badge maint-basis--${id.basis.toLowerCase()}`}>{id.badge}</span>
      </div>
      <p>
        <strong>{id.headline}</strong>
      </p>
      <p>{id.detail}</p>
      {id.inconclusive && (
        <div className="maint-caution">
          <p>
            Recorded attempt — inconclusive. {id.inconclusive.observedAt} on {id.inconclusive.media}: nothing
            appeared. That is not evidence the line is empty — no stream composed by this application has yet
            been observed to mark media, so a blank bar may mean the stream was refused or the ink landed off
            the media. This slot's ink is still unknown.
          </p>
          {id.inconclusive.notes && <p>{id.inconclusive.notes}</p>}
        </div>
      )}
      {id.basis === "HYPOTHESIS" && entry.whiteHypothesis && (
        <div>
          <p>What supports this hypothesis</p>
          <ul>
            {entry.whiteHypothesis.evidence.map((e) => (
              <li key={e}>{e}</li>
            ))}
          </ul>
          <p>What it does not establish: {entry.whiteHypothesis.notEstablished}</p>
          <p>What would settle it: {entry.whiteHypothesis.settledBy}</p>
        </div>
      )}
      {o && (
        <p className="muted">
          Latest record: {observationLabel(o)} on {o.media} · {o.observedAt}
          {o.operator && ` · ${o.operator}`}
          {o.streamSha256 && (
            <span title={o.streamSha256}>{` · stream sha256 ${o.streamSha256.slice(0, 12)}…`}</span>
          )}
          {entry.observationCount > 1 && ` · ${entry.observationCount} records on file`}
        </p>
      )}
      <div className="biz-actions">
        <span title="Two-step confirm: this stream would command motion and lay ink IF a printer ever executed it. Building only writes a file.">
          <ConfirmButton confirmLabel="Confirm build?" onConfirm={() => void build()}>
            Build identity test .prn…
          </ConfirmButton>
        </span>
        <button type="button" className="button" onClick={() => setRecording(true)}>
          Record observation…
        </button>
      </div>
      {built && (
        <div role="status">
          <p>
            Written: {built.stream.path} · {built.stream.byteCount} bytes · sha256{" "}
            {built.stream.sha256.slice(0, 12)}… — BUILT, NOT SENT
          </p>
          <ol>
            {built.guidance.map((g) => (
              <li key={g}>{g}</li>
            ))}
          </ol>
        </div>
      )}
      {buildFailed && <p role="alert">{buildFailed}</p>}
      {recording && (
        <RecordForm
          entry={entry}
          builtSha={built?.stream.sha256 ?? null}
          onClose={() => setRecording(false)}
        />
      )}
    </article>
  );
}

export function ChannelMapCard() {
  const map = useApp((s) => s.channelMap);
  const loading = useApp((s) => s.channelMapLoading);
  const error = useApp((s) => s.channelMapError);
  const refresh = useApp((s) => s.refreshChannelMap);
  useEffect(() => {
    void refresh();
  }, [refresh]);

  return (
    <section className="overview-card" aria-label="Channel map">
      <header className="biz-actions">
        <h3>Channel map — which ink is behind which slot</h3>
        <button
          type="button"
          className="button button--ghost"
          disabled={loading}
          onClick={() => void refresh()}
        >
          Refresh
        </button>
      </header>
      <div className="maint-caveat" role="note">
        <strong>Read this before trusting anything below.</strong>
        <p>
          No software can know which fluid is in a line: everything here is either a hypothesis with its
          evidence, or a measurement a person recorded after printing one slot alone and looking.
        </p>
        <p>Slot names are the firmware's and are never replaced; a measured ink is shown beside the label.</p>
        <p>
          Building a test stream writes a .prn file and sends nothing. Printing it is a separate act, outside
          this application.
        </p>
      </div>
      <p className="maint-headline" data-testid="channel-map-headline">
        {channelMapHeadline(map, loading, error)}
      </p>
      {error && (
        <p role="alert">
          The channel observation store could not be read, so no slot identity is shown. {error}
        </p>
      )}
      <div className="maint-cards">
        {map.map((e) => (
          <SlotCard key={e.colorbyte} entry={e} />
        ))}
      </div>
      <p className="muted">
        The two byte columns address the same six slots in different namespaces: “ESC i” is the raster colour
        byte a print stream uses, “ST2” the code the printer reports in its ink records. They are not
        interchangeable: the light slots are 0x12/0x11 as raster bytes and 0x04/0x05 as ST2 codes.
      </p>
    </section>
  );
}
