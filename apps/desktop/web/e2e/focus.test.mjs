// The keyboard's place after every control that disables itself while its press runs, and
// the fields during the refresh that follows a refusal, in headless chromium: the browser
// itself drops the focus of a control it disables.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openAppFor, scenario, serveDistForFile } from "./harness.mjs";
import { blockedDetails, fakeNative, pool, sharedTexts, snapshotOn } from "./fake-native.mjs";

const served = serveDistForFile();

// Long enough for the page to draw the pressed control disabled before the answer.
const late = 500;
const delays = Object.fromEntries(
  ["apply_profile", "save_profile", "rename_profile", "delete_profile", "set_share_config", "refresh_scan", "check_for_update", "open_web_ui"].map(
    (command) => [command, late],
  ),
);

async function open(t, state) {
  const app = await openAppFor(t, { shell: fakeNative, state: { delays, ...state }, serve: served() });
  await app.page.getByRole("navigation", { name: "Primary" }).waitFor();
  return app;
}

const tab = (app, name) => app.page.getByRole("navigation", { name: "Primary" }).getByRole("button", { name });
const named = async (app, command) => (await app.commands()).filter((c) => c.command === command).length;

/** The element holding the focus as a user names it: its id, its label, else its text. */
const focusName = (app) =>
  app.page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "the page body";
    return el.id || el.getAttribute("aria-label") || el.textContent;
  });

/** Waits until the focus is on `name`; fails with where it is instead. */
async function focusGoesTo(app, name, what) {
  try {
    await app.page.waitForFunction(
      (n) => {
        const el = document.activeElement;
        return !!el && el !== document.body && (el.id || el.getAttribute("aria-label") || el.textContent) === n;
      },
      name,
      { timeout: 30_000 },
    );
  } catch {
    assert.fail(`${what}: the focus is on ${await focusName(app)}, not ${name}`);
  }
}

/** Presses the control by keyboard and waits for its command to be answered and shown. */
async function pressByKeyboard(app, control, command, key = "Enter") {
  const before = await named(app, command);
  await control.focus();
  await app.page.keyboard.press(key);
  await app.waitForCommand(command, before + 1);
}

async function finish(app) {
  assert.deepEqual(app.refused, []);
  assert.deepEqual(app.pageErrors, []);
  await app.close();
}

test("the profile buttons and the share switch keep the keyboard's place", scenario, async (t) => {
  const profiles = [
    { ...pool, id: "p1", name: "Bench" },
    { ...pool, id: "p2", name: "Van" },
  ];
  const app = await open(t, { snap: snapshotOn("Windows", { profiles, suggestedUplink: "wlan0" }), nextId: 2 });
  const { page } = app;
  const button = (label) => page.getByRole("button", { name: label, exact: true });
  await page.getByRole("button", { name: "Advanced" }).click();
  const name = page.locator("#saved-settings-name");

  await name.fill("Kit");
  await pressByKeyboard(app, button("Save current"), "save_profile");
  await focusGoesTo(app, "saved-settings", "Save current: the picker that lists the new profile");
  await page.keyboard.press("Enter");
  assert.deepEqual(await page.getByRole("option").allTextContents(), ["Bench", "Van", "Kit"]);
  await page.getByRole("option", { name: "Bench" }).click();

  await pressByKeyboard(app, button("Apply"), "apply_profile");
  await focusGoesTo(app, "Apply", "Apply");

  await name.fill("Bench 2");
  await pressByKeyboard(app, button("Rename"), "rename_profile");
  await focusGoesTo(app, "saved-settings", "Rename");
  assert.equal(await page.locator("#saved-settings").textContent(), "Bench 2");

  await pressByKeyboard(app, button("Delete"), "delete_profile");
  await focusGoesTo(app, "saved-settings", "Delete");
  // Tab goes on from there, not from the top of the page.
  await page.keyboard.press("Tab");
  await focusGoesTo(app, "saved-settings-name", "Tab after Delete");

  await pressByKeyboard(app, page.getByRole("switch", { name: "Share internet" }), "set_share_config", "Space");
  await page.getByRole("switch", { name: "Share internet", checked: true }).waitFor();
  await focusGoesTo(app, "Share internet", "the share switch");
  await finish(app);
});

