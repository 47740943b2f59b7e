import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { nic } from "@/test/fixtures";
import { ConnectionFlow, NicPicker } from "./connection-flow";
import { buildConnectionView, type ConnectionViewInput } from "./connection-view";

beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
});

const base: ConnectionViewInput = {
  platform: "Windows",
  interfaceCount: 2,
  assignsDownlinkAddress: false,
  dhcpRunning: false,
  busy: false,
  starting: false,
  failsafeOk: true,
  supportsNat: true,
  downlinkName: "eth1",
  downlink: nic("eth1", "192.168.99.1"),
  poolServerIp: "192.168.99.1",
  poolRangeStart: "192.168.99.10",
  poolRangeEnd: "192.168.99.50",
  shareEnabled: true,
  uplinkName: "wlan0",
  suggestedUplink: null,
  uplink: nic("wlan0", "10.0.0.5"),
  leases: [],
  carrier: true,
  servingState: null,
};

function arrows(container: HTMLElement): boolean[] {
  return [...container.querySelectorAll('span[aria-hidden="true"]')]
    .filter((el) => el.textContent === "━▶")
    .map((el) => el.classList.contains("text-primary"));
}

describe("ConnectionFlow", () => {
  it.each<[string, Partial<ConnectionViewInput>, boolean[]]>([
    ["running, sharing on", { dhcpRunning: true }, [true, true]],
    ["running, sharing off", { dhcpRunning: true, shareEnabled: false }, [false, true]],
    ["stopped", {}, [false, false]],
  ])("%s lights the arrows %j", (_name, over, lit) => {
    const { container } = render(
      <ConnectionFlow view={buildConnectionView({ ...base, ...over })} nicPicker={null} onToggleShare={() => {}} />,
    );
    expect(arrows(container)).toEqual(lit);
  });

  it("cards carry their state; empty details and a null extra draw no line", () => {
    const { container } = render(
      <ConnectionFlow view={buildConnectionView(base)} nicPicker={null} onToggleShare={() => {}} />,
    );
    const cards = [...container.querySelectorAll("div[data-state]")];
    expect(cards.map((el) => el.getAttribute("data-state"))).toEqual(["idle", "idle", "off"]);
    expect(cards[1].textContent).toBe("This PC");
    expect(cards[2].textContent).toBe("DeviceWaiting for device…");
  });
});

describe("NicPicker", () => {
  const interfaces = [nic("eth1", "192.168.99.1"), nic("eth2")];

  it("shows the placeholder for an empty value and the item text for a listed one", () => {
    const props = { interfaces, disabled: false, triggerRef: () => {}, onSelect: () => {} };
    const { rerender } = render(<NicPicker {...props} value="" />);
    expect(screen.getByRole("combobox")).toHaveTextContent("Select network…");
    rerender(<NicPicker {...props} value="eth2|" />);
    expect(screen.getByRole("combobox")).toHaveTextContent("eth2 — no IPv4 yet");
  });

  it("choosing an interface without IPv4 reports its name and an empty address", async () => {
    const user = userEvent.setup();
    const onSelect = vi.fn();
    render(<NicPicker interfaces={interfaces} value="eth1|192.168.99.1" disabled={false} triggerRef={() => {}} onSelect={onSelect} />);
    await user.click(screen.getByRole("combobox", { name: "Network to hand out addresses on (downlink)" }));
    await user.click(await screen.findByRole("option", { name: "eth2 — no IPv4 yet" }));
    expect(onSelect.mock.calls).toEqual([["eth2", ""]]);
  });

  it("choosing an interface whose name holds a bar reports the whole name and the address", async () => {
    const user = userEvent.setup();
    const onSelect = vi.fn();
    const list = [...interfaces, nic("fw|lan", "172.31.7.1")];
    render(<NicPicker interfaces={list} value="eth1|192.168.99.1" disabled={false} triggerRef={() => {}} onSelect={onSelect} />);
    await user.click(screen.getByRole("combobox", { name: "Network to hand out addresses on (downlink)" }));
    await user.click(await screen.findByRole("option", { name: "fw|lan — 172.31.7.1" }));
    expect(onSelect.mock.calls).toEqual([["fw|lan", "172.31.7.1"]]);
  });
});
