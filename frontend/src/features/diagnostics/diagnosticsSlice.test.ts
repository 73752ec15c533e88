import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";

describe("diagnostics store actions", () => {
  it.each([
    ["readLiveDeviceId", "read_usb_device_id", "liveDeviceIdError"],
    ["runLiveStatusProbe", "run_status_probe", "liveStatusProbeError"],
  ] as const)(
    "%s keeps its failure in place and reads the stored evidence again",
    async (action, command, field) => {
      const { deps, calls } = backEnd({
        [command]: () => {
          throw new Error("Hardware access is disabled");
        },
        latest_probe_evidence: { runsExamined: 1 },
        ink_reading_history: {},
      });
      const store = createAppStore(deps);
      await store.getState()[action]();
      const s = store.getState();
      expect(s[field]).toBe("Hardware access is disabled");
      expect(s.notices).toEqual([]);
      expect(calls.slice().sort()).toEqual([command, "ink_reading_history", "latest_probe_evidence"].sort());
      expect(s.probeEvidence?.runsExamined).toBe(1);
    },
  );

  it.each([
    [
      "the Documents folder",
      (): string => "/home/ann/Documents/",
      "/home/ann/Documents/candidate-nozzle-check.prn",
      [],
    ],
    [
      "no home folder",
      (): string => {
        throw new Error("Could not locate the Documents folder: unknown path");
      },
      "candidate-nozzle-check.prn",
      [["warning", "Type a full path to save to: Could not locate the Documents folder: unknown path"]],
    ],
  ] as const)("a stream's save prompt offers a path in %s", async (_, folder, offered, notices) => {
    const { deps } = backEnd({ documents_folder: folder });
    const store = createAppStore(deps);
    expect(await store.getState().candidateStreamSavePath({ kind: "NOZZLE_CHECK" })).toBe(offered);
    expect(store.getState().notices.map((n) => [n.kind, n.text])).toEqual(notices);
  });

  it("a failed stream build answers null and says so", async () => {
    const { deps } = backEnd({
      build_candidate_stream: () => {
        throw new Error("Invalid input: target folder does not exist");
      },
    });
    const store = createAppStore(deps);
    expect(await store.getState().buildCandidateStreamTo({ kind: "HEAD_CLEAN" }, "/nope/x.prn")).toBeNull();
    expect(store.getState().notices.map((n) => [n.kind, n.text])).toEqual([
      ["error", "Candidate stream build failed: Invalid input: target folder does not exist"],
    ]);
  });

  it("a failed inspection keeps the one shown and says why", async () => {
    const shown = { generatedAt: "earlier" };
    const store = createAppStore(
      backEnd({
        run_hardware_inspection: () => {
          throw new Error("Database error: disk I/O error");
        },
      }).deps,
    );
    store.setState({ inspection: shown } as never);
    await store.getState().runInspection();
    expect(store.getState().inspection).toBe(shown);
    expect(store.getState().inspectionRunning).toBe(false);
    expect(store.getState().notices.map((n) => [n.kind, n.text])).toEqual([
      ["error", "Hardware inspection failed: Database error: disk I/O error"],
    ]);
  });

  it.each([
    [
      ["/r/ZUZUR-Hardware-Report.json", "/r/ZUZUR-Hardware-Report.txt"],
      ["success", "Hardware report exported: /r/ZUZUR-Hardware-Report.json, /r/ZUZUR-Hardware-Report.txt"],
    ],
    [
      () => {
        throw new Error("Not found: no hardware inspection has been saved — run the inspection first");
      },
      ["error", "Export failed: Not found: no hardware inspection has been saved — run the inspection first"],
    ],
  ] as const)("exporting the inspection answers with a notice", async (reply, notice) => {
    const { deps, args } = backEnd({
      export_hardware_inspection: typeof reply === "function" ? reply : [...reply],
    });
    const store = createAppStore(deps);
    await store.getState().exportInspection("/r");
    expect(args).toEqual([{ name: "export_hardware_inspection", args: { dir: "/r" } }]);
    expect(store.getState().notices.map((n) => [n.kind, n.text])).toEqual([notice]);
  });

  it("a failed vendor scan keeps the report shown and says why", async () => {
    const shown = { rootPath: "/media/stick" };
    const store = createAppStore(
      backEnd({
        inspect_vendor_package: () => {
          throw new Error("Invalid input: not a folder: /media/gone");
        },
      }).deps,
    );
    store.setState({ vendorReport: shown } as never);
    await store.getState().scanVendorPackage("/media/gone");
    expect(store.getState().vendorReport).toBe(shown);
    expect(store.getState().vendorScanRunning).toBe(false);
    expect(store.getState().notices.map((n) => [n.kind, n.text])).toEqual([
      ["error", "Vendor package scan failed: Invalid input: not a folder: /media/gone"],
    ]);
  });

  it.each([
    [
      { name: "Vendor CMYK" },
      ["import_vendor_icc", "list_icc_profiles"],
      ["success", 'ICC profile "Vendor CMYK" imported from the vendor package'],
    ],
    [
      () => {
        throw new Error("Invalid input: the path leaves the vendor folder");
      },
      ["import_vendor_icc"],
      ["error", "ICC import failed: Invalid input: the path leaves the vendor folder"],
    ],
  ] as const)(
    "a vendor profile import reads the ICC list again only when it worked",
    async (reply, sent, notice) => {
      const { deps, calls } = backEnd({
        import_vendor_icc: reply,
        list_icc_profiles: [{ id: "p1", name: "Vendor CMYK" }],
      });
      const store = createAppStore(deps);
      await store.getState().importVendorIccFrom("/media/stick", "cmyk.icc");
      expect(calls).toEqual(sent);
      expect(store.getState().iccProfiles.length).toBe(sent.length - 1);
      expect(store.getState().vendorIccImporting).toBeNull();
      expect(store.getState().notices.map((n) => [n.kind, n.text])).toEqual([notice]);
    },
  );

  it("a second vendor import waits for the first to finish", async () => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const { deps, calls } = backEnd({
      import_vendor_icc: async () => {
        await held;
        return { name: "A" };
      },
      list_icc_profiles: [],
    });
    const store = createAppStore(deps);
    const first = store.getState().importVendorIccFrom("/s", "a.icc");
    expect(store.getState().vendorIccImporting).toBe("a.icc");
    await store.getState().importVendorIccFrom("/s", "b.icc");
    release();
    await first;
    expect(calls).toEqual(["import_vendor_icc", "list_icc_profiles"]);
  });

  it.each([
    [
      ["/r/ZUZUR-Vendor-Report.json", "/r/ZUZUR-Vendor-Report.txt"],
      ["success", "Vendor report exported: /r/ZUZUR-Vendor-Report.json, /r/ZUZUR-Vendor-Report.txt"],
    ],
    [
      () => {
        throw new Error("Not found: no vendor package report has been saved");
      },
      ["error", "Export failed: Not found: no vendor package report has been saved"],
    ],
  ] as const)("exporting the vendor report answers with a notice", async (reply, notice) => {
    const { deps, args } = backEnd({
      export_vendor_package_report: typeof reply === "function" ? reply : [...reply],
    });
    const store = createAppStore(deps);
    await store.getState().exportVendorReport("/r");
    expect(args).toEqual([{ name: "export_vendor_package_report", args: { dir: "/r" } }]);
    expect(store.getState().notices.map((n) => [n.kind, n.text])).toEqual([notice]);
  });

  it("opens a job file whose preview cannot be drawn, and words a file it cannot read", async () => {
    const { deps } = backEnd({
      inspect_mat_job: ({ filePath }) => {
        if (filePath === "/jobs/torn.arp") throw new Error("Not a MAT job: the header is cut short");
        return { platenName: "14x16" };
      },
      render_mat_preview: () => {
        throw new Error("No raster to draw");
      },
    });
    const store = createAppStore(deps);
    expect(await store.getState().inspectMatJob("/jobs/shirt.arp")).toEqual({
      kind: "done",
      value: { report: { platenName: "14x16" }, preview: null },
    });
    expect(await store.getState().inspectMatJob("/jobs/torn.arp")).toEqual({
      kind: "failed",
      text: "Not a MAT job: the header is cut short",
    });
    expect(store.getState().notices).toEqual([]);
  });

  it("names the exported support package, or why it could not be written", async () => {
    const { deps } = backEnd({
      export_diagnostics: ({ path }) => {
        if (path.startsWith("/ro/")) throw new Error("Permission denied");
        return null;
      },
    });
    const store = createAppStore(deps);
    await store.getState().exportSupportPackage("/tmp/support.json");
    expect((await store.getState().exportSupportPackage("/ro/support.json")).kind).toBe("failed");
    expect(store.getState().notices.map((n) => [n.kind, n.text])).toEqual([
      ["success", "Support package exported to /tmp/support.json"],
      ["error", "Export failed: Permission denied"],
    ]);
  });
});