test("a refused save and a refused share put the focus on the refusal, shown once", scenario, async (t) => {
  const app = await open(t, { snap: snapshotOn(), refuseProfileName: "Broken" });
  const { page } = app;
  await page.getByRole("button", { name: "Advanced" }).click();
  await page.locator("#saved-settings-name").fill("Broken");
  await pressByKeyboard(app, page.getByRole("button", { name: "Save current", exact: true }), "save_profile");
  await focusGoesTo(app, "invalid serverIp: 10.20.0.x", "a refused save");

  await pressByKeyboard(app, page.getByRole("switch", { name: "Share internet" }), "set_share_config", "Space");
  await focusGoesTo(app, "uplink interface is required", "a refused share");
  assert.equal(await page.locator('p[role="alert"]:visible').filter({ hasText: "uplink interface is required" }).count(), 1);
  await finish(app);
});

test("the scan's Start, Check for updates and Open web UI keep the keyboard's place", scenario, async (t) => {
  const app = await open(t, { snap: snapshotOn() });
  const { page } = app;
  await tab(app, "Scan").click();
  await pressByKeyboard(app, page.getByRole("button", { name: "Start" }).locator("visible=true"), "refresh_scan");
  await page.getByText(/^Last scan .+ · 2 hosts found$/).waitFor();
  await focusGoesTo(app, "Start", "the scan's Start");

  await tab(app, "Settings").click();
  const updates = page.getByRole("region", { name: "Updates" });
  await pressByKeyboard(app, updates.getByRole("button", { name: "Check for updates" }), "check_for_update");
  await updates.getByText("Could not check for updates").waitFor();
  await focusGoesTo(app, "Check for updates", "Check for updates");
  // The next Tab goes on from the button, not from the first navigation button.
  await page.keyboard.press("Tab");
  assert.notEqual(await focusName(app), "Connect");

  await pressByKeyboard(app, page.getByRole("button", { name: sharedTexts.openWebUi }), "open_web_ui");
  await page.getByRole("status").filter({ hasText: `${sharedTexts.openWebUi}: http://127.0.0.1:17890/` }).waitFor();
  await focusGoesTo(app, sharedTexts.openWebUi, "Open web UI");
  await finish(app);
});

test("the fields are the user's while the refresh after a refusal runs", scenario, async (t) => {
  const app = await open(t, { snap: snapshotOn(), startRefusal: sharedTexts.failsafeBlock, blockedDetails });
  const { page } = app;
  await page.getByRole("button", { name: "Advanced" }).click();
  await app.setState({ holdSnapshots: true });
  const snapshots = await named(app, "get_snapshot");
  await pressByKeyboard(app, page.getByRole("button", { name: "Start" }), "start_dhcp");
  await page.locator('p[role="alert"]:visible').filter({ hasText: sharedTexts.failsafeBlock }).waitFor();
  await app.waitForCommand("get_snapshot", snapshots + 1);

  // The refresh is held: the field is open and takes what is typed, and the focus stays.
  const rangeEnd = page.locator("#range-end");
  assert.equal(await rangeEnd.isDisabled(), false, "the field is locked while the refresh runs");
  await rangeEnd.click();
  await rangeEnd.fill("10.20.0.140");
  await app.setState({ holdSnapshots: false });
  await page.getByRole("alert").filter({ hasText: sharedTexts.startupBlocked }).waitFor();
  assert.equal(await rangeEnd.inputValue(), "10.20.0.140");
  assert.equal(await focusName(app), "range-end");
  await finish(app);
});
