// @ts-check
import { readdirSync } from "node:fs";
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// Layers: api → store slices (store/, features/*/…Slice.ts) → features → app shell; model/ is pure and
// components take props and know no back end. Only src/api/ knows the transport, and outside it
// every command goes through the typed client of api/commands.ts (`call`), never the raw `invoke`.
const bridgeInternals = { group: ["**/api/bridge", "**/api/bridge.*"], message: "Go through api/client." };
const rawInvoke = {
  group: ["**/api/client", "**/api/client.*"],
  importNames: ["invoke"],
  message: "Commands go through the typed `call` of api/commands.",
};
const react = { group: ["react", "react-dom", "react-dom/*"], message: "model/ holds no React." };
const api = { group: ["**/api/*", "**/api"], message: "This layer does not call the back end." };
// The generated records are types and enumeration lists only: the model's rules are written on them.
const apiButRecords = { regex: "(^|/)api(/(?!records\\.gen$)[^/]*)?$", message: api.message };
const features = {
  group: ["**/features/*", "**/features/**"],
  message: "Imports point away from features/.",
};
const components = { group: ["**/components/*", "**/components/**"], message: "Not from this layer." };
// The frame (app/) sits above every feature: a feature runs the frame's actions through actions/.
const app = {
  group: ["**/app", "**/app/*", "**/app/**"],
  message: "Features never import app/; run an action through actions/actions.",
};
// A feature reaches another feature only through that feature's index.ts, or through its state.ts
// for what its store slice declares (state and actions types, selectors). The patterns read the
// import as written: a file `ups` folders below src/features/ names another feature with exactly
// `ups` steps up, so a path that climbs further and comes back down into features/ would slip past
// them; `throughSrc` refuses it.
const otherFeatureFile = (ups) => ({
  regex: `^${"\\.\\./".repeat(ups)}[^./][^/]*/(?!state$).+`,
  message:
    "Import another feature from its index (../<feature>) or its state.ts, never from its other files.",
});
const throughSrc = (ups) => ({
  regex: `^${"\\.\\./".repeat(ups + 1)}(?:.*/)?features(?:/|$)`,
  message:
    "Name another feature as ../<feature> from features/, never by climbing out of features/ and back.",
});
// Every pattern of this file that reads a path as written assumes it in its shortest form: "./../x",
// ".././x" or "a/../x" would slip past them, so no relative import is written that way.
const roundabout = {
  regex: "^\\./\\.\\.(?:/|$)|(?:^|/)(?!\\.\\.?(?:/|$))[^/]+/\\.\\.(?:/|$)|.+/\\.(?:/|$)|//",
  message: "Write the relative path in its shortest form (no ./.., no folder/.., no /./).",
};
// Declared peers: the features each feature may import through their index.ts. An import of any
// other feature is refused, so a new dependency between features is a change to this table, seen in
// review. No two features import each other: what both need moves down into model/, components/ or
// the studio kit, or the screen that composes them (app/) hands one to the other. A feature's
// state.ts (its slice's types and selectors) stays open to every feature, as the slices read each
// other through it. A feature folder missing from the table may import no other feature.
const peers = {
  ai: ["artwork", "camera"],
  artwork: [],
  business: [],
  camera: ["artwork"],
  chooser: ["business", "operate"],
  cleanup: [],
  create: ["design"],
  cricut: ["design"],
  design: [],
  diagnostics: ["maintenance"],
  discovery: ["business", "identification", "operate"],
  dtf: ["print", "studio"],
  embroidery: [],
  home: ["business", "operate"],
  identification: [],
  jobSettings: [],
  laser: ["operate", "studio"],
  maintenance: ["business", "camera"],
  operate: ["business", "diagnostics", "maintenance", "placeholder", "queue"],
  placeholder: [],
  print: ["artwork", "business", "placeholder", "printing", "studio"],
  printers: [],
  printing: ["artwork"],
  queue: ["business", "printing", "routing"],
  routing: [],
  session: [],
  settings: ["maintenance"],
  shop: [],
  studio: [],
  sublimation: ["studio"],
  threed: [],
  uv: ["print", "studio"],
};
// Pairs that still import each other while the work that parts them is under way; the two-way
// check lets them pass until then. Remove a pair as soon as one direction is gone.
const partingPairs = [];

