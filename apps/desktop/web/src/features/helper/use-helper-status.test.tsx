import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useHelperStatus } from "./use-helper-status";

type Answer = () => unknown;
const answers = new Map<string, Answer>();
const sent: string[] = [];

vi.mock("@/lib/bridge", () => ({
  invokeCommand: async (command: string) => {
    sent.push(command);
    const answer = answers.get(command);
    if (!answer) throw "unknown";
    return answer();
  },
}));

const fail = (): never => {
  throw "no answer";
};

function windowsAnswers() {
  answers.set("helper_ping", () => "pong (non-macos stub)");
  answers.set("helper_protocol", () => ({ expected: 0, helper: 0 }));
}

async function flush() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

// Milliseconds since the hook mounted; the periods below are written out as times.
let now = 0;
async function advanceTo(ms: number) {
  await advance(ms - now);
  now = ms;
}

beforeEach(() => {
  vi.useFakeTimers();
  answers.clear();
  sent.length = 0;
  now = 0;
});

afterEach(() => {
  vi.useRealTimers();
});

describe("useHelperStatus", () => {
  it("Windows: ok after one ping and protocol query, repeated every 20 s only", async () => {
    windowsAnswers();
    const { result } = renderHook(() => useHelperStatus());
    expect(result.current.helperState.kind).toBe("checking");
    await flush();
    expect(result.current.helperState.kind).toBe("ok");
    expect(sent).toEqual(["helper_ping", "helper_protocol"]);
    await advanceTo(19_999);
    expect(sent).toHaveLength(2);
    await advanceTo(20_000);
    expect(sent).toEqual(["helper_ping", "helper_protocol", "helper_ping", "helper_protocol"]);
    // Same kind again: the timer keeps its phase.
    await advanceTo(39_999);
    expect(sent).toHaveLength(4);
    await advanceTo(40_000);
    expect(sent).toHaveLength(6);
  });

  it("needs approval: the whole check repeats every 1.5 s until approved, then the 20 s timer starts", async () => {
    answers.set("helper_ping", fail);
    answers.set("helper_register", () => 0);
    answers.set("helper_protocol", () => ({ expected: 1, helper: 1 }));
    const { result } = renderHook(() => useHelperStatus());
    await flush();
    expect(result.current.helperState.kind).toBe("needs-approval");
    sent.length = 0;
    await advanceTo(1_499);
    expect(sent).toEqual([]);
    await advanceTo(1_500);
    expect(sent).toEqual(["helper_ping", "helper_register"]);
    await advanceTo(2_999);
    expect(sent).toHaveLength(2);

    answers.set("helper_ping", () => "pong");
    await advanceTo(3_000);
    expect(result.current.helperState.kind).toBe("ok");
    sent.length = 0;
    // Approved at 3 s: no check again until 20 s later.
    await advanceTo(22_999);
    expect(sent).toEqual([]);
    await advanceTo(23_000);
    expect(sent).toEqual(["helper_ping", "helper_protocol"]);
  });

  it.each([
    ["outdated", () => answers.set("helper_protocol", () => ({ expected: 2, helper: 1 }))],
    ["unhealthy", () => (answers.set("helper_ping", fail), answers.set("helper_register", fail))],
  ])("%s runs no timer", async (kind, setup) => {
    windowsAnswers();
    setup();
    const { result } = renderHook(() => useHelperStatus());
    await flush();
    expect(result.current.helperState.kind).toBe(kind);
    sent.length = 0;
    await advanceTo(60_000);
    expect(sent).toEqual([]);
  });

  it("reload: busy for at least 1 s, repair tried even when still outdated", async () => {
    windowsAnswers();
    answers.set("helper_protocol", () => ({ expected: 2, helper: 1 }));
    answers.set("helper_register", fail);
    const { result } = renderHook(() => useHelperStatus());
    await flush();
    let done = false;
    act(() => {
      void result.current.reloadOutdatedHelper().then(() => (done = true));
    });
    expect(result.current.helperBusy).toBe(true);
    await advance(999);
    expect(result.current.helperBusy).toBe(true);
    expect(result.current.repairTried).toBe(false);
    await advance(1);
    expect(done).toBe(true);
    expect(result.current).toMatchObject({ helperBusy: false, repairTried: true, helperState: { kind: "outdated" } });
  });

  it("repair checks again with the busy flag set, and open settings ignores a failure", async () => {
    answers.set("helper_ping", fail);
    answers.set("helper_register", fail);
    const { result } = renderHook(() => useHelperStatus());
    await flush();
    expect(result.current.helperState.kind).toBe("unhealthy");
    windowsAnswers();
    await act(async () => {
      await result.current.repairHelper();
    });
    expect(result.current).toMatchObject({ helperBusy: false, helperState: { kind: "ok" } });
    answers.set("helper_open_settings", fail);
    await act(async () => {
      await result.current.openHelperSettings();
    });
    expect(sent).toContain("helper_open_settings");
  });
});
