// The three tabs and the shell against the scripted native side, in headless chromium.
import assert from "node:assert/strict";
import { test } from "node:test";
import { assertEvery, openAppFor, scenario, serveDistForFile, watchOnScreen } from "./harness.mjs";
import { blockedDetails, fakeNative, pool, sharedTexts, snapshotOn } from "./fake-native.mjs";

const failsafeText = sharedTexts.failsafeBlock;

const served = serveDistForFile();

async function open(t, state, viewport = undefined) {
  const app = await openAppFor(t, { shell: fakeNative, state, serve: served(), viewport });
  await app.page.getByRole("navigation", { name: "Primary" }).waitFor();
  return app;
}

const named = (calls, command) => calls.filter((c) => c.command === command);
const tab = (app, name) => app.page.getByRole("navigation", { name: "Primary" }).getByRole("button", { name });
const visibleAlerts = (app) => app.page.locator('p[role="alert"]:visible');
/** Waits until the keyboard focus is on the element whose whole text is `text`. */
const focusOn = (app, text) => app.page.waitForFunction((t) => document.activeElement?.textContent === t, text);

async function choose(app, trigger, option) {
  await app.page.locator(trigger).click();
  await app.page.getByRole("option", { name: option }).click();
}

async function patchSnap(app, patch) {
  await app.page.evaluate((p) => {
    const state = window.__ZANTRY_FAKE__.state;
    state.snap = { ...state.snap, ...p };
  }, patch);
}

// The last checks of a scenario; closing early keeps one browser per scenario at a time.
async function finish(app) {
  assert.deepEqual(app.refused, []);
  assert.deepEqual(app.pageErrors, []);
  await app.close();
}

test("Start refused by the fail-safe: pool first, refusal verbatim, toast for 4 s, then the alert", scenario, async (t) => {
  const app = await open(t, { snap: snapshotOn(), startRefusal: failsafeText, blockedDetails });
  const { page } = app;
  // The toast's time on screen by the page's own clock: on a loaded machine the test's
  // looks at the page come late, the page's timer does not.
  const onScreen = await watchOnScreen(page, "status", sharedTexts.failsafeToast);
  await page.getByRole("button", { name: "Start" }).focus();
  await page.keyboard.press("Enter");
  const toast = page.getByRole("status").filter({ hasText: sharedTexts.failsafeToast });
  await toast.waitFor();
  assert.equal(await visibleAlerts(app).first().textContent(), failsafeText);

  const sent = (await app.commands()).filter((c) => !["poll_status", "get_app_version", "check_for_update"].includes(c.command) && !c.command.startsWith("helper_"));
  assert.deepEqual(
    sent.map((c) => c.command),
    ["get_snapshot", "set_pool_config", "start_dhcp", "get_snapshot"],
  );
  assert.deepEqual(sent[1].args, { pool });

  const alert = page.getByRole("alert").filter({ hasText: sharedTexts.startupBlocked });
  await alert.waitFor();
  assert.equal(await page.getByRole("button", { name: "Start" }).isDisabled(), true);
  // The disabled Start cannot hold the focus: the refusal does, and Tab goes on from it.
  await focusOn(app, failsafeText);
  await page.keyboard.press("Tab");
  await focusOn(app, "Advanced");
  assert.equal(await page.locator('dl[aria-label="Failsafe checks"]:visible').count(), 0, "checks start folded");
  await alert.getByRole("button", { name: "Why?" }).click();
  const checks = page.locator('dl[aria-label="Failsafe checks"]:visible');
  await checks.waitFor();
  assert.match(await checks.textContent(), /default route goes out this interface — blocks/);
  assert.match(await checks.textContent(), /foreign DHCP server answered — blocks/);
  await tab(app, "Connect").waitFor();
  assert.ok((await page.locator("aside").textContent()).includes(sharedTexts.startupBlocked));
  await app.screenshot("connect-blocked");

  await toast.waitFor({ state: "detached" });
  const times = await onScreen();
  const shown = times.goneAt - times.shownAt;
  assert.ok(shown >= 3300 && shown < 5500, `toast shown for ${shown} ms`);
  await finish(app);
});

