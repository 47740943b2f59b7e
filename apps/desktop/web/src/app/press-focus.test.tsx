// The focus after the Scan and Settings tabs' controls, pressed in the whole page as the
// shell runs it: each disables itself while its press runs, which drops the focus.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { App } from "@/App";
import { snapshot } from "@/test/fixtures";

type Outcome = { answer: unknown } | { refuse: string };

/** Answers get_snapshot at once, never a poll, and holds every other command for the test. */
function heldShell() {
  const held: { command: string; settle: (outcome: Outcome) => void }[] = [];
  window.__ZANTRY_SHELL__ = {
    invoke: (command: string) => {
      if (command === "get_snapshot") return Promise.resolve(snapshot());
      if (command === "poll_status") return new Promise(() => {});
      return new Promise((resolve, reject) =>
        held.push({
          command,
          settle: (outcome) => ("answer" in outcome ? resolve(outcome.answer) : reject(outcome.refuse)),
        }),
      );
    },
  };
  return held;
}

afterEach(() => {
  delete window.__ZANTRY_SHELL__;
});

const upToDate = { updateAvailable: false, currentVersion: "0.1.2", latestVersion: "0.1.2", downloadUrl: null, pageUrl: null, dmgUrl: null, checked: true };
const webUi = { url: "http://127.0.0.1:17890/", port: 17890, bindHost: "127.0.0.1" };
const scanned = snapshot();

interface Case {
  tab: "Scan" | "Settings";
  control: string;
  command: string;
  outcome: Outcome;
  /** The text of the element holding the focus afterwards. */
  focus: string;
}

describe("focus after a press on the Scan and Settings tabs", () => {
  it.each<[string, Case]>([
    ["the scan's Start", { tab: "Scan", control: "Start", command: "refresh_scan", outcome: { answer: scanned }, focus: "Start" }],
    ["the scan refused", { tab: "Scan", control: "Start", command: "refresh_scan", outcome: { refuse: "scan failed: network unreachable" }, focus: "scan failed: network unreachable" }],
    ["Check for updates", { tab: "Settings", control: "Check for updates", command: "check_for_update", outcome: { answer: upToDate }, focus: "Check for updates" }],
    ["Open web UI", { tab: "Settings", control: "Open web UI", command: "open_web_ui", outcome: { answer: webUi }, focus: "Open web UI" }],
    ["Open web UI refused", { tab: "Settings", control: "Open web UI", command: "open_web_ui", outcome: { refuse: "failed to open the status page" }, focus: "failed to open the status page" }],
  ])("%s", async (_name, c) => {
    const held = heldShell();
    render(<App />);
    const nav = await screen.findByRole("navigation", { name: "Primary" });
    fireEvent.click(within(nav).getByRole("button", { name: c.tab }));
    const control = screen.getAllByRole("button", { name: c.control }).find((b) => b.closest("[hidden]") === null)!;
    await waitFor(() => expect(control).toBeEnabled());
    const before = held.filter((h) => h.command === c.command).length;
    control.focus();
    fireEvent.click(control);
    await waitFor(() => expect(held.filter((h) => h.command === c.command)).toHaveLength(before + 1));
    expect(document.activeElement).toBe(document.body);
    await act(async () => held.filter((h) => h.command === c.command).at(-1)!.settle(c.outcome));
    await waitFor(() => expect(document.activeElement?.textContent).toBe(c.focus));
  });
});
