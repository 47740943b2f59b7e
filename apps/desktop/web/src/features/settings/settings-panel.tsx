// The Settings tab: fail-safe verdict, server and sharing state, interfaces, the status
// page, the version and update check, and on macOS the background helper.

import { ExternalLink } from "lucide-react";
import { type Dispatch, type SetStateAction, useRef } from "react";
import { FailsafeAlert, FailsafeChecks } from "@/components/failsafe/failsafe-alert";
import { Alert, AlertDescription } from "@/components/ui/alert";
import { Button } from "@/components/ui/button";
import { Card, CardContent } from "@/components/ui/card";
import { Separator } from "@/components/ui/separator";
import type { RunAction } from "@/lib/app-state";
import { type HelperStatus, helperStatusLabel, type UpdateCheck } from "@/lib/background-checks";
import { isMacPlatform } from "@/lib/platform";
import { absentValueText, checkForUpdatesText, openWebUiText, plugInFirstText } from "@/lib/texts";
import type { AppSnapshot } from "@/lib/types";
import { usePressFocus } from "@/lib/use-press-focus";
import { cn } from "@/lib/utils";
import { diagnosticsInput, diagnosticsRows } from "./diagnostics-rows";

function SectionHeading({ title, description }: { title: string; description: string }) {
  return (
    <div className="flex flex-col gap-1">
      <h2 className="text-[15px] font-semibold">{title}</h2>
      <p className="text-[13px] text-muted-foreground">{description}</p>
    </div>
  );
}

export function HelperSection({ helper }: { helper: HelperStatus }) {
  const { helperState, helperBusy } = helper;
  const kind = helperState.kind;
  return (
    <section aria-label="Helper" className="flex flex-col gap-3">
      <SectionHeading
        title="Background helper"
        description="The privileged helper binds the DHCP port and applies Internet Sharing without running Zantry as root."
      />
      <div className="flex justify-between gap-4 text-sm">
        <span className="text-muted-foreground">Status</span>
        <span role="status">{helperStatusLabel(helperState)}</span>
      </div>
      <div className="flex flex-wrap gap-2">
        <Button
          type="button"
          variant="outline"
          size="sm"
          disabled={helperBusy || kind === "checking"}
          onClick={() => void helper.reloadOutdatedHelper()}
        >
          {helperBusy ? "Reloading…" : "Reload helper"}
        </Button>
        {(kind === "needs-approval" || kind === "unhealthy") && (
          <Button
            type="button"
            variant="secondary"
            size="sm"
            disabled={helperBusy}
            onClick={() => void helper.openHelperSettings()}
          >
            Open System Settings
          </Button>
        )}
      </div>
    </section>
  );
}

export interface DiagnosticsSectionProps {
  snap: AppSnapshot;
  busy: boolean;
  /** Gets the pressed button, which takes the focus back once enabled. */
  onOpenWebUi: (control: HTMLElement) => void;
  onChooseInterface: () => void;
}

export function DiagnosticsSection({ snap, busy, onOpenWebUi, onChooseInterface }: DiagnosticsSectionProps) {
  return (
    <section aria-label="Diagnostics" className="flex flex-col gap-4">
      <SectionHeading title="Diagnostics" description="Prefer false-positive blocks over allowing Start on a shared LAN." />
      {snap.failsafeOk ? (
        <Alert>
          <AlertDescription className="gap-2">
            <p>
              {snap.carrier === false
                ? plugInFirstText
                : "Failsafe OK — DHCP Start is allowed on the selected interface."}
            </p>
            {snap.failsafeDetails && <FailsafeChecks details={snap.failsafeDetails} />}
          </AlertDescription>
        </Alert>
      ) : (
        <FailsafeAlert
          reason={snap.failsafeReason}
          details={snap.failsafeDetails}
          disabled={busy || snap.dhcpRunning}
          onChooseInterface={onChooseInterface}
        />
      )}
      <dl className="grid gap-1.5 text-sm">
        {diagnosticsRows(diagnosticsInput(snap)).map((row) => (
          <div key={row.label} className="flex justify-between gap-4">
            <dt className="text-muted-foreground">{row.label}</dt>
            <dd className={cn("text-right", row.mono ? "font-mono text-xs" : "font-medium")}>{row.value}</dd>
          </div>
        ))}
      </dl>
      <div className="flex flex-col gap-1.5">
        <p className="text-[12px] text-muted-foreground">Network interfaces</p>
        <ul className="grid gap-1 font-mono text-xs">
          {snap.interfaces.length === 0 ? (
            <li className="text-muted-foreground">none found</li>
          ) : (
            snap.interfaces.map((nic, index) => (
              <li key={`${index}-${nic.name}`} className="flex justify-between gap-4">
                <span>{nic.name}</span>
                <span className="text-muted-foreground">{nic.hasIpv4 ? nic.ipv4 : "no IPv4"}</span>
              </li>
            ))
          )}
        </ul>
      </div>
      <button
        type="button"
        title="localhost read-only page in the system browser"
        disabled={busy}
        onClick={(event) => onOpenWebUi(event.currentTarget)}
        className="flex w-fit items-center gap-1.5 text-[12px] text-muted-foreground hover:text-foreground disabled:opacity-45"
      >
        <ExternalLink className="size-3.5" aria-hidden="true" />
        {openWebUiText}
      </button>
    </section>
  );
}

