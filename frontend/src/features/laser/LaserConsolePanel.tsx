// The Control tab's GRBL console: the log of what was sent and received, and the advanced console
// for typed lines, with its "Allow motion" switch.
import { useApp } from "../../store/appStore";
import { consoleLineKind, consoleLineWarning } from "./grbl";

type ConsoleProps = {
  input: string;
  onInput: (line: string) => void;
  allowMotion: boolean;
  onAllowMotion: (on: boolean) => void;
  advanced: boolean;
  onAdvanced: (open: boolean) => void;
  /** Sends the typed line, through the command gate. */
  onSubmit: () => void;
};

export function LaserConsolePanel({
  input,
  onInput: setInput,
  allowMotion,
  onAllowMotion: setAllowMotion,
  advanced,
  onAdvanced: setAdvanced,
  onSubmit: submitConsole,
}: ConsoleProps) {
  const entries = useApp((s) => s.laserConsole);
  const busy = useApp((s) => s.laserBusy);
  const connected = useApp((s) => s.laserSnapshot.connState === "CONNECTED");
  const warning = consoleLineWarning(input);
  return (
    <section className="laser-panel" aria-labelledby="laser-console">
      <h3 id="laser-console">GRBL console</h3>
      <p>{entries.length} lines</p>
      {/* Focusable, so the lines can be scrolled from the keyboard. */}
      <ol className="laser-console" data-testid="laser-console" tabIndex={0} aria-label="GRBL console log">
        {entries.length === 0 && <li>Nothing sent or received yet.</li>}
        {entries.map((entry) => (
          <li key={entry.id} className={`laser-console__${consoleLineKind(entry.kind, entry.text)}`}>
            <span aria-hidden="true">
              {entry.kind === "SENT" ? "›" : entry.kind === "RECEIVED" ? "‹" : "•"}
            </span>{" "}
            {entry.text}
          </li>
        ))}
      </ol>
      {!advanced ? (
        <>
          <p className="laser__note">
            Sending raw GRBL commands is for advanced use: a typed line goes straight to the controller.
          </p>
          <button type="button" className="button" onClick={() => setAdvanced(true)}>
            Open advanced console
          </button>
        </>
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            submitConsole();
          }}
        >
          {warning && (
            <p className="laser__alert" data-testid="laser-console-warning">
              {warning}
            </p>
          )}
          {allowMotion && (
            <p className="laser__caution">
              Allow motion is ON — motion, laser-on and firmware-write lines will be sent to the controller as
              typed.
            </p>
          )}
          <div className="laser__row">
            <input
              aria-label="Console line"
              placeholder="$$, ?, $I …"
              value={input}
              onChange={(e) => setInput(e.target.value)}
            />
            <label>
              <input
                type="checkbox"
                checked={allowMotion}
                onChange={(e) => setAllowMotion(e.target.checked)}
              />{" "}
              Allow motion
            </label>
            <button
              type="submit"
              className="button"
              disabled={!connected || busy || !input.trim() || (warning !== null && !allowMotion)}
            >
              Send
            </button>
            <button
              type="button"
              className="button"
              onClick={() => {
                setAdvanced(false);
                setAllowMotion(false);
              }}
            >
              Close advanced console
            </button>
          </div>
        </form>
      )}
    </section>
  );
}
