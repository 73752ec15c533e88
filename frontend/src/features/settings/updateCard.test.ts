import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { UpdateCardView } from "./UpdateCard";
import type { FoundUpdate, UpdateEvent, Updater } from "./updateCard";
import { createUpdateCard, progressText } from "./updateCard";

const found: FoundUpdate = { version: "0.2.0", notes: "Faster RIP" };

/** An updater the test drives: each call waits until the test settles it. */
function fakeUpdater() {
  let settleCheck: (v: FoundUpdate | null | Error) => void = () => {};
  let emit: (e: UpdateEvent) => void = () => {};
  let settleInstall: (e?: Error) => void = () => {};
  let restarts = 0;
  let installs = 0;
  const updater: Updater = {
    check: () =>
      new Promise((resolve, reject) => {
        settleCheck = (v) => (v instanceof Error ? reject(v) : resolve(v));
      }),
    downloadAndInstall: (onEvent) =>
      new Promise((resolve, reject) => {
        installs++;
        emit = onEvent;
        settleInstall = (e) => (e ? reject(e) : resolve());
      }),
    restart: async () => void restarts++,
  };
  return {
    updater,
    check: (v: FoundUpdate | null | Error) => settleCheck(v),
    emit: (e: UpdateEvent) => emit(e),
    finish: (e?: Error) => settleInstall(e),
    restarts: () => restarts,
    installs: () => installs,
  };
}

/** The card's text as a user reads it. */
const textOf = (card: ReturnType<typeof createUpdateCard>) =>
  renderToStaticMarkup(createElement(UpdateCardView, { card }))
    .replace(/<[^>]+>/g, " ")
    .replace(/\s+/g, " ")
    .replace(/&#x27;/g, "'")
    .trim();

const packageInstall = {
  reason:
    "Quorvex Redozu Vizera is installed for all users in /usr/bin, which this user cannot change, so it does not update itself.",
  howToUpdate:
    "Update it to 0.2.0 with the system's package manager: sudo apt install ./quorvex-redozu-vizera_0.2.0_amd64.deb, or your software centre.",
};

describe("update card", () => {
  it.each([
    [true, null, "current"],
    [false, null, "hidden"],
    [true, new Error("offline"), "error"],
    [false, new Error("offline"), "hidden"],
    [false, found, "available"],
  ] as const)("visible %s, answer %j: %s", async (visible, answer, kind) => {
    const f = fakeUpdater();
    const card = createUpdateCard(f.updater);
    const checking = card.check(visible);
    expect(card.getState().kind).toBe(visible ? "checking" : "hidden");
    f.check(answer);
    await checking;
    expect(card.getState().kind).toBe(kind);
  });

  it("installs with progress, ignores checks and dismissal meanwhile, then offers the restart", async () => {
    const f = fakeUpdater();
    const card = createUpdateCard(f.updater);
    const checking = card.check(true);
    f.check(found);
    await checking;
    const installing = card.install();
    f.emit({ event: "Started", contentLength: 200 });
    f.emit({ event: "Progress", chunkLength: 50 });
    let s = card.getState();
    expect(s.kind === "downloading" && progressText(s.received, s.total)).toBe("25% complete");
    void card.check(true);
    card.dismiss();
    expect(card.getState().kind).toBe("downloading");
    f.emit({ event: "Progress", chunkLength: 500 });
    s = card.getState();
    expect(s.kind === "downloading" && progressText(s.received, s.total)).toBe("100% complete");
    f.finish();
    await installing;
    expect(card.getState()).toEqual({ kind: "ready", update: found });
    await card.restart();
    expect(f.restarts()).toBe(1);
  });

  it("without a content length says it is preparing until installed", async () => {
    const f = fakeUpdater();
    const card = createUpdateCard(f.updater);
    const checking = card.check(false);
    f.check(found);
    await checking;
    const installing = card.install();
    f.emit({ event: "Started", contentLength: null });
    f.emit({ event: "Progress", chunkLength: 4096 });
    const s = card.getState();
    expect(s.kind === "downloading" && progressText(s.received, s.total)).toBe(
      "Preparing the secure update…",
    );
    f.finish(new Error("signature did not verify"));
    await installing;
    expect(card.getState()).toEqual({ kind: "error", message: "signature did not verify" });
  });

  it.each([
    ["updates itself", found, "Quorvex Redozu Vizera 0.2.0 is ready Faster RIP Install update Later"],
    [
      "is a package install",
      { ...found, packageInstall },
      `Quorvex Redozu Vizera 0.2.0 is available Faster RIP ${packageInstall.reason} ${packageInstall.howToUpdate} Later`,
    ],
  ] as const)("offers an install only when this install %s", async (_, offer, text) => {
    for (const visible of [false, true]) {
      const f = fakeUpdater();
      const card = createUpdateCard(f.updater);
      const checking = card.check(visible);
      f.check(offer);
      await checking;
      expect(textOf(card)).toBe(text);
      if (offer.packageInstall) {
        void card.install();
        expect(f.installs()).toBe(0);
        expect(textOf(card)).toBe(text);
      }
      card.dismiss();
      expect(textOf(card)).toBe("");
    }
  });

  it("says in each state what the user can do", async () => {
    const f = fakeUpdater();
    const card = createUpdateCard(f.updater);
    const text = () =>
      renderToStaticMarkup(createElement(UpdateCardView, { card }))
        .replace(/<[^>]+>/g, " ")
        .replace(/\s+/g, " ")
        .trim();
    expect(text()).toBe("");
    const checking = card.check(true);
    expect(text()).toBe("Checking for updates…");
    f.check({ version: "0.2.0", notes: null });
    await checking;
    expect(text()).toBe(
      "Quorvex Redozu Vizera 0.2.0 is ready No release notes were published with this version. Install update Later",
    );
    const installing = card.install();
    f.emit({ event: "Started", contentLength: null });
    expect(text()).toBe("Downloading Quorvex Redozu Vizera 0.2.0 Preparing the secure update…");
    f.finish();
    await installing;
    expect(text()).toBe(
      "Quorvex Redozu Vizera 0.2.0 is installed Restart when you are ready to use the new version. Restart Quorvex Redozu Vizera Later",
    );
    card.dismiss();
    const again = card.check(true);
    f.check(new Error("offline"));
    await again;
    expect(text()).toBe(
      "The update could not be checked or installed Your current version is unchanged. offline Close",
    );
  });
});
