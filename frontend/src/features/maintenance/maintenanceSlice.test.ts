import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd, unsupported } from "../../store/fakeBackEnd";

const observation = {
  colorbyte: 0x12,
  observedInk: "WHITE" as const,
  observedOther: null,
  media: "black cotton",
  streamSha256: null,
  notes: null,
  operator: null,
};

describe("maintenance store actions", () => {
  it("a recorded observation stands when the compatibility report cannot be read", async () => {
    const { deps, calls } = backEnd({
      record_channel_observation: { colorbyte: 0x12 },
      list_channel_map: [{ colorbyte: 0x12, colorbyteHex: "0x12" }],
    });
    const store = createAppStore(deps);
    expect(await store.getState().recordChannelObservation(observation)).toBe(true);
    expect(calls).toEqual(["record_channel_observation", "list_channel_map", "get_compatibility_report"]);
    const s = store.getState();
    expect(s.channelMap).toHaveLength(1);
    expect(s.compatReportError).toBe(unsupported("get_compatibility_report"));
    expect(s.notices.map((n) => [n.kind, n.text])).toEqual([
      ["success", "Observation recorded for colorbyte 12"],
      ["error", `Could not build the compatibility report: ${unsupported("get_compatibility_report")}`],
    ]);
  });

  it("a refused observation reads nothing again", async () => {
    const { deps, calls } = backEnd({
      record_channel_observation: () => {
        throw new Error("Invalid input: media is empty");
      },
    });
    const store = createAppStore(deps);
    expect(await store.getState().recordChannelObservation(observation)).toBe(false);
    expect(calls).toEqual(["record_channel_observation"]);
    expect(store.getState().notices.at(-1)?.text).toBe(
      "Could not record observation: Invalid input: media is empty",
    );
  });

  it.each([
    ["refreshProbeEvidence", "probeEvidence", "probeEvidenceError", "probeEvidenceLoading"],
    ["refreshInkHistory", "inkHistory", "inkHistoryError", "inkHistoryLoading"],
    ["refreshChannelMap", "channelMap", "channelMapError", "channelMapLoading"],
  ] as const)(
    "%s: a failed read clears the field and keeps its error without a notice",
    async (action, field, error, loading) => {
      const store = createAppStore(backEnd({}).deps);
      store.setState({ [field]: field === "channelMap" ? [{}] : {} } as never);
      await store.getState()[action]();
      const s = store.getState();
      expect(s[field]).toEqual(field === "channelMap" ? [] : null);
      expect(s[error]).toMatch(/^Unsupported: /);
      expect(s[loading]).toBe(false);
      expect(s.notices).toEqual([]);
    },
  );

  it.each([
    ["written", null, ["success", "Compatibility report exported to /tmp/r.txt"]],
    [
      "refused",
      () => {
        throw new Error("I/O error: No such file or directory (os error 2)");
      },
      ["error", "Export failed: I/O error: No such file or directory (os error 2)"],
    ],
  ] as const)("exporting the compatibility report: %s", async (_what, reply, notice) => {
    const { deps, args } = backEnd({ export_compatibility_report: reply });
    const store = createAppStore(deps);
    await store.getState().exportCompatReport("/tmp/r.txt");
    expect(args).toEqual([{ name: "export_compatibility_report", args: { path: "/tmp/r.txt" } }]);
    expect(store.getState().notices.map((n) => [n.kind, n.text])).toEqual([notice]);
  });

  it("logging maintenance writes the record and reads the log again", async () => {
    const { deps, args } = backEnd({
      log_maintenance_event: { id: "m" },
      list_maintenance_events: [{ id: "m", eventType: "BED_CLEAN" }],
    });
    const store = createAppStore(deps);
    expect(await store.getState().logMaintenanceEvent("BED_CLEAN", "wiped", "Shop Epson")).toEqual({
      kind: "done",
    });
    expect(args[0]).toEqual({
      name: "log_maintenance_event",
      args: { eventType: "BED_CLEAN", notes: "wiped", operator: null, printerId: "Shop Epson" },
    });
    expect(store.getState().maintenanceEvents).toHaveLength(1);
    expect(store.getState().notices.at(-1)?.text).toBe("Maintenance event recorded");
  });

  it.each([
    ["a file", "/photos/check.png", { path: "/photos/check.png", pngBytes: null, source: "IMPORTED" }],
    [
      "camera bytes",
      new Uint8Array([137, 80, 78]),
      { path: null, pngBytes: [137, 80, 78], source: "CAMERA" },
    ],
  ])("attaching a photo from %s", async (_, source, sent) => {
    const { deps, args } = backEnd({ attach_maintenance_photo: {}, list_maintenance_events: [] });
    const store = createAppStore(deps);
    expect(await store.getState().attachMaintenancePhoto("e1", source)).toEqual({ kind: "done" });
    expect(args[0]?.args).toEqual({ eventId: "e1", ...sent });
    expect(store.getState().notices.at(-1)?.text).toBe("Photo attached");
  });
});

