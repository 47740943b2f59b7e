import { describe, expect, it } from "vitest";
import { nic } from "@/test/fixtures";
import type { InterfaceDto, LeaseDto } from "@/lib/types";
import {
  buildConnectionView,
  type ConnectionViewInput,
  nicChoice,
  nicSelectValue,
  plannedDownlinkAddress,
  shareConfigForToggle,
} from "./connection-view";
import { defaultPool } from "@/lib/pool";

const eth = nic("eth1", "192.168.99.1");
const lease = (ip: string, hostname: string | null = null): LeaseDto => ({ ip, mac: "02:00:00:00:00:01", hostname });

function input(over: Partial<ConnectionViewInput> = {}): ConnectionViewInput {
  return {
    platform: "Windows",
    interfaceCount: 2,
    assignsDownlinkAddress: false,
    dhcpRunning: false,
    busy: false,
    starting: false,
    failsafeOk: true,
    supportsNat: true,
    downlinkName: "eth1",
    downlink: eth,
    poolServerIp: "192.168.99.1",
    poolRangeStart: "192.168.99.10",
    poolRangeEnd: "192.168.99.50",
    shareEnabled: false,
    uplinkName: "",
    suggestedUplink: null,
    uplink: undefined,
    leases: [],
    carrier: true,
    servingState: null,
    ...over,
  };
}

