// The engine controller every AI screen shares: the engine status and choice, one request at a
// time with its progress line, the OpenAI consent question before anything is sent, and Stop
// (Escape, or leaving the screen) while a request runs.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import type { AiEngine, AiGenerateRequest, AiStatusReply } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import { onMac } from "../../model/platformText";

export type EngineClient = {
  status(): Promise<AiStatusReply>;
  getSetting(key: string): Promise<string | null>;
  setSetting(key: string, value: string): Promise<void>;
  generate(request: AiGenerateRequest): Promise<ArrayBuffer>;
  cancel(): Promise<unknown>;
  listenProgress(handler: (text: string) => void): () => void;
  /** The native yes/no question; true for the first button. */
  ask(text: string, opts: { title: string; yes: string; no: string }): Promise<boolean>;
};

export type EngineState = {
  status: AiStatusReply | null;
  statusError: string | null;
  engine: AiEngine;
  busy: boolean;
  progress: string | null;
};

export const engineSettingKey = "ai.engine";

export const openAiWarning =
  "Your key, your bill: OpenAI charges your API account for each image (see OpenAI's gpt-image-1 " +
  "pricing). Your idea and the picture are sent to OpenAI under your own OpenAI account. Quorvex " +
  "receives nothing.";

export function isReady(s: EngineState): boolean {
  if (!s.status) return false;
  if (s.engine === "OPENAI") return s.status.openai.connected;
  const l = s.status.local;
  return l.generateToolFound && l.editToolFound && l.modelDownloaded;
}

/** Whether `engine` can make a picture now. */
export function canRun(status: AiStatusReply | null, engine: AiEngine): boolean {
  return isReady({ status, statusError: null, engine, busy: false, progress: null });
}

/**
 * The engine a screen opens on: the stored choice when it can run, else the one that can (the
 * local tools first: free and private), else the stored choice; with neither stored nor runnable,
 * the local tools only where they can be installed (an Apple-chip Mac), the OpenAI key elsewhere.
 */
export function preferredEngine(stored: string | null, status: AiStatusReply | null, mac: boolean): AiEngine {
  const choice: AiEngine | null = stored === "OPENAI" || stored === "LOCAL" ? stored : null;
  if (choice && canRun(status, choice)) return choice;
  if (canRun(status, "LOCAL")) return "LOCAL";
  if (canRun(status, "OPENAI")) return "OPENAI";
  return choice ?? (mac ? "LOCAL" : "OPENAI");
}

export type RunInput = {
  prompt: string;
  sourcePng: Uint8Array | null;
  maskPng: Uint8Array | null;
  width: number;
  height: number;
};

export class EngineController {
  private state: EngineState = {
    status: null,
    statusError: null,
    engine: "LOCAL",
    busy: false,
    progress: null,
  };
  private readonly watchers = new Set<() => void>();
  private unlisten: (() => void) | null = null;
  private mounted = false;
  private running = false;
  // The user picked an engine on this screen: the opening choice no longer replaces it.
  private chosen = false;

  constructor(
    private readonly client: EngineClient,
    private readonly mac: boolean = onMac,
  ) {}

  get = (): EngineState => this.state;
  subscribe = (watch: () => void): (() => void) => {
    this.watchers.add(watch);
    return () => this.watchers.delete(watch);
  };
  private set(patch: Partial<EngineState>) {
    this.state = { ...this.state, ...patch };
    for (const w of [...this.watchers]) w();
  }

  mount(): void {
    this.mounted = true;
    this.unlisten = this.client.listenProgress((text) => {
      if (this.mounted) this.set({ progress: text });
    });
    const statusRead = this.readStatus();
    const stored = this.client.getSetting(engineSettingKey).catch(() => null);
    void Promise.all([stored, statusRead]).then(([v]) => {
      if (this.mounted && !this.chosen) this.set({ engine: preferredEngine(v, this.state.status, this.mac) });
    });
  }

  unmount(): void {
    this.mounted = false;
    this.unlisten?.();
    this.unlisten = null;
    if (this.running) void this.client.cancel().catch(() => undefined);
  }

  async readStatus(): Promise<void> {
    try {
      const status = await this.client.status();
      if (this.mounted) this.set({ status, statusError: null });
    } catch (e) {
      if (this.mounted) this.set({ statusError: errorText(e) });
    }
  }

  setEngine(engine: AiEngine): void {
    this.chosen = true;
    this.set({ engine });
    void this.client.setSetting(engineSettingKey, engine).catch(() => undefined);
  }

  /**
   * After the OpenAI key was removed: the engine a screen opens on with no choice stored, from the
   * status read again. The key counts as gone even when that read fails and the last status still
   * shows it connected. Where the local tools cannot run, this keeps the OpenAI key (its form is
   * what the user can act on), rather than an engine that cannot make a picture here.
   */
  async keyRemoved(): Promise<void> {
    await this.readStatus();
    const status = this.state.status && {
      ...this.state.status,
      openai: { ...this.state.status.openai, connected: false },
    };
    this.setEngine(preferredEngine(null, status, this.mac));
  }

  /** Escape while a request runs stops it; true when the key was used. */
  onKey(key: string): boolean {
    if (key !== "Escape" || !this.state.busy) return false;
    void this.cancel();
    return true;
  }

  cancel(): Promise<unknown> {
    return this.client.cancel().catch(() => undefined);
  }

  /** The new picture's PNG bytes, or null when the user declined to send it to OpenAI. */
  async run(input: RunInput): Promise<Uint8Array | null> {
    const engine = this.state.engine;
    let consent = false;
    if (engine === "OPENAI") {
      consent = await this.client.ask(openAiWarning, {
        title: "Send to OpenAI?",
        yes: "Send and pay with my key",
        no: "Cancel",
      });
      if (!consent) return null;
    }
    this.running = true;
    this.set({ busy: true, progress: engine === "OPENAI" ? "Sending to OpenAI…" : "Starting the local AI…" });
    try {
      const reply = await this.client.generate({
        engine,
        prompt: input.prompt,
        sourcePng: input.sourcePng ? Array.from(input.sourcePng) : null,
        maskPng: input.maskPng ? Array.from(input.maskPng) : null,
        width: input.width,
        height: input.height,
        allowModelDownload: false,
        cloudConsent: consent,
      });
      return new Uint8Array(reply);
    } finally {
      this.running = false;
      if (this.mounted) this.set({ busy: false, progress: null });
      void this.readStatus();
    }
  }

  async track<T>(label: string, task: () => Promise<T>): Promise<T> {
    this.running = true;
    this.set({ busy: true, progress: label });
    try {
      return await task();
    } finally {
      this.running = false;
      if (this.mounted) this.set({ busy: false, progress: null });
      void this.readStatus();
    }
  }
}

/** One controller for the mounted screen, with Escape bound while it is busy. */
export function useEngine(client: EngineClient): [EngineState, EngineController] {
  const controller = useMemo(() => new EngineController(client), [client]);
  useEffect(() => {
    controller.mount();
    const onKey = (e: KeyboardEvent) => {
      if (controller.onKey(e.key)) e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      controller.unmount();
    };
  }, [controller]);
  const state = useSyncExternalStore(controller.subscribe, controller.get);
  return [state, controller];
}
