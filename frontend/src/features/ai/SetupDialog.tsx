// "Set up free local AI": what gets installed, what it needs, and this computer's check, with
// "Set up" only once the user has read it and the computer can take it. The read-only form
// ("About free local AI") shows the same sections without the check.
import { useEffect, useState } from "react";
import type { AiCapabilityReport } from "../../api/records.gen";
import { Modal } from "../../components/Modal";
import { onMac } from "../../model/platformText";
import { useApp } from "../../store/appStore";

const links = {
  uv: "https://github.com/astral-sh/uv/blob/main/LICENSE-MIT",
  mflux: "https://github.com/filipstrand/mflux/blob/main/LICENSE",
  model: "https://huggingface.co/black-forest-labs/FLUX.2-klein-4B",
};

function Link({ url, children }: { url: string; children: string }) {
  const open = useApp((s) => s.openAiLink);
  return (
    <button type="button" className="ai-link" onClick={() => void open(url)}>
      {children}
    </button>
  );
}

/** The first thing the dialog says: what local AI needs, and the way that works elsewhere. */
export function appleChipNote(mac: boolean): string {
  const needs = "Local AI needs mflux, which runs only on a Mac with an Apple chip (M1 or newer).";
  return mac
    ? needs
    : `${needs} It cannot run on this computer: use your own OpenAI key in the AI engine card instead.`;
}

export function checkSummary(c: AiCapabilityReport): string {
  return `${c.appleSilicon ? "Apple chip" : "Other processor"} · ${Math.round(c.memoryGb)} GB memory · ${c.freeDiskGb.toFixed(1)} GB free (needs about ${c.neededDiskGb} GB)`;
}

export function willInstall(c: AiCapabilityReport): string {
  return `Will install: ${c.uvFound ? "" : "uv, "}${c.mfluxFound ? "" : "mflux, "}${c.modelDownloaded ? "" : "the model, "}then make one small test image.`;
}

export function SetupDialog({
  readOnly,
  busy,
  onClose,
  onSetUp,
}: {
  readOnly: boolean;
  busy: boolean;
  onClose: () => void;
  onSetUp?: () => void;
}) {
  const [check, setCheck] = useState<AiCapabilityReport | null>(null);
  const [checkError, setCheckError] = useState<string | null>(null);
  const [understood, setUnderstood] = useState(false);
  const checkSetup = useApp((s) => s.checkLocalAiSetup);
  useEffect(() => {
    if (readOnly) return;
    let live = true;
    void checkSetup().then((r) => {
      if (!live) return;
      if (r.kind === "done") setCheck(r.value);
      else setCheckError(r.text);
    });
    return () => {
      live = false;
    };
  }, [readOnly, checkSetup]);
  const title = readOnly ? "About free local AI" : "Set up free local AI";
  const canSetUp = understood && !busy && check !== null && !check.refusal && !check.alreadySetUp;
  return (
    <Modal label={title} onClose={onClose} initialFocus=".ai-setup__title" className="ai-setup">
      <h2 className="ai-setup__title" tabIndex={-1}>
        {title}
      </h2>
      <p className={onMac ? "ai-setup__lead" : "ai-setup__lead ai-warning"}>{appleChipNote(onMac)}</p>
      <section>
        <h3>What gets installed</h3>
        <ul>
          <li>
            uv, a free installer of command-line tools (MIT / Apache-2.0), placed in ~/.local/bin.{" "}
            <Link url={links.uv}>uv licence</Link>
          </li>
          <li>
            mflux, a free program that runs image models on Apple chips (MIT), installed by uv.{" "}
            <Link url={links.mflux}>mflux licence</Link>
          </li>
          <li>
            The FLUX.2 [klein] 4B model by Black Forest Labs (Apache-2.0, commercial use allowed), about 15
            GB, downloaded from the Hugging Face hub into the Hugging Face cache (~/.cache/huggingface).{" "}
            <Link url={links.model}>Model card</Link>
          </li>
          <li>All of these are made by others and come under their own licences.</li>
        </ul>
      </section>
      <section>
        <h3>What you need</h3>
        <ul>
          <li>A computer with an Apple chip (M1 or newer); 16 GB of memory recommended.</li>
          <li>About 20 GB of free disk.</li>
          <li>
            First set-up takes roughly 10–30 minutes; each picture then takes about 20 seconds to a few
            minutes.
          </li>
        </ul>
      </section>
      <section>
        <h3>Privacy</h3>
        <ul>
          <li>Local AI never uploads your designs or shirt photos.</li>
          <li>The OpenAI choice sends your idea and pictures to OpenAI on your own paid account.</li>
        </ul>
      </section>
      <section>
        <h3>Results</h3>
        <ul>
          <li>AI output can be unexpected: always check the preview and try a scrap shirt first.</li>
          <li>You are responsible for having the rights to what you print.</li>
        </ul>
      </section>
      <section>
        <h3>Removing it</h3>
        <ul>
          <li>
            Uninstall mflux in a terminal: <code>uv tool uninstall mflux</code>
          </li>
          <li>
            Delete the model folder from the Hugging Face cache:{" "}
            <code>~/.cache/huggingface/hub/models--black-forest-labs--FLUX.2-klein-4B</code>
          </li>
          <li>
            Or use “Remove local AI model…” in the AI engine card, which deletes only the model Quorvex
            downloaded.
          </li>
        </ul>
      </section>
      <section>
        <h3>Support</h3>
        <ul>
          <li>
            Quorvex sets these tools up but neither makes nor controls them. If set-up fails, press Retry or
            contact support.
          </li>
        </ul>
      </section>
      {!readOnly && (
        <section aria-label="This computer">
          <h3>This computer</h3>
          {checkError ? (
            <p role="alert">{checkError}</p>
          ) : !check ? (
            <p>Checking this computer…</p>
          ) : (
            <>
              <p>{checkSummary(check)}</p>
              {check.alreadySetUp && <p>Already set up on this computer. Nothing will be installed.</p>}
              {check.refusal && (
                <p role="alert" className="ai-warning">
                  {check.refusal}
                </p>
              )}
              {check.warnings.map((w) => (
                <p key={w} className="ai-warning">
                  {w}
                </p>
              ))}
              {!check.alreadySetUp && !check.refusal && <p>{willInstall(check)}</p>}
            </>
          )}
        </section>
      )}
      <footer className="ai-setup__footer modal__foot">
        {!readOnly && (
          <label>
            <input type="checkbox" checked={understood} onChange={(e) => setUnderstood(e.target.checked)} /> I
            understand
          </label>
        )}
        <button type="button" onClick={onClose}>
          {readOnly ? "Close" : "Cancel"}
        </button>
        {!readOnly && (
          <button type="button" disabled={!canSetUp} onClick={onSetUp}>
            Set up
          </button>
        )}
      </footer>
    </Modal>
  );
}
