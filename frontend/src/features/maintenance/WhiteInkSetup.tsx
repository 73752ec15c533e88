// The white-ink setup: the five things proved on each machine, in order, before Quorvex drives its
// head itself. Everything that jets ink is behind a two-step button.
import { useCallback, useEffect, useState } from "react";
import { call } from "../../api/commands";
import type {
  NativePrintReply,
  NativeRecordInput,
  NativeSetupView,
  NativeTestInput,
  ObservedInk,
  SlotAssignment,
} from "../../api/records.gen";
import { ConfirmButton } from "../../components/ConfirmButton";
import { errorText } from "../../model/errorText";
import { useApp } from "../../store/appStore";
import { inkLabel, observedInks } from "./channelMapModel";
import { localTime } from "./maintenanceRules";
import {
  assignRole,
  assignmentProblem,
  colorbyteText,
  colourSlots,
  engineAndQueueStep,
  epsonProfiles,
  feedCheck,
  isWhiteRole,
  queueChoices,
  replyText,
  roleName,
  roleOf,
  setupChanged,
  setupHeadline,
  shiftCheck,
  slotRoles,
  stateChip,
  stepDetail,
  stepState,
} from "./nativeSetupModel";

type LastSend = { test: NativeTestInput; reply: NativePrintReply };

function Step({
  n,
  title,
  state,
  detail = "",
  children,
}: {
  n: number;
  title: string;
  state: string;
  /** The back end's word on the step: why it is waiting, or what was recorded. */
  detail?: string;
  children: React.ReactNode;
}) {
  return (
    <section className="maint-step" aria-label={title}>
      <h4>
        {n}. {title}{" "}
        <span className={`biz-badge maint-step--${state.toLowerCase()}`}>{stateChip(state)}</span>
      </h4>
      {detail && <p className="muted">{detail}</p>}
      {children}
    </section>
  );
}

function SendResult({ send }: { send: LastSend | null }) {
  if (!send) return null;
  return (
    <p role="status" className={send.reply.accepted ? "" : "maint-refused"}>
      {replyText(send.reply)}
    </p>
  );
}

type ChannelForm = { ink: ObservedInk; media: string; other: string };

