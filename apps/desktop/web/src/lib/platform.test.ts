import { describe, expect, it } from "vitest";
import { hostCardTitle, isLinkLocal, isMacPlatform, isWindowsPlatform, natBackendLabel, windowsNicHint } from "./platform";

const hint =
  "A wired NIC appears here once its cable is connected and it has an IPv4 address — set a fixed one on the adapter; Zantry does not assign it on Windows.";

describe("platform helpers", () => {
  it.each([
    { platform: "Windows", mac: false, windows: true, title: "This PC", nat: "ICS (Windows)" },
    { platform: "  Windows ", mac: false, windows: true, title: "This PC", nat: "ICS (Windows)" },
    { platform: "macOS", mac: true, windows: false, title: "This Mac", nat: "pf NAT (macOS)" },
    { platform: "MACOS", mac: true, windows: false, title: "This Mac", nat: "pf NAT (macOS)" },
    { platform: "unsupported", mac: false, windows: false, title: "This PC", nat: "unavailable" },
    { platform: "mock", mac: false, windows: false, title: "This PC", nat: "unavailable" },
  ])("$platform", ({ platform, mac, windows, title, nat }) => {
    expect(isMacPlatform(platform)).toBe(mac);
    expect(isWindowsPlatform(platform)).toBe(windows);
    expect(hostCardTitle(platform)).toBe(title);
    expect(natBackendLabel(platform)).toBe(nat);
  });

  it.each<[string, number, string | null]>([
    [" Windows ", 1, hint],
    ["Windows", 0, hint],
    ["Windows", 2, null],
    ["macOS", 1, null],
    ["unsupported", 1, null],
  ])("windowsNicHint(%j, %d)", (platform, count, want) => {
    expect(windowsNicHint(platform, count)).toBe(want);
  });

  it.each<[string, boolean]>([
    ["169.254.10.2", true],
    ["169.25.1.1", false],
    ["10.169.254.1", false],
    ["", false],
  ])("isLinkLocal(%j)", (address, want) => {
    expect(isLinkLocal(address)).toBe(want);
  });
});
