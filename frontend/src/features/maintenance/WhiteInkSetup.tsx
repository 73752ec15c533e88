// The white-ink setup: the five things proved on each machine, in order, before Quorvex drives its
// head itself. Everything that jets ink is behind a two-step button.
import { useCallback, useEffect, useState } from "react";
import type {
  NativeRecordInput,
  NativeSetupView,
  NativeTestInput,
  SlotAssignment,
} from "../../api/records.gen";
import { useApp } from "../../store/appStore";
import type { Answer } from "./state";
import type { LastSend } from "./WhiteInkSteps";
import { MediaStep, RegistrationStep, SlotsStep, Step } from "./WhiteInkSteps";
import {
  assignmentProblem,
  colourSlots,
  engineAndQueueStep,
  epsonProfiles,
  queueChoices,
  replyText,
  setupChanged,
  setupHeadline,
  stepDetail,
  stepState,
} from "./nativeSetupModel";

function SendResult({ send }: { send: LastSend | null }) {
  if (!send) return null;
  return (
    <p role="status" className={send.reply.accepted ? "" : "maint-refused"}>
      {replyText(send.reply)}
    </p>
  );
}

function SetupPanel({ profileId, knownQueues }: { profileId: string; knownQueues: string[] }) {
  const readNativeSetup = useApp((s) => s.readNativeSetup);
  const recordNativeSetup = useApp((s) => s.recordNativeSetup);
  const sendNativeTest = useApp((s) => s.sendNativeTest);
  const saveNativeSetup = useApp((s) => s.saveNativeSetup);
  const [view, setView] = useState<NativeSetupView | null>(null);
  const [engineId, setEngineId] = useState("");
  const [queue, setQueue] = useState("");
  const [assignment, setAssignment] = useState<SlotAssignment[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [lastSend, setLastSend] = useState<LastSend | null>(null);
  const [nozzleNotes, setNozzleNotes] = useState("");
  const [feed, setFeed] = useState("");
  const [shiftX, setShiftX] = useState("0");
  const [shiftY, setShiftY] = useState("0");

  const adopt = useCallback((v: NativeSetupView) => {
    setView(v);
    setEngineId(v.setup.engineId ?? "");
    setQueue(v.setup.queue ?? "");
    setAssignment(v.setup.assignment);
    setFeed(String(v.setup.mediaTest?.initialFeedMm ?? v.defaultFeedMm));
    setShiftX(String(v.setup.registration?.whiteOffsetXMm ?? 0));
    setShiftY(String(v.setup.registration?.whiteOffsetYMm ?? 0));
    setLastSend(null);
  }, []);

  useEffect(() => {
    let live = true;
    setView(null);
    setError(null);
    void readNativeSetup(profileId).then((a) => {
      if (!live) return;
      if (a.kind === "done") adopt(a.value);
      else setError(a.text);
    });
    return () => {
      live = false;
    };
  }, [profileId, adopt, readNativeSetup]);

  const run = async <T,>(work: () => Promise<Answer<T>>, take: (value: T) => void) => {
    setBusy(true);
    setError(null);
    const a = await work();
    if (a.kind === "done") take(a.value);
    else setError(a.text);
    setBusy(false);
  };
  const record = (r: NativeRecordInput) => void run(() => recordNativeSetup(profileId, r), adopt);
  const send = (test: NativeTestInput) =>
    void run(
      () => sendNativeTest(profileId, test),
      (reply) => setLastSend({ test, reply }),
    );
  const save = () =>
    run(() => saveNativeSetup(profileId, engineId || null, queue || null, assignment), adopt);

  if (!view)
    return error ? <p role="alert">{error}</p> : <p className="muted">Reading this printer's setup…</p>;

  const step1 = engineAndQueueStep(view);
  const colour = colourSlots(assignment);
  const problem = assignmentProblem(assignment);
  const changed = setupChanged(view, engineId, queue, assignment);
  const canSave = changed && !busy && problem === null;
  const queues = queueChoices(knownQueues, view.setup.queue);
  const stepProps = { view, busy, colour, lastSend, record, send };

  return (
    <div className="maint">
      <p className="maint-headline" data-testid="white-ink-headline">
        {setupHeadline(view)}
      </p>
      {error && <p role="alert">{error}</p>}

      <Step n={1} title="Engine and print queue" state={step1.done ? "DONE" : "TODO"} detail={step1.detail}>
        <div className="maint-form">
          <label>
            Epson engine
            <select value={engineId} disabled={busy} onChange={(e) => setEngineId(e.target.value)}>
              <option value="">Choose…</option>
              {view.engines.map((e) => (
                <option key={e.id} value={e.id}>
                  {e.name}
                  {e.hasPrintData ? "" : " — no documented print data"}
                </option>
              ))}
            </select>
          </label>
          <label>
            Print queue
            <select value={queue} disabled={busy} onChange={(e) => setQueue(e.target.value)}>
              <option value="">Choose…</option>
              {queues.map((q) => (
                <option key={q} value={q}>
                  {q}
                </option>
              ))}
            </select>
          </label>
        </div>
        {queues.length === 0 && (
          <p className="muted">
            No print queues known yet. Press Add Printer to scan this computer: the wizard's hardware report
            lists its print queues.
          </p>
        )}
      </Step>

      <Step n={2} title="Nozzles" state={stepState(view, "NOZZLES")} detail={stepDetail(view, "NOZZLES")}>
        <p>Run a nozzle check (Printer commands, below) and look at every block.</p>
        <label className="maint-field">
          Nozzle check notes
          <input value={nozzleNotes} onChange={(e) => setNozzleNotes(e.target.value)} />
        </label>
        <div className="biz-actions">
          <button
            type="button"
            className="button"
            disabled={busy}
            onClick={() => record({ kind: "NOZZLES", allChannelsFire: true, notes: nozzleNotes })}
          >
            Every channel fires
          </button>
          <button
            type="button"
            className="button"
            disabled={busy}
            onClick={() => record({ kind: "NOZZLES", allChannelsFire: false, notes: nozzleNotes })}
          >
            Not every channel fires
          </button>
        </div>
      </Step>

      <MediaStep {...stepProps} feed={feed} setFeed={setFeed} />
      <SlotsStep {...stepProps} assignment={assignment} setAssignment={setAssignment} />
      <RegistrationStep
        {...stepProps}
        shiftX={shiftX}
        setShiftX={setShiftX}
        shiftY={shiftY}
        setShiftY={setShiftY}
      />

      <SendResult send={lastSend} />
      {problem && <p className="maint-caution">{problem}</p>}
      {changed && (
        <p className="muted">Unsaved changes. Changing the engine resets the media and registration steps.</p>
      )}
      <button
        type="button"
        className="button button--primary"
        disabled={!canSave}
        onClick={() => void save()}
      >
        Save engine, queue and slots
      </button>
    </div>
  );
}

export function WhiteInkSetup({ knownQueues }: { knownQueues: string[] }) {
  const profiles = useApp((s) => s.profiles);
  const activeProfileId = useApp((s) => s.activeProfileId);
  const offered = epsonProfiles(profiles);
  const [picked, setPicked] = useState<string | null>(null);
  const chosen =
    offered.find((p) => p.id === picked)?.id ??
    offered.find((p) => p.id === activeProfileId)?.id ??
    offered[0]?.id ??
    null;

  return (
    <section className="overview-card" aria-label="White ink setup">
      <h3>White ink — Quorvex's own Epson printing</h3>
      {chosen === null ? (
        <p>No Epson-type printer profile exists yet.</p>
      ) : (
        <>
          <label className="maint-field">
            Printer
            <select value={chosen} onChange={(e) => setPicked(e.target.value)}>
              {offered.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </select>
          </label>
          <p className="muted">
            Epson's macOS driver prints colour only. White needs Quorvex to drive the print head itself, and
            that stays locked on each machine until the steps below are done ON that machine: each is
            something you print, look at, and record.
          </p>
          <SetupPanel key={chosen} profileId={chosen} knownQueues={knownQueues} />
        </>
      )}
    </section>
  );
}
