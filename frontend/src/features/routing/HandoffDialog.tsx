// Handing one job to a folder another program watches: choose or add the folder, deliver, and show
// exactly what was written where.
import { useEffect, useState } from "react";
import type { HandoffDelivery, HandoffFolder, JobData } from "../../api/records.gen";
import { ConfirmButton } from "../../components/ConfirmButton";
import { Modal } from "../../components/Modal";
import { appStore } from "../../store/appStore";
import { openFolderDialog } from "../../store/platform";
import { byteSizeText } from "../../model/jobRules";
import { deliveryText } from "./ledger";
import "./routing.css";

export const deliveredMeansText =
  "Delivered means the files are in the folder — nothing more. Whatever watches that folder owns the job from here, and this app cannot see whether it ever prints.";

const dtfNote =
  "DTF job: the artwork is delivered un-mirrored, and the manifest tells the receiving software it must mirror and print colour first, white last. Pre-mirroring here would print double-flipped on a RIP that mirrors DTF automatically.";

/** The name a new folder gets: the typed one, else the folder's own name. */
export function newFolderName(typed: string, path: string): string {
  const name = typed.trim();
  if (name) return name;
  const last = path
    .split(/[\\/]+/)
    .filter(Boolean)
    .at(-1);
  return last ?? "Watched folder";
}

function Delivered({ delivery }: { delivery: HandoffDelivery }) {
  return (
    <div data-testid="handoff-result">
      <p>{deliveryText(delivery)}</p>
      <ul>
        {delivery.files.map((f) => (
          <li key={f.fileName}>
            <code>{f.fileName}</code>{" "}
            <span className="muted">{`${byteSizeText(f.bytes)} · sha256 ${f.sha256.slice(0, 12)}…`}</span>
          </li>
        ))}
      </ul>
      <p className="biz-warning">{deliveredMeansText}</p>
    </div>
  );
}

export type HandoffDialogProps = {
  job: JobData;
  /** The folder chosen when the dialog opens, if it is still listed. */
  folderId?: string | null;
  onClose: () => void;
};

export function HandoffDialog({ job, folderId = null, onClose }: HandoffDialogProps) {
  const [folders, setFolders] = useState<HandoffFolder[] | null>(null);
  const [selected, setSelected] = useState<string | null>(folderId);
  const [name, setName] = useState("");
  const [delivering, setDelivering] = useState(false);
  const [delivery, setDelivery] = useState<HandoffDelivery | null>(null);

  /** Reads the folders; the selection stays while its folder is listed, else the first one is chosen. */
  const reload = async (want?: string | null) => {
    const listed = await appStore.getState().readHandoffFolders();
    if (listed === null) return;
    setFolders(listed);
    setSelected((current) => {
      const keep = want ?? current;
      return listed.some((f) => f.id === keep) ? keep : (listed[0]?.id ?? null);
    });
  };
  useEffect(() => {
    void reload();
    // read once on opening; later reads follow each change
  }, []);

  const add = async () => {
    const path = await openFolderDialog("Choose the folder your other software watches");
    if (!path) return;
    const saved = await appStore.getState().addHandoffFolder(newFolderName(name, path), path);
    if (!saved) return;
    setName("");
    await reload(saved.id);
  };
  const remove = async (id: string) => {
    if (await appStore.getState().deleteHandoffFolder(id)) await reload();
  };
  const deliver = async () => {
    if (!selected) return;
    setDelivering(true);
    try {
      setDelivery(await appStore.getState().handOffJob(job.id, selected));
    } finally {
      setDelivering(false);
    }
  };

  return (
    <Modal label={`Hand off “${job.name}”`} onClose={onClose} busy={delivering} className="handoff-dialog">
      <h2>Hand off “{job.name}”</h2>
      {delivery ? (
        <Delivered delivery={delivery} />
      ) : (
        <>
          <p>
            Writes this job’s original artwork plus a manifest into a folder another program watches — an
            external RIP, a slicer, a laser tool.
          </p>
          <p className="biz-warning">{deliveredMeansText}</p>
          {job.settings.mode === "DTF" && <p className="biz-note">{dtfNote}</p>}
          {folders === null ? (
            <p className="muted">Loading folders…</p>
          ) : folders.length === 0 ? (
            <p className="muted">
              No handoff folders are set up yet. Add the folder your other software watches (its hot folder)
              under Machines → Handoff folders.
            </p>
          ) : (
            <fieldset className="handoff-dialog__folders">
              <legend>Folder</legend>
              {folders.map((f) => (
                <div key={f.id} className="handoff-dialog__folder">
                  <label>
                    <input
                      type="radio"
                      name="handoff-folder"
                      checked={selected === f.id}
                      onChange={() => setSelected(f.id)}
                    />{" "}
                    <strong>{f.name}</strong> <span className="muted">{f.path}</span>
                  </label>{" "}
                  <ConfirmButton confirmLabel={`Remove ${f.name}?`} onConfirm={() => void remove(f.id)}>
                    <span title="Remove this folder from the list. Past deliveries stay in the ledger — they record where files actually went.">
                      Remove
                    </span>
                  </ConfirmButton>
                </div>
              ))}
            </fieldset>
          )}
          <div className="handoff-dialog__add">
            <input
              aria-label="Name of the new folder"
              placeholder="Name (e.g. AcroRIP inbox)"
              value={name}
              onChange={(e) => setName(e.target.value)}
            />{" "}
            <button type="button" onClick={() => void add()}>
              Add watched folder…
            </button>
          </div>
        </>
      )}
      <div className="biz-actions modal__foot">
        {!delivery && (
          <button
            type="button"
            disabled={delivering || !selected}
            title={selected ? undefined : "Choose a folder first"}
            onClick={() => void deliver()}
          >
            {delivering ? "Delivering…" : "Deliver files"}
          </button>
        )}
        <button type="button" disabled={delivering} onClick={onClose}>
          {delivery ? "Close" : "Cancel"}
        </button>
      </div>
    </Modal>
  );
}
