// End-to-end harness: serves the built page on 127.0.0.1, drives Debian's chromium
// through playwright-core, refuses every request to any other address, and can
// inject a scripted fake of the desktop shell as window.__ZANTRY_SHELL__.
//
//   test("name", scenario, async (t) => {
//     const app = await openAppFor(t, { shell: (command, args, state) => ..., state: {...} });
//     await app.page.getByRole("button", { name: "Start" }).click();
//     const calls = await app.commands();   // [{ command, args, options? }], in send order
//     await app.screenshot("name");         // test-results/name.png
//   });                                     // the browser closes in the test's cleanup
//
// A failed check or a scenario over its time-out thus never leaves a browser behind,
// and the runner (node --test --test-force-exit) ends when the last file is done.

import assert from "node:assert/strict";
import { createReadStream } from "node:fs";
import { mkdir, mkdtemp, rm, stat } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve, sep } from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = fileURLToPath(new URL(".", import.meta.url));
export const distDir = resolve(here, "../../dist");
export const resultsDir = resolve(here, "../test-results");

export const chromiumPath = "/usr/bin/chromium";
export const chromiumArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  // Nothing but loopback can even be resolved.
  "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
];

// Each scenario's time-out (ZANTRY_E2E_SCENARIO_MS overrides it, for the runner's own
// test), and the longest a single wait or action may take: a fault fails the run in
// seconds instead of holding it.
export const scenario = { timeout: Number(process.env.ZANTRY_E2E_SCENARIO_MS) || 60_000 };
export const stepTimeoutMs = 30_000;
export const launchTimeoutMs = 30_000;
const closeTimeoutMs = 30_000;

const contentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

