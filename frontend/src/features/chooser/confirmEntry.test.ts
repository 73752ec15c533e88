import { describe, expect, it } from "vitest";
import type { PrintMode } from "../../api/records.gen";
import { appStore } from "../../store/appStore";

const profile = (id: string, supportedModes: PrintMode[]) => ({ id, supportedModes }) as never;

// No back end answers here, so recording the choice fails every time: the choice is applied anyway.
describe("confirming an entry", () => {
  it.each([
    [
      "an id no device choice has",
      "no-such-device",
      [],
      { kind: "error", text: '"no-such-device" is not a workflow this build can open.' },
      { chooserOpen: true, area: "HOME" },
    ],
    [
      "a device whose own profile is not loaded",
      "brother-gt3xx-dtg",
      [profile("zuzur-a3-l1800", ["DTG"])],
      { kind: "warning", text: /^Printer profile "brother-gt-361" is not among the loaded profiles/ },
      { chooserOpen: true, area: "HOME" },
    ],
    [
      "a device that opens, its choice not recorded",
      "zuzur-uv-flatbed",
      [profile("zuzur-a3-l1800", ["DTG", "UV_FLATBED"])],
      null,
      { chooserOpen: false, area: "PRINT", printMode: "UV_FLATBED", activeProfileId: "zuzur-a3-l1800" },
    ],
  ] as const)("%s", async (_, id, profiles, notice, state) => {
    appStore.setState({ notices: [], chooserOpen: true, area: "HOME", profiles: [...profiles] });
    await appStore.getState().confirmDeviceEntry(id, true);
    const notices = appStore.getState().notices.map((n) => ({ kind: n.kind, text: n.text }));
    if (notice) expect(notices).toEqual([{ kind: notice.kind, text: expect.stringMatching(notice.text) }]);
    else expect(notices).toEqual([]);
    expect(appStore.getState()).toMatchObject(state);
  });
});
