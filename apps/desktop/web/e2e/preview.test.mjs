// The built page in a plain browser: no shell, so the preview backend answers.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { sharedTexts } from "./fake-native.mjs";
import { openApp, scenario } from "./harness.mjs";

let app;
before(async () => {
  app = await openApp();
}, scenario);
after(async () => {
  await app?.close();
}, scenario);

test("preview mode shows the simulated, blocked state", scenario, async () => {
  const { page } = app;
  const sidebar = page.getByRole("complementary");
  await sidebar.getByText(sharedTexts.startupBlocked).waitFor();
  await sidebar.getByText("Stopped").waitFor();
  const alert = page.getByRole("alert").filter({ hasText: sharedTexts.startupBlocked }).filter({ visible: true });
  assert.ok((await alert.first().textContent()).includes(sharedTexts.failsafeBlock), "the default block text is the reason");
  assert.equal(await page.getByRole("button", { name: "Start" }).isDisabled(), true, "Start is unavailable while blocked");
  assert.equal(await page.evaluate(() => "__ZANTRY_SHELL__" in window), false);
});

test("the preview's update table offers 0.2.0 when zantry.mockUpdate is unset", scenario, async () => {
  await app.page.getByRole("status").filter({ hasText: "Update available (0.2.0)" }).waitFor();
});

test("a scan in preview lists the two simulated hosts", scenario, async () => {
  const { page } = app;
  await page.getByRole("navigation", { name: "Primary" }).getByRole("button", { name: "Scan" }).click();
  await page.getByRole("button", { name: "Start" }).click();
  await page.getByText("gateway.local").filter({ visible: true }).first().waitFor();
  await page.getByText("cam.local").filter({ visible: true }).first().waitFor();
  await app.screenshot("preview");
});

test("the theme is in force", scenario, async () => {
  const look = await app.page.evaluate(() => {
    const body = getComputedStyle(document.body);
    const card = document.querySelector('[data-slot="card"]');
    return {
      image: body.backgroundImage,
      attachment: body.backgroundAttachment,
      scheme: getComputedStyle(document.documentElement).colorScheme,
      radius: getComputedStyle(document.documentElement).getPropertyValue("--radius").trim(),
      cardRadius: card ? getComputedStyle(card).borderTopLeftRadius : "",
      hiddenDisplay: (() => {
        const block = document.createElement("div");
        block.hidden = true;
        block.className = "flex";
        document.body.append(block);
        const display = getComputedStyle(block).display;
        block.remove();
        return display;
      })(),
    };
  });
  assert.match(look.image, /radial-gradient/);
  assert.match(look.image, /linear-gradient/);
  assert.match(look.attachment, /fixed/);
  assert.equal(look.scheme, "dark");
  assert.equal(look.radius, ".75rem");
  assert.equal(look.cardRadius, "16px");
  assert.equal(look.hiddenDisplay, "none", "a hidden block stays hidden whatever its display class");
});

test("colours by token: the fail-safe icon in warning, the NIC picker without a fill, hovered or not", scenario, async () => {
  const { page } = app;
  await page.getByRole("navigation", { name: "Primary" }).getByRole("button", { name: "Connect" }).click();
  const alert = page.getByRole("alert").filter({ hasText: sharedTexts.startupBlocked }).filter({ visible: true }).first();
  const { icon, warning, text } = await alert.evaluate((box) => {
    const probe = document.createElement("span");
    probe.style.color = "var(--warning)";
    box.append(probe);
    const colours = {
      icon: getComputedStyle(box.querySelector(":scope > svg")).color,
      warning: getComputedStyle(probe).color,
      text: getComputedStyle(box).color,
    };
    probe.remove();
    return colours;
  });
  assert.notEqual(warning, text);
  assert.equal(icon, warning, "the alert icon takes the warning colour, not the alert's text colour");

  const picker = page.locator("#iface");
  const fill = () => picker.evaluate((trigger) => getComputedStyle(trigger).backgroundColor);
  assert.equal(await fill(), "rgba(0, 0, 0, 0)");
  await picker.hover();
  assert.equal(await fill(), "rgba(0, 0, 0, 0)", "no fill on hover either");
  await page.mouse.move(0, 0);
});

test("nothing left 127.0.0.1 and the page raised no error", scenario, () => {
  assert.deepEqual(app.refused, []);
  assert.deepEqual(app.pageErrors, []);
});

test("a request to any other address is aborted before it leaves", scenario, async () => {
  const outcome = await app.page.evaluate(() =>
    fetch("http://zantry.example/probe").then(
      () => "answered",
      () => "refused",
    ),
  );
  assert.equal(outcome, "refused");
  assert.deepEqual(app.refused, ["http://zantry.example/probe"]);
});
