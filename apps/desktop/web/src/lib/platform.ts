// Helpers keyed on the `platform` text of the snapshot's `sharing` record.

function normalized(platform: string): string {
  return platform.trim().toLowerCase();
}

export function isMacPlatform(platform: string): boolean {
  return normalized(platform) === "macos";
}

export function isWindowsPlatform(platform: string): boolean {
  return normalized(platform) === "windows";
}

export function hostCardTitle(platform: string): string {
  return isMacPlatform(platform) ? "This Mac" : "This PC";
}

export function windowsNicHint(platform: string, interfaceCount: number): string | null {
  if (isWindowsPlatform(platform) && interfaceCount <= 1) {
    return "A wired NIC appears here once its cable is connected and it has an IPv4 address — set a fixed one on the adapter; Zantry does not assign it on Windows.";
  }
  return null;
}

export function natBackendLabel(platform: string): string {
  if (isMacPlatform(platform)) return "pf NAT (macOS)";
  if (isWindowsPlatform(platform)) return "ICS (Windows)";
  return "unavailable";
}

export function isLinkLocal(address: string): boolean {
  return address.startsWith("169.254.");
}
