// The status list of the Diagnostics section.

import { absentValueText } from "@/lib/texts";
import type { AppSnapshot } from "@/lib/types";

export interface DiagnosticsInput {
  dhcpRunning: boolean;
  interfaceName: string;
  serverIp: string;
  rangeStart: string;
  rangeEnd: string;
  leaseCount: number;
  sharingEnabled: boolean;
  natStatusLabel: string;
  uplinkIface: string | null;
  downlinkIface: string | null;
}

export interface DiagnosticsRow {
  label: string;
  value: string;
  mono: boolean;
}

export function diagnosticsInput(snap: AppSnapshot): DiagnosticsInput {
  return {
    dhcpRunning: snap.dhcpRunning,
    interfaceName: snap.pool.interfaceName,
    serverIp: snap.pool.serverIp,
    rangeStart: snap.pool.rangeStart,
    rangeEnd: snap.pool.rangeEnd,
    leaseCount: snap.leases.length,
    sharingEnabled: snap.sharing.enabled,
    natStatusLabel: snap.sharing.natStatusLabel,
    uplinkIface: snap.sharing.uplinkIface,
    downlinkIface: snap.sharing.downlinkIface,
  };
}

export function diagnosticsRows(input: DiagnosticsInput): DiagnosticsRow[] {
  const rows: DiagnosticsRow[] = [
    { label: "DHCP", value: input.dhcpRunning ? "Running" : "Stopped", mono: false },
    {
      label: "Interface",
      value: input.interfaceName ? `${input.interfaceName} · ${input.serverIp}` : absentValueText,
      mono: true,
    },
    { label: "Pool range", value: `${input.rangeStart} – ${input.rangeEnd}`, mono: true },
    { label: "Leases", value: String(input.leaseCount), mono: false },
    { label: "Internet sharing", value: input.sharingEnabled ? input.natStatusLabel : "Off", mono: false },
  ];
  if (input.sharingEnabled) {
    rows.push(
      { label: "Uplink", value: input.uplinkIface || absentValueText, mono: true },
      { label: "Downlink", value: input.downlinkIface || input.interfaceName || absentValueText, mono: true },
    );
  }
  return rows;
}
