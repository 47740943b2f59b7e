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
