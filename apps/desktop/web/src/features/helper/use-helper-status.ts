// Follows the background helper: one check on mount, then a timer whose period depends
// on the kind (1.5 s while approval is pending, 20 s while healthy, none otherwise).

import { useCallback, useEffect, useRef, useState } from "react";
import type { HelperState, HelperStatus } from "@/lib/background-checks";
import { invokeCommand } from "@/lib/bridge";
import { checkHelperStatus, type HelperCommand } from "./helper-check";

export const approvalRecheckMs = 1500;
export const healthyRecheckMs = 20000;
export const reloadSettleMs = 1000;

const send = (command: HelperCommand) => invokeCommand(command, {});

function periodFor(kind: HelperState["kind"]): number | null {
  if (kind === "needs-approval") return approvalRecheckMs;
  if (kind === "ok") return healthyRecheckMs;
  return null;
}

export function useHelperStatus(): HelperStatus {
  const [helperState, setHelperState] = useState<HelperState>({ kind: "checking" });
  const [helperBusy, setHelperBusy] = useState(false);
  const [outdatedDismissed, setDismissed] = useState(false);
  const [repairTried, setRepairTried] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const checkHelper = useCallback(async () => {
    const state = await checkHelperStatus(send);
    if (mounted.current) setHelperState(state);
  }, []);

  const reloadOutdatedHelper = useCallback(async () => {
    setHelperBusy(true);
    try {
      await send("helper_register");
    } catch {
      // The check that follows tells what the registration achieved.
    }
    await new Promise((resolve) => setTimeout(resolve, reloadSettleMs));
    await checkHelper();
    setRepairTried(true);
    setHelperBusy(false);
  }, [checkHelper]);

  const repairHelper = useCallback(async () => {
    setHelperBusy(true);
    await checkHelper();
    setHelperBusy(false);
  }, [checkHelper]);

  const openHelperSettings = useCallback(async () => {
    try {
      await send("helper_open_settings");
    } catch {
      // Not reported: the dialog stays and the user can press again.
    }
  }, []);

  const setOutdatedDismissed = useCallback((value: boolean) => setDismissed(value), []);

  useEffect(() => {
    void checkHelper();
  }, [checkHelper]);

  // Keyed on the kind alone, so a check with the same result keeps the running timer.
  const kind = helperState.kind;
  useEffect(() => {
    const period = periodFor(kind);
    if (period === null) return;
    const timer = setInterval(() => void checkHelper(), period);
    return () => clearInterval(timer);
  }, [kind, checkHelper]);

  return {
    helperState,
    helperBusy,
    outdatedDismissed,
    setOutdatedDismissed,
    repairTried,
    checkHelper,
    reloadOutdatedHelper,
    repairHelper,
    openHelperSettings,
  };
}
