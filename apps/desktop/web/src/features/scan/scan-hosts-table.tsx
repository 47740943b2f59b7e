import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { absentValueText, waitingForDeviceText } from "@/lib/texts";
import type { ScanHostDto } from "@/lib/types";
import { cn } from "@/lib/utils";
import { scanHostKey } from "./scan-model";

const pingLooks = {
  true: { className: "bg-success", title: "Reachable" },
  false: { className: "bg-destructive", title: "No reply" },
  null: { className: "bg-muted-foreground/25", title: "Not attempted" },
} as const;

export function PingDot({ reachable }: { reachable: boolean | null }) {
  const look = pingLooks[String(reachable) as keyof typeof pingLooks] ?? pingLooks.null;
  return <span title={look.title} className={cn("inline-block size-2.5 rounded-full", look.className)} />;
}

function yesNo(value: boolean | null): string {
  return value === true ? "Yes" : value === false ? "No" : absentValueText;
}

const columns = ["IP", "MAC", "Hostname", "Ping", "Manufacturer", "Identification", "Reachable (TCP)"];

export function ScanHostsTable({ hosts }: { hosts: ScanHostDto[] }) {
  if (hosts.length === 0) {
    return <p className="py-6 text-center text-sm text-muted-foreground">{waitingForDeviceText}</p>;
  }
  return (
    // At the window's default size the last columns lie past the card's edge: the
    // scroller is a named tab stop so the keyboard can bring them into view.
    <Table scrollLabel="Scan results">
      <TableHeader>
        <TableRow>
          {columns.map((column) => (
            <TableHead key={column}>{column}</TableHead>
          ))}
        </TableRow>
      </TableHeader>
      <TableBody>
        {hosts.map((host) => (
          <TableRow key={scanHostKey(host)}>
            <TableCell className="font-mono text-xs">{host.ip}</TableCell>
            <TableCell className="font-mono text-xs">{host.mac ?? absentValueText}</TableCell>
            <TableCell>{host.hostname ?? absentValueText}</TableCell>
            <TableCell>
              <PingDot reachable={host.reachableIcmp} />
            </TableCell>
            <TableCell>{host.manufacturer ?? absentValueText}</TableCell>
            <TableCell>{host.identification ?? absentValueText}</TableCell>
            <TableCell>{yesNo(host.reachable)}</TableCell>
          </TableRow>
        ))}
      </TableBody>
    </Table>
  );
}
