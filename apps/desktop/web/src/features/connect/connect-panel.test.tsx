import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useEffect, useRef } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { useAppState } from "@/lib/app-state";
import { defaultFailsafeBlockText } from "@/lib/texts";
import type { AppSnapshot } from "@/lib/types";
import { checkedDetails, nativePool, snapshot } from "@/test/fixtures";
import { ConnectPanel } from "./connect-panel";

const hint = "Looking for other DHCP servers on this cable…";
const stopped = snapshot();
const running = snapshot({ dhcpRunning: true });
const blocked = snapshot({ failsafeOk: false, failsafeDetails: { ...checkedDetails, dhcpProbe: "foreign-server" } });

/** A command's answer: the snapshot it gives, or the refusal and the state it leaves. */
type Outcome = { answer: AppSnapshot } | { refuse: string; leaves: AppSnapshot };

/**
 * A shell that answers get_snapshot with the current state at once (or, with
 * `holdRefresh`, only the first one), never answers a poll, and holds every other command
 * until the test settles it, in order.
 */
function heldShell(first: AppSnapshot, { holdRefresh = false } = {}) {
  let current = first;
  let snapshots = 0;
  const held: { command: string; settle: (outcome: Outcome) => void }[] = [];
  window.__ZANTRY_SHELL__ = {
    invoke: (command: string) => {
      if (command === "get_snapshot" && (!holdRefresh || snapshots++ === 0)) return Promise.resolve(current);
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
function Connect({ chosen }: { chosen?: string }) {
  const state = useAppState();
  const ifaceRef = useRef<HTMLButtonElement>(null);
  const { snap, setSelectedProfileId } = state;
  const ready = snap !== null;
  // A profile chosen in the picker before the press.
  useEffect(() => {
    if (ready && chosen !== undefined) setSelectedProfileId(chosen);
  }, [ready, chosen, setSelectedProfileId]);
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
    // Disabled, the button lost the focus to the page body, as in the browser.
    await waitFor(() => expect(document.activeElement).toBe(document.body));
    if (c.movesOn) screen.getByRole("button", { name: "Advanced" }).focus();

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

/** What holds the focus, as a user would name it: its id, its label, else its text. */
function focusName(): string {
  const active = document.activeElement;
  if (active === null || active === document.body) return "the page body";
  return active.id || active.getAttribute("aria-label") || (active.textContent ?? "");
}

interface ControlCase {
  first: AppSnapshot;
  chosen?: string;
  name?: string;
  /** The control, by its role and accessible name. */
  control: ["button" | "switch", string];
  command: string;
  outcome: Outcome;
  focus: string;
}

describe("ConnectPanel: focus after the other controls that disable themselves", () => {
  const kit = { ...nativePool, id: "p1", name: "Kit" };
  const bench = { ...nativePool, id: "p2", name: "Bench" };
  const withKit = snapshot({ profiles: [kit, bench] });
  const refusal = "invalid serverIp: 10.20.0.x";
  const refused = (leaves: AppSnapshot): Outcome => ({ refuse: refusal, leaves });
  it.each<[string, ControlCase]>([
    ["Apply", { first: withKit, chosen: "p1", control: ["button", "Apply"], command: "apply_profile", outcome: { answer: withKit }, focus: "Apply" }],
    ["Apply refused", { first: withKit, chosen: "p1", control: ["button", "Apply"], command: "apply_profile", outcome: refused(withKit), focus: refusal }],
    [
      "Save current: the picker that lists the new profile",
      { first: stopped, name: "Kit", control: ["button", "Save current"], command: "save_profile", outcome: { answer: snapshot({ profiles: [kit] }) }, focus: "saved-settings" },
    ],
    ["Save current refused", { first: stopped, name: "Kit", control: ["button", "Save current"], command: "save_profile", outcome: refused(stopped), focus: refusal }],
    [
      "Rename: the picker that shows the new name",
      { first: withKit, chosen: "p1", name: "Van", control: ["button", "Rename"], command: "rename_profile", outcome: { answer: snapshot({ profiles: [{ ...kit, name: "Van" }, bench] }) }, focus: "saved-settings" },
    ],
    [
      "Delete: the picker of the profiles left",
      { first: withKit, chosen: "p1", control: ["button", "Delete"], command: "delete_profile", outcome: { answer: snapshot({ profiles: [bench] }) }, focus: "saved-settings" },
    ],
    [
      "Delete of the last profile: the name field, the picker being empty",
      { first: snapshot({ profiles: [kit] }), chosen: "p1", control: ["button", "Delete"], command: "delete_profile", outcome: { answer: stopped }, focus: "saved-settings-name" },
    ],
    [
      "the share switch",
      { first: snapshot({ suggestedUplink: "wlan0" }), control: ["switch", "Share internet"], command: "set_share_config", outcome: { answer: snapshot() }, focus: "Share internet" },
    ],
    ["the share switch refused", { first: stopped, control: ["switch", "Share internet"], command: "set_share_config", outcome: refused(stopped), focus: refusal }],
  ])("%s", async (_name, c) => {
    const held = heldShell(c.first);
    render(<Connect chosen={c.chosen} />);
    fireEvent.click(await screen.findByRole("button", { name: "Advanced" }));
    if (c.name !== undefined) fireEvent.change(screen.getByLabelText("Name for save / rename"), { target: { value: c.name } });
    const control = screen.getByRole(c.control[0], { name: c.control[1] });
    await waitFor(() => expect(control).toBeEnabled());
    control.focus();
    fireEvent.click(control);
    await waitFor(() => expect(held.map((h) => h.command)).toEqual([c.command]));
    expect(focusName()).toBe("the page body");
    await act(async () => held[0].settle(c.outcome));
    await waitFor(() => expect(focusName()).toBe(c.focus));
  });

  it("a refused share is said once, though the sharing record keeps it too", async () => {
    const text = "internet sharing is not supported on this platform: linux";
    const held = heldShell(stopped);
    render(<Connect />);
    fireEvent.click(await screen.findByRole("switch", { name: "Share internet" }));
    await waitFor(() => expect(held).toHaveLength(1));
    const leaves = snapshot({ sharing: { ...stopped.sharing, lastError: text } });
    await act(async () => held[0].settle({ refuse: text, leaves }));
    await waitFor(() => expect(screen.getAllByRole("alert").filter((line) => line.textContent === text)).toHaveLength(1));
  });

  it("where the system cannot share, the switch is disabled and says why beside it", async () => {
    heldShell(snapshot({ sharing: { ...stopped.sharing, platform: "unsupported", platformSupportsNat: false } }));
    render(<Connect />);
    const share = await screen.findByRole("switch", { name: "Share internet" });
    expect(share).toBeDisabled();
    expect(share).toHaveAccessibleDescription("Internet sharing is not available on this system.");
  });

  it("the fields are the user's as soon as a refusal shows: typing is kept, the focus stays", async () => {
    const held = heldShell(stopped, { holdRefresh: true });
    render(<Connect />);
    fireEvent.click(await screen.findByRole("button", { name: "Advanced" }));
    const start = screen.getByRole("button", { name: "Start" });
    start.focus();
    fireEvent.click(start);
    await waitFor(() => expect(held).toHaveLength(1));
    const refusal = "invalid serverIp: 10.20.0.x";
    await act(async () => held[0].settle({ refuse: refusal, leaves: stopped }));
    // The refresh after the refusal is held: the fields must not wait for it.
    await waitFor(() => expect(held.map((h) => h.command)).toEqual(["set_pool_config", "get_snapshot"]));
    const rangeEnd = screen.getByLabelText("Range end");
    await waitFor(() => expect(rangeEnd).toBeEnabled());
    rangeEnd.focus();
    fireEvent.change(rangeEnd, { target: { value: "192.168.99.60" } });
    await act(async () => held[1].settle({ answer: snapshot({ pool: { ...nativePool, rangeEnd: "192.168.99.70" } }) }));
    expect(rangeEnd).toHaveValue("192.168.99.60");
    expect(document.activeElement).toBe(rangeEnd);
    expect(screen.getByRole("alert")).toHaveTextContent(refusal);
  });
});
