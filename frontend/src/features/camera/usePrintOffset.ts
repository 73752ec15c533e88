// The print offset of the panel: the one stored for this printer and platen, matching a new one to a
// test print, and the platen as the printer really prints on it with the offset in use.
import { useEffect, useMemo, useState } from "react";
import type { Platen } from "../../model/records";
import { useApp } from "../../store/appStore";
import { printingPlaten, type PrintOffset } from "./positioning";

export type Offset = { dxMm: number; dyMm: number };

export type PrintOffsetSection = ReturnType<typeof usePrintOffset>;

export function usePrintOffset({
  platen,
  printerProfileId,
  onMatchStart,
}: {
  platen: Platen | null;
  printerProfileId: string | null;
  /** Matching starts: the artwork picture is shown and a measurement on screen goes. */
  onMatchStart: () => void;
}) {
  const read = useApp((s) => s.readPrintOffset);
  const write = useApp((s) => s.savePrintOffset);
  const remove = useApp((s) => s.clearPrintOffset);
  const [saved, setSaved] = useState<PrintOffset | null>(null);
  const [offsetError, setOffsetError] = useState<string | null>(null);
  const [offsetMessage, setOffsetMessage] = useState<string | null>(null);
  const [matching, setMatching] = useState(false);
  const [pending, setPending] = useState<Offset>({ dxMm: 0, dyMm: 0 });

  // The print offset for this printer and platen; a change of either reloads it and ends matching.
  const platenKey = platen?.id ?? null;
  useEffect(() => {
    setMatching(false);
    setSaved(null);
    setOffsetError(null);
    setOffsetMessage(null);
    if (!platenKey) return;
    let current = true;
    void read(printerProfileId, platenKey).then((r) => {
      if (!current) return;
      if (r.kind === "read") setSaved(r.offset);
      else setOffsetError(r.text);
    });
    return () => {
      current = false;
    };
  }, [read, printerProfileId, platenKey]);

  const offsetInUse: Offset | null = matching ? pending : saved;
  const printing = useMemo(
    () => (platen ? printingPlaten(platen, offsetInUse) : null),
    [platen, offsetInUse],
  );

  const startMatch = () => {
    setPending(saved ? { dxMm: saved.dxMm, dyMm: saved.dyMm } : { dxMm: 0, dyMm: 0 });
    setMatching(true);
    setOffsetMessage(null);
    onMatchStart();
  };

  const saveOffset = async () => {
    if (!platen) return;
    const o: PrintOffset = {
      dxMm: pending.dxMm,
      dyMm: pending.dyMm,
      measuredAtMs: Date.now(),
      printerProfileId,
      platenId: platen.id,
    };
    const out = await write(o);
    if (out.kind !== "done") {
      setOffsetMessage(out.text);
      return;
    }
    setSaved(o);
    setMatching(false);
    setOffsetError(null);
    setOffsetMessage("Print offset saved for this printer and platen.");
  };

  const clearOffset = async () => {
    if (!platen) return;
    const out = await remove(printerProfileId, platen.id);
    if (out.kind !== "done") {
      setOffsetMessage(out.text);
      return;
    }
    setSaved(null);
    setOffsetMessage(null);
  };

  return {
    saved,
    offsetError,
    offsetMessage,
    matching,
    pending,
    setPending,
    printing,
    startMatch,
    cancelMatch: () => setMatching(false),
    saveOffset,
    clearOffset,
  };
}
