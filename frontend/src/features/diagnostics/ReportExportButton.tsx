// "Export report…" of the Inspector's evidence cards: idle until there is something to export, then
// asks for a folder and hands it on; a cancelled dialog does nothing.
import { openFolderDialog } from "../../store/platform";

export function ReportExportButton(props: {
  /** What the files are called, for the tooltip: "ZUZUR-Hardware-Report". */
  files: string;
  /** Why there is nothing to export yet, or null when there is. */
  notYet: string | null;
  prompt: string;
  onFolder: (dir: string) => Promise<void>;
}) {
  const exportTo = async () => {
    const dir = await openFolderDialog(props.prompt);
    if (dir) await props.onFolder(dir);
  };
  return (
    <button
      type="button"
      className="button"
      disabled={props.notYet !== null}
      title={props.notYet ?? `Write ${props.files} files to a folder of your choice`}
      onClick={() => void exportTo()}
    >
      Export report…
    </button>
  );
}