describe("printer commands and the own driver", () => {
  it("a sent command reads the maintenance log again; a refused one says so and reads nothing", async () => {
    const { deps, calls } = backEnd({
      run_printer_command: ({ command }) => {
        if (command === "Clean") throw new Error("Printer not found");
        return { queue: "epson", command, accepted: true };
      },
      list_maintenance_events: [{ id: "e1" }],
    });
    const store = createAppStore(deps);
    expect(await store.getState().runPrinterCommand("epson", "PrintSelfTestPage")).toMatchObject({
      command: "PrintSelfTestPage",
    });
    expect(calls).toEqual(["run_printer_command", "list_maintenance_events"]);
    expect(store.getState().maintenanceEvents).toHaveLength(1);

    expect(await store.getState().runPrinterCommand("epson", "Clean")).toBeNull();
    expect(calls.slice(2)).toEqual(["run_printer_command"]);
    expect(store.getState().notices.at(-1)?.text).toBe("“Clean” was not sent to epson: Printer not found");
  });

  it("the queue listing and the own-driver reads answer their failure's text without a notice", async () => {
    const { deps } = backEnd({});
    const store = createAppStore(deps);
    const s = store.getState();
    const choice = { jobId: "j1", profileId: "p1", extraWhitePasses: 0, onePass: false };
    expect(await s.listPrintQueues()).toEqual({
      kind: "failed",
      error: unsupported("list_system_print_queues"),
    });
    expect(await s.nativeJobPlan(choice)).toEqual({ kind: "failed", text: unsupported("native_job_plan") });
    expect(await s.readNativeSetup("p1")).toEqual({ kind: "failed", text: unsupported("native_setup_get") });
    expect(store.getState().notices).toEqual([]);
  });

  it("a pass and a setup test are sent as confirmed, with the dialog's choice", async () => {
    const { deps, args } = backEnd({
      native_print_pass: { accepted: true },
      native_send_test: { accepted: true },
    });
    const store = createAppStore(deps);
    const choice = { jobId: "j1", profileId: "p1", extraWhitePasses: 2, onePass: true };
    expect((await store.getState().printNativePass(choice, 1)).kind).toBe("done");
    await store.getState().sendNativeTest("p1", { kind: "CHANNEL_BAR", colorbyte: 5 });
    expect(args.map((a) => a.args)).toEqual([
      { ...choice, passIndex: 1, confirmed: true },
      { profileId: "p1", test: { kind: "CHANNEL_BAR", colorbyte: 5 }, confirmed: true },
    ]);
  });

  it.each([
    ["accepted", () => ({ accepted: true })],
    [
      "refused",
      () => {
        throw new Error("lp: the queue is stopped");
      },
    ],
  ])("a send is counted while it runs and no longer once it is %s", async (_outcome, reply) => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const { deps } = backEnd({
      native_print_pass: async () => {
        await held;
        return reply() as { accepted: boolean };
      },
    });
    const store = createAppStore(deps);
    const choice = { jobId: "j1", profileId: "p1", extraWhitePasses: 0, onePass: false };
    const sent = store.getState().printNativePass(choice, 0);
    expect(store.getState().nativeSendsRunning).toBe(1);
    release();
    await sent;
    expect(store.getState().nativeSendsRunning).toBe(0);
  });
});
