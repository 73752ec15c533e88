import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { defaultJobSettings } from "../../model/jobSettings";
import type { PrintMode } from "../../model/records";
import type { ChecklistItem } from "./checklist";
import { appChecked, nativeChecklist, systemChecklist } from "./checklist";
import { ChecklistRows } from "./ChecklistRows";
import { dtgProfile, placement, platen } from "./fixtures";

const facts = (mode: PrintMode) => ({
  platen,
  placement,
  settings: defaultJobSettings(mode),
  mode,
  unit: "mm" as const,
});
const native = (mode: PrintMode) =>
  nativeChecklist({
    ...facts(mode),
    profile: dtgProfile,
    adapterName: "Simulated printer",
    alerts: [],
    simulated: true,
    connected: true,
    whiteKeyOut: null,
  });
const system = (mode: PrintMode) =>
  systemChecklist({
    ...facts(mode),
    profile: dtgProfile,
    queue: null,
    ignoredSettings: 0,
    alerts: [],
    connected: true,
    whiteKeyOut: null,
  });

const rows = (items: ChecklistItem[]) =>
  renderToStaticMarkup(
    <ChecklistRows
      items={items}
      ticks={{ ticked: new Set(), keys: new Set(), toggle: () => {}, tickAll: () => {} }}
      bulkMinimum={1}
      aloneNote={(k) => `The ${k} marked “App cannot detect” stay separate.`}
      allComputedNote="Every item here was computed by the app."
      measure={null}
    />,
  );

// The platen, the garment on it, the head's height and the machine's zero are nothing the app can
// see: the bulk button must leave each of them to a tick of its own.
describe("the bulk confirmation ticks only what the app computed", () => {
  it.each([
    {
      path: "DTG on the native path",
      items: native("DTG"),
      bulk: ["printer", "ink", "dimensions", "maintenance"],
      byHand: ["platen-clear", "loaded", "origin"],
    },
    {
      path: "UV flatbed on the native path",
      items: native("UV_FLATBED"),
      bulk: ["printer", "ink", "loaded", "dimensions", "maintenance"],
      byHand: ["platen-clear", "height", "origin"],
    },
    {
      path: "UV flatbed through the system driver",
      items: system("UV_FLATBED"),
      bulk: ["system-not-our-rip", "system-no-white", "system-queue", "loaded", "dimensions", "maintenance"],
      byHand: [
        "ink",
        "platen-clear",
        "height",
        "origin",
        "flatbed-online",
        "flatbed-bed-position",
        "flatbed-media-secured",
        "flatbed-print-height",
        "flatbed-overhang",
      ],
    },
  ])("$path", ({ items, bulk, byHand }) => {
    expect(items.filter(appChecked).map((i) => i.id)).toEqual(bulk);
    expect(items.filter((i) => !appChecked(i)).map((i) => i.id)).toEqual(byHand);
    const markup = rows(items);
    expect(markup).toContain(`Confirm the ${bulk.length} items the app checked itself`);
    expect(markup).toContain(`The ${byHand.length} marked “App cannot detect” stay separate.`);
    expect(markup).not.toContain("Every item here was computed by the app.");
    expect(markup.match(/>App cannot detect</g)).toHaveLength(byHand.length);
  });
});