test("Start, then two leases: snapshots every 2 s, device card, Devices table, locked Advanced; Stop polls again", scenario, async (t) => {
  // Answers that take a while, so the browser drops the focus of the disabled button.
  const app = await open(t, { snap: snapshotOn(), answerDelayMs: 1000 });
  const { page } = app;
  await page.getByRole("button", { name: "Advanced" }).click();
  await page.getByRole("button", { name: "Start" }).click();
  await page.getByRole("status").filter({ hasText: /^Running$/ }).waitFor();
  await focusOn(app, "Stop");
  await page.getByText("0 connected").waitFor();
  await page.getByText(sharedTexts.waitingForDevice).first().waitFor();

  await patchSnap(app, {
    leases: [
      { ip: "10.20.0.100", mac: "02:5A:00:00:00:01", hostname: "plc-1" },
      { ip: "10.20.0.101", mac: "02:5A:00:00:00:02", hostname: null },
    ],
  });
  await page.getByRole("status").filter({ hasText: "Running · 2 devices" }).waitFor();
  const flow = page.getByRole("group", { name: "Connection flow" });
  assert.match(await flow.textContent(), /plc-1/);
  assert.match(await flow.textContent(), /\+1 more/);
  await tab(app, "Connect (2)").waitFor();
  const devices = page.getByRole("region", { name: "Connected devices" });
  assert.match(await devices.textContent(), /2 connected/);
  assert.equal(await devices.getByRole("row").count(), 3);
  assert.match(await devices.getByRole("row").nth(2).textContent(), /10\.20\.0\.101.*02:5A:00:00:00:02—/);

  await page.getByText("Read-only while DHCP is running. Stop to change these.").waitFor();
  for (const id of ["#server-ip", "#dns", "#range-end", "#saved-settings-name", "#uplink", "#saved-settings"]) {
    assert.equal(await page.locator(id).isDisabled(), true, `${id} locked while running`);
  }
  assert.equal(await page.locator("#iface").isDisabled(), true);
  assert.equal(await page.getByRole("switch", { name: "Share internet" }).isDisabled(), true);

  const from = (await app.commands()).length;
  const snapshots = named(await app.commands(), "get_snapshot").length;
  await app.waitForCommand("get_snapshot", snapshots + 3);
  const running = (await app.commandsSince(from)).map((c) => c.command).filter((c) => !c.startsWith("helper_"));
  assert.ok(running.every((c) => c === "get_snapshot"), running.join());
  assertEvery(await app.commandTimes("get_snapshot", from), 2000, "snapshots while running");
  await app.screenshot("connect-running");

  await page.getByRole("button", { name: "Stop" }).click();
  await page.getByRole("status").filter({ hasText: "Stopped" }).waitFor();
  await focusOn(app, "Start");
  assert.equal(await page.getByRole("region", { name: "Connected devices" }).count(), 0);
  const stopped = (await app.commands()).length;
  const polled = named(await app.commands(), "poll_status").length;
  await app.waitForCommand("poll_status", polled + 2);
  const polls = (await app.commandsSince(stopped)).map((c) => c.command).filter((c) => !c.startsWith("helper_"));
  assert.ok(polls.every((c) => c === "poll_status"), polls.join());
  assertEvery(await app.commandTimes("poll_status", stopped), 2000, "polls after Stop");
  await finish(app);
});

test("profiles: save, apply, rename, delete; a refused save keeps the name", scenario, async (t) => {
  const existing = { ...pool, id: "p1", name: "Bench" };
  const app = await open(t, { snap: snapshotOn("Windows", { profiles: [existing] }), refuseProfileName: "Broken" });
  const { page } = app;
  await page.getByRole("button", { name: "Advanced" }).click();
  const name = page.locator("#saved-settings-name");
  const button = (label) => page.getByRole("button", { name: label, exact: true });

  await page.locator("#range-end").fill("10.20.0.120");
  await name.fill("  Kit A  ");
  await button("Save current").click();
  await page.waitForFunction(() => document.querySelector("#saved-settings-name").value === "");
  const save = named(await app.commands(), "save_profile")[0];
  assert.deepEqual(save.args, { req: { name: "Kit A", pool: { ...pool, rangeEnd: "10.20.0.120" } } });
  await page.locator("#saved-settings").click();
  const options = await page.getByRole("option").allTextContents();
  assert.deepEqual(options, ["Bench", "Kit A"]);
  await page.getByRole("option", { name: "Kit A" }).click();
  assert.equal(await page.locator("#saved-settings").textContent(), "Kit A");

  await button("Apply").click();
  await page.waitForFunction(() => !document.querySelector("#server-ip").disabled);
  assert.deepEqual(named(await app.commands(), "apply_profile")[0].args, { id: "p2" });
  assert.equal(await page.locator("#saved-settings").textContent(), "Kit A", "the choice stays after Apply");

  await name.fill("Kit B");
  await button("Rename").click();
  await page.waitForFunction(() => document.querySelector("#saved-settings-name").value === "");
  assert.deepEqual(named(await app.commands(), "rename_profile")[0].args, { req: { id: "p2", name: "Kit B" } });
  assert.equal(await page.locator("#saved-settings").textContent(), "Kit B");

  await button("Delete").click();
  await page.locator("#saved-settings").filter({ hasText: "Choose…" }).waitFor();
  assert.deepEqual(named(await app.commands(), "delete_profile")[0].args, { id: "p2" });
  await choose(app, "#saved-settings", "Bench");
  await button("Delete").click();
  await page.locator("#saved-settings").filter({ hasText: "None saved yet" }).waitFor();
  assert.equal(await page.locator("#saved-settings").isDisabled(), true);
  await app.screenshot("connect-advanced");

  await name.fill("Broken");
  await button("Save current").click();
  await visibleAlerts(app).filter({ hasText: "invalid serverIp: 10.20.0.x" }).waitFor();
  assert.equal(await name.inputValue(), "Broken");
  await finish(app);
});

