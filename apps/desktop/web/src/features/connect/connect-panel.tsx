// The Connect tab. Everything it shows comes from one ConnectionView; every button runs
// one action through the shared runAction.

import { type ComponentProps, type Dispatch, type RefObject, type SetStateAction, useRef, useState } from "react";
import { FailsafeAlert } from "@/components/failsafe/failsafe-alert";
import { Button } from "@/components/ui/button";
import type { RunAction } from "@/lib/app-state";
import { shownServerError } from "@/lib/snapshot-merge";
import { type FocusTarget, usePressFocus } from "@/lib/use-press-focus";
import type { AppSnapshot, PoolConfigDto } from "@/lib/types";
import { uplinkChoices } from "./advanced-model";
import { AdvancedSection } from "./advanced-section";
import { ConnectionFlow, NicPicker } from "./connection-flow";
import { buildConnectionView, connectionViewInput, nicSelectValue } from "./connection-view";
import { DevicesSection } from "./devices-section";
import { useConnectActions } from "./use-connect-actions";
import { useFocusAfterSelfStop } from "./use-focus-after-self-stop";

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

const pickerId = "saved-settings";
const byId = (id: string) => () => document.getElementById(id);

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
  const press = usePressFocus();
  /** The Start or Stop button, whichever is shown. */
  const buttonRef = useRef<HTMLButtonElement>(null);
  const shareRef = useRef<HTMLButtonElement>(null);
  /** The action's error line, while it is shown: what to read after a refusal. */
  const refusalRef = useRef<HTMLParagraphElement>(null);
  // After a refusal the refusal is what to read next (Start may stand disabled while the
  // check blocks); from the text Tab goes on to Advanced, Shift+Tab back to the controls.
  const onRefusal =
    (...shows: FocusTarget[]) =>
    (ok: boolean): FocusTarget[] =>
      ok ? shows : [refusalRef];
  const serverError = shownServerError(snap);
  /** The server's own error line: what to read when the server stopped by itself. */
  const serverErrorRef = useRef<HTMLParagraphElement>(null);
  useFocusAfterSelfStop(snap.dhcpRunning, buttonRef, serverErrorRef);
  // The sharing record keeps the refusal that the error line shows already.
  const shareError = snap.sharing.lastError !== error ? snap.sharing.lastError : null;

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
        shareRef={shareRef}
        onToggleShare={(enabled) => void press(shareRef, actions.toggleShare(enabled), onRefusal())}
        nicPicker={
          view.noInterfaceNote !== null ? (
            <p className="text-[12px] leading-relaxed text-muted-foreground">{view.noInterfaceNote}</p>
          ) : (
            <NicPicker
              interfaces={snap.interfaces}
              value={nicSelectValue(snap.interfaces, snap.pool)}
              disabled={locked}
              triggerRef={props.ifaceFocusRef}
              onSelect={actions.selectNic}
            />
          )
        }
      />
      {view.share.note !== null && (
        <p id="share-note" className="text-[12px] text-muted-foreground">
          {view.share.note}
        </p>
      )}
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
            onClick={() => void press(buttonRef, actions.stop(), onRefusal())}
          >
            Stop
          </Button>
        ) : (
          <Button
            ref={buttonRef}
            type="button"
            disabled={!view.canStart}
            onClick={() => void press(buttonRef, actions.start(), onRefusal())}
          >
            Start
          </Button>
        )}
        {view.startHint !== null && <span className="text-[12px] text-muted-foreground">{view.startHint}</span>}
      </div>
      {serverError !== null && <ErrorLine ref={serverErrorRef} tabIndex={-1} text={serverError} />}
      {shareError != null && <ErrorLine text={shareError} />}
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
          unreadable: snap.profilesError,
          selectedId: props.selectedProfileId,
          onSelect: props.setSelectedProfileId,
          nameDraft,
          onNameChange: setNameDraft,
          // Save and Rename empty the name, which disables them: the picker shows the result.
          onApply: (control) => void press(control, actions.apply(), onRefusal()),
          onSave: (control) => void press(control, actions.save(), onRefusal(byId(pickerId))),
          onRename: (control) => void press(control, actions.rename(), onRefusal(byId(pickerId))),
          onDelete: (control) =>
            void press(control, actions.remove(), onRefusal(byId(pickerId), byId("saved-settings-name"))),
        }}
      />
    </div>
  );
}
