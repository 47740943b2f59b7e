// Texts that several parts of the front end show; kept in one place so they stay identical.

export const startupBlockedText = "Startup blocked";
export const chooseAnotherInterfaceText = "Choose another interface";

/** The same English text as the native fail-safe block message. */
export const defaultFailsafeBlockText =
  "Another DHCP server may already be on this network, or internet traffic may be flowing. To avoid taking down a corporate LAN, startup is blocked. Confirm you're on a direct or isolated link, then try again.";

export const failsafeToastText = "Unsafe network — DHCP not started";
export const waitingForDeviceText = "Waiting for device…";
export const openWebUiText = "Open web UI";
export const updateAvailableText = "Update available";
export const downloadText = "Download";
export const laterText = "Later";
export const checkForUpdatesText = "Check for updates";
export const upToDateText = "You're up to date";
export const couldNotCheckText = "Could not check for updates";

/** Shown in a table cell or fact list for an absent value. */
export const absentValueText = "—";

// Texts the native side writes with the names filled in; the page knows them by their form.
export const noCableRefusalTemplate =
  "No cable on {interface}: plug in the device, then press Start. Zantry must first listen on a live cable for other DHCP servers.";
export const foreignServerStopTemplate =
  "DHCP stopped: another DHCP server ({address}) answers on {interface}. Start works again once it has gone.";
export const addressInUseTemplate =
  "Another device on {interface} already uses {address}, the server address of this pool: choose another server address, or check the cable.";
/** Follows a stop text when sharing was on. */
export const sharingSwitchedOffText = "Internet sharing was switched off.";

export const noCableText = "No cable";
export const plugInFirstText = "Plug in the device first: Zantry listens on a live cable before it serves.";

/** Fills a template's {name} places. */
export function fillTemplate(template: string, values: Record<string, string>): string {
  return template.replace(/\{(\w+)\}/g, (place, name: string) => values[name] ?? place);
}

/** Whether `text` is `template` with its places filled by any non-empty text. */
export function matchesTemplate(text: string, template: string): boolean {
  const pieces = template.split(/\{\w+\}/).map((piece) => piece.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
  return new RegExp(`^${pieces.join(".+")}$`, "s").test(text);
}
