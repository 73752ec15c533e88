// @ts-check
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
// for what its store slice declares (state and actions types, selectors).
const otherFeatureFile = (ups) => ({
  regex: `^${"\\.\\./".repeat(ups)}[^./][^/]*/(?!state$).+`,
  message:
    "Import another feature from its index (../<feature>) or its state.ts, never from its other files.",
});
// A slice reads other slices through their state.ts: an index brings in screens, which import the
// store, which imports every slice — a circle. Nor does a slice import the store itself.
const sliceReach = [
  { regex: "^\\.\\./[^./][^/]*$", message: "A slice reads another slice through ../<feature>/state." },
  {
    group: ["**/store/appStore", "**/store/uiStore"],
    message: "A slice is given its context; it imports no store.",
  },
];

// A screen (a component under features/ or app/) reads state and calls its feature's slice actions;
// only a slice, or a controller its slice owns, runs commands, so what a result refreshes and how a
// failure reads is decided in one place.
const screenCalls = {
  group: ["**/api/commands", "**/api/commands.*", "**/api/client", "**/api/client.*"],
  importNames: ["call", "invoke"],
  message: "A screen runs commands through its feature's slice actions, not the command client.",
};
// Screens that still run commands themselves. Each one is a known debt: its commands move into its
// feature's slice and it leaves this list, until the list is empty.
const screensStillCalling = [
  "src/features/design/ImageSection.tsx",
  "src/features/embroidery/EmbroideryView.tsx",
  "src/features/maintenance/MaintenanceTab.tsx",
  "src/features/maintenance/NativePrintDialog.tsx",
  "src/features/maintenance/PrinterCommands.tsx",
  "src/features/maintenance/WhiteInkSetup.tsx",
  "src/features/print/GangSheetBuilder.tsx",
  "src/features/settings/SettingsWindow.tsx",
  "src/features/threed/LinkPanel.tsx",
  "src/features/threed/StopBar.tsx",
  "src/features/threed/ThreeDView.tsx",
  "src/features/uv/MaskPainter.tsx",
  "src/features/uv/UvStudio.tsx",
];
const screensAside = ["**/*.test.tsx", ...screensStillCalling];

const restrict = (...patterns) => ({ "no-restricted-imports": ["error", { patterns }] });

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
  {
    files: ["src/features/*/*.{ts,tsx}"],
    rules: restrict(bridgeInternals, rawInvoke, app, otherFeatureFile(1)),
  },
  { files: ["src/features/*/*/**"], rules: restrict(bridgeInternals, rawInvoke, app, otherFeatureFile(2)) },
  {
    files: ["src/features/*/*Slice.ts", "src/features/*/state.ts"],
    rules: restrict(bridgeInternals, rawInvoke, app, otherFeatureFile(1), ...sliceReach),
  },
  {
    files: ["src/features/*/*.tsx"],
    ignores: screensAside,
    rules: restrict(bridgeInternals, rawInvoke, app, otherFeatureFile(1), screenCalls),
  },
  {
    files: ["src/features/*/*/**/*.tsx"],
    ignores: screensAside,
    rules: restrict(bridgeInternals, rawInvoke, app, otherFeatureFile(2), screenCalls),
  },
  {
    files: ["src/app/**/*.tsx"],
    ignores: screensAside,
    rules: restrict(bridgeInternals, rawInvoke, screenCalls),
  },
  { files: ["src/actions/**"], rules: restrict(bridgeInternals, api, features, components, app) },
  {
    files: ["e2e/**", "bench/**", "*.config.{js,ts}"],
    languageOptions: { globals: globals.node },
  },
  { files: ["public/sw.js"], languageOptions: { globals: globals.serviceworker } },
);
