import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  anyMember,
  check,
  deepText,
  jsonText,
  perturbed,
  propertyTimeout,
  sizeOf,
  storedRecordText,
} from "../../testing/fuzz";
import { readProject, writeProject } from "./project";

const t = { x: 10, y: 20, z: 0, rx: 0, ry: 0, rz: 90, sx: 1, sy: 1, sz: 1 };
const entry = { name: "Bracket", filePath: "/models/bracket.stl", plate: 1, t };
const projectText = fc.oneof(
  storedRecordText({ kind: "quorvex-3d-project", version: 2, printerId: "p1", objects: [entry] }),
  fc
    .tuple(
      fc.constantFrom(1, 2),
      fc.array(
        fc.oneof(
          fc.constant(entry),
          perturbed(entry, anyMember),
          perturbed(t, anyMember).map((tp) => ({ ...entry, t: tp })),
        ),
        {
          maxLength: 5,
        },
      ),
    )
    .chain(([version, objects]) =>
      fc.constant(jsonText({ kind: "quorvex-3d-project", version, printerId: "p1", objects })),
    ),
);

describe("reading 3D print projects", () => {
  it(
    "reads a project that writes back as it was read, or refuses it in words, never throwing",
    () =>
      check(
        fc.property(projectText, (text) => {
          const r = readProject(text);
          if (!r.ok) {
            expect(r.error).toMatch(/^This is not a Quorvex 3D project: .+\.$/s);
            return;
          }
          expect(sizeOf(r.value)).toBeLessThanOrEqual(3 * text.length + 256);
          const kept = r.value.objects.map((o) => o.raw);
          const written = writeProject(r.value.printerId, [], kept);
          if (!written.ok) throw new Error(written.error);
          const again = readProject(written.value);
          expect(again.ok && again.value.objects.map((o) => o.entry)).toEqual(
            r.value.objects.map((o) => o.entry),
          );
        }),
        150,
      ),
    propertyTimeout,
  );

  // The version's refusal and the save of an entry kept as read threw on values nested that deep.
  it.each([
    [`{"kind":"quorvex-3d-project","version":${deepText}}`, "version […] is not one this app reads"],
    [
      `{"kind":"quorvex-3d-project","version":2,"printerId":"p","objects":[${JSON.stringify(entry).slice(0, -1)},"notes":${deepText}}]}`,
      '"Bracket" holds values nested too deeply to be saved again',
    ],
  ])("refuses values nested deeper than they can be written", (text, reason) => {
    expect(readProject(text)).toEqual({ ok: false, error: `This is not a Quorvex 3D project: ${reason}.` });
  });
});
