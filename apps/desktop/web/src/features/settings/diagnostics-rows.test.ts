import { describe, expect, it } from "vitest";
import { type DiagnosticsInput, diagnosticsRows } from "./diagnostics-rows";

const base: DiagnosticsInput = {
  dhcpRunning: false,
  interfaceName: "eth1",
  serverIp: "192.168.99.1",
  rangeStart: "192.168.99.10",
  rangeEnd: "192.168.99.50",
  leaseCount: 0,
  sharingEnabled: false,
  natStatusLabel: "Armed",
  uplinkIface: "",
  downlinkIface: "",
};

const table = (over: Partial<DiagnosticsInput>) =>
  diagnosticsRows({ ...base, ...over }).map((row) => [row.label, row.value, row.mono]);

describe("diagnosticsRows", () => {
  it("sharing off: five rows, sharing reads Off whatever the NAT label", () => {
    expect(table({})).toEqual([
      ["DHCP", "Stopped", false],
      ["Interface", "eth1 · 192.168.99.1", true],
      ["Pool range", "192.168.99.10 – 192.168.99.50", true],
      ["Leases", "0", false],
      ["Internet sharing", "Off", false],
    ]);
  });

  it("no interface and empty range texts", () => {
    const rows = table({ interfaceName: "", rangeStart: "", rangeEnd: "" });
    expect(rows[1]).toEqual(["Interface", "—", true]);
    expect(rows[2]).toEqual(["Pool range", " – ", true]);
  });

  it.each<[Partial<DiagnosticsInput>, string, string]>([
    [{ uplinkIface: "", downlinkIface: "" }, "—", "eth1"],
    [{ uplinkIface: null, downlinkIface: null, interfaceName: "" }, "—", "—"],
    [{ uplinkIface: "wlan0", downlinkIface: "eth2" }, "wlan0", "eth2"],
  ])("sharing on %j: uplink %j, downlink %j", (over, uplink, downlink) => {
    const rows = table({ sharingEnabled: true, dhcpRunning: true, leaseCount: 3, ...over });
    expect(rows.slice(3)).toEqual([
      ["Leases", "3", false],
      ["Internet sharing", "Armed", false],
      ["Uplink", uplink, true],
      ["Downlink", downlink, true],
    ]);
    expect(rows[0]).toEqual(["DHCP", "Running", false]);
  });
});
