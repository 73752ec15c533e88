import { describe, expect, it } from "vitest";
import {
  cameraEntries,
  cameraListNote,
  captureStill,
  chosenGone,
  explainFailure,
  frameStats,
  isBlackFrame,
  permissionState,
  resolveRemembered,
  trackDescription,
} from "./cameraAccess";

const cams = (...ids: [string, string][]) =>
  cameraEntries(ids.map(([deviceId, label]) => ({ kind: "videoinput", deviceId, label })));

describe("camera access", () => {
  it.each([
    [" Granted ", "GRANTED"],
    ["denied", "DENIED"],
    ["PROMPT", "PROMPT"],
    ["", "UNKNOWN"],
    [undefined, "UNKNOWN"],
  ])("permission %j reads %s", (raw, state) => expect(permissionState(raw)).toBe(state));

  it("numbers video inputs, names the unnamed and ignores other kinds", () => {
    const list = cameraEntries([
      { kind: "audioinput", deviceId: "mic", label: "Mic" },
      { kind: "videoinput", deviceId: "a", label: " " },
      { kind: "videoinput", deviceId: "", label: "Desk cam" },
    ]);
    expect(list.map((c) => [c.displayName, c.position, c.selectable])).toEqual([
      ["Camera 1", 1, true],
      ["Desk cam", 2, false],
    ]);
  });

  it.each([
    ["nothing remembered", null, cams(["a", "A"]), "GRANTED", "NOT_CHOSEN", "No camera has been chosen yet."],
    ["one match", { deviceId: "a", label: "A" }, cams(["a", "A"]), "GRANTED", "ACTIVE", null],
    [
      "two with the same id",
      { deviceId: "a", label: "A" },
      cams(["a", "A"], ["a", "B"]),
      "GRANTED",
      "AMBIGUOUS",
      "2 cameras report the same identifier (a)",
    ],
    [
      "ids withheld before permission",
      { deviceId: "a", label: "A" },
      cams(["", ""]),
      "PROMPT",
      "IDENTITY_WITHHELD",
      '1 camera is present but the platform withheld its identifier, so "A" could not be looked for.',
    ],
    [
      "no camera at all",
      { deviceId: "a", label: null },
      [],
      "PROMPT",
      "LOST",
      "the camera stored as a is not available, and no camera at all is currently listed.",
    ],
    [
      "another camera of the same name",
      { deviceId: "a", label: "Cam" },
      cams(["b", "Cam"]),
      "GRANTED",
      "LOST",
      '"Cam" is no longer in the camera list. 1 other camera is available.',
    ],
  ] as const)("remembered camera: %s", (_, remembered, list, permission, kind, reason) => {
    const r = resolveRemembered(remembered, [...list], permission);
    expect(r.kind).toBe(kind);
    if (reason) expect("reason" in r && r.reason.includes(reason)).toBe(true);
  });

  it("says when access was not granted and when a same-named camera is present", () => {
    const none = resolveRemembered({ deviceId: "a", label: null }, [], "DENIED");
    expect(
      "reason" in none && none.reason.endsWith("some platforms withhold the entire device list until it is."),
    ).toBe(true);
    const same = resolveRemembered({ deviceId: "a", label: "Cam" }, cams(["b", "Cam"]), "GRANTED");
    expect("reason" in same && same.reason.endsWith("not proof it is the same device.")).toBe(true);
  });

  it.each([
    [{ name: "NotAllowedError" }, "DENIED", "The camera request was refused", "desktop's privacy settings"],
    [{ name: "NotFoundError" }, "NO_DEVICES", "No camera matched the request", "Refresh the camera list"],
    [{ name: "TrackStartError" }, null, "The camera exists but could not be started", "Close anything else"],
    [
      { name: "OverconstrainedError", constraint: "deviceId" },
      null,
      "The camera could not meet the request",
      "Rescan",
    ],
    [{ name: "SecurityError" }, null, "Camera use was blocked before it reached the device", "secure origin"],
    [{ name: "AbortError" }, null, "The camera request was aborted", "Try again."],
    [{ name: "" }, null, "The camera could not be opened", "diagnostics bundle"],
  ])("explains %o", (error, implies, headline, next) => {
    const x = explainFailure(error);
    expect([x.impliesPermission, x.headline]).toEqual([implies, headline]);
    expect(x.nextAction).toContain(next);
  });

  it("names the constraint a camera could not meet", () => {
    expect(explainFailure({ name: "OverconstrainedError", constraint: "deviceId" }).detail).toMatch(
      /^The platform has no camera with the exact id asked for\. /,
    );
    expect(explainFailure({ name: "OverconstrainedError", constraint: "width" }).detail).toContain('"width"');
    expect(explainFailure({ name: "Weird" }).detail).toContain('"Weird"');
    expect(explainFailure({}).detail).toContain("(no error name)");
  });

  it("tells a black frame from a dark one", () => {
    const px = (...lumas: number[]) => new Uint8ClampedArray(lumas.flatMap((l) => [l, l, l, 255]));
    expect(isBlackFrame(frameStats(px(0, 5, 6)))).toBe(true);
    expect(isBlackFrame(frameStats(px(0, 0, 21)))).toBe(false);
    expect(isBlackFrame(frameStats(px(10, 10, 10)))).toBe(false);
    expect(frameStats(new Uint8ClampedArray())).toBeNull();
  });
});

