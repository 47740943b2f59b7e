import { act, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { RunAction } from "@/lib/app-state";
import { nativePool, snapshot } from "@/test/fixtures";
import { ConnectPanel } from "./connect-panel";

const hint = "Looking for other DHCP servers on this cable…";

/** A shell whose answers the test releases one at a time, in order. */
function heldShell() {
  const pending: { command: string; release: () => void }[] = [];
  window.__ZANTRY_SHELL__ = {
    invoke: (command: string) =>
      new Promise((resolve) => pending.push({ command, release: () => resolve(snapshot({ dhcpRunning: true })) })),
  };
  return pending;
}

afterEach(() => {
  delete window.__ZANTRY_SHELL__;
});

describe("ConnectPanel Start", () => {
  it("shows the hint only while start_dhcp runs, and drops it with the answer", async () => {
    const pending = heldShell();
    const run: RunAction = async (action) => {
      await action();
      return true;
    };
    render(
      <ConnectPanel
        snap={snapshot()}
        poolDraft={nativePool}
        setPoolDraft={() => {}}
        busy={false}
        error={null}
        run={run}
        ifaceFocusRef={createRef()}
        onChooseInterface={() => {}}
        selectedProfileId={null}
        setSelectedProfileId={() => {}}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Start" }));
    expect(pending.map((p) => p.command)).toEqual(["set_pool_config"]);
    expect(screen.queryByText(hint)).toBeNull();

    await act(async () => pending[0].release());
    expect(pending.map((p) => p.command)).toEqual(["set_pool_config", "start_dhcp"]);
    expect(await screen.findByText(hint)).toBeInTheDocument();

    await act(async () => pending[1].release());
    expect(screen.queryByText(hint)).toBeNull();
  });
});