/** Serves `root` on 127.0.0.1 at an ephemeral port; unknown paths get the page, like the shell. */
export async function serveDist(root = distDir) {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://127.0.0.1").pathname);
    let file = normalize(join(root, path));
    if (!file.startsWith(root + sep) && file !== root) file = join(root, "index.html");
    try {
      if (!(await stat(file)).isFile()) file = join(root, "index.html");
    } catch {
      file = join(root, "index.html");
    }
    res.writeHead(200, { "content-type": contentTypes[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((ok) => {
        server.close(ok);
        server.closeAllConnections();
      }),
  };
}

/**
 * Page-side part of the fake shell, run before any page script. `handler` runs in the
 * page as handler(command, args, state); what it returns (or resolves) is the answer,
 * and what it throws (or rejects with) becomes a rejection with a plain message string,
 * as the real shell's invoke does. Every call is recorded with a deep copy of its
 * arguments; `options` is recorded only when one was passed.
 */
function installFakeShell(state, handler) {
  const calls = [];
  // When each call was made, by the page's own clock: a loaded machine delays the test's
  // looks at the page, not the page's timers.
  const times = [];
  const asText = (failure) =>
    typeof failure === "string" ? failure : failure instanceof Error ? failure.message : String(failure);
  window.__ZANTRY_FAKE__ = { calls, times, state };
  window.__ZANTRY_SHELL__ = {
    invoke(command, args, options) {
      calls.push({ command, args: structuredClone(args), ...(options === undefined ? {} : { options }) });
      times.push(performance.now());
      return new Promise((ok, fail) => {
        try {
          Promise.resolve(handler(command, args, window.__ZANTRY_FAKE__.state)).then(ok, (e) => fail(asText(e)));
        } catch (e) {
          fail(asText(e));
        }
      });
    },
  };
}

/** Resolves with `promise`, or rejects after `ms` with `what` in the message. */
function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`${what} took over ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

/**
 * Opens the built page in a fresh chromium with an empty profile.
 * Options: shell (handler function, see installFakeShell), state (initial fake state,
 * JSON-serialisable), viewport, serve (an already running serveDist()).
 * The caller closes it; a scenario uses openAppFor, whose cleanup does that.
 */
export async function openApp({ shell, state = {}, viewport = { width: 1120, height: 780 }, serve } = {}) {
  const server = serve ?? (await serveDist());
  const profile = await mkdtemp(join(tmpdir(), "zantry-e2e-"));
  let context = null;
  let closing = null;
  // Idempotent, and it always removes the profile and the server, even when the browser
  // does not close in time (the runner's forced exit then takes chromium down with it).
  const close = () =>
    (closing ??= (async () => {
      try {
        if (context) await within(context.close(), closeTimeoutMs, "closing chromium");
      } finally {
        await rm(profile, { recursive: true, force: true });
        if (!serve) await server.close();
      }
    })());

  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath,
      headless: true,
      args: chromiumArgs,
      viewport,
      serviceWorkers: "block",
      timeout: launchTimeoutMs,
    });
    context.setDefaultTimeout(stepTimeoutMs);
    const refused = [];
    await context.route("**/*", (route) => {
      const url = route.request().url();
      if (url.startsWith(server.origin + "/")) return route.continue();
      refused.push(url);
      return route.abort("blockedbyclient");
    });
    if (shell) {
      // The handler travels as source text: it must not use anything from the test's scope.
      await context.addInitScript({ content: `(${installFakeShell})(${JSON.stringify(state)}, ${shell});` });
    }

    const page = context.pages()[0] ?? (await context.newPage());
    const pageErrors = [];
    page.on("pageerror", (error) => pageErrors.push(String(error)));
    await page.goto(server.origin + "/");

    return {
      page,
      context,
      origin: server.origin,
      /** Requests that were aborted because they left 127.0.0.1. */
      refused,
      /** Uncaught errors of the page. */
      pageErrors,
      /** Every command the fake shell received, in order: { command, args, options? }. */
      commands: () => page.evaluate(() => window.__ZANTRY_FAKE__?.calls ?? []),
      /** The commands received after the first `from` ones (take `from` from commands().length). */
      commandsSince: (from) => page.evaluate((n) => (window.__ZANTRY_FAKE__?.calls ?? []).slice(n), from),
      /** When each `command` after the first `from` calls went out, in ms by the page's clock. */
      commandTimes: (command, from = 0) =>
        page.evaluate(
          ([c, n]) => {
            const { calls, times } = window.__ZANTRY_FAKE__;
            return times.filter((_, i) => i >= n && calls[i].command === c);
          },
          [command, from],
        ),
      /** Changes the fake shell's state object from the test. */
      setState: (patch) => page.evaluate((p) => Object.assign(window.__ZANTRY_FAKE__.state, p), patch),
      /** Waits until the fake shell has received `count` calls of `command`. */
      waitForCommand: (command, count = 1, timeout = stepTimeoutMs) =>
        page.waitForFunction(
          ([c, n]) => (window.__ZANTRY_FAKE__?.calls ?? []).filter((x) => x.command === c).length >= n,
          [command, count],
          { timeout },
        ),
      screenshot: async (name) => {
        await mkdir(resultsDir, { recursive: true });
        const path = join(resultsDir, `${name}.png`);
        await page.screenshot({ path, fullPage: true, animations: "disabled" });
        return path;
      },
      close,
    };
  } catch (failure) {
    await close();
    throw failure;
  }
}

/**
 * Starts timing, by the page's clock, how long an element of `role` holding `text` stays
 * on the page; resolves with a function that gives { shownAt, goneAt } (ms, either
 * undefined until it happened). Install it before what shows the element.
 */
export async function watchOnScreen(page, role, text) {
  await page.evaluate(
    ([role, text]) => {
      const times = (window.__onScreen = {});
      const shown = () => [...document.querySelectorAll(`[role="${role}"]`)].some((el) => el.textContent.includes(text));
      new MutationObserver(() => {
        const now = performance.now();
        if (times.shownAt === undefined && shown()) times.shownAt = now;
        else if (times.shownAt !== undefined && times.goneAt === undefined && !shown()) times.goneAt = now;
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    },
    [role, text],
  );
  return () => page.evaluate(() => window.__onScreen);
}

/**
 * Checks that `times` (ms, at least two) follow each other every `ms` on average. The
 * band takes a beat that a loaded page fired late, or missed, and still tells a timer
 * of half or twice the interval.
 */
export function assertEvery(times, ms, what) {
  assert.ok(times.length >= 2, `${what}: ${times.length} calls`);
  const gaps = times.slice(1).map((t, i) => t - times[i]);
  const mean = gaps.reduce((a, b) => a + b, 0) / gaps.length;
  assert.ok(mean >= 0.75 * ms && mean < 1.5 * ms, `${what}: every ${Math.round(mean)} ms (${gaps.map(Math.round).join(", ")})`);
}

/**
 * serveDist for every test of the calling file: started before the first and closed
 * after the last. Call at the file's top level; the returned function gives the server.
 */
export function serveDistForFile() {
  let server;
  before(async () => {
    server = await serveDist();
  }, scenario);
  after(async () => {
    await server?.close();
  }, scenario);
  return () => server;
}

/**
 * openApp for one test `t`: the browser is closed in the test's cleanup, which runs
 * whether the test passes, fails a check or runs over its time-out. The cleanup is
 * registered before the browser starts, so even a launch that outlives the test is closed.
 */
export function openAppFor(t, options) {
  const opening = openApp(options);
  t.after(async () => {
    const app = await opening.catch(() => null);
    await app?.close();
  });
  return opening;
}
