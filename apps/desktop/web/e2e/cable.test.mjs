// What the window says of the cable and of a server that answers nobody, and where the
// keyboard's place goes when the server stops by itself, in headless chromium.
import assert from "node:assert/strict";
import { test } from "node:test";
import { mkdir } from "node:fs/promises";
import { createRequire } from "node:module";
import { join } from "node:path";
import { openApp, openAppFor, resultsDir, scenario, serveDistForFile } from "./harness.mjs";
import { blockedDetails, fakeNative, sharedTexts, snapshotOn } from "./fake-native.mjs";

const served = serveDistForFile();
const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

/** What axe finds on the page as it is now, one "rule target" line per element. */
async function axeFindings(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: axePath });
  return page.evaluate(async () => {
    const { violations } = await window.axe.run(document, { resultTypes: ["violations"] });
    return violations.flatMap((v) => v.nodes.map((n) => `${v.id} ${n.target.join(" ")}`));
  });
}

// What axe finds on the plain stopped window, with Advanced folded and open: a state may
// bring nothing beyond it.
let baseline = null;
async function assertNothingNewForAxe(app, state) {
  if (baseline === null) {
    const plain = await openApp({ shell: fakeNative, state: { snap: snapshotOn() }, serve: served() });
    try {
      await plain.page.getByRole("navigation", { name: "Primary" }).waitFor();
      const folded = await axeFindings(plain.page);
      await plain.page.getByRole("button", { name: "Advanced" }).click();
      await plain.page.locator("#saved-settings").waitFor();
      baseline = new Set([...folded, ...(await axeFindings(plain.page))]);
    } finally {
      await plain.close();
    }
  }
  const found = (await axeFindings(app.page)).filter((line) => !baseline.has(line));
  assert.deepEqual(found, [], `axe in ${state}`);
}

const plugIn = "Plug in the device first: Zantry listens on a live cable before it serves.";
const fill = (template, values) => template.replace(/\{(\w+)\}/g, (_, name) => values[name]);
const noCable = fill(sharedTexts.noCableRefusal, { interface: "enp3s0" });
const foreignStop = fill(sharedTexts.foreignServerStop, { address: "10.20.0.7", interface: "enp3s0" });

async function open(t, state, viewport = undefined) {
  const app = await openAppFor(t, { shell: fakeNative, state, serve: served(), viewport });
  await app.page.getByRole("navigation", { name: "Primary" }).waitFor();
  return app;
}

const badges = (app) => app.page.locator("aside [data-slot=badge]");
const header = (app) => app.page.locator("header [role=status]");
const tab = (app, name) => app.page.getByRole("navigation", { name: "Primary" }).getByRole("button", { name });

async function patchSnap(app, patch) {
  await app.page.evaluate((p) => {
    const state = window.__ZANTRY_FAKE__.state;
    state.snap = { ...state.snap, ...p };
  }, patch);
}

