// The application version, the update offer behind the banner, and the manual check.

import { type Dispatch, type SetStateAction, useCallback, useEffect, useState } from "react";
import type { UpdateCheck } from "@/lib/background-checks";
import { invokeCommand } from "@/lib/bridge";
import { failureText } from "@/lib/snapshot-merge";
import { couldNotCheckText, upToDateText } from "@/lib/texts";
import type { UpdateInfo } from "@/lib/types";
import { updateTargetUrl } from "./helper-check";

export function useUpdateCheck(setError: Dispatch<SetStateAction<string | null>>): UpdateCheck {
  const [appVersion, setAppVersion] = useState<string | null>(null);
  const [updateOffer, setUpdateOffer] = useState<UpdateInfo | null>(null);
  const [updateDismissed, setDismissed] = useState(false);
  const [updateCheckBusy, setBusy] = useState(false);
  const [updateCheckNote, setNote] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const version = await invokeCommand("get_app_version", {});
        if (live) setAppVersion(version);
      } catch {
        // The version stays unknown; the update check still runs.
      }
      try {
        const info = await invokeCommand("check_for_update", {});
        if (live && info?.updateAvailable === true) setUpdateOffer(info);
      } catch {
        // The check on mount shows nothing when it fails.
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  const runUpdateCheck = useCallback(async (manual: boolean) => {
    setBusy(true);
    if (manual) setNote(null);
    try {
      const info = await invokeCommand("check_for_update", {});
      if (info?.updateAvailable === true) {
        setUpdateOffer(info);
        setDismissed(false);
        if (manual) setNote(null);
      } else if (manual) {
        setNote(info?.checked === true ? upToDateText : couldNotCheckText);
      }
    } catch {
      if (manual) setNote(couldNotCheckText);
    } finally {
      setBusy(false);
    }
  }, []);

  const openUpdateDownload = useCallback(async () => {
    try {
      await invokeCommand("open_update_page", { url: updateTargetUrl(updateOffer) });
    } catch (failure) {
      setError(failureText(failure));
    }
  }, [updateOffer, setError]);

  const setUpdateDismissed = useCallback((value: boolean) => setDismissed(value), []);

  return {
    appVersion,
    updateOffer,
    updateDismissed,
    setUpdateDismissed,
    updateCheckBusy,
    updateCheckNote,
    runUpdateCheck,
    openUpdateDownload,
  };
}
