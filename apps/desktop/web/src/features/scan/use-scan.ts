// The Scan tab's own state: the chosen interface, the scan in flight and the time of the
// last successful scan. Scans run only on the user's Start.

import { useCallback, useState } from "react";
import type { RunAction } from "@/lib/app-state";
import { invokeCommand } from "@/lib/bridge";
import type { InterfaceDto } from "@/lib/types";
import { pickScanInterface, scanRequest } from "./scan-model";

export function useScan(interfaces: InterfaceDto[], poolIface: string, run: RunAction) {
  const [scanKey, setScanKey] = useState(() => pickScanInterface(interfaces, "", poolIface));
  const [scanning, setScanning] = useState(false);
  const [lastScan, setLastScan] = useState<Date | null>(null);

  // Adjusted while rendering, so no frame shows a row that has left the list. The pick of
  // a pick is itself, so this settles after one extra render.
  const next = pickScanInterface(interfaces, scanKey, poolIface);
  if (next !== scanKey) setScanKey(next);

  const startScan = useCallback(async () => {
    const request = scanRequest(scanKey);
    if (!request) return false;
    setScanning(true);
    const ok = await run(() => invokeCommand("refresh_scan", request));
    setScanning(false);
    if (ok) setLastScan(new Date());
    return ok;
  }, [scanKey, run]);

  return { scanKey, setScanKey, scanning, lastScan, startScan };
}