const featuresDir = new URL("./src/features/", import.meta.url);
const featureFolders = readdirSync(featuresDir, { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);
/** Throws on a table that names a feature with no folder, or lets two features import each other. */
export function checkPeers(table, folders, parting = []) {
  const tolerated = new Set(parting.flatMap(([a, b]) => [`${a} ${b}`, `${b} ${a}`]));
  for (const [feature, allowed] of Object.entries(table)) {
    for (const name of [feature, ...allowed])
      if (!folders.includes(name))
        throw new Error(`peers names "${name}", which is not a folder of src/features/.`);
    for (const other of allowed) {
      if (other === feature) throw new Error(`peers: "${feature}" lists itself.`);
      if ((table[other] ?? []).includes(feature) && !tolerated.has(`${feature} ${other}`))
        throw new Error(
          `peers: "${feature}" and "${other}" may import each other; keep one direction and move what both need down.`,
        );
    }
  }
}
checkPeers(peers, featureFolders, partingPairs);

// The pattern that refuses, from a file `ups` folders below src/features/, the index of every
// feature that `feature` does not list (its own index stays reachable from its subfolders).
const undeclaredPeer = (feature, ups) => {
  const allowed = [feature, ...(peers[feature] ?? [])];
  const named = peers[feature]?.length ? peers[feature].join(", ") : "no other feature";
  return {
    regex: `^${"\\.\\./".repeat(ups)}(?!(?:${allowed.join("|")})$)[^./][^/]*$`,
    message: `${feature} may import ${named} (peers in eslint.config.js); what two features share belongs in model/, components/ or a state.ts.`,
  };
};

// A slice reads other slices through their state.ts: an index brings in screens, which import the
// store, which imports every slice — a circle. Nor does a slice import the store itself.
const sliceReach = [
  { regex: "^\\.\\./[^./][^/]*$", message: "A slice reads another slice through ../<feature>/state." },
  {
    group: ["**/store/appStore", "**/store/uiStore"],
    message: "A slice is given its context; it imports no store.",
  },
];

// A screen (a component under features/ or app/), and any other module of a feature that is not its
// slice (an action such as "Use this design", a hook), reads state and calls its feature's slice
// actions; only a slice, or a controller its slice owns and hands the client to, runs commands, so
// what a result refreshes and how a failure reads is decided in one place.
const screenCallsMessage =
  "Outside a slice, run commands through the feature's slice actions, not the command client.";
const screenCalls = [
  {
    group: ["**/api/client", "**/api/client.*"],
    importNames: ["call", "invoke"],
    message: screenCallsMessage,
  },
  // Every value of the typed client is a command (or an argument for one); its types stay open, as
  // do the generated lists of command names (commands.gen). ".js" names the same module to the
  // type checker and the bundler.
  { group: ["**/api/commands", "**/api/commands.js"], allowTypeImports: true, message: screenCallsMessage },
];
// Tests drive screens with their own command clients.
const screensAside = ["**/*.test.{ts,tsx}"];

// How many folders deep below src/features/ the files are that the rules above are written for: as
// deep as the tree goes, and one further, so that a folder added while an editor holds this config
// is checked from its first file.
const deepestFolder = (dir) =>
  Math.max(
    0,
    ...readdirSync(dir, { withFileTypes: true })
      .filter((entry) => entry.isDirectory())
      .map((entry) => 1 + deepestFolder(new URL(`${entry.name}/`, dir))),
  );
const featureDepth = deepestFolder(featuresDir) + 1;

const restrict = (...patterns) => ({
  "no-restricted-imports": ["error", { patterns: [roundabout, ...patterns] }],
});

export default tseslint.config(
  { ignores: ["dist/", "node_modules/", "e2e/artifacts/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    rules: {
      "@typescript-eslint/consistent-type-imports": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
    plugins: { "react-hooks": reactHooks },
    rules: { ...reactHooks.configs.recommended.rules, ...restrict(bridgeInternals, rawInvoke) },
  },
  { files: ["src/model/**"], rules: restrict(react, apiButRecords, features, components) },
  { files: ["src/api/**"], rules: restrict(react, features, components) },
  { files: ["src/components/**"], rules: restrict(bridgeInternals, api, features) },
  // One set per feature and depth: the same layer rules for each, with the feature's own peers and
  // as many steps up as its files need to reach src/features/. A later block's
  // no-restricted-imports replaces an earlier one's, so each block repeats the rules that hold for
  // its files.
  ...featureFolders.flatMap((f) =>
    Array.from({ length: featureDepth }, (_, i) => i + 1).flatMap((ups) => {
      const files = [`src/features/${f}/${"*/".repeat(ups - 1)}*.{ts,tsx}`];
      const slices = [`src/features/${f}/*Slice.ts`, `src/features/${f}/state.ts`];
      const layer = [
        bridgeInternals,
        rawInvoke,
        app,
        otherFeatureFile(ups),
        undeclaredPeer(f, ups),
        throughSrc(ups),
      ];
      return [
        { files, rules: restrict(...layer) },
        { files, ignores: [...screensAside, ...slices], rules: restrict(...layer, ...screenCalls) },
        ...(ups === 1 ? [{ files: slices, rules: restrict(...layer, ...sliceReach) }] : []),
      ];
    }),
  ),
  {
    files: ["src/app/**/*.tsx"],
    ignores: screensAside,
    rules: restrict(bridgeInternals, rawInvoke, ...screenCalls),
  },
  { files: ["src/actions/**"], rules: restrict(bridgeInternals, api, features, components, app) },
  {
    files: ["e2e/**", "bench/**", "*.config.{js,ts}"],
    languageOptions: { globals: globals.node },
  },
  { files: ["public/sw.js"], languageOptions: { globals: globals.serviceworker } },
);