describe("buildConnectionView", () => {
  it.each<[string, Partial<ConnectionViewInput>, string, string | null, string]>([
    ["stopped", { leases: [lease("192.168.99.10")] }, "Stopped", null, "off"],
    ["running, no lease", { dhcpRunning: true }, "Running", null, "idle"],
    ["running, one lease", { dhcpRunning: true, leases: [lease("192.168.99.10")] }, "Running · 1 device", null, "active"],
    [
      "running, three leases",
      { dhcpRunning: true, leases: [lease("a"), lease("b"), lease("c")] },
      "Running · 3 devices",
      "+2 more",
      "active",
    ],
  ])("%s: status and device card", (_name, over, status, extra, state) => {
    const view = buildConnectionView(input(over));
    expect(view.statusLabel).toBe(status);
    expect(view.device.extra).toBe(extra);
    expect(view.device.state).toBe(state);
  });

  it.each<[string | null, string]>([
    [null, "Device"],
    ["", "Device"],
    ["cam", "cam"],
  ])("first lease hostname %j titles the device card %j", (hostname, title) => {
    const view = buildConnectionView(input({ dhcpRunning: true, leases: [lease("192.168.99.10", hostname)] }));
    expect(view.device).toEqual({ state: "active", title, detail: "192.168.99.10", extra: null });
  });

  it("while stopped the device card waits", () => {
    expect(buildConnectionView(input()).device).toEqual({
      state: "off",
      title: "Waiting for device…",
      detail: "",
      extra: null,
    });
  });

  it.each<[string, Partial<ConnectionViewInput>]>([
    ["busy", { busy: true }],
    ["running", { dhcpRunning: true }],
    ["fail-safe blocks", { failsafeOk: false }],
    ["no pool interface", { downlinkName: "", downlink: undefined }],
    ["sharing without uplink", { shareEnabled: true }],
  ])("canStart is false when %s", (_name, over) => {
    expect(buildConnectionView(input(over)).canStart).toBe(false);
  });

  it("canStart holds without a listed downlink; canStop only while running and idle", () => {
    expect(buildConnectionView(input({ downlink: undefined })).canStart).toBe(true);
    expect(buildConnectionView(input()).canStop).toBe(false);
    expect(buildConnectionView(input({ dhcpRunning: true })).canStop).toBe(true);
    expect(buildConnectionView(input({ dhcpRunning: true, busy: true })).canStop).toBe(false);
  });

  it.each<[string, Partial<ConnectionViewInput>, string, string | null]>([
    ["sharing off", { uplinkName: "wlan0" }, "Not shared", null],
    ["no uplink at all", { shareEnabled: true }, "Choose in Advanced", "Choose the internet source in Advanced."],
    [
      "configured uplink equal to downlink, no suggestion",
      { shareEnabled: true, uplinkName: "eth1" },
      "Choose in Advanced",
      "Choose the internet source in Advanced.",
    ],
    [
      "configured uplink equal to downlink, suggestion used alone",
      { shareEnabled: true, uplinkName: "eth1", suggestedUplink: "wlan0", uplink: eth },
      "wlan0",
      null,
    ],
    [
      "configured uplink listed with an address",
      { shareEnabled: true, uplinkName: "wlan0", uplink: nic("wlan0", "10.0.0.5") },
      "wlan0 · 10.0.0.5",
      null,
    ],
    ["configured uplink not listed", { shareEnabled: true, uplinkName: "usb0" }, "usb0", null],
  ])("Internet card: %s", (_name, over, detail, hint) => {
    const view = buildConnectionView(input(over));
    expect(view.internet.detail).toBe(detail);
    expect(view.startHint).toBe(hint);
  });

  it.each<[string, Partial<ConnectionViewInput>]>([
    ["an uplink-less share", { busy: true, starting: true, shareEnabled: true }],
    ["no other hint", { busy: true, starting: true }],
  ])("while Start is answered the hint says the check listens, over %s", (_name, over) => {
    const view = buildConnectionView(input(over));
    expect(view.startHint).toBe("Looking for other DHCP servers on this cable…");
    expect(view.canStart).toBe(false);
  });

  const unavailable = "Internet sharing is not available on this system.";
  it.each<[string, Partial<ConnectionViewInput>, { checked: boolean; disabled: boolean; note: string | null }]>([
    ["on", { shareEnabled: true }, { checked: true, disabled: false, note: null }],
    ["off", {}, { checked: false, disabled: false, note: null }],
    ["busy", { busy: true }, { checked: false, disabled: true, note: null }],
    ["running", { dhcpRunning: true }, { checked: false, disabled: true, note: null }],
    ["a system that cannot share", { supportsNat: false }, { checked: false, disabled: true, note: unavailable }],
    ["left on where it cannot share: it still turns off", { supportsNat: false, shareEnabled: true }, { checked: true, disabled: false, note: unavailable }],
  ])("share switch: %s", (_name, over, want) => {
    expect(buildConnectionView(input(over)).share).toEqual(want);
  });

  const linkLocal = nic("en5", "169.254.3.4");
  it.each<[string, Partial<ConnectionViewInput>, string, string | null]>([
    [
      "macOS, link-local downlink",
      { platform: "macOS", assignsDownlinkAddress: true, downlinkName: "en5", downlink: linkLocal },
      "will use 192.168.99.1",
      "en5 has no usable IPv4 address. Zantry assigns 192.168.99.1 when you press Start and puts the NIC back when you press Stop.",
    ],
    ["Windows, link-local downlink, two interfaces", { downlinkName: "en5", downlink: linkLocal }, "", null],
    [
      "Windows, link-local downlink, one interface",
      { downlinkName: "en5", downlink: linkLocal, interfaceCount: 1 },
      "",
      "A wired NIC appears here once its cable is connected and it has an IPv4 address — set a fixed one on the adapter; Zantry does not assign it on Windows.",
    ],
    [
      "Windows, downlink without IPv4",
      { downlinkName: "eth2", downlink: nic("eth2") },
      "no IPv4 yet",
      "eth2 has no IPv4 address. Set one on the adapter first — Zantry does not assign it on this platform.",
    ],
    [
      "running hides every note",
      { dhcpRunning: true, downlinkName: "eth2", downlink: nic("eth2"), interfaceCount: 1 },
      "",
      null,
    ],
  ])("address note: %s", (_name, over, detail, note) => {
    const view = buildConnectionView(input(over));
    expect(view.mac.detail).toBe(detail);
    expect(view.addressNote).toBe(note);
  });

  it("without a downlink record: fallback address, no need, no host detail", () => {
    const view = buildConnectionView(input({ downlinkName: "gone0", downlink: undefined, platform: "macOS" }));
    expect(view).toMatchObject({ plannedAddress: "192.168.99.1", nicNeedsAddress: false });
    expect(view.mac.detail).toBe("");
  });

  it.each<[string, Partial<ConnectionViewInput>, string]>([
    ["blocked", { failsafeOk: false, dhcpRunning: true }, "blocked"],
    ["running", { dhcpRunning: true }, "active"],
    ["stopped", {}, "idle"],
  ])("host card %s", (_name, over, state) => {
    expect(buildConnectionView(input(over)).mac.state).toBe(state);
  });
});

