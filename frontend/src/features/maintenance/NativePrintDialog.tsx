// The own-driver print dialog: a ripped job printed pass by pass with Quorvex's own Epson driver.
// Each pass needs its two-step button, and a pass goes only after the one before it was accepted.
import { useEffect, useState } from "react";
import type { NativeJobPlan } from "../../api/records.gen";
import { actions, workspaceActionId } from "../../actions/actions";
import { ConfirmButton } from "../../components/ConfirmButton";
import { Modal } from "../../components/Modal";
import { useApp } from "../../store/appStore";
import { requestOperateTab } from "../../store/operateTabs";
import type { PassResult } from "./nativeSetupModel";
import { canSendPass, replyText, roleName } from "./nativeSetupModel";

function DialogOpen({
  jobId,
  profileId,
  onClose,
}: {
  jobId: string;
  profileId: string;
  onClose: () => void;
}) {
  const jobName = useApp((s) => s.jobs.find((j) => j.id === jobId)?.name ?? null);
  const [extraWhite, setExtraWhite] = useState(0);
  const [onePass, setOnePass] = useState(false);
  const [plan, setPlan] = useState<NativeJobPlan | null>(null);
  const [results, setResults] = useState<(PassResult | undefined)[]>([]);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const nativeJobPlan = useApp((s) => s.nativeJobPlan);
  const printNativePass = useApp((s) => s.printNativePass);
  const choice = { jobId, profileId, extraWhitePasses: extraWhite, onePass };

  useEffect(() => {
    let live = true;
    setPlan(null);
    setResults([]);
    setError(null);
    void nativeJobPlan({ jobId, profileId, extraWhitePasses: extraWhite, onePass }).then((a) => {
      if (!live) return;
      if (a.kind === "done") setPlan(a.value);
      else setError(a.text);
    });
    return () => {
      live = false;
    };
  }, [jobId, profileId, extraWhite, onePass, nativeJobPlan]);

  const locked = !plan || plan.reasons.length > 0;
  const optionsLocked = running || results.some(Boolean);

  const sendPass = async (passIndex: number) => {
    setRunning(true);
    setError(null);
    const sent = await printNativePass(choice, passIndex);
    if (sent.kind === "done")
      setResults((r) => {
        const next = [...r];
        next[passIndex] = sent.value;
        return next;
      });
    else setError(sent.text);
    setRunning(false);
  };

  const openSetup = () => {
    onClose();
    requestOperateTab("MAINTENANCE");
    void actions.perform(workspaceActionId("operate"));
  };

  return (
    <Modal
      label="Print with Quorvex's own Epson driver"
      onClose={onClose}
      busy={running}
      className="native-print"
    >
      <header className="biz-actions modal__head">
        <h2>Print with Quorvex's own Epson driver</h2>
        <button type="button" className="button button--ghost" disabled={running} onClick={onClose}>
          Close
        </button>
      </header>
      <p>{jobName ?? "Loading the job…"}</p>
      {error && <p role="alert">{error}</p>}
      {plan?.hasWhite && (
        <div className="maint-form">
          <label>
            Extra white layers
            <select
              value={extraWhite}
              disabled={optionsLocked}
              onChange={(e) => setExtraWhite(Number(e.target.value))}
            >
              {[0, 1, 2, 3].map((n) => (
                <option key={n} value={n}>
                  {n}
                </option>
              ))}
            </select>
          </label>
          <label>
            <input
              type="checkbox"
              checked={onePass}
              disabled={optionsLocked}
              onChange={(e) => setOnePass(e.target.checked)}
            />{" "}
            White and colour in one pass
          </label>
        </div>
      )}
      {!plan && !error && <p className="muted">Working out the passes…</p>}
      {plan && plan.reasons.length > 0 && (
        <div role="alert">
          <p>
            <strong>Not available on this printer yet</strong>
          </p>
          <ul>
            {plan.reasons.map((r) => (
              <li key={r}>{r}</li>
            ))}
          </ul>
          <button type="button" className="button" onClick={openSetup}>
            Open White ink setup (Production Center → Maintenance)
          </button>
        </div>
      )}
      {plan && (
        <>
          {plan.warnings.map((w) => (
            <p key={w} className="maint-caution">
              {w}
            </p>
          ))}
          <ol className="maint-commands" aria-label="Passes">
            {plan.passes.map((pass, i) => {
              const result = results[i];
              return (
                <li key={i} className="maint-command" aria-label={`Pass ${i + 1}`}>
                  <div>
                    <strong>
                      {i + 1}. {pass.label}
                    </strong>{" "}
                    <span className="muted">{pass.roles.map(roleName).join(", ")}</span>
                  </div>
                  {result && <p className={result.accepted ? "" : "maint-refused"}>{replyText(result)}</p>}
                  <ConfirmButton
                    confirmLabel="Print now — this jets ink"
                    disabled={!canSendPass(i, results, locked, running)}
                    onConfirm={() => void sendPass(i)}
                  >
                    {result ? (result.accepted ? "Sent" : "Refused") : "Send…"}
                  </ConfirmButton>
                </li>
              );
            })}
          </ol>
          {plan.passes.length > 1 && (
            <p className="muted">
              Send the next pass only when the bed is back at its starting position and the last layer is dry
              or cured. Quorvex cannot see either.
            </p>
          )}
        </>
      )}
    </Modal>
  );
}

/** The dialog, while the store names a job and printer for it. */
export function NativePrintDialog() {
  const open = useApp((s) => s.nativePrint);
  const close = useApp((s) => s.closeNativePrint);
  if (!open) return null;
  return <DialogOpen key={`${open.jobId}:${open.profileId}`} {...open} onClose={close} />;
}