test("a hand-edited profile with an empty id renders and is chosen, applied and deleted like any other", scenario, async (t) => {
  const blank = { ...pool, id: "", name: "Hand edited" };
  const app = await open(t, { snap: snapshotOn("Windows", { profiles: [blank, { ...pool, id: "p1", name: "Bench" }] }) });
  const { page } = app;
  const button = (label) => page.getByRole("button", { name: label, exact: true });
  await page.getByRole("button", { name: "Advanced" }).click();
  const select = page.locator("#saved-settings");
  assert.equal(await select.textContent(), "Choose…");
  assert.equal(await button("Apply").isDisabled(), true, "nothing is chosen yet");

  await choose(app, "#saved-settings", "Hand edited");
  assert.equal(await select.textContent(), "Hand edited");
  await button("Apply").click();
  await page.waitForFunction(() => !document.querySelector("#server-ip").disabled);
  assert.deepEqual(named(await app.commands(), "apply_profile")[0].args, { id: "" });
  assert.equal(await select.textContent(), "Hand edited", "the choice stays after Apply");

  await button("Delete").click();
  await select.filter({ hasText: "Choose…" }).waitFor();
  assert.deepEqual(named(await app.commands(), "delete_profile")[0].args, { id: "" });
  await select.click();
  assert.deepEqual(await page.getByRole("option").allTextContents(), ["Bench"]);
  await page.keyboard.press("Escape");
  await finish(app);
});

test("sharing on without any uplink is refused and the switch stays off", scenario, async (t) => {
  const app = await open(t, { snap: snapshotOn() });
  const { page } = app;
  const share = page.getByRole("switch", { name: "Share internet" });
  await share.click();
  await visibleAlerts(app).filter({ hasText: "uplink interface is required" }).waitFor();
  assert.deepEqual(named(await app.commands(), "set_share_config")[0].args, {
    share: { enabled: true, uplinkIface: "", downlinkIface: "enp3s0" },
  });
  assert.equal(await share.getAttribute("aria-checked"), "false");
  await finish(app);
});

test("Choose another interface from Settings focuses #iface; Advanced edits and the Scan choice survive tab switches", scenario, async (t) => {
  const snap = snapshotOn("Windows", { failsafeOk: false, failsafeReason: null, failsafeDetails: blockedDetails });
  const app = await open(t, { snap });
  const { page } = app;
  await page.getByRole("button", { name: "Advanced" }).click();
  await page.locator("#gateway").fill("10.20.0.254");
  await page.locator("#saved-settings-name").fill("Draft name");

  await tab(app, "Scan").click();
  await choose(app, "#scan-iface", "wlan0 — 192.168.1.23");
  await tab(app, "Settings").click();
  const diagnostics = page.getByRole("region", { name: "Diagnostics" });
  await diagnostics.getByText(failsafeText).waitFor();
  assert.match(await diagnostics.locator('dl[aria-label="Failsafe checks"]').textContent(), /enp3s0 \(10\.20\.0\.1\)/);
  await app.screenshot("settings-blocked");
  await diagnostics.getByRole("button", { name: "Choose another interface" }).click();

  await page.waitForFunction(() => document.activeElement?.id === "iface");
  assert.equal(await tab(app, "Connect").getAttribute("aria-current"), "page");
  assert.equal(await page.locator("#gateway").inputValue(), "10.20.0.254");
  assert.equal(await page.locator("#saved-settings-name").inputValue(), "Draft name");
  await tab(app, "Scan").click();
  assert.equal(await page.locator("#scan-iface").textContent(), "wlan0 — 192.168.1.23");
  await finish(app);
});

