// The chooser's commands: it reads only this app's own records (settings, print history, laser
// jobs); no machine is contacted while choosing.
import type { HardwareReport } from "../../api/records.gen";
import {
  applyEntry,
  availableEntryById,
  detectedHardwareIds,
  lastDeviceKey,
  offeredEntries,
  readDetectionInputs,
  rememberedDevice,
  rememberEntry,
  skipChooserKey,
  skipFlag,
} from "../../model/deviceList";
import type { Slice } from "../../store/slice";
import type { PrintersState } from "../printers/state";
import type { QueueState } from "../queue/state";
import type { SessionSlice } from "../session/state";
import type { ChooserSlice, ChooserState } from "./state";

type Reads = Pick<PrintersState, "hardwareReport" | "profiles"> &
  Pick<QueueState, "jobs"> &
  Pick<SessionSlice, "applyStartupSelection">;

export const initialChooserState = (): ChooserState => ({});

/** The last hardware report's printers, kept only where each has a name to match. */
function asHardwareReport(report: unknown): HardwareReport | null {
  const printers = (report as { printers?: unknown } | null)?.printers;
  if (!Array.isArray(printers)) return null;
  const named = printers.filter(
    (p): p is NonNullable<HardwareReport["printers"]>[number] =>
      !!p && typeof p === "object" && typeof (p as { name?: unknown }).name === "string",
  );
  return { ...(report as HardwareReport), printers: named };
}

export const chooserSlice: Slice<ChooserSlice, Reads> = ({ get, call: typedCall, notify }) => {
  // The device list's readers name their commands as text.
  const call = (command: string, args: Record<string, unknown>) =>
    typedCall(command as Parameters<typeof typedCall>[0], args as never) as Promise<unknown>;
  return {
    ...initialChooserState(),
    readChooserStart: async () => {
      const s = get();
      let stored: unknown = null;
      let note: string | null = null;
      let skip = false;
      try {
        stored = await call("get_setting", { key: lastDeviceKey });
      } catch {
        note = "The remembered workspace could not be read from settings.";
      }
      try {
        skip = skipFlag(await call("get_setting", { key: skipChooserKey }));
      } catch {
        // an unreadable flag is off: the box starts unticked
      }
      const remembered = rememberedDevice({ value: stored });
      const inputs = await readDetectionInputs(call, {
        rememberedId: remembered.entry?.id ?? null,
        jobs: s.jobs,
        hardwareReport: asHardwareReport(s.hardwareReport),
      });
      return {
        offered: offeredEntries(detectedHardwareIds(inputs)),
        rememberedId: remembered.entry?.id ?? null,
        dismissable: remembered.entry !== null,
        skip,
        note,
      };
    },
    confirmDeviceEntry: async (id, skip) => {
      const entry = availableEntryById(id);
      if (!entry) {
        notify("error", `"${id}" is not a workflow this build can open.`);
        return;
      }
      const outcome = applyEntry(entry, get().profiles);
      if (outcome.kind === "REFUSED") {
        notify("warning", outcome.reason);
        return;
      }
      try {
        await rememberEntry(call, entry, skip);
      } catch {
        // the next start asks again; this session opens what was chosen all the same
      }
      const { area, profileId, printMode } = outcome;
      get().applyStartupSelection({ area, profileId, printMode });
    },
    openResearchPage: async (url) => {
      try {
        return !!(await typedCall("open_external_url", { url }));
      } catch {
        return false;
      }
    },
  };
};
