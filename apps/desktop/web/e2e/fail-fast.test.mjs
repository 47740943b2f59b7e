// A failing scenario must fail the run in seconds: the e2e runner, as package.json starts
// it, over scenarios that fail a check, never end, or leave a socket open.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";

const web = fileURLToPath(new URL("..", import.meta.url));
const fixture = fileURLToPath(new URL("./fixtures/failing-scenarios.mjs", import.meta.url));
// The time-out under test, itself a patience of 30 s: under load, the browser of the
// scenario that never ends is still starting at 20 s. The give-up bounds a runner that
// hangs, with room for the slowest a failing scenario may take.
const scenarioMs = 30_000;
const giveUpMs = 180_000;

/** The e2e script's node arguments with the fixture in place of the test folder. */
async function runnerArgs() {
  const { scripts } = JSON.parse(await readFile(join(web, "package.json"), "utf8"));
  const [node, ...args] = scripts.e2e.split(/\s+/);
  assert.equal(node, "node");
  assert.equal(args.at(-1), "e2e/");
  return [...args.slice(0, -1), fixture];
}

/** Processes whose command line mentions `text` (a browser started with a profile there). */
async function processesMentioning(text) {
  const found = [];
  for (const pid of await readdir("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    const cmdline = await readFile(`/proc/${pid}/cmdline`, "utf8").catch(() => "");
    if (cmdline.includes(text)) found.push(`${pid}: ${cmdline.replaceAll("\0", " ").slice(0, 120)}`);
  }
  return found;
}

test("failing scenarios end the run in seconds, with every browser and profile gone", { timeout: giveUpMs + 10_000 }, async () => {
  const scratch = await mkdtemp(join(tmpdir(), "zantry-fail-fast-"));
  // A fresh runner, not a child of this one.
  const { NODE_TEST_CONTEXT: _, ...env } = process.env;
  const child = spawn(process.execPath, await runnerArgs(), {
    cwd: web,
    env: { ...env, TMPDIR: scratch, ZANTRY_E2E_SCENARIO_MS: String(scenarioMs) },
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const started = Date.now();
  let hung = false;
  const guard = setTimeout(() => {
    hung = true;
    process.kill(-child.pid, "SIGKILL");
  }, giveUpMs);
  try {
    const code = await new Promise((ok) => child.on("close", ok));
    const took = Date.now() - started;
    assert.equal(hung, false, `the runner was still going after ${took} ms:\n${output}`);
    assert.notEqual(code, 0, output);
    assert.match(output, /^# pass 0$/m, output);
    assert.equal(output.match(/^not ok \d+ - /gm)?.length, 3, output);
    assert.match(output, /not the page's title/, "the first scenario fails by its check, not its time-out");
    assert.ok(output.includes(`test timed out after ${scenarioMs}ms`), output);
    assert.deepEqual((await readdir(scratch)).filter((name) => name.startsWith("zantry-e2e-")), [], "profiles left");
    assert.deepEqual(await processesMentioning(scratch), [], "browsers left");
  } finally {
    clearTimeout(guard);
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      // The whole group has exited.
    }
    await rm(scratch, { recursive: true, force: true });
  }
});
