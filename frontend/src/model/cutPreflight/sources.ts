// The cutting software maker's help pages that the cut check's texts cite, kept as data beside the
// machine catalogue: when a page moves, only this table changes.

export type HelpPage = { url: string; retrieved: string; states: string };

export const helpPages = {
  /** The limit on paths in an uploaded SVG. */
  svgPathLimit: {
    url: "https://help.cricut.com/hc/en-us/articles/360009559033-Design-Space-SVG-upload-limits",
    retrieved: "2026-09-28",
    states: "SVGs are restricted to 5000 paths; more than 5000 will cause an upload error to occur.",
  },
  /** An uploaded SVG's vectors all arrive as cut lines. */
  svgImportedAsCut: {
    url: "https://help.cricut.com/hc/en-us/articles/360009382474-Uploading-vector-images-in-Design-Space",
    retrieved: "2026-09-28",
    states: "all vectors are imported as cut lines",
  },
  /** Auto Mirror turns Mirror on for materials such as Iron-On. */
  autoMirror: {
    url: "https://help.cricut.com/hc/en-us/articles/360009428734-Mirroring-images-for-iron-on-in-Design-Space",
    retrieved: "2026-09-28",
    states: "Auto Mirror turns Mirror on for materials that require it, such as Iron-On.",
  },
} satisfies Record<string, HelpPage>;

/** The page's address as the texts show it: without its scheme, and cut after the article number. */
export function shownAddress(url: string): string {
  const bare = url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
  const m = /^(.*?\/articles\/\d+)/.exec(bare);
  return m ? m[1]! : bare;
}
