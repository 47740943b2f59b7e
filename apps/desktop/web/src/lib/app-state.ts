// The page's whole view of the system: the last snapshot applied plus the few values
// that belong to the page alone. The native side never pushes, so the hook polls.

import { type Dispatch, type SetStateAction, useCallback, useEffect, useRef, useState } from "react";
import { invokeCommand } from "./bridge";
import { defaultPool } from "./pool";
import {
  errorAfterCheck,
  failureText,
  isFailsafeBlockText,
  keepTypedSince,
  mergePoolDraft,
  mergePollStatus,
} from "./snapshot-merge";
import { failsafeToastText } from "./texts";
import type { AppSnapshot, PoolConfigDto } from "./types";

export const pollIntervalMs = 2000;
export const toastDurationMs = 4000;

export interface RefreshOptions {
  /** Keep the current error text (used after a failed action). */
  keepError?: boolean;
  /** The draft when the last action was answered: what the user typed since then stays. */
  typedSince?: PoolConfigDto;
}

/** One state-changing command, answering a complete snapshot. */
export type Action = () => Promise<AppSnapshot>;

/** Resolves true when the action succeeded, false when it failed; never rejects. */
export type RunAction = (action: Action) => Promise<boolean>;

export interface AppState {
  snap: AppSnapshot | null;
  setSnap: Dispatch<SetStateAction<AppSnapshot | null>>;
  error: string | null;
  setError: Dispatch<SetStateAction<string | null>>;
  busy: boolean;
  setBusy: Dispatch<SetStateAction<boolean>>;
  toast: string | null;
  setToast: Dispatch<SetStateAction<string | null>>;
  poolDraft: PoolConfigDto;
  setPoolDraft: Dispatch<SetStateAction<PoolConfigDto>>;
  /** The chosen saved profile's id, null for none (an id may be empty in a hand-edited file). */
  selectedProfileId: string | null;
  setSelectedProfileId: Dispatch<SetStateAction<string | null>>;
  refresh: (options?: RefreshOptions) => Promise<void>;
  run: RunAction;
}

export function useAppState(): AppState {
  const [snap, setSnap] = useState<AppSnapshot | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [toast, setToast] = useState<string | null>(null);
  const [poolDraft, setPoolDraft] = useState<PoolConfigDto>(defaultPool);
  const [selectedProfileId, setSelectedProfileId] = useState<string | null>(null);
  // The pool of the last snapshot applied; only applySnapshot reads and writes it.
  const previousPool = useRef<PoolConfigDto | null>(null);
  // The draft of the last render, for a refresh that runs while the user types.
  const currentDraft = useRef(poolDraft);
  useEffect(() => {
    currentDraft.current = poolDraft;
  }, [poolDraft]);

  const applySnapshot = useCallback((snapshot: AppSnapshot, typedSince?: PoolConfigDto) => {
    const prev = previousPool.current;
    previousPool.current = snapshot.pool;
    setSnap(snapshot);
    setPoolDraft((draft) => {
      const merged = mergePoolDraft(draft, prev, snapshot.pool);
      return typedSince ? keepTypedSince(merged, draft, typedSince) : merged;
    });
    setSelectedProfileId((id) => (id !== null && snapshot.profiles.some((profile) => profile.id === id) ? id : null));
    setError((text) => errorAfterCheck(text, snapshot));
  }, []);

  const refresh = useCallback(
    async (options?: RefreshOptions) => {
      try {
        const snapshot = await invokeCommand("get_snapshot");
        applySnapshot(snapshot, options?.typedSince);
        if (!options?.keepError) setError(null);
      } catch (failure) {
        setError(failureText(failure));
      }
    },
    [applySnapshot],
  );

  const run = useCallback<RunAction>(
    async (action) => {
      setBusy(true);
      setError(null);
      try {
        applySnapshot(await action());
        return true;
      } catch (failure) {
        const text = failureText(failure);
        setError(text);
        if (isFailsafeBlockText(text)) setToast(failsafeToastText);
        // The refusal is the answer: the controls are the user's again at once, and the
        // fresh state that follows keeps what they type meanwhile.
        void refresh({ keepError: true, typedSince: currentDraft.current });
        return false;
      } finally {
        setBusy(false);
      }
    },
    [applySnapshot, refresh],
  );

  useEffect(() => {
    invokeCommand("get_snapshot").then(applySnapshot, (failure) => setError(failureText(failure)));
  }, [applySnapshot]);

  // "none" before the first snapshot, so its arrival restarts the timer with a fresh phase.
  const timerMode = snap == null ? "none" : snap.dhcpRunning === true ? "running" : "stopped";

  useEffect(() => {
    const tick =
      timerMode === "running"
        ? () => void refresh()
        : () => {
            invokeCommand("poll_status").then(
              (poll) => {
                setSnap((current) => (current ? mergePollStatus(current, poll) : current));
                setError((text) => errorAfterCheck(text, poll));
              },
              () => {},
            );
          };
    const timer = setInterval(tick, pollIntervalMs);
    return () => clearInterval(timer);
  }, [timerMode, refresh]);

  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), toastDurationMs);
    return () => clearTimeout(timer);
  }, [toast]);

  return {
    snap,
    setSnap,
    error,
    setError,
    busy,
    setBusy,
    toast,
    setToast,
    poolDraft,
    setPoolDraft,
    selectedProfileId,
    setSelectedProfileId,
    refresh,
    run,
  };
}
