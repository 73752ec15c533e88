import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";
import { noReportServiceText, reportText } from "./identificationModel";

const payload = {
  draft: null,
  fingerprint: { family: "GRBL" },
  appVersion: "0.1.38",
  schema: "quorvex.printer-report.v1",
};

describe("identification store actions", () => {
  it.each([
    ["identifyDevice", () => ["identify_device"], { deviceKey: "k" }],
    ["savePrinterDraft", () => ["save_printer_draft"], { deviceKey: "k" }],
    ["deletePrinterDraft", () => ["delete_printer_draft"], true],
    ["forgetDeviceFingerprint", () => ["forget_device_fingerprint"], true],
  ] as const)("%s tells the open lists that something changed", async (action, commands, reply) => {
    const { deps, calls } = backEnd({
      identify_device: reply as never,
      save_printer_draft: reply as never,
      delete_printer_draft: true,
      forget_device_fingerprint: true,
    });
    const store = createAppStore(deps);
    const run = store.getState()[action] as (arg: never) => Promise<unknown>;
    await run({ deviceKey: "k" } as never);
    expect(calls).toEqual(commands());
    expect(store.getState().identificationChanges).toBe(1);
  });

  it("a failure reaches the caller with the back end's text and changes nothing", async () => {
    const { deps } = backEnd({
      identify_device: () => {
        throw new Error("Not found: no print queue named Garage");
      },
    });
    const store = createAppStore(deps);
    await expect(store.getState().identifyDevice({ kind: "cupsQueue", name: "Garage" })).rejects.toThrow(
      "Not found: no print queue named Garage",
    );
    expect(store.getState().identificationChanges).toBe(0);
    expect(store.getState().notices).toEqual([]);
  });

  it("without a report service, Send keeps the report in the data folder", async () => {
    const { deps, args } = backEnd({
      printer_report_payload: payload,
      write_printer_report: "/data/printer-reports/report-1.json",
    });
    const store = createAppStore(deps);
    const text = await store.getState().printerReportText("k");
    expect(text).toBe(reportText(payload));
    const outcome = await store.getState().sendPrinterReport("k", text);
    expect(outcome.kind).toBe("failed");
    expect(
      outcome.text.startsWith(
        `${noReportServiceText} The report was kept on this computer: /data/printer-reports/report-1.json `,
      ),
    ).toBe(true);
    expect(args.at(-1)).toEqual({ name: "write_printer_report", args: { json: text, toFile: false } });
  });
});
