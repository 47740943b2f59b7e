// The status page in headless chromium against the real server: the core over a fake
// machine (status_page_fixture, driven on its standard input) serves it, and the page's
// refresh, every 2 s by its own clock, must follow each change of the state, while a
// page of another site is refused. Exits non-zero on the first failure.
//
//   ZANTRY_SOURCE_DIR=... ZANTRY_STATUS_FIXTURE=.../status_page_fixture node status_page_browser.mjs
//
// Run it inside a lab namespace: the fixture binds the fixed ports.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { pathToFileURL } from "node:url";

const root = process.env.ZANTRY_SOURCE_DIR;
const web = join(root, "apps/desktop/web");
const { chromium } = createRequire(join(web, "package.json"))("playwright-core");
const { assertEvery, chromiumPath, chromiumArgs } = await import(pathToFileURL(join(web, "e2e/harness.mjs")).href);
const { startupBlocked, waitingForDevice } = JSON.parse(readFileSync(join(root, "tests/contract/shared_texts.json"), "utf8"));

// Patience for what must come: the refresh's cadence is checked by the page's own
// clock, which a loaded machine does not hold back as it does the test's looks.
const followsWithin = 30_000;
const watchdog = setTimeout(() => fail(new Error("timed out")), 240_000);

const fixture = spawn(process.env.ZANTRY_STATUS_FIXTURE, [], { stdio: ["pipe", "pipe", "inherit"] });
const lines = createInterface({ input: fixture.stdout })[Symbol.asyncIterator]();
async function nextLine() {
  const { value, done } = await lines.next();
  if (done) throw new Error("the fixture ended");
  return value;
}
async function tell(command) {
  fixture.stdin.write(command + "\n");
  const answer = await nextLine();
  assert.equal(answer, "ok", `${command}: ${answer}`);
}

let browser;
async function fail(error) {
  console.error(error);
  await browser?.close().catch(() => {});
  fixture.kill();
  process.exit(1);
}