export interface AboutSectionProps {
  update: UpdateCheck;
  busy: boolean;
  /** Gets the pressed button, which takes the focus back once enabled. */
  onCheckForUpdates: (control: HTMLElement) => void;
}

export function AboutSection({ update, busy, onCheckForUpdates }: AboutSectionProps) {
  return (
    <section aria-label="Updates" className="flex flex-col gap-3">
      <SectionHeading
        title="About"
        description="Soft-launch update check opens the public download page — no auto-install."
      />
      <div className="flex justify-between gap-4 rounded-lg bg-white/3 px-3 py-2 text-sm">
        <span className="text-muted-foreground">Version</span>
        <span className="font-mono">{update.appVersion ?? absentValueText}</span>
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <Button
          type="button"
          variant="outline"
          size="sm"
          disabled={busy || update.updateCheckBusy}
          onClick={(event) => onCheckForUpdates(event.currentTarget)}
        >
          {update.updateCheckBusy ? "Checking…" : checkForUpdatesText}
        </Button>
        {update.updateCheckNote && <span className="text-[12px] text-muted-foreground">{update.updateCheckNote}</span>}
      </div>
    </section>
  );
}

export interface SettingsPanelProps {
  snap: AppSnapshot;
  busy: boolean;
  error: string | null;
  helper: HelperStatus;
  update: UpdateCheck;
  /** Resolves true when the page was opened; a failure is the shared error then. */
  onOpenWebUi: () => Promise<boolean>;
  onChooseInterface: () => void;
  // Handed down by the shell like to the other panels; the panel itself sends nothing.
  run?: RunAction;
  setError?: Dispatch<SetStateAction<string | null>>;
  setToast?: Dispatch<SetStateAction<string | null>>;
}

export function SettingsPanel({ snap, busy, error, helper, update, onOpenWebUi, onChooseInterface }: SettingsPanelProps) {
  const press = usePressFocus();
  const refusalRef = useRef<HTMLParagraphElement>(null);
  return (
    <div className="flex flex-col gap-5 animate-rise">
      <h1 className="text-[17px] font-semibold">Settings</h1>
      <Card>
        <CardContent className="flex flex-col gap-6">
          {isMacPlatform(snap.sharing.platform) && (
            <>
              <HelperSection helper={helper} />
              <Separator />
            </>
          )}
          <DiagnosticsSection
            snap={snap}
            busy={busy}
            onOpenWebUi={(control) => void press(control, onOpenWebUi(), (ok) => (ok ? [] : [refusalRef]))}
            onChooseInterface={onChooseInterface}
          />
          <Separator />
          <AboutSection
            update={update}
            busy={busy}
            onCheckForUpdates={(control) => void press(control, update.runUpdateCheck(true))}
          />
          {error ? (
            <p ref={refusalRef} tabIndex={-1} role="alert" className="text-sm text-destructive">
              {error}
            </p>
          ) : null}
        </CardContent>
      </Card>
    </div>
  );
}
