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

describe("the declared peers of eslint.config.js", () => {
  const frontend = resolve(root, "..");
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
    const { ESLint } = await import("eslint");
    const eslint = new ESLint({ cwd: frontend });
    const cases: [string, string, boolean][] = [
      ["src/features/home/Probe.tsx", "../business", false],
      ["src/features/home/Probe.tsx", "../queue", true],
      ["src/features/home/Probe.tsx", "../queue/state", false],
      ["src/features/print/inspector/Probe.tsx", "../../artwork", false],
      ["src/features/print/inspector/Probe.tsx", "../../print", false],
      ["src/features/print/inspector/Probe.tsx", "../../queue", true],
      ["src/features/printing/Probe.ts", "../queue", true],
    ];
    for (const [filePath, from, refused] of cases) {
      const text = `import type { X } from "${from}";\nexport type Y = X;\n`;
      const [result] = await eslint.lintText(text, { filePath: join(frontend, filePath) });
      const messages = result!.messages.filter((m) => m.ruleId === "no-restricted-imports");
      expect(messages.length > 0, `${filePath} importing ${from}`).toBe(refused);
    }
  }, 60_000);
});
