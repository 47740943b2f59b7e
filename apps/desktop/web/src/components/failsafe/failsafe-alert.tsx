// The "Startup blocked" warning and the list of fail-safe checks, shown by the Connect
// and Settings tabs. They read only their props.

import { CircleAlert } from "lucide-react";
import { useState } from "react";
import { Alert, AlertDescription, AlertTitle } from "@/components/ui/alert";
import { Button } from "@/components/ui/button";
import { failsafeCheckRows } from "@/lib/failsafe-checks";
import { chooseAnotherInterfaceText, defaultFailsafeBlockText, startupBlockedText } from "@/lib/texts";
import type { FailsafeDetails } from "@/lib/types";
import { cn } from "@/lib/utils";

export function FailsafeChecks({ details }: { details: FailsafeDetails }) {
  const rows = failsafeCheckRows(details);
  const checked = rows[rows.length - 1];
  return (
    <dl aria-label="Failsafe checks" className="grid w-full gap-1 rounded-lg bg-black/10 px-3 py-2 text-sm">
      {rows.slice(0, -1).map((row) => (
        <div key={row.label} className="flex justify-between gap-4">
          <dt className="text-muted-foreground">{row.label}</dt>
          <dd className={cn("text-right", row.blocks && "font-medium text-foreground")}>{row.value}</dd>
        </div>
      ))}
      <div className="flex justify-between gap-4 text-muted-foreground">
        <dt>{checked.label}</dt>
        <dd className="text-right">{checked.value}</dd>
      </div>
    </dl>
  );
}

export function FailsafeDetailsToggle({ details }: { details: FailsafeDetails }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((value) => !value)}
        className="text-[12px] underline underline-offset-2 hover:text-foreground"
      >
        Why?
      </button>
      {open && <FailsafeChecks details={details} />}
    </>
  );
}

export interface FailsafeAlertProps {
  reason: string | null | undefined;
  details: FailsafeDetails | null | undefined;
  onChooseInterface: () => void;
  disabled: boolean;
  collapsibleDetails?: boolean;
}

export function FailsafeAlert({
  reason,
  details,
  onChooseInterface,
  disabled,
  collapsibleDetails = false,
}: FailsafeAlertProps) {
  return (
    <Alert className="rounded-xl border-warning/20 bg-warning/10 text-foreground [&>svg]:text-warning">
      <CircleAlert aria-hidden="true" />
      <AlertTitle className="text-[15px] font-semibold">{startupBlockedText}</AlertTitle>
      <AlertDescription className="gap-2 text-[13px] leading-relaxed text-muted-foreground">
        <p>{reason ?? defaultFailsafeBlockText}</p>
        {details &&
          (collapsibleDetails ? <FailsafeDetailsToggle details={details} /> : <FailsafeChecks details={details} />)}
        <Button type="button" variant="outline" size="sm" disabled={disabled} onClick={onChooseInterface}>
          {chooseAnotherInterfaceText}
        </Button>
      </AlertDescription>
    </Alert>
  );
}