// How many lines the footer's text takes, and its height inside the padding and border.
const footerLayout = (app) =>
  app.page.locator("footer").evaluate((footer) => {
    const range = document.createRange();
    range.selectNodeContents(footer);
    const style = getComputedStyle(footer);
    return {
      lines: new Set([...range.getClientRects()].map((box) => Math.round(box.top))).size,
      height:
        footer.getBoundingClientRect().height -
        ["paddingTop", "paddingBottom", "borderTopWidth", "borderBottomWidth"].reduce((sum, side) => sum + parseFloat(style[side]), 0),
      lineHeight: parseFloat(style.lineHeight),
      textOverflow: style.textOverflow,
      title: footer.title,
    };
  });

// Three browsers one after another, so twice the time; each at the window's minimum size.
test("platforms: the footer's share label on one line, the helper section only on macOS", { timeout: 2 * scenario.timeout }, async (t) => {
  for (const [platform, label, helper] of [
    ["Windows", "ICS (Windows)", false],
    ["macOS", "pf NAT (macOS)", true],
    ["unsupported", "unavailable", false],
  ]) {
    const app = await open(t, { snap: snapshotOn(platform) }, { width: 900, height: 640 });
    const footer = await app.page.locator("footer").textContent();
    const text = `DHCP: dhcp_message + UDP/67 · Share: ${label} · Scan: TCP + ARP · Failsafe: route + optional Discover probe`;
    assert.equal(footer, text);
    const layout = await footerLayout(app);
    assert.deepEqual(
      { lines: layout.lines, height: layout.height, textOverflow: layout.textOverflow, title: layout.title },
      { lines: 1, height: layout.lineHeight, textOverflow: "ellipsis", title: text },
      platform,
    );
    // Where the system cannot share, the switch stays off and says why beside it.
    const share = app.page.getByRole("switch", { name: "Share internet" });
    assert.equal(await share.isDisabled(), platform === "unsupported", platform);
    assert.equal(
      await app.page.getByText("Internet sharing is not available on this system.").count(),
      platform === "unsupported" ? 1 : 0,
      platform,
    );
    await tab(app, "Settings").click();
    await app.page.getByRole("region", { name: "Diagnostics" }).waitFor();
    assert.equal(await app.page.getByRole("region", { name: "Helper" }).count(), helper ? 1 : 0, platform);
    if (helper) {
      await app.page.getByRole("region", { name: "Helper" }).getByText("Running and up to date").waitFor();
      await app.screenshot("settings-macos");
    }
    await finish(app);
  }
});

test("a helper that does not answer puts up the blocking dialog", scenario, async (t) => {
  const app = await open(t, { snap: snapshotOn("macOS"), helperDown: true });
  const { page } = app;
  const dialog = page.getByRole("dialog", { name: "Helper isn't responding" });
  await dialog.waitFor();
  const onTop = await page.evaluate(() => {
    const nav = document.querySelector("nav button");
    const box = nav.getBoundingClientRect();
    const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    return nav.contains(hit);
  });
  assert.equal(onTop, false, "the overlay takes the pointer");
  assert.equal(
    await dialog.locator("p").textContent(),
    "Zantry's background helper is approved but isn't currently responding — this can happen after rebuilding or reinstalling the app. Try Repair first; if that doesn't fix it, toggle it off and back on in System Settings.",
  );
  await app.screenshot("helper-dialog");
  await app.setState({ helperDown: false });
  await dialog.getByRole("button", { name: "Repair" }).click();
  await dialog.waitFor({ state: "detached" });
  await finish(app);
});

