// The built page with a scripted fake of the desktop shell injected before load.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { blockedDetails, fakeNative, sharedTexts, snapshotOn } from "./fake-native.mjs";
import { assertEvery, openApp, scenario, watchOnScreen } from "./harness.mjs";

const snap = snapshotOn("unsupported");
const { pool } = snap;
const blockText = sharedTexts.failsafeBlock;
const startLeases = [{ ip: "10.20.0.100", mac: "02:5A:00:00:00:01", hostname: "plc-1" }];

let app;
before(async () => {
  app = await openApp({ shell: fakeNative, state: { snap, poolRefusal: null, startRefusal: null, startLeases } });
}, scenario);
after(async () => {
  await app?.close();
}, scenario);

// The state commands, without the version, update and helper checks that run beside them.
const stateCommands = (calls) => calls.filter((c) => !c.command.startsWith("helper_") && c.command !== "get_app_version" && c.command !== "check_for_update");
const names = (calls) => calls.map((c) => c.command);
const count = async (command) => (await app.commands()).filter((c) => c.command === command).length;
const sidebar = () => app.page.getByRole("complementary");
const visibleError = () => app.page.locator('p[role="alert"]:visible');
const toast = () => app.page.getByRole("status").filter({ hasText: sharedTexts.failsafeToast });
// The commands from the first `command` on: a tick of the timer that the state change
// replaced may still have been on its way when the mark was taken.
const fromFirst = (list, command) => list.slice(list.indexOf(command));

async function clickStart() {
  const from = (await app.commands()).length;
  await app.page.getByRole("button", { name: "Start" }).click();
  return from;
}

test("at mount: get_snapshot, get_app_version and helper_ping go out together, then poll_status every 2 s", scenario, async () => {
  await sidebar().getByText("Failsafe OK").waitFor();
  const first = (await app.commands()).slice(0, 3);
  assert.deepEqual(first, [
    { command: "get_snapshot", args: {} },
    { command: "get_app_version", args: {} },
    { command: "helper_ping", args: {} },
  ]);
  await app.waitForCommand("poll_status", 2);
  // Up to the first poll: on a loaded machine the next one may already be out.
  const state = stateCommands(await app.commands());
  assert.deepEqual(state.slice(0, state.findIndex((c) => c.command === "poll_status") + 1), [
    { command: "get_snapshot", args: {} },
    { command: "poll_status", args: {} },
  ]);
  const [mounted] = await app.commandTimes("get_snapshot");
  assertEvery([mounted, ...(await app.commandTimes("poll_status"))], 2000, "polls from the mount");
});

test("a refused set_pool_config is shown verbatim and start_dhcp is not sent", scenario, async () => {
  const text = "stop DHCP before changing pool settings";
  await app.setState({ poolRefusal: text });
  const snapshots = await count("get_snapshot");
  const from = await clickStart();
  await visibleError().filter({ hasText: text }).waitFor();
  assert.equal(await visibleError().first().textContent(), text);
  await app.waitForCommand("get_snapshot", snapshots + 1);
  const sent = stateCommands(await app.commandsSince(from)).filter((c) => c.command !== "poll_status");
  assert.deepEqual(sent, [
    { command: "set_pool_config", args: { pool } },
    { command: "get_snapshot", args: {} },
  ]);
  assert.equal(await toast().count(), 0, "no toast for a plain refusal");
});

test("a fail-safe refusal shows the text verbatim and the toast for about 4 s", scenario, async () => {
  // The refusal stores the block, as the native check does.
  await app.setState({ poolRefusal: null, startRefusal: blockText, blockedDetails });
  const onScreen = await watchOnScreen(app.page, "status", sharedTexts.failsafeToast);
  const from = await clickStart();
  await toast().waitFor();
  assert.equal(await visibleError().first().textContent(), blockText);
  await app.screenshot("native-failsafe");
  const sent = names(stateCommands(await app.commandsSince(from))).filter((c) => c !== "poll_status");
  assert.deepEqual(sent, ["set_pool_config", "start_dhcp", "get_snapshot"]);
  await toast().waitFor({ state: "detached" });
  const { shownAt, goneAt } = await onScreen();
  const shown = goneAt - shownAt;
  assert.ok(shown >= 3900 && shown < 6000, `toast shown for ${shown} ms`);

  // The cable looks safe again: the next poll takes the block, and its refusal, away.
  await app.setState({ blockedDetails: null, snap: { ...snap, failsafeOk: true } });
  await sidebar().getByText("Failsafe OK").waitFor();
  await visibleError().filter({ hasText: blockText }).waitFor({ state: "detached" });
});

test("after Start the page refreshes with get_snapshot, after Stop it polls again", scenario, async () => {
  await app.setState({ startRefusal: null });
  await clickStart();
  await sidebar().getByText("Running").waitFor();
  await app.page.getByText("plc-1").filter({ visible: true }).first().waitFor();
  assert.equal(await visibleError().count(), 0, "a successful action clears the error");
  const shownPool = await app.page.evaluate(
    () => document.body.innerText + [...document.querySelectorAll("input")].map((i) => i.value).join(" "),
  );
  assert.ok(!shownPool.includes("0.0.0.0"), "the answer of set_pool_config is never applied");

  const running = (await app.commands()).length;
  const snapshots = await count("get_snapshot");
  await app.waitForCommand("get_snapshot", snapshots + 2);
  const refreshes = fromFirst(names(stateCommands(await app.commandsSince(running))), "get_snapshot");
  assert.ok(refreshes.every((c) => c === "get_snapshot"), refreshes.join());
  assertEvery(await app.commandTimes("get_snapshot", running), 2000, "snapshots while running");
  await app.screenshot("native");

  await app.page.getByRole("button", { name: "Stop" }).click();
  await sidebar().getByText("Stopped").waitFor();
  const stopped = (await app.commands()).length;
  const polls = await count("poll_status");
  await app.waitForCommand("poll_status", polls + 2);
  const checks = fromFirst(names(stateCommands(await app.commandsSince(stopped))), "poll_status");
  assert.ok(checks.every((c) => c === "poll_status"), checks.join());
  assertEvery(await app.commandTimes("poll_status", stopped), 2000, "polls after Stop");
});

test("no command carried an options value, nothing left 127.0.0.1, no page error", scenario, async () => {
  assert.ok((await app.commands()).every((c) => !("options" in c)));
  assert.deepEqual(app.refused, []);
  assert.deepEqual(app.pageErrors, []);
});
