// The boundary rule as the project's ESLint configuration runs it.
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import { ESLint } from "eslint";

const eslint = new ESLint({ cwd: fileURLToPath(new URL("..", import.meta.url)) });

async function crossings(file, source) {
  const [result] = await eslint.lintText(source, { filePath: file });
  return result.messages.filter((m) => m.ruleId === "boundaries/no-cross-feature-imports").map((m) => m.message);
}

test("a feature importing another feature is refused, by alias, relative path, re-export or dynamic import", async () => {
  for (const source of [
    'export { a } from "@/features/scan/scan-model";',
    'export { a } from "../scan/scan-model";',
    'export * from "@/features/scan";',
    'export const a = () => import("../settings/settings-panel");',
  ]) {
    const found = await crossings("src/features/connect/probe.ts", source);
    assert.equal(found.length, 1, source);
    assert.match(found[0], /^features\/connect must not import from features\/(scan|settings) /);
  }
});

test("imports inside the feature, from shared folders, and into features from outside pass", async () => {
  for (const [file, source] of [
    ["src/features/connect/probe.ts", 'export { a } from "./advanced-model";'],
    ["src/features/connect/probe.ts", 'export { a } from "@/features/connect/advanced-model";'],
    ["src/features/connect/probe.ts", 'export { a } from "@/lib/types";'],
    ["src/features/connect/probe.ts", 'export { a } from "../../lib/types";'],
    ["src/app/probe.ts", 'export { a } from "@/features/scan/scan-panel";'],
  ]) {
    assert.deepEqual(await crossings(file, source), [], `${file}: ${source}`);
  }
});
