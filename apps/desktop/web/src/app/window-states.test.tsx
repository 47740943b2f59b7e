// What the window says about the cable and the server in each state the records can
// bring, drawn from the golden snapshot and poll with the state's keys changed.

import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { App } from "@/App";
import type { AppSnapshot, PollStatus } from "@/lib/types";
import { goldenRecord } from "@/test/golden";

const goldenSnap = goldenRecord<AppSnapshot>("app_snapshot.json");
const goldenPoll = goldenRecord<PollStatus>("poll_status.json");
/** The golden snapshot with a golden poll's keys, as the page holds it after that poll. */
const afterPoll = (file: string): Partial<AppSnapshot> => goldenRecord<PollStatus>(file);

const plugIn = "Plug in the device first: Zantry listens on a live cable before it serves.";
const noInterface =
  "No wired interface with an IPv4 address: give the cable's interface an address, then choose it here.";
const foreignStop =
  "DHCP stopped: another DHCP server (192.168.99.7) answers on eth1. Start works again once it has gone.";
const stopped = { dhcpRunning: false, servingState: null, leases: [] } satisfies Partial<AppSnapshot>;

function show(over: Partial<AppSnapshot>) {
  const snap = { ...goldenSnap, ...over };
  const poll: PollStatus = { ...goldenPoll };
  for (const key of Object.keys(poll) as (keyof PollStatus)[]) (poll as Record<string, unknown>)[key] = snap[key];
  const answers: Record<string, unknown> = { get_snapshot: snap, poll_status: poll, get_app_version: "0.1.2" };
  window.__ZANTRY_SHELL__ = {
    invoke: (command) =>
      command in answers ? Promise.resolve(structuredClone(answers[command])) : new Promise(() => {}),
  };
  render(<App />);
}

const header = () => screen.getByRole("heading", { name: "Connect" }).parentElement!;
const badges = () => within(screen.getByRole("complementary")).getAllByText(/.+/, { selector: "[data-slot=badge]" });
const settingsLine = () => within(screen.getByRole("region", { name: "Diagnostics", hidden: true })).queryByText(/^(Failsafe OK|Plug in)/);

afterEach(() => {
  cleanup();
  delete window.__ZANTRY_SHELL__;
});

describe("the window's cable and serving states", () => {
  it.each<[string, Partial<AppSnapshot>, string, string]>([
    ["serving", {}, "Running · 2 devices", "Failsafe OK"],
    ["stopped, cable in", { ...stopped }, "Stopped", "Failsafe OK"],
    ["stopped, no carrier", { ...stopped, ...afterPoll("poll_status_no_cable.json") }, "Stopped", "No cable"],
    ["stopped, nothing chosen", { ...stopped, carrier: null }, "Stopped", "Failsafe OK"],
    [
      "the gate's probe listens",
      afterPoll("poll_status_listening.json"),
      "Running · listening for other DHCP servers…",
      "Not answering",
    ],
    [
      "the interface is gone",
      afterPoll("poll_status_waiting_for_interface.json"),
      "Running · waiting for eth1",
      "Not answering",
    ],
    [
      "every free address is held",
      afterPoll("poll_status_pool_held.json"),
      "Running · every free address is answered for by another device",
      "Not answering",
    ],
    ["serving, the cable pulled", { servingState: "listening", carrier: false }, "Running · listening for other DHCP servers…", "No cable"],
  ])("%s: the header and the badge", async (_name, over, status, badge) => {
    show(over);
    await screen.findByRole("heading", { name: "Connect" });
    expect(within(header()).getByRole("status")).toHaveTextContent(new RegExp(`^${status}$`));
    const failsafeBadge = badges()[1];
    expect(failsafeBadge).toHaveTextContent(new RegExp(`^${badge}$`));
    if (badge !== "Failsafe OK") expect(failsafeBadge.className).not.toMatch(/success/);
  });

  it.each<[string, Partial<AppSnapshot>, string | null, boolean]>([
    ["cable in", { ...stopped }, null, true],
    ["no carrier", { ...stopped, ...afterPoll("poll_status_no_cable.json") }, plugIn, false],
  ])("stopped, %s: Start's hint and the Settings line", async (_name, over, hint, startEnabled) => {
    show(over);
    const start = await screen.findByRole("button", { name: "Start" });
    expect(start.hasAttribute("disabled")).toBe(!startEnabled);
    const flowFoot = start.parentElement!;
    if (hint === null) expect(flowFoot).toHaveTextContent(/^Start$/);
    else expect(flowFoot).toHaveTextContent(`Start${hint}`);
    expect(settingsLine()).toHaveTextContent(hint ?? "Failsafe OK — DHCP Start is allowed on the selected interface.");
  });

  it("says why nothing can be chosen where the picker stands when no interface is there", async () => {
    show({ ...stopped, interfaces: [], carrier: null });
    const flow = await screen.findByRole("group", { name: "Connection flow" });
    expect(within(flow).getByText(noInterface)).toBeInTheDocument();
    expect(within(flow).queryByRole("combobox")).toBeNull();
  });

  it.each<[string, Partial<AppSnapshot>, boolean]>([
    ["the block stands", { failsafeOk: false, failsafeReason: "Another DHCP server answered" }, true],
    ["the check passes again", { failsafeOk: true }, false],
  ])("a stop by a foreign server, %s: the stop text shown", async (_name, over, shown) => {
    show({ ...stopped, serverError: foreignStop, ...over });
    await screen.findByRole("button", { name: "Start" });
    expect(screen.queryByText(foreignStop) !== null).toBe(shown);
  });

  it.each<[string, string | null, string]>([
    [
      "could not be read",
      "Saved profiles could not be read from /home/field/.config/Zantry/profiles.json (duplicate field `gateway`); nothing was saved. Fix or remove that file, then try again.",
      "Could not be read",
    ],
    ["was read", null, "Choose…"],
  ])("a profiles store that %s: the saved settings say so from the start", async (_name, reason, placeholder) => {
    show({ ...stopped, profiles: reason ? [] : goldenSnap.profiles, profilesError: reason });
    fireEvent.click(await screen.findByRole("button", { name: "Advanced" }));
    const picker = screen.getByRole("combobox", { name: "Saved settings" });
    expect(picker).toHaveTextContent(placeholder);
    if (reason) {
      expect(screen.getByText(reason)).toBeInTheDocument();
      expect(picker).toHaveAccessibleDescription(reason);
    } else {
      expect(picker).not.toHaveAccessibleDescription();
    }
  });
});
