import { describe, expect, it } from "vitest";
import type { CatalogView, Profile } from "../../api/records.gen";
import { catalogRowTexts } from "./catalogRows";

const profile = (id: string, displayName: string): Profile => ({
  id,
  displayName,
  family: "GRBL",
  match: {},
  facts: {},
  control: "READ_STATUS",
  evidence: [],
});

const view = (over: Partial<CatalogView>, count = 19): CatalogView => ({
  source: "BUNDLED",
  verifiedAt: null,
  lastCheck: null,
  controlCapped: [],
  catalog: {
    schemaVersion: 1,
    catalogVersion: 3,
    profiles: [
      profile("acmer-s2", "ACMER S2"),
      ...Array.from({ length: count - 1 }, (_, i) => profile(`p${i}`, `P${i}`)),
    ],
  },
  ...over,
});

const time = (iso: string) => `<${iso}>`;

describe("catalogue rows", () => {
  it.each([
    [
      "built in, not checked yet",
      view({}),
      {
        source: "Built into this version",
        verified: null,
        catalog: "version 3 · 19 profiles",
        outcome: null,
        capped: null,
        checked: null,
      },
    ],
    [
      "a signed update with a held-back profile and an unknown id",
      view({
        source: "FETCHED",
        verifiedAt: "2026-12-17T10:00:00+00:00",
        controlCapped: ["acmer-s2", "gone"],
        lastCheck: { at: "2026-12-17T10:00:01+00:00", ok: true, outcome: "Catalog updated to version 4." },
      }),
      {
        source: "Signed update · verified",
        verified: "Signature checked <2026-12-17T10:00:00+00:00>",
        catalog: "version 3 · 19 profiles",
        outcome: "Catalog updated to version 4.",
        capped: "Kept at this version's control level: ACMER S2, gone",
        checked: "<2026-12-17T10:00:01+00:00>",
      },
    ],
    [
      "a failed check over one profile",
      view(
        {
          lastCheck: {
            at: "2026-12-17T11:00:00+00:00",
            ok: false,
            outcome: "Not checked. Using the catalog built into this version.",
          },
        },
        1,
      ),
      {
        source: "Built into this version",
        verified: null,
        catalog: "version 3 · 1 profile",
        outcome: "Not checked. Using the catalog built into this version.",
        capped: null,
        checked: "Not updated · <2026-12-17T11:00:00+00:00>",
      },
    ],
  ])("%s", (_what, input, expected) => {
    expect(catalogRowTexts(input, time)).toEqual(expected);
  });
});
