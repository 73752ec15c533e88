// Writes src/model/design/builtInFonts.gen.ts: the design's built-in fonts as the woff2 files the
// pinned @fontsource packages ship (latin and latin-ext faces of one family), each with its
// package and version and each file's SHA-256. Run it after changing a font package's version:
//   node scripts/builtInFonts.mjs && npx prettier --write src/model/design/builtInFonts.gen.ts
import { createHash } from "node:crypto";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const fonts = [
  ["Bebas Neue", "Sports"],
  ["Anton", "Display"],
  ["Archivo Black", "Sans"],
  ["Bangers", "Comic"],
  ["Black Ops One", "Stencil"],
  ["Bungee", "Display"],
  ["Caveat", "Handwritten", true],
  ["Kalam", "Handwritten"],
  ["Pacifico", "Script"],
  ["Lobster", "Script"],
  ["Dancing Script", "Script", true],
  ["Righteous", "Retro"],
  ["Orbitron", "Technology", true],
  ["Press Start 2P", "Gaming"],
  ["Fredericka the Great", "Vintage"],
  ["Special Elite", "Typewriter"],
  ["Amatic SC", "Handwritten"],
  ["Creepster", "Halloween"],
  ["Rye", "Western"],
  ["Graduate", "College"],
  ["Chewy", "Kids"],
  ["Luckiest Guy", "Comic"],
  ["Alfa Slab One", "Slab"],
  ["Satisfy", "Script"],
];

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const imports = [];
const entries = [];
fonts.forEach(([family, category, variable = false], i) => {
  const slug = family.toLowerCase().replaceAll(" ", "-");
  const pkg = `@fontsource${variable ? "-variable" : ""}/${slug}`;
  const dir = join(root, "node_modules", pkg);
  const { version } = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
  const ranges = JSON.parse(readFileSync(join(dir, "unicode.json"), "utf8"));
  const files = [];
  for (const subset of ["latin", "latin-ext"]) {
    const name = `${slug}-${subset}-${variable ? "wght" : "400"}-normal.woff2`;
    if (!existsSync(join(dir, "files", name))) continue;
    const sha256 = createHash("sha256")
      .update(readFileSync(join(dir, "files", name)))
      .digest("hex");
    const id = `f${i}${subset === "latin" ? "" : "x"}`;
    imports.push(`import ${id} from "${pkg}/files/${name}?url";`);
    files.push(
      `{ url: ${id}, file: "${pkg}/files/${name}", unicodeRange: "${ranges[subset]}", sha256: "${sha256}" }`,
    );
  }
  entries.push(
    `{ family: "${family}", category: "${category}", variable: ${variable}, source: "npm ${pkg} ${version}", files: [${files.join(", ")}] }`,
  );
});

const text = `// Written by scripts/builtInFonts.mjs from the pinned font packages: do not edit by hand.
${imports.join("\n")}

export const shippedFonts = [
${entries.join(",\n")},
];
`;
writeFileSync(join(root, "src/model/design/builtInFonts.gen.ts"), text);
