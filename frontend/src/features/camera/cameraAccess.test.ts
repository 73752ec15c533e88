import { describe, expect, it } from "vitest";
import {
  cameraEntries,
  captureStill,
  explainFailure,
  frameStats,
  isBlackFrame,
  permissionState,
  resolveRemembered,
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
