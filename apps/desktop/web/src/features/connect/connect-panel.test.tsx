import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { useAppState } from "@/lib/app-state";
import { defaultFailsafeBlockText } from "@/lib/texts";
import type { AppSnapshot } from "@/lib/types";
import { checkedDetails, snapshot } from "@/test/fixtures";
import { ConnectPanel } from "./connect-panel";

const hint = "Looking for other DHCP servers on this cable…";
const stopped = snapshot();
const running = snapshot({ dhcpRunning: true });
const blocked = snapshot({ failsafeOk: false, failsafeDetails: { ...checkedDetails, dhcpProbe: "foreign-server" } });

/** A command's answer: the snapshot it gives, or the refusal and the state it leaves. */
type Outcome = { answer: AppSnapshot } | { refuse: string; leaves: AppSnapshot };

/**
 * A shell that answers get_snapshot with the current state at once, never answers a poll,
 * and holds every other command until the test settles it, in order.
 */
function heldShell(first: AppSnapshot) {
  let current = first;
  const held: { command: string; settle: (outcome: Outcome) => void }[] = [];
  window.__ZANTRY_SHELL__ = {
    invoke: (command: string) => {
      if (command === "get_snapshot") return Promise.resolve(current);
      if (command === "poll_status") return new Promise(() => {});
      return new Promise((resolve, reject) =>
        held.push({
          command,
          settle: (outcome) => {
            if ("answer" in outcome) {
              current = outcome.answer;
              resolve(outcome.answer);
            } else {
              current = outcome.leaves;
              reject(outcome.refuse);
            }
          },
        }),
      );
    },
  };
  return held;
}

/** The panel as the shell runs it: on the shared state hook, with its busy flag and error. */
function Connect() {
  const state = useAppState();
  const ifaceRef = useRef<HTMLButtonElement>(null);
  if (!state.snap) return null;
  return (
    <ConnectPanel
      snap={state.snap}
      poolDraft={state.poolDraft}
      setPoolDraft={state.setPoolDraft}
      busy={state.busy}
      error={state.error}
      run={state.run}
      ifaceFocusRef={ifaceRef}
      onChooseInterface={() => {}}
      selectedProfileId={state.selectedProfileId}
      setSelectedProfileId={state.setSelectedProfileId}
    />
  );
}

/** Chromium moves the focus of a button it disables to the page body; jsdom keeps it there. */
function dropFocusToBody() {
  const spot = document.body.appendChild(document.createElement("input"));
  spot.focus();
  spot.remove();
}

afterEach(() => {
  delete window.__ZANTRY_SHELL__;
});

interface PressCase {
  first: AppSnapshot;
  press: "Start" | "Stop";
  /** The commands the press sends, each with its outcome, in order. */
  steps: [string, Outcome][];
  /** The button standing afterwards and whether it is enabled. */
  after: ["Start" | "Stop", boolean];
  /** The text of the element holding the focus afterwards. */
  focus: string;
  /** The user tabs to Advanced while the press is answered. */
  movesOn?: boolean;
}

describe("ConnectPanel Start and Stop", () => {
  const poolRefusal = "invalid serverIp: 10.20.0.x";
  const serves: PressCase["steps"] = [
    ["set_pool_config", { answer: stopped }],
    ["start_dhcp", { answer: running }],
  ];
  it.each<[string, PressCase]>([
    [
      "Start that serves",
      {
        first: stopped,
        press: "Start",
        steps: serves,
        after: ["Stop", true],
        focus: "Stop",
      },
    ],
    [
      "Start refused by the check",
      {
        first: stopped,
        press: "Start",
        steps: [
          ["set_pool_config", { answer: stopped }],
          ["start_dhcp", { refuse: defaultFailsafeBlockText, leaves: blocked }],
        ],
        after: ["Start", false],
        focus: defaultFailsafeBlockText,
      },
    ],
    [
      "Start whose pool is refused",
      {
        first: stopped,
        press: "Start",
        steps: [["set_pool_config", { refuse: poolRefusal, leaves: stopped }]],
        after: ["Start", true],
        focus: poolRefusal,
      },
    ],
    [
      "Stop",
      { first: running, press: "Stop", steps: [["stop_dhcp", { answer: stopped }]], after: ["Start", true], focus: "Start" },
    ],
    [
      "Start that serves while the user went on",
      {
        first: stopped,
        press: "Start",
        steps: serves,
        after: ["Stop", true],
        focus: "Advanced",
        movesOn: true,
      },
    ],
  ])("%s: the hint from the press to the answer, then the focus", async (_name, c) => {
    const held = heldShell(c.first);
    render(<Connect />);
    const pressed = await screen.findByRole("button", { name: c.press });
    pressed.focus();
    fireEvent.click(pressed);
    expect(pressed).toBeDisabled();
    if (c.movesOn) screen.getByRole("button", { name: "Advanced" }).focus();
    else dropFocusToBody();
    expect(document.activeElement).not.toBe(pressed);

    for (const [index, [, outcome]] of c.steps.entries()) {
      await waitFor(() => expect(held.map((h) => h.command)).toEqual(c.steps.slice(0, index + 1).map(([name]) => name)));
      expect(screen.queryByText(hint) !== null).toBe(c.press === "Start");
      await act(async () => held[index].settle(outcome));
    }

    const [name, enabled] = c.after;
    const standing = await screen.findByRole("button", { name });
    await waitFor(() => expect(document.activeElement?.textContent).toBe(c.focus));
    expect(held).toHaveLength(c.steps.length);
    expect(screen.queryByText(hint)).toBeNull();
    expect(standing.hasAttribute("disabled")).toBe(!enabled);
    // No longer busy: the share switch is locked only while the server runs.
    expect(screen.getByRole("switch", { name: "Share internet" }).hasAttribute("disabled")).toBe(name === "Stop");
  });
});
