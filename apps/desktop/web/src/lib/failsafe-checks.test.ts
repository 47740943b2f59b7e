import { describe, expect, it } from "vitest";
import { checkedTimeText, failsafeCheckRows } from "./failsafe-checks";
import type { FailsafeDetails } from "./types";

const details: FailsafeDetails = {
  interfaceName: "eth1",
  serverIp: "192.168.99.1",
  route: "absent",
  osDhcpHint: false,
  dhcpProbe: "no-foreign-server",
  checkedAtUnix: 0,
};

const row = (over: Partial<FailsafeDetails>, label: string) =>
  failsafeCheckRows({ ...details, ...over }).find((r) => r.label === label)!;

describe("failsafeCheckRows", () => {
  it("labels in order, the check time last", () => {
    expect(failsafeCheckRows(details).map((r) => r.label)).toEqual([
      "Interface",
      "Default route",
      "OS DHCP lease",
      "DHCP probe",
      "Checked",
    ]);
  });

  it.each<[Partial<FailsafeDetails>, string, string, boolean]>([
    [{}, "Interface", "eth1 (192.168.99.1)", false],
    [{ interfaceName: "" }, "Interface", "none selected", false],
    [{ route: "present" }, "Default route", "default route goes out this interface — blocks", true],
    [{ route: "absent" }, "Default route", "none on this interface", false],
    [{ route: "unknown" }, "Default route", "could not be read — blocks (conservative)", true],
    [{ route: "sideways" as FailsafeDetails["route"] }, "Default route", "", true],
    [{ osDhcpHint: true }, "OS DHCP lease", "this interface holds a lease from another DHCP server — blocks", true],
    [{ osDhcpHint: false }, "OS DHCP lease", "none", false],
    [{ dhcpProbe: "foreign-server" }, "DHCP probe", "foreign DHCP server answered — blocks", true],
    [{ dhcpProbe: "no-foreign-server" }, "DHCP probe", "no foreign server answered", false],
    [{ dhcpProbe: "disabled" }, "DHCP probe", "not run (runs at Start)", false],
    [{ dhcpProbe: "skipped" }, "DHCP probe", "skipped (no cable, or it could not listen)", false],
    [{ dhcpProbe: "toString" as FailsafeDetails["dhcpProbe"] }, "DHCP probe", "", false],
  ])("%j: %s", (over, label, value, blocks) => {
    expect(row(over, label)).toEqual({ label, value, blocks });
  });

  it("check time 0 is the local time of day of the epoch", () => {
    const epoch = new Date(0);
    expect(checkedTimeText(0)).toBe(
      epoch.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" }),
    );
    expect(row({}, "Checked").blocks).toBe(false);
  });
});
