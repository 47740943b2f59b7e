// The Scan tab: pick an IPv4 interface and press Start; nothing is scanned or polled otherwise.

import { RefreshCw } from "lucide-react";
import { useRef } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Label } from "@/components/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import type { RunAction } from "@/lib/app-state";
import type { AppSnapshot } from "@/lib/types";
import { usePressFocus } from "@/lib/use-press-focus";
import { cn } from "@/lib/utils";
import { ScanHostsTable } from "./scan-hosts-table";
import { scanCandidates, scanInterfaceKey, scanStatusLine } from "./scan-model";
import { useScan } from "./use-scan";

export interface ScanPanelProps {
  snap: AppSnapshot;
  busy: boolean;
  error: string | null;
  run: RunAction;
}

export function ScanPanel({ snap, busy, error, run }: ScanPanelProps) {
  const { scanKey, setScanKey, scanning, lastScan, startScan } = useScan(snap.interfaces, snap.pool.interfaceName, run);
  const press = usePressFocus();
  const refusalRef = useRef<HTMLParagraphElement>(null);
  return (
    <div className="flex flex-col gap-3 animate-rise">
      <Card>
        <CardHeader className="flex items-start justify-between gap-4">
          <div className="flex flex-col gap-2">
            <CardTitle>LAN scan</CardTitle>
            <CardDescription>
              Same-LAN IP / MAC / hostname via TCP probe + ARP{" · manufacturer names (OUI)"}
              {". Start to scan; not polled automatically."}
            </CardDescription>
          </div>
          <Button
            type="button"
            variant="outline"
            size="sm"
            disabled={busy || scanning || scanKey === ""}
            onClick={(event) => void press(event.currentTarget, startScan(), (ok) => (ok ? [] : [refusalRef]))}
          >
            <RefreshCw className={cn(scanning && "animate-spin")} aria-hidden="true" />
            {scanning ? "Scanning…" : "Start"}
          </Button>
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          <div className="flex flex-col gap-1.5">
            <Label htmlFor="scan-iface" className="text-[12px] text-muted-foreground">
              Scan interface
            </Label>
            <Select value={scanKey} onValueChange={setScanKey} disabled={busy || scanning}>
              <SelectTrigger id="scan-iface" className="w-full">
                <SelectValue placeholder="Select interface…" />
              </SelectTrigger>
              <SelectContent>
                {scanCandidates(snap.interfaces).map((nic) => (
                  <SelectItem key={scanInterfaceKey(nic)} value={scanInterfaceKey(nic)}>
                    {`${nic.name} — ${nic.ipv4}`}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          <p className="text-sm text-muted-foreground">{scanStatusLine(lastScan, snap.scanHosts)}</p>
          <ScanHostsTable hosts={snap.scanHosts} />
        </CardContent>
      </Card>
      {error != null && (
        <p ref={refusalRef} tabIndex={-1} role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}
