// The Machines tab: one card per printer profile the shop owns, with the catalogue model it pairs
// with, what the device itself reported, the bed size with its origin and the state its row may claim.
import { useMemo } from "react";
import type { PrinterProfileData } from "../../api/records.gen";
import { DeviceArt } from "../../components/DeviceArt";
import { Badge, Metric, localOffsetMinutes } from "../business";
import { localDayWindow } from "../business";
import { machineSetUpGroups } from "../../model/deviceList";
import { reportQueues } from "../../model/printQueues";
import { useApp } from "../../store/appStore";
import type { LineupEntry, Tone } from "./lineup";
import {
  bedSize,
  deviceReport,
  identityNote,
  modelPhotoKind,
  pairProfile,
  profileDeviceId,
  supportInfo,
  unpairedNote,
  verificationInfo,
} from "./lineup";
import type { MachineRow, ShopContext } from "./machineRows";
import { machineRows, shopProfiles } from "./machineRows";
import { groupsNotSetUp } from "./machineStatus";
import { useMinute } from "./useMinute";
import "./operate.css";

const toneStyle: Record<Tone, "neutral" | "warning" | "ok" | "info"> = {
  absent: "neutral",
  caution: "warning",
  neutral: "info",
  positive: "ok",
};

/** A simulator profile: its connection or base engine is named SIM or SIMULATOR. */
export const simulatorProfile = (p: Pick<PrinterProfileData, "connection" | "baseEngine">) =>
  [p.connection, p.baseEngine].some((v) => /^(sim|simulator)$/i.test((v ?? "").trim()));

/** The shop's machine rows of this minute, with the shop's profiles. */
export function useShopMachines() {
  const now = useMinute();
  const profiles = useApp((s) => s.profiles);
  const report = useApp((s) => s.hardwareReport);
  const activeProfileId = useApp((s) => s.activeProfileId);
  const connectedAdapterId = useApp((s) => s.connectedAdapterId);
  const startupChoice = useApp((s) => s.startupChoice);
  const status = useApp((s) => s.printerStatus);
  const history = useApp((s) => s.historyEntries);
  return useMemo(() => {
    const ctx: ShopContext = {
      profiles,
      queues: reportQueues(report) ?? [],
      activeProfileId,
      connectedAdapterId,
      startupProfileId: startupChoice?.profileId ?? null,
    };
    const day = localDayWindow(now, localOffsetMinutes(now));
    const checkedAt =
      report && typeof (report as { generatedAt?: unknown }).generatedAt === "string"
        ? (report as { generatedAt: string }).generatedAt
        : null;
    const rows = machineRows(ctx, status, {
      checkedAt,
      history,
      dayStartMs: day?.startMs ?? 0,
      dayEndMs: day?.endMs ?? 0,
    });
    const machines = shopProfiles(ctx);
    const notSetUp = groupsNotSetUp(
      machineSetUpGroups(),
      machines.map((p) => p.id),
    );
    return { ctx, rows, machines, notSetUp, now };
  }, [now, profiles, report, activeProfileId, connectedAdapterId, startupChoice, status, history]);
}

function Fact({ label, children, title }: { label: string; children: React.ReactNode; title?: string }) {
  return (
    <>
      <dt>{label}</dt>
      <dd title={title}>{children}</dd>
    </>
  );
}

