// The Connect tab. Everything it shows comes from one ConnectionView; every button runs
// one action through the shared runAction.

import { type ComponentProps, type Dispatch, type RefObject, type SetStateAction, useState } from "react";
import { FailsafeAlert } from "@/components/failsafe/failsafe-alert";
import { Button } from "@/components/ui/button";
import type { RunAction } from "@/lib/app-state";
import type { AppSnapshot, PoolConfigDto } from "@/lib/types";
import { uplinkChoices } from "./advanced-model";
import { AdvancedSection } from "./advanced-section";
import { ConnectionFlow, NicPicker } from "./connection-flow";
import { buildConnectionView, connectionViewInput, nicSelectValue } from "./connection-view";
import { DevicesSection } from "./devices-section";
import { useConnectActions } from "./use-connect-actions";
import { usePressFocus } from "./use-press-focus";

export interface ConnectPanelProps {
  snap: AppSnapshot;
  poolDraft: PoolConfigDto;
  setPoolDraft: Dispatch<SetStateAction<PoolConfigDto>>;
  busy: boolean;
  error: string | null;
  run: RunAction;
  ifaceFocusRef: RefObject<HTMLButtonElement | null>;
  onChooseInterface: () => void;
  selectedProfileId: string | null;
  setSelectedProfileId: Dispatch<SetStateAction<string | null>>;
}

function ErrorLine({ text, ...focusable }: { text: string } & Pick<ComponentProps<"p">, "ref" | "tabIndex">) {
  return (
    <p role="alert" className="text-sm text-destructive" {...focusable}>
      {text}
    </p>
  );
}

export function ConnectPanel(props: ConnectPanelProps) {
  const { snap, poolDraft, busy, error } = props;
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [nameDraft, setNameDraft] = useState("");
  const locked = busy || snap.dhcpRunning;
  const actions = useConnectActions({
    snap,
    poolDraft,
    run: props.run,
    selectedProfileId: props.selectedProfileId,
    setSelectedProfileId: props.setSelectedProfileId,
    nameDraft,
    setNameDraft,
  });
  const view = buildConnectionView(connectionViewInput(snap, poolDraft, busy, actions.starting));
  const { buttonRef, refusalRef, answered } = usePressFocus();

  return (
    <div className="flex flex-col gap-5 animate-rise">
      <header className="flex items-baseline justify-between gap-4">
        <h1 className="text-[17px] font-semibold">Connect</h1>
        <span role="status" className="text-[12px] text-muted-foreground">
          {view.statusLabel}
        </span>
      </header>
      {!snap.failsafeOk && (
        <FailsafeAlert
          reason={snap.failsafeReason}
          details={snap.failsafeDetails}
          collapsibleDetails
          disabled={locked}
          onChooseInterface={props.onChooseInterface}
        />
      )}
      <ConnectionFlow
        view={view}
        onToggleShare={actions.toggleShare}
        nicPicker={
          <NicPicker
            interfaces={snap.interfaces}
            value={nicSelectValue(snap.interfaces, snap.pool)}
            disabled={locked}
            triggerRef={props.ifaceFocusRef}
            onSelect={actions.selectNic}
          />
        }
      />
      {view.addressNote !== null && (
        <p className="text-[12px] leading-relaxed text-muted-foreground">{view.addressNote}</p>
      )}
      <div className="flex flex-wrap items-center gap-3">
        {view.running ? (
          <Button
            ref={buttonRef}
            type="button"
            variant="outline"
            disabled={!view.canStop}
            onClick={() => void actions.stop().then(answered)}
          >
            Stop
          </Button>
        ) : (
          <Button
            ref={buttonRef}
            type="button"
            disabled={!view.canStart}
            onClick={() => void actions.start().then(answered)}
          >
            Start
          </Button>
        )}
        {view.startHint !== null && <span className="text-[12px] text-muted-foreground">{view.startHint}</span>}
      </div>
      {snap.serverError != null && <ErrorLine text={snap.serverError} />}
      {snap.sharing.lastError != null && <ErrorLine text={snap.sharing.lastError} />}
      {error != null && <ErrorLine ref={refusalRef} tabIndex={-1} text={error} />}
      {view.running && <DevicesSection leases={snap.leases} />}
      <AdvancedSection
        open={advancedOpen}
        onOpenChange={setAdvancedOpen}
        pool={poolDraft}
        onPoolChange={props.setPoolDraft}
        locked={locked}
        uplinkName={snap.sharing.uplinkIface}
        suggestedUplink={snap.suggestedUplink}
        uplinkChoices={uplinkChoices(snap.interfaces, snap.pool.interfaceName)}
        onChangeUplink={actions.changeUplink}
        lanCidr={snap.sharing.lanCidr}
        natStatusLabel={snap.sharing.natStatusLabel}
        saved={{
          profiles: snap.profiles,
          selectedId: props.selectedProfileId,
          onSelect: props.setSelectedProfileId,
          nameDraft,
          onNameChange: setNameDraft,
          onApply: actions.apply,
          onSave: () => void actions.save(),
          onRename: () => void actions.rename(),
          onDelete: () => void actions.remove(),
        }}
      />
    </div>
  );
}
