// A minimal root: shows the shared state and drives Start and Stop. The application
// shell with its sidebar and the three panels replaces the body of this component.

import { Alert, AlertDescription } from "@/components/ui/alert";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { useAppState } from "@/lib/app-state";
import { invokeCommand, startDhcpWithPool } from "@/lib/bridge";
import { poolToSend } from "@/lib/pool";
import { absentValueText, waitingForDeviceText } from "@/lib/texts";
import type { AppSnapshot } from "@/lib/types";

export function App() {
  const { snap, error, busy, toast, poolDraft, run } = useAppState();

  if (!snap) {
    return (
      <div className="flex min-h-screen flex-col items-center justify-center gap-3 animate-fade-in">
        <p className="text-[13px] text-muted-foreground">Loading…</p>
        {error && (
          <p role="alert" className="text-[13px] text-destructive">
            {error}
          </p>
        )}
      </div>
    );
  }

  const start = () => void run(() => startDhcpWithPool(invokeCommand, poolToSend(poolDraft, snap.pool)));
  const stop = () => void run(() => invokeCommand<AppSnapshot>("stop_dhcp"));

  return (
    <main className="mx-auto flex w-full max-w-[760px] flex-col gap-5 p-8 animate-fade-in">
      {toast && (
        <Alert role="status" className="animate-rise rounded-2xl border-destructive/20 bg-destructive/10 text-destructive">
          <AlertDescription className="text-[13px] font-medium text-destructive">{toast}</AlertDescription>
        </Alert>
      )}
      <Card className="animate-rise">
        <CardHeader>
          <CardTitle className="text-[22px] tracking-tight">Zantry</CardTitle>
          <CardDescription>Safe portable DHCP for field use</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          <div className="flex flex-wrap gap-1.5">
            <Badge
              variant="secondary"
              className={
                snap.dhcpRunning
                  ? "border-0 bg-primary/15 text-[10px] text-primary"
                  : "border-0 bg-white/6 text-[10px] text-muted-foreground"
              }
            >
              {snap.dhcpRunning ? "Running" : "Stopped"}
            </Badge>
            <Badge
              variant="secondary"
              className={
                snap.failsafeOk
                  ? "border-0 bg-success/15 text-[10px] text-success"
                  : "border-0 bg-destructive/15 text-[10px] text-destructive"
              }
            >
              {snap.failsafeOk ? "Failsafe OK" : "Startup blocked"}
            </Badge>
          </div>
          <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-[13px]">
            <dt className="text-muted-foreground">Interface</dt>
            <dd className="font-mono">{snap.pool.interfaceName || absentValueText}</dd>
            <dt className="text-muted-foreground">Server</dt>
            <dd className="font-mono">{snap.pool.serverIp || absentValueText}</dd>
            <dt className="text-muted-foreground">Range</dt>
            <dd className="font-mono">
              {poolDraft.rangeStart} – {poolDraft.rangeEnd}
            </dd>
          </dl>
          <div className="flex gap-2">
            <Button type="button" disabled={busy || snap.dhcpRunning} onClick={start}>
              Start
            </Button>
            <Button type="button" variant="outline" disabled={busy || !snap.dhcpRunning} onClick={stop}>
              Stop
            </Button>
          </div>
          {error && (
            <p role="alert" className="text-[13px] text-destructive">
              {error}
            </p>
          )}
          <Table>
            <TableHeader>
              <TableRow>
                <TableHead>IP</TableHead>
                <TableHead>MAC</TableHead>
                <TableHead>Hostname</TableHead>
              </TableRow>
            </TableHeader>
            <TableBody>
              {snap.leases.length === 0 ? (
                <TableRow>
                  <TableCell colSpan={3} className="text-muted-foreground">
                    {waitingForDeviceText}
                  </TableCell>
                </TableRow>
              ) : (
                snap.leases.map((lease) => (
                  <TableRow key={lease.mac}>
                    <TableCell className="font-mono">{lease.ip}</TableCell>
                    <TableCell className="font-mono">{lease.mac}</TableCell>
                    <TableCell>{lease.hostname ?? absentValueText}</TableCell>
                  </TableRow>
                ))
              )}
            </TableBody>
          </Table>
        </CardContent>
      </Card>
    </main>
  );
}
