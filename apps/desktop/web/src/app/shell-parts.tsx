// The loading screen, the toast, the update banner and the footer of the window.

import { LoaderCircle } from "lucide-react";
import { Alert, AlertDescription } from "@/components/ui/alert";
import { Button } from "@/components/ui/button";
import type { UpdateCheck } from "@/lib/background-checks";
import { natBackendLabel } from "@/lib/platform";
import { downloadText, laterText, updateAvailableText } from "@/lib/texts";
import { dhcpCodecName } from "./navigation";

// Shown at once, not faded in: text at no opacity is no first frame, and the window opens on this.
export function LoadingScreen() {
  return (
    <div className="flex min-h-svh items-center justify-center gap-2.5 text-[13px] text-muted-foreground">
      <LoaderCircle className="size-3.5 animate-spin" aria-hidden="true" />
      <p>Loading Zantry…</p>
    </div>
  );
}

export function Toast({ text }: { text: string }) {
  return (
    <Alert role="status" className="rounded-2xl border-destructive/20 bg-destructive/10 text-destructive animate-rise">
      <AlertDescription className="text-[13px] font-medium text-destructive">{text}</AlertDescription>
    </Alert>
  );
}

export function UpdateBanner({ update, busy }: { update: UpdateCheck; busy: boolean }) {
  const offer = update.updateOffer;
  if (!offer || offer.updateAvailable !== true || update.updateDismissed) return null;
  return (
    <Alert role="status" className="rounded-2xl border-primary/25 bg-primary/10 animate-rise">
      <AlertDescription className="flex flex-wrap items-center justify-between gap-3 text-[13px]">
        <span className="font-medium text-foreground">
          {updateAvailableText} ({offer.latestVersion ?? "…"})
        </span>
        <span className="flex flex-wrap gap-2">
          <Button type="button" size="sm" disabled={busy} onClick={() => void update.openUpdateDownload()}>
            {downloadText}
          </Button>
          <Button type="button" size="sm" variant="outline" onClick={() => update.setUpdateDismissed(true)}>
            {laterText}
          </Button>
        </span>
      </AlertDescription>
    </Alert>
  );
}

export function Footer({ platform }: { platform: string }) {
  const text = `DHCP: ${dhcpCodecName} + UDP/67 · Share: ${natBackendLabel(platform)} · Scan: TCP + ARP · Failsafe: route + optional Discover probe`;
  // One line at any window width: cut with an ellipsis, the whole text as tooltip.
  return (
    <footer
      className="truncate border-t border-white/6 px-8 py-3 text-[11px] text-muted-foreground/50 sm:px-10"
      title={text}
    >
      {text}
    </footer>
  );
}