try {
  const first = await nextLine();
  assert.match(first, /^url http:\/\/127\.0\.0\.1:17890$/);
  const url = first.slice(4);

  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
  const page = await browser.newPage();
  await page.route("**/*", (route) =>
    route.request().url().startsWith(url + "/") ? route.continue() : route.abort("blockedbyclient"),
  );
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  // Pills and rows as the server rendered them, kept before the page's first 2 s tick,
  // and as the first refresh leaves them (writing the scan table is its last step).
  await page.addInitScript(() => {
    document.addEventListener("DOMContentLoaded", () => {
      const shown = () => ({
        pills: document.querySelector(".pills").innerHTML,
        leases: document.getElementById("leases").innerHTML,
        scan: document.getElementById("scan").innerHTML,
      });
      window.__served = shown();
      const observer = new MutationObserver(() => {
        window.__refreshed = shown();
        observer.disconnect();
      });
      observer.observe(document.getElementById("scan"), { childList: true });
    });
  });
  // The script renders the pills and rows again; its first refresh, of an unchanged
  // state, must leave exactly what the server rendered.
  async function firstRefreshKeepsTheServersRows(when) {
    await page.waitForFunction(() => window.__refreshed !== undefined, null, { timeout: followsWithin });
    const [served, refreshed] = await page.evaluate(() => [window.__served, window.__refreshed]);
    assert.deepEqual(refreshed, served, `the first refresh ${when}`);
  }
  await page.goto(url + "/");

  const pill = (n) => page.locator(".pill").nth(n);
  const rows = (id) => page.locator(`tbody#${id} tr`);
  const cells = (id, row) => rows(id).nth(row).locator("td").allTextContents();
  const pillIs = (n, text, state) =>
    page.waitForFunction(
      ([n, text, cls]) => {
        const el = document.getElementsByClassName("pill")[n];
        return el?.textContent === text && el.getAttribute("class") === cls;
      },
      [n, text, `pill ${state}`],
      { timeout: followsWithin },
    );
  const rowCount = (id, count) =>
    page.waitForFunction(([id, count]) => document.querySelectorAll(`tbody#${id} tr`).length === count, [id, count], {
      timeout: followsWithin,
    });

  // As loaded: stopped, safe, both tables waiting.
  assert.equal(await page.title(), "Zantry — field status");
  assert.equal(await page.locator(".tag").textContent(), "Local field status · eth0 · 192.168.99.1");
  assert.deepEqual(await page.locator(".pill").allTextContents(), ["Stopped", "Failsafe OK"]);
  assert.equal(await page.locator(".banner").count(), 0);
  for (const [id, span] of [["leases", "3"], ["scan", "4"]]) {
    assert.equal(await rows(id).count(), 1);
    const empty = rows(id).locator("td.empty");
    assert.equal(await empty.textContent(), waitingForDevice);
    assert.equal(await empty.getAttribute("colspan"), span);
  }
  await firstRefreshKeepsTheServersRows("of the stopped, empty page");

  // A started server and two leases, one named with markup characters.
  const evil = 'cam-<b>1</b>&"x';
  await tell("start");
  await tell(`assign 00:03:93:00:00:01 ${evil}`);
  await tell("assign 0a:1b:2c:3d:4e:5f");
  await pillIs(0, "Running", "on");
  await rowCount("leases", 2);
  const leases = [await cells("leases", 0), await cells("leases", 1)];
  const named = leases.find((r) => r[1] === "00:03:93:00:00:01");
  const unnamed = leases.find((r) => r[1] === "0A:1B:2C:3D:4E:5F");
  assert.equal(named[2], evil, "the name shows as that very text");
  assert.equal(unnamed[2], "—");
  assert.equal(await page.locator("tbody#leases b").count(), 0, "no markup from the name");
  await rowCount("scan", 2);
  const scanned = [await cells("scan", 0), await cells("scan", 1)].find((r) => r[1] === "00:03:93:00:00:01");
  assert.deepEqual(scanned.slice(1), ["00:03:93:00:00:01", evil, "Apple"]);

  // The fail-safe check blocks: the pill follows, the banner stays as loaded.
  await tell("block");
  await pillIs(1, startupBlocked, "blocked");
  assert.equal(await page.locator(".banner").count(), 0);
  const refreshes = await page.evaluate(() =>
    performance
      .getEntriesByType("resource")
      .filter((e) => new URL(e.name).pathname === "/api/status")
      .map((e) => e.startTime),
  );
  assertEvery(refreshes, 2000, "refreshes");
  await page.reload();
  assert.equal(await page.locator(".banner strong").textContent(), startupBlocked);
  assert.ok((await page.locator(".banner p").textContent()).length > 0);
  assert.deepEqual(await page.locator(".pill").allTextContents(), ["Running", startupBlocked]);
  assert.equal(named[2], (await page.locator("tbody#leases td").allTextContents()).find((t) => t === evil));
  await firstRefreshKeepsTheServersRows("of the running, blocked page with its leases and devices");

  // The server stops and the network is safe again: pills follow, the banner stays.
  await tell("stop");
  await tell("unblock");
  await pillIs(0, "Stopped", "off");
  await pillIs(1, "Failsafe OK", "ok");
  assert.equal(await page.locator(".banner").count(), 1);

  // A page of another site on this machine (another port: the same site, not the same
  // origin) cannot frame the status page; the page's own requests above were served.
  const other = createServer((_, res) => {
    res.setHeader("Content-Type", "text/html");
    res.end(`<!DOCTYPE html><iframe src="${url}/"></iframe>`);
  });
  await new Promise((resolve) => other.listen(0, "127.0.0.1", resolve));
  const foreign = await browser.newPage();
  const refused = foreign.waitForResponse(`${url}/`);
  await foreign.goto(`http://127.0.0.1:${other.address().port}/`);
  assert.equal((await refused).status(), 403);
  other.close();

  assert.deepEqual(errors, []);
  await browser.close();
  fixture.stdin.end("quit\n");
  clearTimeout(watchdog);
  console.log("status page follows the state");
} catch (error) {
  await fail(error);
}
