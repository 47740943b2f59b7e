import { describe, expect, it } from "vitest";
import type { LeaseDto } from "@/lib/types";
import { navItems, navLabel, type TabId } from "./navigation";

const lease = (ip: string): LeaseDto => ({ ip, mac: "02:00:00:00:00:01", hostname: null });
const two = [lease("192.168.99.10"), lease("192.168.99.11")];

describe("navLabel", () => {
  it.each<[string, TabId, boolean, LeaseDto[], string]>([
    ["running with leases", "connect", true, two, "Connect (2)"],
    ["running with one lease", "connect", true, two.slice(1), "Connect (1)"],
    ["stopped with leases", "connect", false, two, "Connect"],
    ["running without leases", "connect", true, [], "Connect"],
    ["another tab, running with leases", "scan", true, two, "Scan"],
  ])("%s", (_name, id, dhcpRunning, leases, shown) => {
    const { label } = navItems.find((item) => item.id === id)!;
    expect(navLabel(id, label, { dhcpRunning, leases })).toBe(shown);
  });
});
