// The built page in a plain browser: no shell, so the preview backend answers.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { blockText } from "./fake-native.mjs";
import { openApp } from "./harness.mjs";

let app;
before(async () => {
  app = await openApp();
});
after(async () => {
  await app?.close();
});

test("preview mode shows the simulated, blocked state", async () => {
  const { page } = app;
  await page.getByText("Startup blocked").waitFor();
  await page.getByText("Stopped").waitFor();
  assert.equal(await page.locator("dd").first().textContent(), "eth0");
  assert.equal(await page.evaluate(() => "__ZANTRY_SHELL__" in window), false);
});

test("the theme is in force", async () => {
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

test("Start in the blocked preview shows the refusal verbatim and the fail-safe toast", async () => {
  const { page } = app;
  await page.getByRole("button", { name: "Start" }).click();
  const error = page.locator('p[role="alert"]');
  await error.waitFor();
  assert.equal(await error.textContent(), blockText);
  assert.equal(await page.getByRole("status").textContent(), "Unsafe network — DHCP not started");
  await app.screenshot("preview");
});

test("nothing left 127.0.0.1 and the page raised no error", () => {
  assert.deepEqual(app.refused, []);
  assert.deepEqual(app.pageErrors, []);
});

test("a request to any other address is aborted before it leaves", async () => {
  const outcome = await app.page.evaluate(() =>
    fetch("http://zantry.example/probe").then(
      () => "answered",
      () => "refused",
    ),
  );
  assert.equal(outcome, "refused");
  assert.deepEqual(app.refused, ["http://zantry.example/probe"]);
});
