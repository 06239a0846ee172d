/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";

// The faces the style sheet embeds, gathered by the build (scripts/stage-frontend-fonts).
const fontDir = process.env.KAVRO_FRONTEND_FONTS ?? fileURLToPath(new URL("../build/frontend-fonts", import.meta.url));

// A test's limit is how long a busy two-core machine may take, reached only when
// something went wrong (Vitest's own 5 s is not): stretched, as every suite's
// waits, by KAVRO_TEST_TIME_FACTOR, a whole number from 1 to 100.
const timeFactorText = process.env.KAVRO_TEST_TIME_FACTOR ?? "";
const timeFactor = timeFactorText === "" ? 1 : /^[1-9][0-9]{0,2}$/.test(timeFactorText) ? Number(timeFactorText) : NaN;
if (!(timeFactor <= 100)) throw new Error(`KAVRO_TEST_TIME_FACTOR must be a whole number from 1 to 100, not '${timeFactorText}'`);
const testLimitMs = 60_000 * timeFactor;

// One script bundle and one style sheet, nothing inlined as data: URLs (the
// page's content-security policy forbids them), hashed names of 8 characters.
export default defineConfig({
  plugins: [react()],
  base: "/",
  resolve: { alias: { "@kavro-fonts": fontDir } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: "assets/[name]-[hash:8].js",
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css")) ? "assets/index-[hash:8][extname]" : "assets/[name]-[hash:8][extname]",
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts"],
    testTimeout: testLimitMs,
    hookTimeout: testLimitMs,
  },
});