describe("a still photo", () => {
  const stream = () => {
    const stopped: string[] = [];
    const tracks = ["v"].map((id) => ({ stop: () => stopped.push(id) }));
    return { stream: { getTracks: () => tracks } as unknown as MediaStream, stopped };
  };

  it("refuses without a chosen camera and opens nothing", async () => {
    let opened = 0;
    await expect(
      captureStill({
        rememberedId: async () => " ",
        getUserMedia: async () => {
          opened++;
          return stream().stream;
        },
        document: {} as Document,
      }),
    ).rejects.toThrow(
      "No camera has been chosen yet. Pick one in the Camera workspace, or import a photo file.",
    );
    expect(opened).toBe(0);
  });

  it("explains a refused camera", async () => {
    await expect(
      captureStill({
        rememberedId: async () => "cam",
        getUserMedia: async () => {
          throw Object.assign(new Error("x"), { name: "NotReadableError" });
        },
        document: {} as Document,
      }),
    ).rejects.toThrow("The camera exists but could not be started. Close anything else using the camera");
  });

  it("releases the camera when no picture came", async () => {
    const s = stream();
    const video = {
      play: async () => {},
      videoWidth: 0,
      videoHeight: 0,
      addEventListener: (e: string, f: () => void) => e === "loadeddata" && f(),
    };
    const canvas = { getContext: () => null, width: 0, height: 0 };
    const doc = { createElement: (tag: string) => (tag === "video" ? video : canvas) } as unknown as Document;
    await expect(
      captureStill({ rememberedId: async () => "cam", getUserMedia: async () => s.stream, document: doc }),
    ).rejects.toThrow("The camera gave no picture, so no photo was taken.");
    expect(s.stopped).toEqual(["v"]);
  });
});

describe("the camera list and the open camera", () => {
  it.each<[string, [string, string][], "GRANTED" | "PROMPT", string]>([
    [
      "nothing, access granted",
      [],
      "GRANTED",
      "No camera was reported. Camera access is granted, so this is the platform saying there is nothing attached.",
    ],
    [
      "two without ids or names before access",
      [
        ["", ""],
        ["", ""],
      ],
      "PROMPT",
      "2 cameras are present, but their names are not available because camera access has not been granted. Grant access and read the list again to see real names. 2 of them cannot be chosen yet: the platform withheld the device identifier, and a camera cannot be opened without one.",
    ],
    [
      "one of two unnamed",
      [
        ["a", "Desk"],
        ["b", ""],
      ],
      "GRANTED",
      "1 of 2 cameras have no name; the platform supplied none for them.",
    ],
    [
      "a repeated id",
      [
        ["a", "Desk"],
        ["a", "Desk"],
      ],
      "GRANTED",
      "1 device identifier was reported more than once, so a remembered camera cannot be matched unambiguously. Choose the camera again.",
    ],
    ["all plain", [["a", "Desk"]], "GRANTED", ""],
  ])("%s", (_, ids, permission, note) => {
    expect(cameraListNote(cams(...ids), permission)).toBe(note);
  });

  it.each([
    ["still listed", [["a", "Desk"]] as [string, string][], "ended", false],
    ["gone from the list, track ended", [["b", "Other"]] as [string, string][], "ended", true],
    ["gone from the list, track still live", [] as [string, string][], "live", false],
  ])("the chosen camera %s", (_, ids, readyState, gone) => {
    expect(chosenGone(cams(...ids), "a", { readyState })).toBe(gone);
  });

  it.each([
    [
      { readyState: "live", muted: false, width: 640, height: 480, frameRate: 29.97 },
      "Track: live, 640×480 at 30 fps — delivering.",
    ],
    [{ readyState: "live", muted: true }, "Track: live, not reported at rate not reported — MUTED, meaning"],
  ])("describes a track %o", (t, text) => {
    expect(trackDescription(t).startsWith(text)).toBe(true);
  });
});
