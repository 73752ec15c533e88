// The release checklist: verdicts written by hand for one build, with the rows that name machines
// cross-checked against the machine line-up so a verdict never reads better than the catalogue allows.
import type { LineupEntry, SupportLevel, Verification } from "./lineup";
import { combineLevels, lineup, supportInfo, verificationInfo } from "./lineup";

export type CheckState = "PASS" | "PARTIAL" | "BLOCKED" | "NOT_APPLICABLE";
export type Levels = { supportLevel: SupportLevel; verification: Verification };
export type CatalogLink = ({ ids: string[] } | { manufacturer: string }) & { reviewedAgainst: Levels };
export type ChecklistRow = {
  area: string;
  state: CheckState;
  evidence: string;
  next: string;
  catalog?: CatalogLink;
};
export type Checklist = { reviewedOn: string; reviewedFor: string; rows: ChecklistRow[] };

export const stateLabels: Record<CheckState, string> = {
  PASS: "Pass",
  PARTIAL: "Partial",
  BLOCKED: "Blocked",
  NOT_APPLICABLE: "Not applicable",
};

export const releaseChecklist: Checklist = {
  reviewedOn: "2026-10-08",
  reviewedFor: "0.1.1",
  rows: [
    {
      area: "Installation and offline startup",
      state: "PARTIAL",
      evidence:
        "The application starts with no network, keeps its data in one local folder and opens on a fresh folder. Installing on a clean machine has been done by the developers only.",
      next: "Install the packaged build on a clean shop computer with no network and open a job end to end.",
    },
    {
      area: "Artwork and project safety",
      state: "PARTIAL",
      evidence:
        "Artwork is copied into the data folder and projects are written atomically, so an interrupted save leaves the previous file. Recovery after a crash restores the last set-up when it still matches.",
      next: "Pull the power during a save and a RIP on a real machine and confirm nothing is lost or half-written.",
    },
    {
      area: "Design and vector tools",
      state: "PARTIAL",
      evidence: "Placement, sizing, text and vector paths work for the common cases the tests cover.",
      next: "Produce a week of real shop orders from the design tools alone and list what had to be done elsewhere.",
    },
    {
      area: "DTG / Brother GT-3",
      state: "BLOCKED",
      evidence:
        "The GT-3 has printed through its own driver and answered over USB with the family string GT-3xx. This build writes GT-3 job files and reads them back; none of its files has been printed on the machine.",
      next: "Print a white-underbase job from this app on the GT-3 and compare it with the driver's print.",
      catalog: {
        ids: ["brother-gt-361"],
        reviewedAgainst: { supportLevel: "PHYSICALLY_VERIFIED", verification: "PARTIALLY_VERIFIED" },
      },
    },
    {
      area: "ZUZUR / Epson controller",
      state: "BLOCKED",
      evidence:
        "The converted flatbed enumerates as an Epson L800. Jobs are handed to the driver's queue; this build's own passes stay locked on each printer until its white-ink setup steps are proved there. No print has been measured for placement on this machine.",
      next: "Print a placement test on the ZUZUR through the queue and measure it against the layout.",
      catalog: {
        ids: ["zuzur-a3-l1800"],
        reviewedAgainst: { supportLevel: "DRIVER_BRIDGE", verification: "PARTIALLY_VERIFIED" },
      },
    },
    {
      area: "DTF production",
      state: "PARTIAL",
      evidence:
        "Film layouts are mirrored and ganged; the white and colour passes come from the RIP the tests check.",
      next: "Press a DTF transfer printed from this app and check it after ten washes.",
    },
    {
      area: "Color and RIP",
      state: "PARTIAL",
      evidence:
        "ICC conversion, ink limits and the white channel are computed and checked against reference images. Ink use figures are vendor estimates, not measured.",
      next: "Measure printed colour patches on each shop machine and calibrate ink use against weighed cartridges.",
    },
    {
      area: "Laser",
      state: "BLOCKED",
      evidence:
        "This build frames, jogs and streams engraving jobs to a GRBL controller; the Virtual ACMER runs them as a simulation. The real ACMER S2 has answered read-only questions and reported Idle; nothing has moved, been framed or engraved on it from this app.",
      next: "Frame and engrave a test square on scrap at low power with someone at the machine, then measure it.",
      catalog: {
        ids: ["acmer-s2"],
        reviewedAgainst: { supportLevel: "DIRECT_CONTROL", verification: "UNVERIFIED" },
      },
    },
    {
      area: "Vevizu Vezovi",
      state: "PARTIAL",
      evidence:
        "Cut files are checked against Cricut's documented limits and exported as SVG for Design Space; this app never drives the cutter.",
      next: "Upload an exported file to Design Space and cut it on the shop's Cricut without edits.",
      catalog: {
        manufacturer: "Cricut",
        reviewedAgainst: { supportLevel: "FILE_PREP", verification: "DOCUMENTED" },
      },
    },
    {
      area: "3D printing",
      state: "PARTIAL",
      evidence:
        "Meshes and sliced files are read and checked against a build plate. A checked sliced file is printed under supervision over a serial link, with Stop always in reach: on the Virtual Super Racer simulator, or on a real printer as a supervised test. No real print has been measured against its checks yet.",
      next: "Print a checked sliced file on the shop's printer under supervision and compare it with the checks read here.",
    },
    {
      area: "Queue, history and costing",
      state: "PARTIAL",
      evidence:
        "Jobs queue, complete and land in history; costing figures come from the shop's own entries. Hand-offs to a print queue are recorded as sent, not as finished.",
      next: "Run a full day's orders through the queue and reconcile history and costs with the shop's books.",
    },
    {
      area: "Security and release distribution",
      state: "PARTIAL",
      evidence:
        "The app listens on the local machine only and keeps credentials out of logs. Release packages are not yet signed.",
      next: "Sign the release packages and check the update path from the previous build.",
    },
  ],
};