function SetupPanel({ profileId, knownQueues }: { profileId: string; knownQueues: string[] }) {
  const [view, setView] = useState<NativeSetupView | null>(null);
  const [engineId, setEngineId] = useState("");
  const [queue, setQueue] = useState("");
  const [assignment, setAssignment] = useState<SlotAssignment[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [lastSend, setLastSend] = useState<LastSend | null>(null);
  const [nozzleNotes, setNozzleNotes] = useState("");
  const [barSlot, setBarSlot] = useState<number | null>(null);
  const [feed, setFeed] = useState("");
  const [landed, setLanded] = useState("");
  const [channelForms, setChannelForms] = useState<Record<number, ChannelForm>>({});
  const [regSlot, setRegSlot] = useState<number | null>(null);
  const [shiftX, setShiftX] = useState("0");
  const [shiftY, setShiftY] = useState("0");
  const [regNotes, setRegNotes] = useState("");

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
    call("native_setup_get", { profileId }).then(
      (v) => live && adopt(v),
      (e: unknown) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [profileId, adopt]);

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const record = (r: NativeRecordInput) =>
    run(async () => adopt(await call("native_setup_record", { profileId, record: r })));
  const send = (test: NativeTestInput) =>
    run(async () =>
      setLastSend({ test, reply: await call("native_send_test", { profileId, test, confirmed: true }) }),
    );
  const save = () =>
    run(async () =>
      adopt(
        await call("native_setup_save", {
          profileId,
          engineId: engineId || null,
          queue: queue || null,
          assignment,
        }),
      ),
    );

  if (!view)
    return error ? <p role="alert">{error}</p> : <p className="muted">Reading this printer's setup…</p>;

  const step1 = engineAndQueueStep(view);
  const colour = colourSlots(assignment);
  const bar = barSlot ?? colour[0]?.colorbyte ?? null;
  const regColour = regSlot ?? colour[0]?.colorbyte ?? null;
  const feedResult = feedCheck(feed, view.maxFeedMm);
  const shift = shiftCheck(shiftX, shiftY);
  const problem = assignmentProblem(assignment);
  const changed = setupChanged(view, engineId, queue, assignment);
  const canSave = changed && !busy && problem === null;
  const marksState = stepState(view, "MARKS_MEDIA");
  const slotsState = stepState(view, "WHITE_SLOTS");
  const regState = stepState(view, "REGISTRATION");
  const bed = view.isFlatbed ? "bed" : "media path";
  const mover = view.isFlatbed ? "bed" : "media";
  const sentBar = lastSend?.test.kind === "MEDIA_BAR" && lastSend.reply.accepted ? lastSend : null;
  const justPrinted = (colorbyte: number) =>
    lastSend?.test.kind === "CHANNEL_BAR" && lastSend.test.colorbyte === colorbyte
      ? lastSend.reply.sha256
      : null;
  const queues = queueChoices(knownQueues, view.setup.queue);
  const slotLabel = (colorbyte: number, role: string) => `${roleName(role)} (${colorbyteText(colorbyte)})`;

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
            onClick={() => void record({ kind: "NOZZLES", allChannelsFire: true, notes: nozzleNotes })}
          >
            Every channel fires
          </button>
          <button
            type="button"
            className="button"
            disabled={busy}
            onClick={() => void record({ kind: "NOZZLES", allChannelsFire: false, notes: nozzleNotes })}
          >
            Not every channel fires
          </button>
        </div>
      </Step>

      <Step
        n={3}
        title="Quorvex's own print marks the media"
        state={marksState}
        detail={stepDetail(view, "MARKS_MEDIA")}
      >
        {marksState !== "BLOCKED" && (
          <>
            <p>
              One solid bar, 100 × 20 mm, on a colour slot that fired in the nozzle check. Cover a generous
              area of the {bed} with media: where the bar lands is part of what this test finds out. The
              starting feed is how far the {mover} moves before the first row.
            </p>
            <div className="maint-form">
              <label>
                Slot
                <select value={bar ?? ""} onChange={(e) => setBarSlot(Number(e.target.value))}>
                  {colour.map((a) => (
                    <option key={a.colorbyte} value={a.colorbyte}>
                      {slotLabel(a.colorbyte, a.role)}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                Starting feed (mm)
                <input value={feed} onChange={(e) => setFeed(e.target.value)} />
              </label>
              <ConfirmButton
                confirmLabel="Print now — this jets ink"
                disabled={busy || bar === null || !feedResult.ok}
                onConfirm={() =>
                  feedResult.ok &&
                  bar !== null &&
                  void send({ kind: "MEDIA_BAR", colorbyte: bar, initialFeedMm: feedResult.mm })
                }
              >
                Print test bar…
              </ConfirmButton>
            </div>
            {!feedResult.ok && <p className="maint-caution">{feedResult.error}</p>}
            {sentBar && (
              <div>
                <p>Did the bar appear on the media?</p>
                <label className="maint-field">
                  Where it landed (e.g. 15 mm from the front edge)
                  <input value={landed} onChange={(e) => setLanded(e.target.value)} />
                </label>
                <div className="biz-actions">
                  {[true, false].map((marked) => (
                    <button
                      key={String(marked)}
                      type="button"
                      className="button"
                      disabled={busy}
                      onClick={() =>
                        void record({
                          kind: "MEDIA_TEST",
                          initialFeedMm:
                            sentBar.test.kind === "MEDIA_BAR"
                              ? sentBar.test.initialFeedMm
                              : (view.setup.mediaTest?.initialFeedMm ?? view.defaultFeedMm),
                          marked,
                          landedNote: landed,
                          streamSha256: sentBar.reply.sha256,
                        })
                      }
                    >
                      {marked ? "Yes, it marked" : "No mark"}
                    </button>
                  ))}
                </div>
              </div>
            )}
          </>
        )}
      </Step>

      <Step n={4} title="Which slots carry white" state={slotsState} detail={stepDetail(view, "WHITE_SLOTS")}>
        {slotsState !== "BLOCKED" && (
          <>
            <p>
              Choose what each head slot prints. A slot set to White only counts once a bar printed on it
              alone, on dark media, has been seen to lay white.
            </p>
            <table className="biz-table" aria-label="Head slots">
              <thead>
                <tr>
                  <th>Slot</th>
                  <th>Prints</th>
                  <th>Last result on this machine</th>
                  <th>Test</th>
                </tr>
              </thead>
              <tbody>
                {view.slots.map((slot) => {
                  const role = roleOf(assignment, slot.colorbyte);
                  const form = channelForms[slot.colorbyte] ?? {
                    ink: "WHITE",
                    media: "black cotton",
                    other: "",
                  };
                  const setForm = (patch: Partial<ChannelForm>) =>
                    setChannelForms((f) => ({ ...f, [slot.colorbyte]: { ...form, ...patch } }));
                  const sha = justPrinted(slot.colorbyte);
                  const recordBlocked = !form.media.trim() || (form.ink === "OTHER" && !form.other.trim());
                  return (
                    <tr key={slot.colorbyte} aria-label={`Slot ${colorbyteText(slot.colorbyte)}`}>
                      <td>
                        {slot.firmwareName} <code>{colorbyteText(slot.colorbyte)}</code>
                        {slot.whiteCandidate && (
                          <span className="biz-badge" title="One of the two slots the white hypothesis names">
                            white candidate
                          </span>
                        )}
                      </td>
                      <td>
                        <select
                          aria-label={`Prints on ${colorbyteText(slot.colorbyte)}`}
                          value={role}
                          disabled={busy}
                          onChange={(e) =>
                            setAssignment((a) => assignRole(a, slot.colorbyte, e.target.value as typeof role))
                          }
                        >
                          {slotRoles.map((r) => (
                            <option key={r.role} value={r.role}>
                              {r.name}
                            </option>
                          ))}
                        </select>
                        {isWhiteRole(role) && slot.latestInk !== "WHITE" && (
                          <div className="maint-caution">Not proved yet</div>
                        )}
                      </td>
                      <td>
                        {slot.latestInk
                          ? `${inkLabel(slot.latestInk)} · ${slot.latestAt ? localTime(slot.latestAt) : ""}`
                          : "Not tested here"}
                      </td>
                      <td>
                        <ConfirmButton
                          confirmLabel="Print now — jets ink"
                          disabled={busy || marksState !== "DONE"}
                          onConfirm={() => void send({ kind: "CHANNEL_BAR", colorbyte: slot.colorbyte })}
                        >
                          Print bar…
                        </ConfirmButton>
                        <select
                          aria-label={`Observed on ${colorbyteText(slot.colorbyte)}`}
                          value={form.ink}
                          onChange={(e) => setForm({ ink: e.target.value as ObservedInk })}
                        >
                          {observedInks.map((o) => (
                            <option key={o.ink} value={o.ink}>
                              {o.label}
                            </option>
                          ))}
                        </select>
                        <label className="maint-field">
                          Printed on
                          <input value={form.media} onChange={(e) => setForm({ media: e.target.value })} />
                        </label>
                        {form.ink === "OTHER" && (
                          <label className="maint-field">
                            What came out
                            <input value={form.other} onChange={(e) => setForm({ other: e.target.value })} />
                          </label>
                        )}
                        <button
                          type="button"
                          className="button"
                          disabled={busy || recordBlocked}
                          title={sha ? "Recorded against the bar just printed" : "Record what you saw"}
                          onClick={() =>
                            void record({
                              kind: "CHANNEL",
                              colorbyte: slot.colorbyte,
                              observedInk: form.ink,
                              observedOther: form.ink === "OTHER" ? form.other.trim() : null,
                              media: form.media.trim(),
                              notes: null,
                              streamSha256: sha,
                            })
                          }
                        >
                          Record
                        </button>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </>
        )}
      </Step>

      <Step n={5} title="White and colour line up" state={regState} detail={stepDetail(view, "REGISTRATION")}>
        {regState !== "BLOCKED" && (
          <>
            <p>
              On dark media: print the target in colour, then the same target in white, as two separate
              prints, the way a real job is printed. If the white lands off the colour, measure the shift,
              enter it, and print again until they line up.
            </p>
            <div className="maint-form">
              <label>
                Colour pass on
                <select value={regColour ?? ""} onChange={(e) => setRegSlot(Number(e.target.value))}>
                  {colour.map((a) => (
                    <option key={a.colorbyte} value={a.colorbyte}>
                      {slotLabel(a.colorbyte, a.role)}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                White shift across (mm)
                <input value={shiftX} onChange={(e) => setShiftX(e.target.value)} />
              </label>
              <label>
                White shift down (mm)
                <input value={shiftY} onChange={(e) => setShiftY(e.target.value)} />
              </label>
              {[0, 1].map((pass) => (
                <ConfirmButton
                  key={pass}
                  confirmLabel="Print now — jets ink"
                  disabled={busy || !shift.ok || regColour === null}
                  onConfirm={() =>
                    shift.ok &&
                    regColour !== null &&
                    void send({
                      kind: "REGISTRATION",
                      pass,
                      colourColorbyte: regColour,
                      whiteOffsetXMm: shift.x,
                      whiteOffsetYMm: shift.y,
                    })
                  }
                >
                  {pass === 0 ? "Print colour pass…" : "Print white pass…"}
                </ConfirmButton>
              ))}
            </div>
            {!shift.ok && <p className="maint-caution">{shift.error}</p>}
            <label className="maint-field">
              Registration notes
              <input value={regNotes} onChange={(e) => setRegNotes(e.target.value)} />
            </label>
            <div className="biz-actions">
              {[true, false].map((aligned) => (
                <button
                  key={String(aligned)}
                  type="button"
                  className="button"
                  disabled={busy || !shift.ok}
                  onClick={() =>
                    shift.ok &&
                    void record({
                      kind: "REGISTRATION",
                      aligned,
                      whiteOffsetXMm: shift.x,
                      whiteOffsetYMm: shift.y,
                      notes: regNotes,
                    })
                  }
                >
                  {aligned ? "They line up" : "Not lined up"}
                </button>
              ))}
            </div>
          </>
        )}
      </Step>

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
