// The rows of the fail-safe check list, shared by the Connect and Settings tabs.

import type { FailsafeDetails } from "./types";

export interface FailsafeCheckRow {
  label: string;
  value: string;
  blocks: boolean;
}

const routeValues: Record<string, string> = {
  present: "default route goes out this interface — blocks",
  absent: "none on this interface",
  unknown: "could not be read — blocks (conservative)",
};

const probeValues: Record<string, string> = {
  "foreign-server": "foreign DHCP server answered — blocks",
  "no-foreign-server": "no foreign server answered",
  disabled: "not run (runs at Start)",
  skipped: "skipped (no cable, or it could not listen)",
};

function lookup(table: Record<string, string>, key: string): string {
  return Object.hasOwn(table, key) ? table[key] : "";
}

/** The local time of day (hours, minutes, seconds) of a check time in whole Unix seconds. */
export function checkedTimeText(checkedAtUnix: number): string {
  return new Date(checkedAtUnix * 1000).toLocaleTimeString(undefined, {
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
  });
}

/** The checks in display order; the "Checked" row comes last and never blocks. */
export function failsafeCheckRows(details: FailsafeDetails): FailsafeCheckRow[] {
  return [
    {
      label: "Interface",
      value: details.interfaceName !== "" ? `${details.interfaceName} (${details.serverIp})` : "none selected",
      blocks: false,
    },
    // Anything but a route known to be absent blocks, unknown values included.
    { label: "Default route", value: lookup(routeValues, details.route), blocks: details.route !== "absent" },
    {
      label: "OS DHCP lease",
      value: details.osDhcpHint ? "this interface holds a lease from another DHCP server — blocks" : "none",
      blocks: details.osDhcpHint,
    },
    { label: "DHCP probe", value: lookup(probeValues, details.dhcpProbe), blocks: details.dhcpProbe === "foreign-server" },
    { label: "Checked", value: checkedTimeText(details.checkedAtUnix), blocks: false },
  ];
}
