// The system print dialog: what the operating-system path does and drops, the queue, render
// resolution and copies, the checklist, and after a send the result of every pass.
import { useEffect, useMemo, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import type { CommandRunResult, SystemPrintJobReply, SystemPrintPlan } from "../../api/records.gen";
import { Modal } from "../../components/Modal";
import { useApp } from "../../store/appStore";
import { selectedArtworkOf } from "../artwork";
import { ChecklistRows, useTicks } from "./ChecklistRows";
import { queueText } from "./checklist";
import { gateFactsOf, systemPrintItems } from "./jobGate";
import { whiteStackText } from "./readiness";
import type { SystemPrintForm } from "./systemPrint";
import { initialForm, jobInFlight, submitCheck } from "./systemPrint";

export function SystemPrintDialog() {
  const jobId = useApp((s) => s.systemPrintJobId);
  if (!jobId) return null;
  return <SystemPrintDialogOpen key={jobId} jobId={jobId} />;
}

function passLine(label: string, r: CommandRunResult) {
  const verdict = r.success ? (r.jobId ? `accepted as ${r.jobId}` : "accepted") : "REFUSED";
  return (
    <div className="system-print__pass">
      <strong>
        {label} — {verdict}
      </strong>
      <pre>{r.argv.join(" ")}</pre>
      {r.stderr && <pre className="system-print__stderr">{r.stderr}</pre>}
    </div>
  );
}

function ResultPanel({ reply }: { reply: SystemPrintJobReply }) {
  const o = reply.outcome;
  const whiteAccepted = o.whitePasses.filter((p) => p.success).length;
  const heading = !o.submission
    ? o.yellowPass && !o.yellowPass.success
      ? "The print was NOT sent — the yellow layer was refused"
      : "Colour was NOT sent — a white layer was refused"
    : o.submission.success
      ? "Submitted to the OS print queue"
      : "The OS print queue refused the colour pass";
  const passesBefore = o.whitePasses.length > 0 || !!o.yellowPass;
  return (
    <section className="system-print__result" aria-label="Submission result">
      <h3>{heading}</h3>
      <dl>
        <dt>Queue</dt>
        <dd>{reply.queue}</dd>
        <dt>White layers</dt>
        <dd>
          {whiteAccepted} of {o.whitePasses.length} sent accepted
          {!o.submission && " — the sequence stopped at the refusal"}
        </dd>
        <dt>Spooler job id</dt>
        <dd>{o.submission?.jobId ?? "not reported by the spooler"}</dd>
        <dt>Exit code</dt>
        <dd>{o.submission ? (o.submission.exitCode ?? "killed by a signal") : "—"}</dd>
        <dt>Page submitted</dt>
        <dd>
          {o.pageWidthPx} × {o.pageHeightPx} px at {o.dpi} dpi — {o.pagePath}
        </dd>
      </dl>
      {o.whitePasses.map((p, i) => (
        <div key={i}>{passLine(`White layer ${i + 1}`, p)}</div>
      ))}
      {o.yellowPass && passLine("Yellow layer", o.yellowPass)}
      {o.submission && (
        <div className="system-print__pass">
          {passesBefore && <h4>Colour pass</h4>}
          <pre>{o.submission.argv.join(" ")}</pre>
          {o.submission.stdout && <pre>{o.submission.stdout}</pre>}
          {o.submission.stderr && <pre className="system-print__stderr">{o.submission.stderr}</pre>}
        </div>
      )}
      <p>{reply.jobStatusNote}</p>
    </section>
  );
}

function SystemPrintDialogOpen({ jobId }: { jobId: string }) {
  const plan = useApp((s) => s.systemPrintPlan);
  const loading = useApp((s) => s.systemPrintLoading);
  const result = useApp((s) => s.systemPrintResult);
  const submitting = useApp((s) => s.systemPrintSubmitting);
  const routed = useApp((s) => s.systemPrintRoutedQueue);
  const presetDpi = useApp((s) => s.systemPrintDpi);
  const close = useApp((s) => s.closeSystemPrint);
  const submit = useApp((s) => s.submitSystemPrint);
  const jobs = useApp((s) => s.jobs);
  const job = jobs.find((j) => j.id === jobId) ?? null;
  const profiles = useApp((s) => s.profiles);
  const status = useApp((s) => s.printerStatus);
  const whiteOnlyPasses = useApp((s) => s.whiteOnlyPasses);
  const yellowLayer = useApp((s) => s.yellowLayer);
  const fallbackName = useApp((s) => selectedArtworkOf(s)?.fileName ?? "");
  const artwork = useApp((s) => (job ? (s.artwork.find((a) => a.id === job.artworkId) ?? null) : null));
  const measure = useApp((s) => s.measureArtworkPureWhite);
  const [form, setForm] = useState<SystemPrintForm | null>(null);
  useEffect(() => {
    if (plan && !form) setForm(initialForm(plan, routed, presetDpi));
  }, [plan, form, routed, presetDpi]);

  const profile = job ? (profiles.find((p) => p.id === job.printerProfileId) ?? null) : null;
  const facts = useApp(useShallow(gateFactsOf));
  const formQueue = form?.queue ?? "";
  const items = useMemo(
    () => systemPrintItems(facts, jobId, plan, formQueue),
    [facts, jobId, plan, formQueue],
  );
  const ticks = useTicks(items);
  const check = submitCheck({
    plan,
    form: form ?? { queue: "", dpi: 0, copies: 1 },
    checklistIds: items.map((i) => i.id),
    ticked: ticks.ticked,
    busy: submitting,
    mode: job?.settings.mode ?? "DTG",
    profile,
    inFlight: jobInFlight(jobs),
    printerState: status?.state ?? null,
  });
  const sent = result !== null;
  const stack = whiteStackText(whiteOnlyPasses, yellowLayer);
  const jobName = plan?.jobName ?? job?.name ?? fallbackName;

  return (
    <Modal label="Print via system driver" onClose={close} busy={submitting} className="system-print">
      <header>
        <h2>Print via system driver</h2>
        <span className="pill pill--neutral">OS driver · driver-generated white</span>
        <p>
          {loading
            ? "Loading…"
            : plan
              ? `“${jobName}” — submitted to an operating-system print queue, not to the RIP.`
              : "Preparing this job for the operating system's print queue…"}
        </p>
      </header>
      {plan && form && (
        <>
          <PlanSections plan={plan} />
          <section aria-label="Destination">
            <h3>Destination</h3>
            {plan.queueError ? (
              <p role="alert">The operating system's print queues could not be listed: {plan.queueError}</p>
            ) : plan.queues.length === 0 ? (
              <p>
                No print queues are configured on this machine. Add the printer in the operating system's own
                printer settings first — this path uses the driver installed there.
              </p>
            ) : (
              <>
                <label>
                  OS print queue{" "}
                  <select value={form.queue} onChange={(e) => setForm({ ...form, queue: e.target.value })}>
                    <option value="">Select a queue…</option>
                    {plan.queues.map((q) => (
                      <option key={q.name} value={q.name}>
                        {queueText(q)}
                        {plan.verifiedQueueInEvidence !== "" && q.name === plan.verifiedQueueInEvidence
                          ? "  ✓ reported to mark media"
                          : ""}
                      </option>
                    ))}
                  </select>
                </label>
                {routed && form.queue === routed && (
                  <p className="muted">Chosen by your routing rules. Change it if needed.</p>
                )}
                <label>
                  Page render dpi{" "}
                  <input
                    type="number"
                    min={plan.minDpi}
                    max={plan.maxDpi}
                    step={1}
                    value={form.dpi}
                    onChange={(e) => setForm({ ...form, dpi: e.target.value })}
                  />
                </label>
                <label>
                  Copies{" "}
                  <input
                    type="number"
                    min={1}
                    step={1}
                    value={form.copies}
                    onChange={(e) => setForm({ ...form, copies: e.target.value })}
                  />
                </label>
                {plan.queueWarnings
                  .filter((w) => w.queue === form.queue)
                  .flatMap((w) => w.warnings)
                  .map((w) => (
                    <p key={w} className="reason-note reason-note--attention">
                      {w}
                    </p>
                  ))}
              </>
            )}
            <p>
              Page: {plan.pageWidthMm} × {plan.pageHeightMm} mm (the platen's printable area)
              {plan.mirrored ? ", MIRRORED" : ""} · rendered at the dpi above, which is NOT the printer's
              resolution — the driver decides that · submitted with {plan.mechanism}
            </p>
          </section>
          <section aria-label="Checklist">
            <h3>Checklist</h3>
            <ChecklistRows
              items={items}
              ticks={ticks}
              bulkMinimum={1}
              bulkConfirmedText={false}
              aloneNote={(k) =>
                `The ${k} marked “App cannot detect” stay for you — they need a look at the machine, not at this dialog.`
              }
              allComputedNote={null}
              measure={artwork && { artworkId: artwork.id, run: () => measure(artwork.id) }}
            />
          </section>
          {result && <ResultPanel reply={result} />}
        </>
      )}
      <footer className="checklist-dialog__footer modal__foot">
        {!check.ok && (
          <span className="reason-note reason-note--calm" title={check.reasons.join("\n")} role="status">
            {check.reasons[0]}
          </span>
        )}
        {stack && !sent && (
          <span className="muted">
            This send lays {stack.replace(/ first$/, "")} before the print, each as its own print job — set in
            the White Ink panel.
          </span>
        )}
        <button type="button" className="button" onClick={close} disabled={submitting}>
          {sent ? "Close" : "Cancel"}
        </button>
        <button
          type="button"
          className="button button--primary"
          disabled={!check.ok || sent}
          title={
            sent ? "Already sent from this dialog. Close it and open it again to send once more." : undefined
          }
          onClick={() =>
            form &&
            void submit({ queue: form.queue, dpi: Number(form.dpi), copies: Number(form.copies) }, ticks.keys)
          }
        >
          {submitting ? "Submitting…" : "Submit to OS queue"}
        </button>
      </footer>
    </Modal>
  );
}

function PlanSections({ plan }: { plan: SystemPrintPlan }) {
  return (
    <>
      <section aria-label="What this path is">
        <h3>What this path is</h3>
        {plan.disclosures.map((d) => (
          <p key={d.headline}>
            <strong>{d.headline}</strong> {d.detail}
          </p>
        ))}
        {plan.evidenceDoc !== "" && <p className="muted">Evidence: {plan.evidenceDoc}</p>}
      </section>
      <section aria-label="Not applied on this path">
        <h3>Not applied on this path ({plan.notApplied.length})</h3>
        {plan.notApplied.length === 0 ? (
          <p>Nothing this job configured is dropped by this path.</p>
        ) : (
          <table>
            <thead>
              <tr>
                <th>Setting</th>
                <th>Configured on this job</th>
                <th>Why it is not applied</th>
              </tr>
            </thead>
            <tbody>
              {plan.notApplied.map((n) => (
                <tr key={n.id}>
                  <td>{n.setting}</td>
                  <td>{n.configured}</td>
                  <td>{n.reason}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>
    </>
  );
}
