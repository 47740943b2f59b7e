// The built page with a scripted fake of the desktop shell injected before load.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { blockText, samplePool as pool, sampleSnapshot as snap, scriptedNative } from "./fake-native.mjs";
import { openApp } from "./harness.mjs";

let app;
before(async () => {
  app = await openApp({ shell: scriptedNative, state: { snap, poolRefusal: null, startRefusal: null } });
});
after(async () => {
  await app?.close();
});

const names = (calls) => calls.map((c) => c.command);
const settle = (ms = 200) => app.page.waitForTimeout(ms);

async function clickStart() {
  const before = (await app.commands()).length;
  await app.page.getByRole("button", { name: "Start" }).click();
  return before;
}

test("at mount: get_snapshot with an empty object, then poll_status every 2 s while stopped", async () => {
  await app.page.getByText("Failsafe OK").waitFor();
  assert.equal(await app.page.locator("dd").first().textContent(), "enp3s0");
  await app.waitForCommand("poll_status", 1, 4000);
  assert.deepEqual(await app.commands(), [
    { command: "get_snapshot", args: {} },
    { command: "poll_status", args: {} },
  ]);
});

test("a refused set_pool_config is shown verbatim and start_dhcp is not sent", async () => {
  const text = "stop DHCP before changing pool settings";
  await app.setState({ poolRefusal: text });
  const from = await clickStart();
  const error = app.page.locator('p[role="alert"]');
  await error.waitFor();
  assert.equal(await error.textContent(), text);
  await app.waitForCommand("get_snapshot", 2);
  const sent = (await app.commands()).slice(from).filter((c) => c.command !== "poll_status");
  assert.deepEqual(sent, [
    { command: "set_pool_config", args: { pool } },
    { command: "get_snapshot", args: {} },
  ]);
  assert.equal(await app.page.getByRole("status").count(), 0, "no toast for a plain refusal");
});

test("a fail-safe refusal shows the text verbatim and the toast for about 4 s", async () => {
  await app.setState({ poolRefusal: null, startRefusal: blockText });
  const from = await clickStart();
  const clicked = Date.now();
  const toast = app.page.getByRole("status");
  await toast.waitFor();
  assert.equal(await toast.textContent(), "Unsafe network — DHCP not started");
  assert.equal(await app.page.locator('p[role="alert"]').textContent(), blockText);
  await app.screenshot("native-failsafe");
  const sent = names((await app.commands()).slice(from)).filter((c) => c !== "poll_status");
  assert.deepEqual(sent, ["set_pool_config", "start_dhcp", "get_snapshot"]);
  await toast.waitFor({ state: "detached", timeout: 7000 });
  const shown = Date.now() - clicked;
  assert.ok(shown >= 3500 && shown < 6000, `toast shown for ${shown} ms`);
});

test("after Start the page refreshes with get_snapshot, after Stop it polls again", async () => {
  await app.setState({ startRefusal: null });
  await clickStart();
  await app.page.getByText("Running").waitFor();
  await app.page.getByText("plc-1").waitFor();
  assert.equal(await app.page.locator('p[role="alert"]').count(), 0, "a successful action clears the error");
  assert.equal(await app.page.locator("dd").nth(1).textContent(), "10.20.0.1", "set_pool_config's answer is not applied");
  await settle();
  const running = (await app.commands()).length;
  const snapshots = names(await app.commands()).filter((c) => c === "get_snapshot").length;
  await app.waitForCommand("get_snapshot", snapshots + 1, 4000);
  assert.deepEqual(names((await app.commands()).slice(running)), ["get_snapshot"]);
  await app.screenshot("native");

  await app.page.getByRole("button", { name: "Stop" }).click();
  await app.page.getByText("Stopped").waitFor();
  await settle();
  const stopped = (await app.commands()).length;
  const polls = names(await app.commands()).filter((c) => c === "poll_status").length;
  await app.waitForCommand("poll_status", polls + 1, 4000);
  assert.deepEqual(names((await app.commands()).slice(stopped)), ["poll_status"]);
});

test("no command carried an options value, nothing left 127.0.0.1, no page error", async () => {
  assert.ok((await app.commands()).every((c) => !("options" in c)));
  assert.deepEqual(app.refused, []);
  assert.deepEqual(app.pageErrors, []);
});
