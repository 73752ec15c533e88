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
