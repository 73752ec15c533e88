// The white-ink setup's later steps: the media test, the white slots and the registration, each a
// section of the setup panel with the fields only it keeps.
import { useState } from "react";
import type {
  NativePrintReply,
  NativeRecordInput,
  NativeSetupView,
  NativeTestInput,
  ObservedInk,
  SlotAssignment,
} from "../../api/records.gen";
import { ConfirmButton } from "../../components/ConfirmButton";
import { inkLabel, observedInks } from "./channelMapModel";
import { localTime } from "./maintenanceRules";
import {
  assignRole,
  roleName,
  colorbyteText,
  feedCheck,
  isWhiteRole,
  roleOf,
  shiftCheck,
  slotRoles,
  stateChip,
  stepDetail,
  stepState,
} from "./nativeSetupModel";

export type LastSend = { test: NativeTestInput; reply: NativePrintReply };

type ChannelForm = { ink: ObservedInk; media: string; other: string };

export function Step({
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

/** What every later step works with: the setup as read, whether a request runs, and its actions. */
export type StepProps = {
  view: NativeSetupView;
  busy: boolean;
  colour: SlotAssignment[];
  lastSend: LastSend | null;
  record: (r: NativeRecordInput) => void;
  send: (test: NativeTestInput) => void;
};

const slotLabel = (colorbyte: number, role: string) => `${roleName(role)} (${colorbyteText(colorbyte)})`;

export function MediaStep({
  view,
  busy,
  colour,
  lastSend,
  record,
  send,
  feed,
  setFeed,
}: StepProps & { feed: string; setFeed: (feed: string) => void }) {
  const [barSlot, setBarSlot] = useState<number | null>(null);
  const [landed, setLanded] = useState("");
  const bar = barSlot ?? colour[0]?.colorbyte ?? null;
  const feedResult = feedCheck(feed, view.maxFeedMm);
  const marksState = stepState(view, "MARKS_MEDIA");
  const bed = view.isFlatbed ? "bed" : "media path";
  const mover = view.isFlatbed ? "bed" : "media";
  const sentBar = lastSend?.test.kind === "MEDIA_BAR" && lastSend.reply.accepted ? lastSend : null;
  return (
    <Step
      n={3}
      title="Quorvex's own print marks the media"
      state={marksState}
      detail={stepDetail(view, "MARKS_MEDIA")}
    >
      {marksState !== "BLOCKED" && (
        <>
          <p>
            One solid bar, 100 × 20 mm, on a colour slot that fired in the nozzle check. Cover a generous area
            of the {bed} with media: where the bar lands is part of what this test finds out. The starting
            feed is how far the {mover} moves before the first row.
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
                send({ kind: "MEDIA_BAR", colorbyte: bar, initialFeedMm: feedResult.mm })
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
                      record({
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
  );
}

export function SlotsStep({
  view,
  busy,
  lastSend,
  record,
  send,
  assignment,
  setAssignment,
}: StepProps & {
  assignment: SlotAssignment[];
  setAssignment: (change: (a: SlotAssignment[]) => SlotAssignment[]) => void;
}) {
  const [channelForms, setChannelForms] = useState<Record<number, ChannelForm>>({});
  const marksState = stepState(view, "MARKS_MEDIA");
  const slotsState = stepState(view, "WHITE_SLOTS");
  const justPrinted = (colorbyte: number) =>
    lastSend?.test.kind === "CHANNEL_BAR" && lastSend.test.colorbyte === colorbyte
      ? lastSend.reply.sha256
      : null;
  return (
    <Step n={4} title="Which slots carry white" state={slotsState} detail={stepDetail(view, "WHITE_SLOTS")}>
      {slotsState !== "BLOCKED" && (
        <>
          <p>
            Choose what each head slot prints. A slot set to White only counts once a bar printed on it alone,
            on dark media, has been seen to lay white.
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
                        onConfirm={() => send({ kind: "CHANNEL_BAR", colorbyte: slot.colorbyte })}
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
                          record({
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
  );
}

export function RegistrationStep({
  view,
  busy,
  colour,
  record,
  send,
  shiftX,
  setShiftX,
  shiftY,
  setShiftY,
}: StepProps & {
  shiftX: string;
  setShiftX: (x: string) => void;
  shiftY: string;
  setShiftY: (y: string) => void;
}) {
  const [regSlot, setRegSlot] = useState<number | null>(null);
  const [regNotes, setRegNotes] = useState("");
  const regColour = regSlot ?? colour[0]?.colorbyte ?? null;
  const shift = shiftCheck(shiftX, shiftY);
  const regState = stepState(view, "REGISTRATION");
  return (
    <Step n={5} title="White and colour line up" state={regState} detail={stepDetail(view, "REGISTRATION")}>
      {regState !== "BLOCKED" && (
        <>
          <p>
            On dark media: print the target in colour, then the same target in white, as two separate prints,
            the way a real job is printed. If the white lands off the colour, measure the shift, enter it, and
            print again until they line up.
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
                  send({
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
                  record({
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
  );
}
