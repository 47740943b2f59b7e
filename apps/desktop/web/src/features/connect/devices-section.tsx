import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { absentValueText, waitingForDeviceText } from "@/lib/texts";
import type { LeaseDto } from "@/lib/types";

export function LeasesTable({ leases }: { leases: LeaseDto[] }) {
  if (leases.length === 0) {
    return <p className="py-6 text-center text-sm text-muted-foreground">{waitingForDeviceText}</p>;
  }
  return (
    <Table>
      <TableHeader>
        <TableRow>
          <TableHead>IP</TableHead>
          <TableHead>MAC</TableHead>
          <TableHead>Hostname</TableHead>
        </TableRow>
      </TableHeader>
      <TableBody>
        {leases.map((lease) => (
          <TableRow key={`${lease.ip}-${lease.mac}`}>
            <TableCell className="font-mono text-sm">{lease.ip}</TableCell>
            <TableCell className="font-mono text-sm">{lease.mac}</TableCell>
            <TableCell>{lease.hostname ?? absentValueText}</TableCell>
          </TableRow>
        ))}
      </TableBody>
    </Table>
  );
}

export function DevicesSection({ leases }: { leases: LeaseDto[] }) {
  return (
    <section aria-label="Connected devices" className="flex flex-col gap-2">
      <div className="flex items-baseline justify-between">
        <h2 className="text-[13px] font-semibold">Devices</h2>
        <span className="text-[11px] text-muted-foreground">{leases.length} connected</span>
      </div>
      <LeasesTable leases={leases} />
    </section>
  );
}