function MachineCard({
  profile,
  entry,
  row,
}: {
  profile: PrinterProfileData;
  entry: LineupEntry | null;
  row: MachineRow | undefined;
}) {
  const bed = bedSize(profile);
  const report = deviceReport(profile.notes);
  const simulated = Boolean(row?.simulated) || simulatorProfile(profile);
  const unknown = !row || row.bucket === "UNKNOWN";
  const stateStyle = row?.fault
    ? "warning"
    : row?.bucket === "READY" || row?.bucket === "PRINTING"
      ? "ok"
      : "neutral";
  return (
    <article className="machine-card" aria-label={profile.name}>
      <header className="machine-card__head">
        <span className="machine-card__art">
          <DeviceArt kind={modelPhotoKind(profileDeviceId(profile.id))} size={40} />
        </span>
        <div>
          <h3>{profile.name}</h3>
          <div className="muted">
            {entry ? `${entry.manufacturer} ${entry.model}` : `${profile.printerType} · no catalogue match`}
          </div>
        </div>
        <span>
          {simulated && <Badge style="warning">Simulated</Badge>}
          {unknown ? <Badge>State not known</Badge> : <Badge style={stateStyle}>{row.state}</Badge>}
        </span>
      </header>
      <dl className="machine-card__facts">
        <Fact label="Printer state">{row ? `${row.state} · ${row.why}` : "Not known · not asked yet"}</Fact>
        <Fact label="This shop calls it">{profile.name}</Fact>
        <Fact label="The device says">
          <span>{report ?? "Not known"}</span>
          <div className="muted">{identityNote(report, entry)}</div>
        </Fact>
        <Fact label="Bed size">
          {bed.known ? (
            <>
              <span>{`${bed.value.widthMm} × ${bed.value.heightMm} mm`}</span>{" "}
              <span className="muted">this app's records</span>
            </>
          ) : (
            <>
              <span>not measured</span>
              <div className="muted">{bed.why}</div>
            </>
          )}
        </Fact>
        <Fact label="Connection">{profile.connection || "Not recorded"}</Fact>
        <Fact label="Ink">
          {String(profile.inkSystem ?? "")
            .toLowerCase()
            .replace(/_/g, " ")}
        </Fact>
        <Fact label="Catalogue">
          {entry ? (
            <>
              <Badge
                style={toneStyle[supportInfo[entry.supportLevel].tone]}
                title={supportInfo[entry.supportLevel].meaning}
              >
                {supportInfo[entry.supportLevel].label}
              </Badge>
              <Badge
                style={toneStyle[verificationInfo[entry.verification].tone]}
                title={verificationInfo[entry.verification].meaning}
              >
                {verificationInfo[entry.verification].label}
              </Badge>
            </>
          ) : (
            "Not matched (see the note above)"
          )}
        </Fact>
      </dl>
      <details>
        <summary>Evidence</summary>
        {entry && entry.sources.length ? (
          <ul>
            {entry.sources.map((s) => (
              <li key={s}>{s}</li>
            ))}
          </ul>
        ) : (
          <p className="muted">
            {entry
              ? "No evidence note is referenced by this catalogue entry yet."
              : "No catalogue entry, so no evidence."}
          </p>
        )}
      </details>
    </article>
  );
}

export function MachinesTab() {
  const { rows, machines } = useShopMachines();
  const paired = useMemo(() => machines.map((p) => ({ profile: p, entry: pairProfile(p) })), [machines]);
  if (!machines.length)
    return (
      <section className="biz machines" aria-label="Machines">
        <p>No machines are set up yet.</p>
        <p className="muted">
          A machine here is a printer profile this shop configured. Adding one connects nothing.
        </p>
      </section>
    );
  const unpaired = paired.filter((p) => !p.entry);
  return (
    <section className="biz machines" aria-label="Machines">
      <header>
        <h2>Machines</h2>
        <p className="muted">
          Each card is a profile this shop owns and what Quorvex knows about that model, not proof it is
          plugged in right now.
        </p>
      </header>
      <div className="biz-metrics">
        <Metric label="Machine profiles" value={machines.length} hint="Configured in this shop" />
        <Metric
          label="Paired definitions"
          value={machines.length - unpaired.length}
          hint="Matched to known models"
        />
        <Metric
          label="Needs review"
          value={unpaired.length}
          hint="Identity not fully paired"
          warn={unpaired.length > 0}
        />
      </div>
      {unpaired.length > 0 && (
        <p className="machines-note" role="note">
          {unpairedNote} Applies to {unpaired.map((p) => p.profile.name).join(", ")}.
        </p>
      )}
      <div className="machine-cards">
        {paired.map(({ profile, entry }) => (
          <MachineCard
            key={profile.id}
            profile={profile}
            entry={entry}
            row={rows.find((r) => r.id === `profile:${profile.id}`)}
          />
        ))}
      </div>
    </section>
  );
}