/** Waits for `locator` to read exactly `text`; fails with what it reads instead. */
async function reads(locator, text, what) {
  try {
    await locator.filter({ hasText: new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`) }).waitFor();
  } catch {
    assert.fail(`${what}: reads ${JSON.stringify(await locator.allTextContents())}, not ${JSON.stringify(text)}`);
  }
}

/** Waits until the focus is on the element whose whole text is `text`; fails with where it is. */
async function focusOn(app, text, what) {
  try {
    await app.page.waitForFunction((t) => document.activeElement?.textContent === t, text, { timeout: 30_000 });
  } catch {
    const where = await app.page.evaluate(() =>
      document.activeElement === document.body ? "the page body" : document.activeElement?.textContent,
    );
    assert.fail(`${what}: the focus is on ${where}`);
  }
}

async function finish(app) {
  assert.deepEqual(app.refused, []);
  assert.deepEqual(app.pageErrors, []);
  await app.close();
}

test("no carrier: No cable before any press, Start waits, Settings says the same; carrier back frees Start", scenario, async (t) => {
  const app = await open(t, { snap: snapshotOn("Windows", { carrier: false }) });
  const { page } = app;
  await reads(badges(app).nth(1), "No cable", "the fail-safe badge");
  assert.doesNotMatch(await badges(app).nth(1).getAttribute("class"), /success/);
  const start = page.getByRole("button", { name: "Start" });
  assert.equal(await start.isDisabled(), true);
  await page.getByText(plugIn, { exact: true }).filter({ visible: true }).waitFor();
  await app.screenshot("cable-none");
  await assertNothingNewForAxe(app, "no carrier");
  await tab(app, "Settings").click();
  await page.getByRole("region", { name: "Diagnostics" }).getByText(plugIn, { exact: true }).waitFor();
  assert.equal(await page.getByText("Failsafe OK — DHCP Start is allowed on the selected interface.").count(), 0);
  await app.screenshot("cable-none-settings");
  await assertNothingNewForAxe(app, "no carrier, Settings");

  await patchSnap(app, { carrier: true });
  await reads(badges(app).nth(1), "Failsafe OK", "the fail-safe badge with carrier");
  await tab(app, "Connect").click();
  await page.waitForFunction(() => [...document.querySelectorAll("button")].some((b) => b.textContent === "Start" && !b.disabled));
  assert.equal(await page.getByText(plugIn, { exact: true }).count(), 0);
  await finish(app);
});

test("the No cable refusal stays while the polls show no carrier and goes with the one that shows it", scenario, async (t) => {
  const app = await open(t, { snap: snapshotOn(), startRefusal: noCable, refusalUnplugs: true });
  const { page } = app;
  await page.getByRole("button", { name: "Start" }).focus();
  await page.keyboard.press("Enter");
  const refusal = page.locator('p[role="alert"]:visible').filter({ hasText: noCable });
  await refusal.waitFor();
  await focusOn(app, noCable, "after the refusal");
  await reads(badges(app).nth(1), "No cable", "the fail-safe badge after the refusal");
  const polls = (await app.commands()).filter((c) => c.command === "poll_status").length;
  await app.waitForCommand("poll_status", polls + 2);
  assert.equal(await refusal.count(), 1, "no carrier yet: the refusal stands");
  await app.screenshot("cable-refusal");
  await assertNothingNewForAxe(app, "the No cable refusal");

  await app.setState({ startRefusal: null });
  await patchSnap(app, { carrier: true });
  await refusal.waitFor({ state: "detached" });
  await reads(badges(app).nth(1), "Failsafe OK", "the fail-safe badge with carrier");
  await finish(app);
});

test("a foreign server stops ours: the text says so, keeps the focus, and goes with the check", scenario, async (t) => {
  const app = await open(t, { snap: snapshotOn() });
  const { page } = app;
  await page.getByRole("button", { name: "Start" }).focus();
  await page.keyboard.press("Enter");
  await focusOn(app, "Stop", "after Start");
  // What the native side answers once the serving watch has heard another server.
  await patchSnap(app, {
    dhcpRunning: false,
    servingState: null,
    serverError: foreignStop,
    failsafeOk: false,
    failsafeReason: sharedTexts.failsafeBlock,
    failsafeDetails: blockedDetails,
  });
  const stopText = page.locator('p[role="alert"]:visible').filter({ hasText: foreignStop });
  await stopText.waitFor();
  assert.equal(await page.getByRole("button", { name: "Start" }).isDisabled(), true);
  await focusOn(app, foreignStop, "after the stop, with Start disabled");
  await app.screenshot("stopped-by-foreign-server");
  await assertNothingNewForAxe(app, "the stop by a foreign server");

  await patchSnap(app, {
    failsafeOk: true,
    failsafeReason: null,
    failsafeDetails: { ...blockedDetails, route: "absent", dhcpProbe: "no-foreign-server" },
  });
  await stopText.waitFor({ state: "detached" });
  await focusOn(app, "Start", "after the stop text went");
  await finish(app);
});

test("running but answering nobody: the header says why, the badge is not green", scenario, async (t) => {
  const app = await open(t, { snap: snapshotOn() });
  const { page } = app;
  await page.getByRole("button", { name: "Start" }).click();
  await reads(header(app), "Running", "the header while serving");
  await reads(badges(app).nth(1), "Failsafe OK", "the badge while serving");
  for (const [servingState, label, picture] of [
    ["listening", "Running · listening for other DHCP servers…", "running-listening"],
    ["waitingForInterface", "Running · waiting for enp3s0", "running-waiting-for-interface"],
    ["poolHeld", "Running · every free address is answered for by another device", "running-pool-held"],
  ]) {
    await patchSnap(app, { servingState });
    await reads(header(app), label, servingState);
    await reads(badges(app).nth(1), "Not answering", `the badge while ${servingState}`);
    assert.doesNotMatch(await badges(app).nth(1).getAttribute("class"), /success/);
    await app.screenshot(picture);
    await assertNothingNewForAxe(app, servingState);
  }
  await patchSnap(app, { servingState: "answering" });
  await reads(header(app), "Running", "the header answering again");
  await finish(app);
});

test("no interface to choose: the picker's place says why", scenario, async (t) => {
  const app = await open(t, { snap: snapshotOn("Windows", { interfaces: [], carrier: null }) });
  const { page } = app;
  const flow = page.getByRole("group", { name: "Connection flow" });
  await flow
    .getByText("No wired interface with an IPv4 address: give the cable's interface an address, then choose it here.", {
      exact: true,
    })
    .waitFor();
  assert.equal(await flow.getByRole("combobox").count(), 0);
  await app.screenshot("no-interface");
  await assertNothingNewForAxe(app, "no interface");
  await finish(app);
});

test("an unreadable profiles store says so where the profiles are listed, from the start", scenario, async (t) => {
  const reason =
    "Saved profiles could not be read from /home/field/.config/Zantry/profiles.json (duplicate field `gateway`); nothing was saved. Fix or remove that file, then try again.";
  const app = await open(t, { snap: snapshotOn("Windows", { profilesError: reason }) });
  const { page } = app;
  await page.getByRole("button", { name: "Advanced" }).click();
  await page.getByText(reason, { exact: true }).waitFor();
  const picker = page.locator("#saved-settings");
  assert.equal(await picker.textContent(), "Could not be read");
  assert.equal(await picker.getAttribute("aria-describedby"), "saved-settings-unreadable");
  await page.getByText(reason, { exact: true }).scrollIntoViewIfNeeded();
  await app.screenshot("profiles-unreadable");
  await assertNothingNewForAxe(app, "an unreadable profiles store");
  await finish(app);
});

for (const viewport of [
  { width: 1120, height: 780 },
  { width: 900, height: 640 },
]) {
  const size = `${viewport.width}x${viewport.height}`;
  test(`at ${size} the picker shows whole names and addresses, and the sidebar stays in view`, scenario, async (t) => {
    const interfaces = [
      { name: "enx00e04c68a1b2", ipv4: "192.168.137.254", netmask: "255.255.255.0", hasIpv4: true },
      { name: "wlp0s20f3", ipv4: "10.0.0.23", netmask: "255.255.255.0", hasIpv4: true },
    ];
    const pool = { ...snapshotOn().pool, interfaceName: "enx00e04c68a1b2", serverIp: "192.168.137.254" };
    const app = await open(t, { snap: snapshotOn("Windows", { interfaces, pool }) }, viewport);
    const { page } = app;
    const whole = "enx00e04c68a1b2 — 192.168.137.254";
    const trigger = page.locator("#iface");
    await reads(trigger, whole, "the picker");
    assert.equal(await trigger.getAttribute("title"), whole);
    // Nothing of the text is cut: the value's box holds all of it.
    const cut = await trigger.evaluate((el) => {
      const value = el.querySelector("[data-slot=select-value]");
      const box = el.getBoundingClientRect();
      const text = value.getBoundingClientRect();
      const outside =
        text.right > box.right + 1 || text.left < box.left - 1 || text.bottom > box.bottom + 1 || text.top < box.top - 1;
      return value.scrollWidth > value.clientWidth + 1 || value.scrollHeight > value.clientHeight + 1 || outside;
    });
    assert.equal(cut, false, "the chosen entry's text is cut");
    await app.screenshot(`picker-${size}`);
    await trigger.click();
    const option = page.getByRole("option", { name: whole });
    await option.waitFor();
    assert.equal(await option.getAttribute("title"), whole);
    assert.equal(
      await option.evaluate((el) => [...el.querySelectorAll("span")].some((s) => s.scrollWidth > s.clientWidth + 1)),
      false,
      "an entry's text is cut",
    );
    await app.screenshot(`picker-open-${size}`);
    await page.keyboard.press("Escape");
    await option.waitFor({ state: "detached" });
    await assertNothingNewForAxe(app, `the picker at ${size}`);

    await page.getByRole("button", { name: "Advanced" }).click();
    await page.locator("#saved-settings").waitFor();
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await page.waitForFunction(() => window.scrollY > 0);
    const inView = await badges(app).evaluateAll((els) =>
      els.every((el) => {
        const r = el.getBoundingClientRect();
        return r.top >= 0 && r.bottom <= window.innerHeight;
      }),
    );
    assert.equal(inView, true, "the sidebar's badges scrolled away");
    // The window as the user sees it, not the whole page.
    await mkdir(resultsDir, { recursive: true });
    await page.screenshot({ path: join(resultsDir, `advanced-scrolled-${size}.png`), animations: "disabled" });
    await finish(app);
  });
}
