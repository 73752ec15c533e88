// The import graph of the application's sources has no circle, type-only imports included: ESLint
// holds each import's direction, this holds the whole graph (a slice reaching a feature's index, which
// brings in screens that import the store, closes a circle no single import rule sees).
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const root = dirname(fileURLToPath(import.meta.url));

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return sources(path);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [path] : [];
  });
}

const isFile = (path: string) => {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
};

/** The relative paths a source imports or re-exports, type-only ones included. */
const relativeSpecifiers = (text: string) =>
  ts
    .preProcessFile(text, true, true)
    .importedFiles.map((f) => f.fileName)
    .filter((name) => name.startsWith("."));

/** The source files a file imports or re-exports by a relative path. */
function importsOf(file: string): string[] {
  return relativeSpecifiers(readFileSync(file, "utf8")).flatMap((name) => {
    const base = resolve(dirname(file), name);
    const found = [`${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")].find(isFile);
    return found ? [found] : [];
  });
}

/** Every circle of the graph, as one path through it per strongly connected group (Tarjan). */
function circles(graph: Map<string, string[]>): string[][] {
  let next = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const groups: string[][] = [];
  const visit = (v: string) => {
    index.set(v, next);
    low.set(v, next++);
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v)!, index.get(w)!));
    }
    if (low.get(v) === index.get(v)) {
      const group: string[] = [];
      let w: string;
      do {
        w = stack.pop()!;
        onStack.delete(w);
        group.push(w);
      } while (w !== v);
      if (group.length > 1 || graph.get(v)?.includes(v)) groups.push(group.sort());
    }
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  return groups;
}

describe("the source tree's imports", () => {
  it("form no circle", () => {
    const graph = new Map(sources(root).map((f) => [f, importsOf(f)]));
    expect(graph.size).toBeGreaterThan(100);
    const found = circles(graph).map((group) => group.map((f) => relative(root, f)));
    expect(found).toEqual([]);
  });

  it("counts type-only imports and re-exports", () => {
    const text = [
      'import type { A } from "./a";',
      'export type { B } from "../b";',
      'import { c } from "./c";',
      'import "./d.css";',
      'import { useState } from "react";',
    ].join("\n");
    expect(relativeSpecifiers(text)).toEqual(["./a", "../b", "./c", "./d.css"]);
  });

  it("finds a circle and leaves out what only leads into one", () => {
    const graph = new Map([
      ["a", ["b"]],
      ["b", ["c"]],
      ["c", ["a"]],
      ["d", ["a"]],
    ]);
    expect(circles(graph)).toEqual([["a", "b", "c"]]);
  });
});

const frontend = resolve(root, "..");

/** The import refusals ESLint gives a source text as if it were the file at `filePath`. */
async function refusals(filePath: string, text: string) {
  const { ESLint } = await import("eslint");
  const [result] = await new ESLint({ cwd: frontend }).lintText(text, { filePath: join(frontend, filePath) });
  return result!.messages.filter((m) => m.ruleId === "no-restricted-imports").map((m) => m.message);
}

describe("the declared peers of eslint.config.js", () => {
  // Loaded by a computed path: the config is plain JavaScript outside the type-checked sources.
  const config = () => import(/* @vite-ignore */ join(frontend, "eslint.config.js"));

  it("refuse a two-way pair unless it is being parted, and a name with no folder", async () => {
    const { checkPeers } = await config();
    const folders = ["a", "b", "c"];
    const cases: [Record<string, string[]>, string[][], RegExp | null][] = [
      [{ a: ["b"], b: ["c"], c: [] }, [], null],
      [{ a: ["b"], b: ["a"] }, [], /"a" and "b" may import each other/],
      [{ a: ["b"], b: ["a"] }, [["b", "a"]], null],
      [{ a: ["b"], b: ["a"] }, [["a", "c"]], /may import each other/],
      [{ a: ["d"] }, [], /"d", which is not a folder/],
      [{ a: ["a"] }, [], /"a" lists itself/],
    ];
    for (const [table, parting, refusal] of cases) {
      const run = () => checkPeers(table, folders, parting);
      if (refusal) expect(run, JSON.stringify(table)).toThrow(refusal);
      else expect(run, JSON.stringify(table)).not.toThrow();
    }
  });

  it("let a feature import its peers' index and any state.ts, and refuse other features", async () => {
    const cases: [string, string, boolean][] = [
      ["src/features/home/Probe.tsx", "../business", false],
      ["src/features/home/Probe.tsx", "../queue", true],
      ["src/features/home/Probe.tsx", "../queue/state", false],
      ["src/features/print/inspector/Probe.tsx", "../../artwork", false],
      ["src/features/print/inspector/Probe.tsx", "../../print", false],
      ["src/features/print/inspector/Probe.tsx", "../../queue", true],
      ["src/features/printing/Probe.ts", "../queue", true],
      // Up to src/ and back down into features/, a peer or not, and from a slice.
      ["src/features/home/Probe.tsx", "../../features/queue", true],
      ["src/features/home/Probe.tsx", "../../features/business", true],
      ["src/features/home/Probe.tsx", "../../../src/features/queue/QueuePane", true],
      ["src/features/print/inspector/Probe.tsx", "../../../features/queue", true],
      ["src/features/queue/queueSlice.ts", "../../features/printing", true],
      // The same folder named the long way round.
      ["src/features/home/Probe.tsx", "./../queue", true],
      ["src/features/home/Probe.tsx", ".././queue", true],
      ["src/features/home/Probe.tsx", "../home/../queue", true],
      // Two folders deep inside a feature.
      ["src/features/print/a/b/Probe.tsx", "../../../artwork", false],
      ["src/features/print/a/b/Probe.tsx", "../../../queue/state", false],
      ["src/features/print/a/b/Probe.tsx", "../../../queue", true],
      ["src/features/print/a/b/Probe.tsx", "../../../queue/QueuePane", true],
      ["src/features/print/a/b/Probe.tsx", "../../Stage", false],
    ];
    for (const [filePath, from, refused] of cases) {
      const found = await refusals(filePath, `import type { X } from "${from}";\nexport type Y = X;\n`);
      expect(found.length > 0, `${filePath} importing ${from}: ${found.join(" ")}`).toBe(refused);
    }
  }, 60_000);
});

describe("the command client outside the slices", () => {
  it("is refused to screens and the other modules of a feature, and left to slices and tests", async () => {
    const call = 'import { call } from "../../api/commands";';
    const cases: [string, string, boolean][] = [
      ["src/features/home/Probe.tsx", call, true],
      ["src/features/home/Probe.tsx", 'import { call } from "../../api/commands.js";', true],
      ["src/features/home/Probe.tsx", 'import { invoke } from "../../api/client";', true],
      ["src/features/print/inspector/Probe.tsx", 'import { call } from "../../../api/commands";', true],
      ["src/features/print/a/b/Probe.tsx", 'import { call } from "../../../../api/commands";', true],
      // A module that runs an action is no slice either.
      ["src/features/design/useProbe.ts", call, true],
      ["src/app/Probe.tsx", 'import { call } from "../api/commands";', true],
      ["src/app/frame/Probe.tsx", call, true],
      // The types, the generated command lists and the asset addresses are no command.
      ["src/features/home/Probe.tsx", 'import type { Call } from "../../api/commands";', false],
      ["src/features/home/Probe.tsx", 'import { unbuiltCommands } from "../../api/commands.gen";', false],
      ["src/features/home/Probe.tsx", 'import { assetUrl } from "../../api/client";', false],
      ["src/features/home/homeSlice.ts", call, false],
      ["src/features/home/Probe.test.tsx", call, false],
      ["src/features/home/probe.test.ts", call, false],
    ];
    for (const [filePath, line, refused] of cases) {
      const name = /\{ (\w+) \}/.exec(line)![1];
      const found = await refusals(filePath, `${line}\nexport const y = ${name};\n`);
      const byRule = found.filter((m) => m.includes("not the command client"));
      expect(byRule.length > 0, `${filePath}: ${line} ${found.join(" ")}`).toBe(refused);
    }
  }, 60_000);
});
