// The commands behind the Connect tab's controls, each run through the shared runAction.

import { useState } from "react";
import type { RunAction } from "@/lib/app-state";
import { invokeCommand, startDhcpWithPool } from "@/lib/bridge";
import type { ArgsParam, SnapshotCommand } from "@/lib/commands";
import { poolToSend } from "@/lib/pool";
import type { AppSnapshot, PoolConfigDto } from "@/lib/types";
import { shareConfigForToggle } from "./connection-view";

export interface ConnectActionsInput {
  snap: AppSnapshot;
  poolDraft: PoolConfigDto;
  run: RunAction;
  /** null: no profile chosen, and the three profile actions send nothing. */
  selectedProfileId: string | null;
  setSelectedProfileId: (id: string | null) => void;
  nameDraft: string;
  setNameDraft: (name: string) => void;
}

const command =
  <K extends SnapshotCommand>(name: K, ...args: ArgsParam<K>) =>
  (): Promise<AppSnapshot> =>
    invokeCommand(name, ...args);

export function useConnectActions(input: ConnectActionsInput) {
  const { snap, poolDraft, run, selectedProfileId, nameDraft } = input;
  const outgoingPool = poolToSend(poolDraft, snap.pool);
  const downlink = snap.pool.interfaceName;
  // True from the press of Start to its answer: the pool's save checks the network first,
  // then start_dhcp listens for other servers for up to seconds, which the Start hint says.
  const [starting, setStarting] = useState(false);

  return {
    starting,
    /** Resolves true when the server was started; the refusal is the hook's error then. */
    start: () => {
      setStarting(true);
      return run(() => startDhcpWithPool(invokeCommand, outgoingPool).finally(() => setStarting(false)));
    },
    /** Resolves true when the server was stopped. */
    stop: () => run(command("stop_dhcp")),
    selectNic: (name: string, ipv4: string) => void run(command("select_interface", { name, ipv4 })),
    toggleShare: (enabled: boolean) =>
      run(
        command("set_share_config", {
          share: shareConfigForToggle(enabled, snap.sharing.uplinkIface, snap.suggestedUplink, downlink),
        }),
      ),
    changeUplink: (uplinkIface: string) =>
      void run(
        command("set_share_config", {
          share: { enabled: snap.sharing.enabled, uplinkIface, downlinkIface: downlink },
        }),
      ),
    // Each profile action resolves true when it succeeded (false when refused or not sent).
    apply: async () => selectedProfileId !== null && run(command("apply_profile", { id: selectedProfileId })),
    save: async () => {
      const ok = await run(command("save_profile", { req: { name: nameDraft.trim(), pool: outgoingPool } }));
      if (ok) input.setNameDraft("");
      return ok;
    },
    rename: async () => {
      if (selectedProfileId === null) return false;
      const ok = await run(command("rename_profile", { req: { id: selectedProfileId, name: nameDraft.trim() } }));
      if (ok) input.setNameDraft("");
      return ok;
    },
    remove: async () => {
      if (selectedProfileId === null) return false;
      const ok = await run(command("delete_profile", { id: selectedProfileId }));
      if (ok) input.setSelectedProfileId(null);
      return ok;
    },
  };
}
