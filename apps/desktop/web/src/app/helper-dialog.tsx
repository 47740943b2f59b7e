// Modal dialogs about the background helper; they follow the helper state alone.

import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import type { HelperStatus } from "@/lib/background-checks";

const outdatedText =
  "Zantry's background helper is an older version than this app. It still runs, but it lacks newer safety features — for example, switching Internet Sharing off automatically if Zantry quits unexpectedly. Reload it to use the helper that ships with this app.";
const approvalText =
  "Zantry needs one-time approval for its background helper, used for DHCP and Internet Sharing. Click below, then allow it in System Settings — this closes automatically once approved.";
const unhealthyText =
  "Zantry's background helper is approved but isn't currently responding — this can happen after rebuilding or reinstalling the app. Try Repair first; if that doesn't fix it, toggle it off and back on in System Settings.";

function DialogFrame({ heading, children, buttons }: { heading: string; children: ReactNode; buttons: ReactNode }) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-4 backdrop-blur-sm">
      <div
        role="dialog"
        aria-modal="true"
        aria-label={heading}
        className="w-full max-w-sm rounded-2xl border border-white/10 bg-[#151b18] p-6 shadow-[0_25px_50px_-12px_#00000040]"
      >
        <h2 className="text-[15px] font-semibold text-foreground">{heading}</h2>
        {children}
        <div className="mt-4 flex gap-2">{buttons}</div>
      </div>
    </div>
  );
}

function Paragraph({ children }: { children: ReactNode }) {
  return <p className="mt-2 text-[13px] leading-relaxed text-muted-foreground">{children}</p>;
}

export function OutdatedHelperDialog({ helper }: { helper: HelperStatus }) {
  if (helper.helperState.kind !== "outdated" || helper.outdatedDismissed) return null;
  return (
    <DialogFrame
      heading="Helper needs updating"
      buttons={
        <>
          <Button type="button" disabled={helper.helperBusy} onClick={() => void helper.reloadOutdatedHelper()}>
            {helper.helperBusy ? "Reloading…" : "Reload helper"}
          </Button>
          <Button
            type="button"
            variant="secondary"
            disabled={helper.helperBusy}
            onClick={() => helper.setOutdatedDismissed(true)}
          >
            Continue anyway
          </Button>
        </>
      }
    >
      <Paragraph>{outdatedText}</Paragraph>
      {helper.repairTried && (
        <Paragraph>
          Still the old helper? Quit Zantry, run{" "}
          <code className="rounded bg-white/10 px-1 py-0.5 text-[12px]">
            sudo launchctl bootout system/com.melvo.zantry.helper
          </code>{" "}
          in Terminal, then reopen Zantry.
        </Paragraph>
      )}
    </DialogFrame>
  );
}

export function ApprovalDialog({ helper }: { helper: HelperStatus }) {
  const kind = helper.helperState.kind;
  if (kind === "needs-approval") {
    return (
      <DialogFrame
        heading="One-time permission needed"
        buttons={
          <Button
            type="button"
            className="flex-1"
            disabled={helper.helperBusy}
            onClick={async () => {
              await helper.repairHelper();
              await helper.openHelperSettings();
            }}
          >
            Open System Settings
          </Button>
        }
      >
        <Paragraph>{approvalText}</Paragraph>
      </DialogFrame>
    );
  }
  if (kind === "unhealthy") {
    return (
      <DialogFrame
        heading="Helper isn't responding"
        buttons={
          <>
            <Button
              type="button"
              variant="secondary"
              disabled={helper.helperBusy}
              onClick={() => void helper.repairHelper()}
            >
              {helper.helperBusy ? "Repairing…" : "Repair"}
            </Button>
            <Button
              type="button"
              className="flex-1"
              disabled={helper.helperBusy}
              onClick={() => void helper.openHelperSettings()}
            >
              Open System Settings
            </Button>
          </>
        }
      >
        <Paragraph>{unhealthyText}</Paragraph>
      </DialogFrame>
    );
  }
  return null;
}
