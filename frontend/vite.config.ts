import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
  },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
    // The files share their workers' module graphs instead of loading React and the app's
    // modules afresh for each file, which took six times the CPU time; nothing here mocks modules
    // or keeps state between files.
    isolate: false,
  },
});
