import { describe, expect, it } from "vitest";
import type { CraftMaterial, OwnedMachine } from "../../api/records.gen";
import {
  checkOwnedMachine,
  cleanOwnedMachine,
  convertFormUnit,
  defaultOwnedMachine,
  formFromMaterial,
  machineLabel,
  materialFromForm,
  materialLabel,
  newMaterialForm,
  newOwnedMachine,
} from "./records";
import type { MaterialForm } from "./records";

const material = (over: Partial<CraftMaterial> = {}): CraftMaterial => ({
  id: "m1",
  name: "Siser EasyWeed",
  category: "HTV",
  manufacturer: "Siser",
  productLine: "EasyWeed",
  colorHex: "#112233",
  colorName: "Red",
  finish: "matte",
  widthMm: 304.8,
  remainingLengthMm: 300,
  sheetLengthMm: null,
  thicknessMm: 0.09,
  notes: "",
  settingsNotes: "",
  toolIds: [],
  ...over,
});

const machine = (over: Partial<OwnedMachine> = {}): OwnedMachine => ({
  id: "o1",
  profileId: "cricut-maker-3",
  nickname: "Shop Maker",
  isDefault: false,
  notes: "",
  favoriteMaterialIds: [],
  ...over,
});

describe("labels", () => {
  const owned = [machine(), machine({ id: "o2", profileId: "cricut-gone", nickname: "Old one" })];
  it.each([
    [null, "none", "No machine chosen"],
    ["o1", "owned", "Shop Maker (Cricut Maker 3)"],
    ["o2", "owned", "Old one (unknown model)"],
    ["cricut-venture", "profile", "Cricut Venture"],
    ["o9", "missing", "Machine no longer available"],
  ])("names the machine %j", (id, status, label) => {
    expect(machineLabel(id, owned)).toMatchObject({ status, label });
  });

  it.each([
    [null, "none", "No material chosen"],
    ["m1", "found", "Siser EasyWeed — Red"],
    ["m2", "found", "Card"],
    ["m9", "missing", "Material no longer in the library"],
  ])("names the material %j", (id, status, label) => {
    expect(
      materialLabel(id, [material(), material({ id: "m2", name: "Card", colorName: "  " })]),
    ).toMatchObject({
      status,
      label,
    });
  });
});

describe("owned machines", () => {
  it("drafts a new one from the model", () => {
    expect(newOwnedMachine("cricut-maker-3", true)).toEqual(
      machine({ id: "", nickname: "My Maker 3", isDefault: true }),
    );
    expect(newOwnedMachine("cricut-explore-2", false).nickname).toBe("");
  });

  it.each([
    [machine(), []],
    [
      machine({ profileId: "cricut-explore-2", nickname: "  " }),
      ["Choose the machine model from the list.", "Give the machine a name you know it by."],
    ],
    [machine({ nickname: "x".repeat(201) }), ["The name is longer than 200 characters."]],
    [machine({ nickname: ` ${"x".repeat(200)} ` }), []],
  ])("checks %#", (m, problems) => {
    expect(checkOwnedMachine(m)).toEqual(problems);
  });

  it("cleans the nickname and picks the default", () => {
    expect(cleanOwnedMachine(machine({ nickname: "  A  " })).nickname).toBe("A");
    expect(defaultOwnedMachine([machine(), machine({ id: "o2", isDefault: true })])?.id).toBe("o2");
    expect(defaultOwnedMachine([machine()])).toBeNull();
  });
});

const built = (form: MaterialForm, unit: "in" | "mm" = "in") => {
  const r = materialFromForm(form, unit);
  if (!r.ok) throw new Error(r.problems.join(" "));
  return r.material;
};

describe("the material form", () => {
  it("shows stored lengths in the unit and saves untouched ones exactly", () => {
    const form = formFromMaterial(material(), "in");
    expect(form.lengths).toEqual({ width: "12", remaining: "11.811", sheet: "", thickness: "0.09" });
    expect(built(form)).toMatchObject({
      widthMm: 304.8,
      remainingLengthMm: 300,
      sheetLengthMm: null,
      thicknessMm: 0.09,
    });
    expect(built({ ...form, lengths: { ...form.lengths, remaining: "11.8" } }).remainingLengthMm).toBe(
      299.72,
    );
  });

  it("converts an open form's lengths when the unit changes, leaving what does not parse", () => {
    const typed = {
      ...newMaterialForm(),
      name: "Vinyl",
      lengths: { width: "12", remaining: "abc", sheet: "", thickness: "" },
    };
    const mm = convertFormUnit(typed, "in", "mm");
    expect(mm.lengths).toMatchObject({ width: "304.8", remaining: "abc", sheet: "" });
    const loaded = convertFormUnit(formFromMaterial(material(), "in"), "in", "mm");
    expect(loaded.lengths.remaining).toBe("300");
    expect(built(convertFormUnit(loaded, "mm", "in"))).toMatchObject({
      widthMm: 304.8,
      remainingLengthMm: 300,
    });
  });

  it("builds the record: trimmed texts but the notes, colour lower-cased or none, tools once", () => {
    const form: MaterialForm = {
      ...newMaterialForm(),
      name: "  Glitter  ",
      manufacturer: " Siser ",
      hasColor: true,
      colorHex: "#AABBCC",
      notes: "  keep as typed ",
      settingsNotes: " mine ",
      toolIds: ["cricut-joy-blade", "cricut-joy-blade", "retired-tool"],
      lengths: { width: "", remaining: "0", sheet: "", thickness: "" },
    };
    expect(built(form)).toMatchObject({
      id: "",
      name: "Glitter",
      manufacturer: "Siser",
      colorHex: "#aabbcc",
      notes: "  keep as typed ",
      settingsNotes: " mine ",
      toolIds: ["cricut-joy-blade", "retired-tool"],
      widthMm: null,
      remainingLengthMm: 0,
    });
    expect(built({ ...form, hasColor: false }).colorHex).toBeNull();
  });

  it("lists every problem", () => {
    const r = materialFromForm(
      {
        ...newMaterialForm(),
        name: "   ",
        hasColor: true,
        colorHex: "red",
        lengths: { width: "12 in", remaining: "-1", sheet: "1e3", thickness: "9".repeat(400) },
      },
      "in",
    );
    expect(r).toEqual({
      ok: false,
      problems: [
        "Give the material a name.",
        "The swatch colour is not a #rrggbb colour.",
        "Width “12 in” is not a number of inches.",
        "Remaining length cannot be negative.",
        "Sheet length “1e3” is not a number of inches.",
        "Thickness is not a number.",
      ],
    });
    expect(materialFromForm({ ...newMaterialForm(), name: "x".repeat(201) }, "in")).toEqual({
      ok: false,
      problems: ["The name is longer than 200 characters."],
    });
  });
});
