// The "AI engine" card: the choice between the local tools and the user's own OpenAI key, the
// local check list with set-up, Stop, Retry and removal, and the key form.
import { useEffect, useId, useRef, useState } from "react";
import { useApp } from "../../store/appStore";
import { askYesNo } from "../../store/platform";
import { isReady, openAiWarning, type EngineController, type EngineState } from "./engineController";
import { SetupDialog } from "./SetupDialog";

export { installedKey } from "./state";

export const localNote =
  "Local AI: third-party FLUX.2 [klein] 4B by Black Forest Labs (Apache-2.0, commercial use allowed), " +
  "running on this computer. The 9B FLUX.2 klein models are non-commercial and are not used.";

export function EngineCard({
  state,
  controller,
  onAbout,
}: {
  state: EngineState;
  controller: EngineController;
  onAbout: () => void;
}) {
  const name = useId();
  const keyId = useId();
  const [key, setKey] = useState("");
  const [working, setWorking] = useState(false);
  const [setupOpen, setSetupOpen] = useState(false);
  const [setupError, setSetupError] = useState<string | null>(null);
  const installedByUs = useApp((s) => s.aiModelInstalledByUs);
  const readInstalled = useApp((s) => s.readAiModelInstalled);
  const connectKey = useApp((s) => s.connectOpenAiKey);
  const disconnectKey = useApp((s) => s.disconnectOpenAiKey);
  const setUpLocalAi = useApp((s) => s.setUpLocalAi);
  const removeModel = useApp((s) => s.removeLocalAiModel);
  const [focusTo, setFocusTo] = useState<"disconnect" | "key" | null>(null);
  const keyRef = useRef<HTMLInputElement | null>(null);
  const disconnectRef = useRef<HTMLButtonElement | null>(null);
  const localReady = isReady({ ...state, engine: "LOCAL" });
  const local = state.status?.local;
  const openai = state.status?.openai;

  useEffect(() => void readInstalled(), [readInstalled]);

  useEffect(() => {
    const el = focusTo === "disconnect" ? disconnectRef.current : focusTo === "key" ? keyRef.current : null;
    if (el) {
      el.focus();
      setFocusTo(null);
    }
  }, [focusTo, state.status]);

  const connect = async () => {
    setWorking(true);
    try {
      if ((await connectKey(key)).kind === "done") {
        controller.setEngine("OPENAI");
        setFocusTo("disconnect");
      }
    } finally {
      setKey("");
      setWorking(false);
      await controller.readStatus();
    }
  };

  const disconnect = async () => {
    setWorking(true);
    let removed = false;
    try {
      removed = (await disconnectKey()).kind === "done";
    } finally {
      setWorking(false);
      // Both read the status again; a removed key also moves the engine off it.
      if (removed) {
        await controller.keyRemoved();
        setFocusTo("key");
      } else await controller.readStatus();
    }
  };

  const setUp = () => {
    setSetupOpen(false);
    setSetupError(null);
    void controller.track("Starting setup…", setUpLocalAi).then((o) => {
      if (o.kind !== "done") setSetupError(o.text);
    });
  };

  const remove = async () => {
    const yes = await askYesNo(
      "This deletes the FLUX.2 [klein] 4B model (about 15 GB) that Quorvex downloaded. uv and mflux stay installed. You can set it up again later.",
      { title: "Remove the local AI model?", yes: "Remove the model", no: "Keep it" },
    );
    if (!yes) return;
    try {
      await removeModel();
    } finally {
      await controller.readStatus();
    }
  };

  return (
    <section className="ai-card" aria-label="AI engine">
      <h3>AI engine</h3>
      <fieldset disabled={state.busy} className="ai-card__choice">
        <legend className="visually-hidden">Image engine</legend>
        <label>
          <input
            type="radio"
            name={name}
            checked={state.engine === "LOCAL"}
            onChange={() => controller.setEngine("LOCAL")}
          />{" "}
          On this computer (free) <small>Nothing leaves your computer.</small>
        </label>
        <label>
          <input
            type="radio"
            name={name}
            checked={state.engine === "OPENAI"}
            onChange={() => controller.setEngine("OPENAI")}
          />{" "}
          My own OpenAI key{" "}
          <small>Pay as you go on your OpenAI API account (separate from ChatGPT Plus).</small>
        </label>
      </fieldset>
      {state.statusError && (
        <p role="alert" className="ai-warning">
          AI status could not be read: {state.statusError}
        </p>
      )}
      <div className="ai-card__local" aria-label="On this computer" role="group">
        {!local ? (
          <p>Checking…</p>
        ) : localReady ? (
          <p>Local AI is ready</p>
        ) : (
          <>
            <ul className="ai-card__checks">
              <li>{local.generateToolFound && local.editToolFound ? "✓" : "○"} mflux tools</li>
              <li>
                {local.modelDownloaded ? "✓" : "○"} Model (about {Math.round(local.downloadGb)} GB)
              </li>
            </ul>
            {state.busy ? (
              <p role="status">
                {state.progress}{" "}
                <button type="button" onClick={() => void controller.cancel()}>
                  Stop
                </button>
              </p>
            ) : (
              <button type="button" onClick={() => setSetupOpen(true)}>
                Set up free local AI…
              </button>
            )}
          </>
        )}
        {setupError && (
          <p role="alert" className="ai-warning">
            {setupError}{" "}
            <button type="button" disabled={state.busy} onClick={() => setSetupOpen(true)}>
              Retry
            </button>
          </p>
        )}
        {installedByUs && local?.modelDownloaded && (
          <button type="button" disabled={state.busy} onClick={() => void remove()}>
            Remove local AI model…
          </button>
        )}
        <p className="ai-note">
          {localNote}{" "}
          <button type="button" className="ai-link" onClick={onAbout}>
            About local AI
          </button>
        </p>
      </div>
      <div className="ai-card__openai" aria-label="Your own OpenAI key" role="group">
        {openai?.connected ? (
          <p>
            Connected, ends in {openai.endsWith ?? "?"}{" "}
            <button type="button" ref={disconnectRef} disabled={working} onClick={() => void disconnect()}>
              Disconnect
            </button>
          </p>
        ) : (
          <form
            onSubmit={(e) => {
              e.preventDefault();
              if (key.trim() && !working) void connect();
            }}
          >
            <label htmlFor={keyId}>OpenAI API key</label>
            <input
              id={keyId}
              ref={keyRef}
              type="password"
              autoComplete="off"
              spellCheck={false}
              placeholder="sk-…"
              value={key}
              onChange={(e) => setKey(e.target.value)}
            />
            <button type="submit" disabled={working || key.trim() === ""}>
              Connect
            </button>
          </form>
        )}
        <p className="ai-note">
          The key is kept only in your desktop&apos;s keyring (or, where there is none, in a private file of
          this app&apos;s data folder) and sent only to OpenAI. {openAiWarning}
        </p>
      </div>
      {setupOpen && (
        <SetupDialog readOnly={false} busy={state.busy} onClose={() => setSetupOpen(false)} onSetUp={setUp} />
      )}
    </section>
  );
}
