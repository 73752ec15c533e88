// The embroidery workspace: open one DST file, see what its stitch records really hold (size, hoop
// fit, stitch path, counts, needle travel) and what stitching it would cost. Editing, digitising,
// other formats, export and machine send are not offered; their controls stay visibly locked.
import { useEffect, useState } from "react";
import type { StitchFileReport } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import { useApp } from "../../store/appStore";
import { openFileDialog } from "../../store/platform";
import { ChecksSide } from "./ChecksSide";
import { DesignSide } from "./DesignSide";
import { DetailsTabs } from "./DetailsTabs";
import { shownOf } from "./shown";
import { StitchCanvas } from "./StitchCanvas";
import { defaultHoop, hoops } from "./stitchModel";
import "./embroidery.css";

const stitchFilter = { name: "Embroidery stitch files", extensions: ["dst"] };

export default function EmbroideryView() {
  const inspectStitchFile = useApp((s) => s.inspectStitchFile);
  const [report, setReport] = useState<StitchFileReport | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [reading, setReading] = useState(false);
  const [hoopId, setHoopId] = useState(defaultHoop.id);
  const [position, setPosition] = useState(100);
  const [playing, setPlaying] = useState(false);
  const [colours, setColours] = useState<Record<number, string>>({});

  useEffect(() => {
    if (!playing) return;
    const timer = window.setInterval(() => {
      setPosition((p) => {
        const next = Math.min(100, p + 2);
        if (next >= 100) setPlaying(false);
        return next;
      });
    }, 80);
    return () => window.clearInterval(timer);
  }, [playing]);

  const open = async () => {
    let path: string | undefined;
    try {
      path = (
        await openFileDialog({ multiple: false, filters: [stitchFilter], title: "Open stitch file" })
      )[0];
    } catch (e) {
      setReport(null);
      setError(errorText(e));
      return;
    }
    if (!path) return;
    setReading(true);
    const read = await inspectStitchFile(path);
    setReading(false);
    if (read.kind === "failed") {
      setReport(null);
      setError(read.text);
      return;
    }
    setReport(read.report);
    setError(null);
    setPosition(100);
    setPlaying(false);
    setColours({});
  };

  const shown = shownOf(report, hoops.find((h) => h.id === hoopId) ?? defaultHoop);

  return (
    <main className="stitch-view" aria-label="Embroidery">
      <div className="stitch-toolbar" role="toolbar" aria-label="Embroidery tools">
        <button
          type="button"
          onClick={() => {
            setReport(null);
            setError(null);
          }}
        >
          New
        </button>
        <button type="button" onClick={() => void open()} disabled={reading}>
          {reading ? "Reading…" : "Open"}
        </button>
        <span className="stitch-toolbar__note">
          Editing, digitizing, machine profiles, fabric and stabilizer settings, export and machine send are
          planned. Today: open a DST to check and cost it.
        </span>
      </div>

      {error !== null && (
        <div className="stitch-failure" role="alert">
          <strong>Could not open the stitch file.</strong>
          <p>{error}</p>
          <p>Check the file, or export it again from your digitizing software, then open it again.</p>
          <button type="button" onClick={() => setError(null)}>
            Dismiss
          </button>
        </div>
      )}

      <div className="stitch-body">
        <DesignSide shown={shown} reading={reading} onOpen={() => void open()} onHoop={setHoopId} />
        <StitchCanvas shown={shown} position={position} colours={colours} />
        <ChecksSide
          shown={shown}
          position={position}
          setPosition={setPosition}
          playing={playing}
          setPlaying={setPlaying}
          colours={colours}
          setColours={setColours}
        />
      </div>
      <DetailsTabs shown={shown} />
    </main>
  );
}
