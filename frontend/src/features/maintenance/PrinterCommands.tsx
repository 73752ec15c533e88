// The maintenance commands each print queue's PPD declares, each behind a two-step button, with what
// is and is not known after the spooler took it.
import { useEffect, useState } from "react";
import type { CupsQueueInfo, PrinterCommandList, RunPrinterCommandReply } from "../../api/records.gen";
import { ConfirmButton } from "../../components/ConfirmButton";
import { useApp } from "../../store/appStore";
import type { QueueListing } from "./state";
import { commandRow, noCommandsLines, queueCaution, resultBlock } from "./maintenanceRules";

type Declared =
  { kind: "reading" } | { kind: "failed"; error: string } | { kind: "read"; list: PrinterCommandList };

function ResultView({ reply }: { reply: RunPrinterCommandReply }) {
  const r = resultBlock(reply);
  return (
    <div
      className={`maint-result ${r.accepted ? "" : "maint-result--refused"}`}
      role="status"
      aria-label={`Result of ${reply.command} on ${reply.queue}`}
    >
      <strong>{r.headline}</strong>
      <p>{r.known}</p>
      <p>{r.notKnown}</p>
      {r.cleanAdvice && <p className="maint-caution">{r.cleanAdvice}</p>}
      {r.spoolerLines.length > 0 && <pre className="maint-pre">{r.spoolerLines.join("\n")}</pre>}
      <ul className="maint-facts">
        {r.facts.map((f) => (
          <li key={f}>{f}</li>
        ))}
      </ul>
      <p>{r.logNote}</p>
    </div>
  );
}

function QueueCommands({
  queue,
  declared,
  sending,
  running,
  results,
  onRun,
}: {
  queue: CupsQueueInfo;
  declared: Declared | undefined;
  /** The command being sent on this queue, or null; any run anywhere disables every run button. */
  sending: string | null;
  running: boolean;
  results: Record<string, RunPrinterCommandReply>;
  onRun: (command: string) => void;
}) {
  const caution = queueCaution(queue.state);
  let body: React.ReactNode;
  if (!declared || declared.kind === "reading")
    body = <p className="muted">Reading what “{queue.name}” declares…</p>;
  else if (declared.kind === "failed")
    body = (
      <>
        <p>
          What “{queue.name}” declares could not be read, so this app offers nothing for it. {declared.error}
        </p>
        <p className="muted">Maintenance for this machine lives on its own control panel.</p>
      </>
    );
  else if (declared.list.commands.length === 0)
    body = noCommandsLines(declared.list).map((line) => <p key={line}>{line}</p>);
  else
    body = (
      <>
        <p className="muted">
          Declared by {declared.list.ppdPath} · issued with {declared.list.mechanism}
        </p>
        <ul className="maint-commands">
          {declared.list.commands.map((c) => {
            const row = commandRow(queue.name, c.command);
            return (
              <li key={c.command} className="maint-command" aria-label={row.label}>
                <div>
                  <strong>{row.label}</strong> <code>{c.command}</code>
                </div>
                {row.description && <p>{row.description}</p>}
                <p className="maint-caution">{row.cautionLine}</p>
                <pre className="maint-pre">{JSON.stringify(c.fileContents)}</pre>
                <span title={row.cautionLine}>
                  <ConfirmButton
                    confirmLabel={row.confirmLabel}
                    disabled={running}
                    onConfirm={() => onRun(c.command)}
                  >
                    {sending === c.command ? "Sending…" : `Run ${c.command}`}
                  </ConfirmButton>
                </span>
                {results[c.command] && <ResultView reply={results[c.command]!} />}
              </li>
            );
          })}
        </ul>
      </>
    );
  return (
    <section className="maint-queue" aria-label={`Queue ${queue.name}`}>
      <h4>
        {queue.name} {queue.driver && <span className="muted">· {queue.driver}</span>}
      </h4>
      {caution && <p className="maint-caution">{caution}</p>}
      {body}
    </section>
  );
}

export function PrinterCommands({ listing }: { listing: QueueListing }) {
  const listPrinterCommands = useApp((s) => s.listPrinterCommands);
  const runPrinterCommand = useApp((s) => s.runPrinterCommand);
  const [declared, setDeclared] = useState<Record<string, Declared>>({});
  const [running, setRunning] = useState<{ queue: string; command: string } | null>(null);
  const [results, setResults] = useState<Record<string, Record<string, RunPrinterCommandReply>>>({});

  useEffect(() => {
    if (listing.kind !== "read") return;
    let live = true;
    void (async () => {
      // One queue at a time: each read runs the PPD reader.
      for (const q of listing.queues) {
        if (!live) return;
        setDeclared((d) => ({ ...d, [q.name]: { kind: "reading" } }));
        const read = await listPrinterCommands(q.name);
        const next: Declared =
          read.kind === "done" ? { kind: "read", list: read.value } : { kind: "failed", error: read.text };
        if (live) setDeclared((d) => ({ ...d, [q.name]: next }));
      }
    })();
    return () => {
      live = false;
    };
  }, [listing, listPrinterCommands]);

  const run = async (queue: string, command: string) => {
    setRunning({ queue, command });
    const reply = await runPrinterCommand(queue, command);
    if (reply) setResults((r) => ({ ...r, [queue]: { ...r[queue], [command]: reply } }));
    setRunning(null);
  };

  return (
    <section className="overview-card" aria-label="Printer maintenance commands">
      <h3>Printer maintenance commands</h3>
      <p className="muted">
        The commands offered are those each print queue's driver description (PPD) declares, read from
        /etc/cups/ppd/ when this tab opened. A queue that declares none is listed as such. Commands are
        carried out by the vendor's own filter; this app never invents printer bytes here.
      </p>
      {listing.kind === "reading" && <p className="muted">Reading the print queues…</p>}
      {listing.kind === "failed" && (
        <p role="alert">
          The operating system’s print queues could not be listed, so nothing can be offered: {listing.error}
        </p>
      )}
      {listing.kind === "read" && listing.queues.length === 0 && (
        <p>
          No OS print queues are configured on this machine, so there is nothing to read. Add the printer in
          the operating system’s own printer settings first.
        </p>
      )}
      {listing.kind === "read" &&
        listing.queues.map((q) => (
          <QueueCommands
            key={q.name}
            queue={q}
            declared={declared[q.name]}
            sending={running?.queue === q.name ? running.command : null}
            running={running !== null}
            results={results[q.name] ?? {}}
            onRun={(command) => void run(q.name, command)}
          />
        ))}
    </section>
  );
}
