// Records of the background-helper and update checks, shared by the shell and the Settings tab.

import type { UpdateInfo } from "./types";

export type HelperKind = "checking" | "ok" | "outdated" | "needs-approval" | "unhealthy";

export interface HelperState {
  kind: HelperKind;
}

const helperLabels: Record<HelperKind, string> = {
  checking: "Checking…",
  ok: "Running and up to date",
  outdated: "Older version — reload to update",
  "needs-approval": "Needs approval in System Settings",
  unhealthy: "Not responding",
};

export function helperStatusLabel(state: HelperState): string {
  return helperLabels[state.kind];
}

export interface HelperStatus {
  helperState: HelperState;
  helperBusy: boolean;
  outdatedDismissed: boolean;
  setOutdatedDismissed: (value: boolean) => void;
  repairTried: boolean;
  checkHelper: () => Promise<void>;
  reloadOutdatedHelper: () => Promise<void>;
  repairHelper: () => Promise<void>;
  openHelperSettings: () => Promise<void>;
}

export interface UpdateCheck {
  appVersion: string | null;
  updateOffer: UpdateInfo | null;
  updateDismissed: boolean;
  setUpdateDismissed: (value: boolean) => void;
  updateCheckBusy: boolean;
  updateCheckNote: string | null;
  runUpdateCheck: (manual: boolean) => Promise<void>;
  openUpdateDownload: () => Promise<void>;
}
