// The shell and its tabs in a plain browser, answered by the in-page preview backend.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { sharedTexts } from "./fake-native.mjs";
import { openApp, scenario } from "./harness.mjs";

let app;
before(async () => {
  app = await openApp();
  await app.page.getByRole("navigation", { name: "Primary" }).waitFor();
}, scenario);
after(async () => {
  await app?.close();
}, scenario);

const tab = (name) => app.page.getByRole("navigation", { name: "Primary" }).getByRole("button", { name });

test("preview: blocked Connect tab, the update banner and Later", scenario, async () => {
  const { page } = app;
  await page.getByRole("alert").filter({ hasText: sharedTexts.startupBlocked }).waitFor();
  assert.equal(await page.getByRole("button", { name: "Start" }).isDisabled(), true);
  assert.match(await page.locator("footer").textContent(), /Share: unavailable/);
  const banner = page.getByRole("status").filter({ hasText: "Update available (0.2.0)" });
  await banner.waitFor();
  await app.screenshot("preview-connect");
  await banner.getByRole("button", { name: "Later" }).click();
  await banner.waitFor({ state: "detached" });
});

test("preview: a scan of eth0 lists the simulated hosts", scenario, async () => {
  const { page } = app;
  await tab("Scan").click();
  assert.equal(await page.locator("#scan-iface").textContent(), "eth0 — 192.168.99.1");
  await page.getByText("Not scanned yet.").waitFor();
  await page.getByRole("button", { name: "Start" }).locator("visible=true").click();
  await page.getByText(/^Last scan .+ · 2 hosts found$/).waitFor();
  await app.screenshot("preview-scan");
});

test("preview: Settings shows the blocked verdict with its reason and no helper section", scenario, async () => {
  const { page } = app;
  await tab("Settings").click();
  const diagnostics = page.getByRole("region", { name: "Diagnostics" });
  await diagnostics.getByRole("alert").filter({ hasText: sharedTexts.startupBlocked }).waitFor();
  assert.equal(await page.getByRole("region", { name: "Helper" }).count(), 0);
  await page.getByRole("region", { name: "Updates" }).getByText("0.1.0").waitFor();
  await app.screenshot("preview-settings");
  assert.deepEqual(app.refused, []);
  assert.deepEqual(app.pageErrors, []);
});
