// The root of the front end: owns the shared hooks so every panel works on one snapshot,
// one error text, one busy flag and one toast, and lays out the window.

import { useCallback, useRef, useState } from "react";
import { ApprovalDialog, OutdatedHelperDialog } from "@/app/helper-dialog";
import type { TabId } from "@/app/navigation";
import { Footer, LoadingScreen, Toast, UpdateBanner } from "@/app/shell-parts";
import { Sidebar } from "@/app/sidebar";
import { ConnectPanel } from "@/features/connect/connect-panel";
import { useHelperStatus } from "@/features/helper/use-helper-status";
import { useUpdateCheck } from "@/features/helper/use-update-check";
import { ScanPanel } from "@/features/scan/scan-panel";
import { SettingsPanel } from "@/features/settings/settings-panel";
import { useAppState } from "@/lib/app-state";
import { invokeCommand } from "@/lib/bridge";
import { failureText } from "@/lib/snapshot-merge";
import { openWebUiText } from "@/lib/texts";

export const focusDelayMs = 50;

export function App() {
  const state = useAppState();
  const { snap, error, setError, busy, setBusy, toast, setToast, run } = state;
  const update = useUpdateCheck(setError);
  const helper = useHelperStatus();
  const [activeTab, setActiveTab] = useState<TabId>("connect");
  const ifaceFocusRef = useRef<HTMLButtonElement | null>(null);

  const chooseInterface = useCallback(() => {
    setActiveTab("connect");
    setTimeout(() => {
      const target = ifaceFocusRef.current;
      if (!target) return;
      target.scrollIntoView({ behavior: "smooth", block: "center" });
      target.focus();
    }, focusDelayMs);
  }, []);

  const handleOpenWebUi = useCallback(async () => {
    setBusy(true);
    setError(null);
    try {
      const info = await invokeCommand("open_web_ui");
      setToast(`${openWebUiText}: ${info.url}`);
      return true;
    } catch (failure) {
      setError(failureText(failure));
      return false;
    } finally {
      setBusy(false);
    }
  }, [setBusy, setError, setToast]);

  if (!snap) return <LoadingScreen />;

  return (
    <>
      <OutdatedHelperDialog helper={helper} />
      <ApprovalDialog helper={helper} />
      <div className="flex min-h-svh animate-fade-in">
        <Sidebar snap={snap} activeTab={activeTab} onSelectTab={setActiveTab} />
        <main className="flex min-w-0 flex-1 flex-col bg-background/40">
          <div className="flex-1 overflow-y-auto p-8 sm:px-10 sm:py-9">
            <div className="mx-auto flex w-full max-w-[760px] flex-col gap-5">
              {toast ? <Toast text={toast} /> : null}
              <UpdateBanner update={update} busy={busy} />
              <div hidden={activeTab !== "connect"}>
                <ConnectPanel
                  snap={snap}
                  poolDraft={state.poolDraft}
                  setPoolDraft={state.setPoolDraft}
                  busy={busy}
                  error={error}
                  run={run}
                  ifaceFocusRef={ifaceFocusRef}
                  onChooseInterface={chooseInterface}
                  selectedProfileId={state.selectedProfileId}
                  setSelectedProfileId={state.setSelectedProfileId}
                />
              </div>
              <div hidden={activeTab !== "scan"}>
                <ScanPanel snap={snap} busy={busy} error={error} run={run} />
              </div>
              <div hidden={activeTab !== "settings"}>
                <SettingsPanel
                  snap={snap}
                  busy={busy}
                  error={error}
                  helper={helper}
                  update={update}
                  onOpenWebUi={handleOpenWebUi}
                  onChooseInterface={chooseInterface}
                  run={run}
                  setError={setError}
                  setToast={setToast}
                />
              </div>
            </div>
          </div>
          <Footer platform={snap.sharing.platform} />
        </main>
      </div>
    </>
  );
}
