/// <reference types="vitest/config" />
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The update and web-site bases are CMake cache settings. The native build hands them
// over in the environment; a build of the front end alone takes the defaults from the
// root CMakeLists.txt, so CMake stays their one source. Trailing slashes go, as the
// native side joins a base and a path.
function buildSetting(name: string): string {
  let value = process.env[name];
  if (!value) {
    const cmake = readFileSync(new URL("../../../CMakeLists.txt", import.meta.url), "utf8");
    const found = new RegExp(`set\\(${name} "([^"]*)" CACHE STRING`).exec(cmake);
    if (!found) throw new Error(`no default of ${name} in the root CMakeLists.txt`);
    value = found[1];
  }
  return value.replace(/\/+$/, "");
}

// The native build embeds exactly three files (page, script, stylesheet), so
// the bundle must not split and nothing may be copied from a public folder.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: {
    __ZANTRY_DOWNLOAD_BASE__: JSON.stringify(buildSetting("ZANTRY_DOWNLOAD_BASE")),
    __ZANTRY_SITE_BASE__: JSON.stringify(buildSetting("ZANTRY_SITE_BASE")),
  },
  publicDir: false,
  resolve: {
    alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) },
  },
  build: {
    outDir: fileURLToPath(new URL("../dist", import.meta.url)),
    emptyOutDir: true,
    modulePreload: false,
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: { codeSplitting: false },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["./src/test/setup.ts"],
    css: false,
    // Panel renders in jsdom take seconds on a busy machine; a hang still fails.
    testTimeout: 60_000,
  },
});
