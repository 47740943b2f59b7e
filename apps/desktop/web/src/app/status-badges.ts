// The sidebar's two badges: whether DHCP runs, and whether it may (or does) serve safely.

import { noCableText, startupBlockedText } from "@/lib/texts";
import type { AppSnapshot } from "@/lib/types";

export type BadgeTone = "on" | "off" | "ok" | "alert" | "caution";

export interface BadgeView {
  text: string;
  tone: BadgeTone;
}

export const notAnsweringText = "Not answering";

export function statusBadges(
  snap: Pick<AppSnapshot, "dhcpRunning" | "failsafeOk" | "carrier" | "servingState">,
): { dhcp: BadgeView; failsafe: BadgeView } {
  const dhcp: BadgeView = snap.dhcpRunning ? { text: "Running", tone: "on" } : { text: "Stopped", tone: "off" };
  // Green only where the check passed, the cable is live and a running server answers.
  let failsafe: BadgeView;
  if (!snap.failsafeOk) failsafe = { text: startupBlockedText, tone: "alert" };
  else if (snap.carrier === false) failsafe = { text: noCableText, tone: "alert" };
  else if (snap.dhcpRunning && snap.servingState !== null && snap.servingState !== "answering") {
    failsafe = { text: notAnsweringText, tone: "caution" };
  } else failsafe = { text: "Failsafe OK", tone: "ok" };
  return { dhcp, failsafe };
}