const rank: Record<Exclude<CheckState, "NOT_APPLICABLE">, number> = { BLOCKED: 0, PARTIAL: 1, PASS: 2 };

/** The worse of two states; when either is not applicable the written one stands. */
export function worseState(written: CheckState, catalog: CheckState): CheckState {
  if (written === "NOT_APPLICABLE" || catalog === "NOT_APPLICABLE") return written;
  return rank[catalog] < rank[written] ? catalog : written;
}

/** What the catalogue's levels allow a verdict to say. */
export function catalogState(levels: Levels): CheckState {
  if (levels.supportLevel === "CATALOG_ONLY" || levels.supportLevel === "PROFILE_ONLY") return "BLOCKED";
  switch (levels.verification) {
    case "VERIFIED":
      return "PASS";
    case "PARTIALLY_VERIFIED":
    case "DOCUMENTED":
    case "USER_REPORTED":
      return "PARTIAL";
    default:
      return "BLOCKED";
  }
}

const levelText = (l: Levels) =>
  `${supportInfo[l.supportLevel].label} · ${verificationInfo[l.verification].label}`;

export type CheckedRow = ChecklistRow & { shown: CheckState; notes: string[] };

/** A row as shown: its state no better than the catalogue supports, with the notes saying why. */
export function checkRow(row: ChecklistRow, entries: readonly LineupEntry[] = lineup): CheckedRow {
  if (!row.catalog) return { ...row, shown: row.state, notes: [] };
  const link = row.catalog;
  let matched: LineupEntry[];
  if ("ids" in link) {
    const found = link.ids.map((id) => entries.find((e) => e.id === id));
    matched = found.every((e) => e) ? (found as LineupEntry[]) : [];
  } else matched = entries.filter((e) => e.manufacturer === link.manufacturer);
  const levels = combineLevels(matched);
  const notes: string[] = [];
  let fromCatalog: CheckState;
  if (!levels) {
    notes.push(
      "The machine catalogue has no entry for this row any more. Re-review it before trusting its verdict.",
    );
    fromCatalog = "BLOCKED";
  } else {
    notes.push(`Machine catalogue says: ${levelText(levels)}.`);
    const was = link.reviewedAgainst;
    if (was.supportLevel !== levels.supportLevel || was.verification !== levels.verification)
      notes.push(
        `The catalogue has changed since this row was written (it said ${levelText(was)}). Re-review this row before trusting its verdict.`,
      );
    fromCatalog = catalogState(levels);
  }
  const shown = worseState(row.state, fromCatalog);
  if (shown !== row.state)
    notes.push(
      `Written as ${stateLabels[row.state]}; shown as ${stateLabels[shown]} because the catalogue does not support more.`,
    );
  return { ...row, shown, notes };
}

/** The rows as shown, the counts of each shown state, and the note on the running build. */
export function checklistView(
  version: string,
  list: Checklist = releaseChecklist,
  entries: readonly LineupEntry[] = lineup,
) {
  const rows = list.rows.map((r) => checkRow(r, entries));
  const count = (s: CheckState) => rows.filter((r) => r.shown === s).length;
  return {
    rows,
    pass: count("PASS"),
    partial: count("PARTIAL"),
    blocked: count("BLOCKED"),
    buildNote:
      version !== list.reviewedFor
        ? `This is build ${version}. The checklist has not been re-written for it since build ${list.reviewedFor}.`
        : null,
  };
}