describe("plannedDownlinkAddress", () => {
  const ll = nic("en5", "169.254.3.4");
  it.each<[string, InterfaceDto, string, string, string, string]>([
    ["usable NIC address wins", eth, "", "x", "y", "192.168.99.1"],
    ["empty draft server", ll, "", "192.168.50.1", "192.168.50.100", "192.168.99.1"],
    ["draft server not link-local", ll, "10.0.0.1", "192.168.50.1", "192.168.50.100", "10.0.0.1"],
    ["range may begin at .1", ll, "169.254.0.1", "192.168.50.1", "192.168.50.100", "192.168.50.254"],
    ["range begins at .10", ll, "169.254.0.1", "192.168.50.10", "192.168.50.100", "192.168.50.1"],
    ["range .0 to .0", ll, "169.254.0.1", "192.168.50.0", "192.168.50.0", "192.168.50.1"],
    ["three-piece range start", ll, "169.254.0.1", "192.168.50", "192.168.50.100", "192.168.99.1"],
    ["padded octet, unreadable end", ll, "169.254.0.1", "192.168.050.1", "junk", "192.168.50.254"],
    ["NIC without IPv4", nic("eth2"), "169.254.0.1", " 10 .1..1", "", "10.1.0.254"],
    ["octet above 255", ll, "169.254.0.1", "10.1.256.1", "", "192.168.99.1"],
  ])("%s", (_name, card, server, start, end, want) => {
    expect(plannedDownlinkAddress(card, server, start, end)).toBe(want);
  });
});

describe("nicSelectValue", () => {
  const pool = { ...defaultPool, interfaceName: "eth1", serverIp: "10.9.9.1" };
  it.each<[string, InterfaceDto[], typeof pool, string]>([
    ["no interface chosen", [eth], { ...pool, interfaceName: "" }, ""],
    ["listed twice, matching address wins", [eth, nic("eth1", "10.9.9.1")], pool, "eth1|10.9.9.1"],
    ["listed once, other address", [eth], pool, "eth1|192.168.99.1"],
    ["not listed", [], pool, "eth1|10.9.9.1"],
    ["listed without IPv4", [nic("eth1")], pool, "eth1|"],
  ])("%s", (_name, list, p, want) => {
    expect(nicSelectValue(list, p)).toBe(want);
  });
});

describe("nicChoice", () => {
  it.each<[string, { name: string; address: string }]>([
    ["eth1|192.168.99.1", { name: "eth1", address: "192.168.99.1" }],
    ["eth2|", { name: "eth2", address: "" }],
    ["eth3", { name: "eth3", address: "" }],
    ["fw|lan|172.31.7.1", { name: "fw|lan", address: "172.31.7.1" }],
    ["fw|lan|", { name: "fw|lan", address: "" }],
    ["||10.0.0.1", { name: "|", address: "10.0.0.1" }],
    ["|10.0.0.1", { name: "", address: "10.0.0.1" }],
    ["", { name: "", address: "" }],
  ])("%j", (value, want) => {
    expect(nicChoice(value)).toEqual(want);
  });

  it("gives back the name and address of the value nicSelectValue made", () => {
    const pool = { ...defaultPool, interfaceName: "fw|lan", serverIp: "172.31.7.1" };
    const value = nicSelectValue([nic("fw|lan", "172.31.7.1")], pool);
    expect(value).toBe("fw|lan|172.31.7.1");
    expect(nicChoice(value)).toEqual({ name: "fw|lan", address: "172.31.7.1" });
  });
});

describe("shareConfigForToggle", () => {
  it.each<[string, boolean, string, string | null, string]>([
    ["off keeps the configured uplink", false, "wlan0", "usb0", "wlan0"],
    ["on with a configured uplink", true, "wlan0", "usb0", "wlan0"],
    ["on takes the suggestion", true, "", "usb0", "usb0"],
    ["on with neither gives empty", true, "", null, ""],
    ["configured equal to downlink is dropped", true, "eth1", "usb0", "usb0"],
    ["off with configured equal to downlink", false, "eth1", "usb0", ""],
  ])("%s", (_name, enabled, current, suggested, uplink) => {
    const share = shareConfigForToggle(enabled, current, suggested, "eth1");
    expect(share).toEqual({ enabled, uplinkIface: uplink, downlinkIface: "eth1" });
    expect(Object.keys(share)).toEqual(["enabled", "uplinkIface", "downlinkIface"]);
  });
});
