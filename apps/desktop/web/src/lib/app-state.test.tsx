import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { nativePool, pollOf, snapshot } from "@/test/fixtures";
import { useAppState } from "./app-state";
import { defaultPool } from "./pool";
import { defaultFailsafeBlockText, failsafeToastText } from "./texts";
import type { AppSnapshot } from "./types";

const handlers = new Map<string, (args?: unknown) => Promise<unknown>>();
const sent: string[] = [];

vi.mock("./bridge", () => ({
  invokeCommand: (command: string, args?: unknown) => {
    sent.push(command);
    const handler = handlers.get(command);
    return handler ? handler(args) : new Promise(() => {});
  },
}));

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

async function mounted(first = snapshot()) {
  handlers.set("get_snapshot", async () => first);
  const hook = renderHook(() => useAppState());
  await tick(0);
  return hook;
}

beforeEach(() => {
  vi.useFakeTimers();
  handlers.clear();
  sent.length = 0;
});
afterEach(() => {
  vi.useRealTimers();
});

describe("useAppState", () => {
  it("starts with the documented initial values", () => {
    const { result } = renderHook(() => useAppState());
    expect(result.current).toMatchObject({ snap: null, error: null, busy: false, toast: null, selectedProfileId: null });
    expect(result.current.poolDraft).toEqual(defaultPool);
    expect(Object.keys(result.current)).toEqual([
      "snap", "setSnap", "error", "setError", "busy", "setBusy", "toast", "setToast",
      "poolDraft", "setPoolDraft", "selectedProfileId", "setSelectedProfileId", "refresh", "run",
    ]);
  });

  it("polls before the first snapshot, drops those answers, then restarts the poll with a fresh phase", async () => {
    const first = deferred<AppSnapshot>();
    handlers.set("get_snapshot", () => first.promise);
    handlers.set("poll_status", async () => pollOf(snapshot()));
    const { result } = renderHook(() => useAppState());
    expect(sent).toEqual(["get_snapshot"]);
    await tick(2000);
    expect(sent).toEqual(["get_snapshot", "poll_status"]);
    expect(result.current.snap).toBeNull();

    await tick(500);
    await act(async () => first.resolve(snapshot()));
    expect(result.current.snap).not.toBeNull();
    await tick(1600); // t = 4100: the old phase would have polled at 4000
    expect(sent.filter((c) => c === "poll_status")).toHaveLength(1);
    await tick(400); // t = 4500: 2000 ms after the snapshot arrived
    expect(sent.filter((c) => c === "poll_status")).toHaveLength(2);
  });

  it("replaces the draft with the first snapshot's pool", async () => {
    const { result } = await mounted();
    expect(result.current.poolDraft).toEqual(nativePool);
  });

  it("keeps the snapshot object when a poll changes only the check time, takes it otherwise", async () => {
    const first = snapshot();
    const { result } = await mounted(first);
    handlers.set("poll_status", async () =>
      pollOf(first, { failsafeDetails: { ...first.failsafeDetails!, checkedAtUnix: 99 } }),
    );
    await tick(2000);
    expect(result.current.snap).toBe(first);

    handlers.set("poll_status", async () => pollOf(first, { failsafeOk: false, failsafeReason: "blocked" }));
    await tick(2000);
    expect(result.current.snap).toMatchObject({ failsafeOk: false, failsafeReason: "blocked" });
  });

  it("ignores a failed poll", async () => {
    const first = snapshot();
    const { result } = await mounted(first);
    handlers.set("poll_status", () => Promise.reject("poll failed"));
    await tick(2000);
    expect(result.current.snap).toBe(first);
    expect(result.current.error).toBeNull();
  });

  it("switches to full refreshes while running and back to polls after stop", async () => {
    const { result } = await mounted();
    sent.length = 0;
    await act(() => result.current.run(async () => snapshot({ dhcpRunning: true })));
    handlers.set("get_snapshot", async () => snapshot({ dhcpRunning: true }));
    await tick(4000);
    expect(sent).toEqual(["get_snapshot", "get_snapshot"]);

    sent.length = 0;
    await act(() => result.current.run(async () => snapshot({ dhcpRunning: false })));
    await tick(2000);
    expect(sent).toEqual(["poll_status"]);
  });

  it("a failed refresh while running sets the error; the next good tick clears it", async () => {
    const { result } = await mounted(snapshot({ dhcpRunning: true }));
    handlers.set("get_snapshot", () => Promise.reject("socket error: gone"));
    await tick(2000);
    expect(result.current.error).toBe("socket error: gone");
    handlers.set("get_snapshot", async () => snapshot({ dhcpRunning: true }));
    await tick(2000);
    expect(result.current.error).toBeNull();
  });

  it.each<[string, string | null]>([
    [defaultFailsafeBlockText, failsafeToastText],
    ["Network unsafe: startup is blocked", failsafeToastText],
    ["stop DHCP before changing pool settings", null],
  ])("a failed action %j shows the text verbatim, toast %j, and frees the controls before the refresh", async (text, toast) => {
    const { result } = await mounted();
    const refreshed = deferred<AppSnapshot>();
    handlers.set("get_snapshot", () => refreshed.promise);
    let outcome: Promise<boolean> | undefined;
    await act(async () => {
      outcome = result.current.run(() => Promise.reject(text));
    });
    await expect(outcome).resolves.toBe(false);
    expect(result.current.error).toBe(text);
    expect(result.current.toast).toBe(toast);
    expect(result.current.busy).toBe(false);
    expect(sent.at(-1)).toBe("get_snapshot");
    await act(async () => refreshed.resolve(snapshot({ failsafeOk: false })));
    expect(result.current.error).toBe(text);
  });

  it("keeps what the user types while the refresh after a refusal runs", async () => {
    const { result } = await mounted();
    const refreshed = deferred<AppSnapshot>();
    handlers.set("get_snapshot", () => refreshed.promise);
    await act(() => result.current.run(() => Promise.reject("invalid serverIp: 10.20.0.x")));
    act(() => result.current.setPoolDraft((d) => ({ ...d, rangeEnd: "192.168.99.60" })));
    // The native pool moved both ends meanwhile (a Start saves the pool before its check).
    const moved = { ...nativePool, rangeStart: "192.168.99.20", rangeEnd: "192.168.99.70" };
    await act(async () => refreshed.resolve(snapshot({ pool: moved })));
    expect(result.current.poolDraft).toEqual({ ...moved, rangeEnd: "192.168.99.60" });
  });

  const blockText = defaultFailsafeBlockText;
  const otherText = "stop DHCP before changing pool settings";
  it.each<[string, string, "poll" | "refresh", boolean, string | null]>([
    ["a fail-safe refusal, a poll shows the check passing", blockText, "poll", true, null],
    ["a fail-safe refusal, a poll still blocked", blockText, "poll", false, blockText],
    ["another refusal, a poll shows the check passing", otherText, "poll", true, otherText],
    ["a fail-safe refusal, the refresh after it passes", blockText, "refresh", true, null],
    ["another refusal, the refresh after it passes", otherText, "refresh", true, otherText],
  ])("%s: the error text is %j", async (_name, text, by, passes, want) => {
    const blocked = snapshot({ failsafeOk: false, failsafeReason: blockText });
    const { result } = await mounted(blocked);
    handlers.set("get_snapshot", async () => (by === "refresh" ? snapshot({ failsafeOk: passes }) : blocked));
    await act(() => result.current.run(() => Promise.reject(text)));
    await tick(0);
    if (by === "poll") {
      expect(result.current.error).toBe(text);
      handlers.set("poll_status", async () => pollOf(snapshot({ failsafeOk: passes })));
      await tick(2000);
    }
    expect(result.current.error).toBe(want);
  });

  const noCable =
    "No cable on eth1: plug in the device, then press Start. Zantry must first listen on a live cable for other DHCP servers.";
  it.each<[string, boolean | null, string | null]>([
    ["a poll still without carrier", false, noCable],
    ["a poll with no interface chosen", null, noCable],
    ["a poll with carrier again", true, null],
  ])("the No cable refusal after %s (carrier %j): the error text is %j", async (_name, carrier, want) => {
    const unplugged = snapshot({ carrier: false });
    const { result } = await mounted(unplugged);
    handlers.set("get_snapshot", async () => unplugged);
    await act(() => result.current.run(() => Promise.reject(noCable)));
    await tick(0);
    expect(result.current.error).toBe(noCable);
    handlers.set("poll_status", async () => pollOf(snapshot({ carrier })));
    await tick(2000);
    expect(result.current.error).toBe(want);
    expect(result.current.snap?.carrier).toBe(carrier);
  });

  it("shows the refresh's failure when the refresh after a failed action fails too", async () => {
    const { result } = await mounted();
    handlers.set("get_snapshot", () => Promise.reject("refresh failed"));
    await act(() => result.current.run(() => Promise.reject("first")));
    expect(result.current.error).toBe("refresh failed");
  });

  it("clears the toast 4000 ms after it was set; a new text restarts the clock", async () => {
    const { result } = await mounted();
    act(() => result.current.setToast("one"));
    await tick(3000);
    act(() => result.current.setToast("two"));
    await tick(3000);
    expect(result.current.toast).toBe("two");
    await tick(1000);
    expect(result.current.toast).toBeNull();
  });

  it("setting the same toast text again does not restart the clock", async () => {
    const { result } = await mounted();
    act(() => result.current.setToast("same"));
    await tick(3000);
    act(() => result.current.setToast("same"));
    await tick(1000);
    expect(result.current.toast).toBeNull();
  });

  it("keeps a user edit the native side did not change, takes the native value where it did", async () => {
    const { result } = await mounted();
    act(() => result.current.setPoolDraft((d) => ({ ...d, rangeEnd: "192.168.99.60", subnetMask: "255.255.0.0" })));
    await act(() => result.current.run(async () => snapshot({ pool: { ...nativePool, rangeEnd: "192.168.99.70" } })));
    await act(() => result.current.run(async () => snapshot({ pool: { ...nativePool, rangeEnd: "192.168.99.70" } })));
    expect(result.current.poolDraft).toMatchObject({ rangeEnd: "192.168.99.70", subnetMask: "255.255.0.0" });
  });

  // The refusal answers only its text; the list shown after it is the native side's, which
  // a change's second look at the profiles file may have loaded and a failed save undone.
  it("after a refused save lists what the native side holds, not the refused profile", async () => {
    const camera = { id: "prof-7", name: "Camera kit", ...nativePool };
    const unreadable = "Saved profiles could not be read from /home/u/.config/Zantry/profiles.json (x); nothing was saved. Fix or remove that file, then try again.";
    const { result } = await mounted(snapshot({ profiles: [], profilesError: unreadable }));
    handlers.set("get_snapshot", async () => snapshot({ profiles: [camera], profilesError: null }));
    const full = "io: No space left on device (os error 28)";
    await act(() => result.current.run(() => Promise.reject(full)));
    await tick(0);
    expect(result.current.snap?.profiles).toEqual([camera]);
    expect(result.current.snap?.profilesError).toBeNull();
    expect(result.current.error).toBe(full);
  });

  it("resets the chosen profile when a snapshot no longer lists it", async () => {
    const profile = { id: "prof-1", name: "Bench", ...nativePool };
    const { result } = await mounted(snapshot({ profiles: [profile] }));
    act(() => result.current.setSelectedProfileId("prof-1"));
    await act(() => result.current.run(async () => snapshot({ profiles: [profile] })));
    expect(result.current.selectedProfileId).toBe("prof-1");
    await act(() => result.current.run(async () => snapshot({ profiles: [] })));
    expect(result.current.selectedProfileId).toBeNull();
  });

  it("stops its timers on unmount", async () => {
    const { unmount } = await mounted();
    unmount();
    sent.length = 0;
    await vi.advanceTimersByTimeAsync(10000);
    expect(sent).toEqual([]);
  });
});