test("an outdated helper: Reload shows the removal hint, Continue anyway closes the dialog for good", scenario, async (t) => {
  const app = await open(t, { snap: snapshotOn("macOS"), helperProtocol: { expected: 2, helper: 1 } });
  const { page } = app;
  const dialog = page.getByRole("dialog", { name: "Helper needs updating" });
  await dialog.waitFor();
  await dialog.getByRole("button", { name: "Reload helper" }).click();
  await dialog.getByRole("button", { name: "Reloading…" }).waitFor();
  const command = dialog.locator("code");
  await command.getByText("sudo launchctl bootout system/com.melvo.zantry.helper").waitFor();
  assert.equal(await command.evaluate((box) => getComputedStyle(box).borderTopLeftRadius), "4px");
  assert.equal(
    await dialog.locator("p").nth(1).textContent(),
    "Still the old helper? Quit Zantry, run sudo launchctl bootout system/com.melvo.zantry.helper in Terminal, then reopen Zantry.",
  );
  await dialog.getByRole("button", { name: "Continue anyway" }).click();
  await dialog.waitFor({ state: "detached" });
  await tab(app, "Settings").click();
  await page.getByRole("region", { name: "Helper" }).getByText("Older version — reload to update").waitFor();
  await finish(app);
});

test("scan: the interface choice, the host count, and a failed first scan", scenario, async (t) => {
  const app = await open(t, { snap: snapshotOn(), scanFailures: 1 }, { width: 900, height: 640 });
  const { page } = app;
  await tab(app, "Scan").click();
  assert.equal(await page.locator("#scan-iface").textContent(), "enp3s0 — 10.20.0.1", "the pool's interface first");
  await choose(app, "#scan-iface", "wlan0 — 192.168.1.23");
  const start = page.getByRole("button", { name: "Start" }).locator("visible=true");
  await start.click();
  await visibleAlerts(app).filter({ hasText: "scan failed: network unreachable" }).waitFor();
  await page.getByText("Not scanned yet.").waitFor();

  await start.click();
  await page.getByText(/^Last scan .+ · 2 hosts found$/).waitFor();
  assert.deepEqual(named(await app.commands(), "refresh_scan").at(-1).args, {
    interfaceName: "wlan0",
    ipv4: "192.168.1.23",
    netmask: "255.255.255.0",
  });
  const rows = page.locator("table:visible tbody tr");
  assert.equal(await rows.count(), 2);
  assert.deepEqual(await rows.nth(1).locator("td").allTextContents(), ["10.20.0.9", "—", "—", "", "—", "—", "—"]);
  assert.equal(await rows.first().locator("span[title]").getAttribute("title"), "Not attempted");

  // At the window's smallest size even these short rows put the last column past the
  // scroller's edge (real hosts' names do so at the default size): Tab reaches the
  // scroller and the arrows bring the column into view.
  const scroller = page.getByRole("region", { name: "Scan results" }).locator("visible=true");
  const lastColumnShown = () =>
    scroller.evaluate((el) => el.querySelector("th:last-child").getBoundingClientRect().right <= el.getBoundingClientRect().right + 0.5);
  assert.equal(await lastColumnShown(), false, "the last column is cut");
  await page.locator("#scan-iface").focus();
  await page.keyboard.press("Tab");
  assert.equal(await scroller.evaluate((el) => el === document.activeElement), true, "Tab reaches the scroller");
  for (let press = 0; press < 50 && !(await lastColumnShown()); press++) await page.keyboard.press("ArrowRight");
  await page.waitForFunction(() => {
    const el = document.activeElement;
    return el.querySelector("th:last-child").getBoundingClientRect().right <= el.getBoundingClientRect().right + 0.5;
  });
  await app.screenshot("scan");
  await finish(app);
});

test("settings: diagnostics, version, manual update check and the web UI toast", scenario, async (t) => {
  const upToDate = { updateAvailable: false, currentVersion: "0.1.2", latestVersion: "0.1.2", downloadUrl: null, pageUrl: null, dmgUrl: null, checked: true };
  const app = await open(t, { snap: snapshotOn(), update: upToDate });
  const { page } = app;
  await tab(app, "Settings").click();
  await page.getByText("Failsafe OK — DHCP Start is allowed on the selected interface.").waitFor();
  const updates = page.getByRole("region", { name: "Updates" });
  await updates.getByText("0.1.2").waitFor();
  await updates.getByRole("button", { name: "Check for updates" }).click();
  await updates.getByText("You're up to date").waitFor();
  await page.getByRole("button", { name: sharedTexts.openWebUi }).click();
  await page
    .getByRole("status")
    .filter({ hasText: `${sharedTexts.openWebUi}: http://127.0.0.1:17890/` })
    .waitFor();
  await app.screenshot("settings");
  await finish(app);
});
