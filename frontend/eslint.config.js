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
  { files: ["src/features/**"], rules: restrict(bridgeInternals, rawInvoke) },
  {
    files: ["e2e/**", "bench/**", "*.config.{js,ts}"],
    languageOptions: { globals: globals.node },
  },
  { files: ["public/sw.js"], languageOptions: { globals: globals.serviceworker } },
);
