// Puts the layers' drawings on the stage without a React fiber per element. A drawing is a tree of
// plain SVG elements (no components, no handlers), made once per layer object by `layerDrawing`;
// this file makes its page elements, patches them in place when a layer's drawing changes (so that
// a moved picture keeps its loaded image and a moved path its parsed outline), and keeps them in
// the document's order. A design of hundreds of layers is then drawn with the DOM calls alone.
import type { ReactElement, ReactNode } from "react";
import { Fragment } from "react";

const svgNs = "http://www.w3.org/2000/svg";
const xmlNs = "http://www.w3.org/XML/1998/namespace";

// The props a drawing uses whose attribute is not their own name: React writes these the same way.
const attributeNames: Record<string, string> = {
  className: "class",
  clipPath: "clip-path",
  fillOpacity: "fill-opacity",
  fillRule: "fill-rule",
  strokeDasharray: "stroke-dasharray",
  strokeLinecap: "stroke-linecap",
  strokeLinejoin: "stroke-linejoin",
  strokeMiterlimit: "stroke-miterlimit",
  strokeWidth: "stroke-width",
  vectorEffect: "vector-effect",
};

/** One element of a drawing as the page is given it: its tag, attributes, style and children. */
type Shape = {
  tag: string;
  attrs: Map<string, string>;
  style: Map<string, string>;
  kids: (Shape | string)[];
};

const cssName = (p: string) => p.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);

function flatten(children: ReactNode, into: (Shape | string)[]) {
  if (children === null || children === undefined || typeof children === "boolean") return;
  if (Array.isArray(children)) {
    for (const c of children) flatten(c, into);
    return;
  }
  if (typeof children === "string" || typeof children === "number") {
    into.push(String(children));
    return;
  }
  const el = children as ReactElement<{ children?: ReactNode }>;
  if (el.type === Fragment) flatten(el.props.children, into);
  else into.push(shapeOf(el));
}

const shapes = new WeakMap<ReactElement, Shape>();
function shapeOf(el: ReactElement): Shape {
  const kept = shapes.get(el);
  if (kept) return kept;
  if (typeof el.type !== "string") throw new Error("A layer's drawing holds only plain SVG elements.");
  const props = el.props as Record<string, unknown>;
  const attrs = new Map<string, string>();
  const style = new Map<string, string>();
  const kids: (Shape | string)[] = [];
  for (const key in props) {
    const value = props[key];
    if (key === "children") flatten(value as ReactNode, kids);
    else if (value === undefined || value === null || value === false) continue;
    else if (key === "style") {
      const s = value as Record<string, string | number | undefined>;
      for (const p in s) if (s[p] !== undefined && s[p] !== "") style.set(cssName(p), String(s[p]));
    } else attrs.set(attributeNames[key] ?? (key === "xmlSpace" ? "xml:space" : key), String(value));
  }
  const shape = { tag: el.type, attrs, style, kids };
  shapes.set(el, shape);
  return shape;
}

function setAttr(node: Element, name: string, value: string) {
  if (name === "xml:space") node.setAttributeNS(xmlNs, name, value);
  else node.setAttribute(name, value);
}

function make(shape: Shape | string): Node {
  if (typeof shape === "string") return document.createTextNode(shape);
  const node = document.createElementNS(svgNs, shape.tag) as SVGElement;
  for (const [name, value] of shape.attrs) setAttr(node, name, value);
  for (const [name, value] of shape.style) node.style.setProperty(name, value);
  for (const kid of shape.kids) node.appendChild(make(kid));
  return node;
}

const sameTree = (a: Shape | string, b: Shape | string): boolean =>
  typeof a === "string" || typeof b === "string"
    ? typeof a === typeof b
    : a.tag === b.tag && a.kids.length === b.kids.length && a.kids.every((k, i) => sameTree(k, b.kids[i]!));

/** Brings `node` (drawn from `was`) to `now`, whose tree has the same tags in the same places. */
function patch(node: Node, was: Shape | string, now: Shape | string) {
  if (was === now) return;
  if (typeof now === "string") {
    if (node.textContent !== now) node.textContent = now;
    return;
  }
  const old = was as Shape;
  const el = node as SVGElement;
  for (const name of old.attrs.keys()) if (!now.attrs.has(name)) el.removeAttribute(name);
  for (const [name, value] of now.attrs) if (old.attrs.get(name) !== value) setAttr(el, name, value);
  for (const name of old.style.keys()) if (!now.style.has(name)) el.style.removeProperty(name);
  for (const [name, value] of now.style) if (old.style.get(name) !== value) el.style.setProperty(name, value);
  let child = el.firstChild;
  for (let i = 0; i < now.kids.length; i++, child = child!.nextSibling)
    patch(child!, old.kids[i]!, now.kids[i]!);
}

type Placed = { drawing: ReactElement; shape: Shape; node: Element; index: number };

/** The layers' elements in one group of the stage, by layer id. */
export class PlacedLayers {
  private placed = new Map<string, Placed>();
  constructor(private readonly group: SVGGElement) {}

  /**
   * Shows the layers' drawings (`drawingOf` a layer: null for one not shown), in the layers' order.
   * Called on every render of the stage, so an unchanged document costs one pass and no garbage.
   */
  show<L extends { id: string }>(layers: readonly L[], drawingOf: (layer: L) => ReactElement | null) {
    if (this.unchanged(layers, drawingOf)) return;
    const next = new Map<string, Placed>();
    for (const layer of layers) {
      const drawing = drawingOf(layer);
      if (!drawing) continue;
      const id = layer.id;
      const was = this.placed.get(id);
      if (was && was.drawing === drawing) {
        next.set(id, was);
        continue;
      }
      const shape = shapeOf(drawing);
      if (was && sameTree(was.shape, shape)) {
        patch(was.node, was.shape, shape);
        next.set(id, { drawing, shape, node: was.node, index: was.index });
      } else {
        if (was) was.node.remove();
        next.set(id, { drawing, shape, node: make(shape) as Element, index: -1 });
      }
    }
    for (const [id, was] of this.placed) if (!next.has(id)) was.node.remove();
    if (this.placed.size === 0) {
      // The first draw: every element at once, the page taking them in one insertion.
      const all = document.createDocumentFragment();
      let index = 0;
      for (const p of next.values()) {
        p.index = index++;
        all.appendChild(p.node);
      }
      this.group.appendChild(all);
      this.placed = next;
      return;
    }
    // In order: an element stays where it is while the ones kept so far came earlier in the last
    // order; any other is moved after the one before it (the fewest moves for a layer raised or
    // lowered), and new ones are put there too.
    let lastKept = -1;
    let before: Element | null = null;
    let index = 0;
    for (const p of next.values()) {
      if (p.index >= 0 && p.index > lastKept) lastKept = p.index;
      else this.group.insertBefore(p.node, before ? before.nextSibling : this.group.firstChild);
      p.index = index++;
      before = p.node;
    }
    this.placed = next;
  }

  /** Whether the layers shown, their order and their drawings are those placed last. */
  private unchanged<L extends { id: string }>(
    layers: readonly L[],
    drawingOf: (layer: L) => ReactElement | null,
  ) {
    const placed = this.placed.values();
    for (const layer of layers) {
      const drawing = drawingOf(layer);
      if (!drawing) continue;
      const p = placed.next();
      if (p.done || p.value.drawing !== drawing) return false;
    }
    return placed.next().done === true;
  }
}
