/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";

// The faces the style sheet embeds, gathered by the build (scripts/stage-frontend-fonts).
const fontDir = process.env.KAVRO_FRONTEND_FONTS ?? fileURLToPath(new URL("../build/frontend-fonts", import.meta.url));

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
  },
});
