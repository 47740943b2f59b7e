// What the Connect tab shows, derived from the snapshot, the pool draft and the action flags.
// Pure: the panel recomputes it on every render.

import { defaultPool } from "@/lib/pool";
import { hostCardTitle, isLinkLocal, isMacPlatform, windowsNicHint } from "@/lib/platform";
import { plugInFirstText, waitingForDeviceText } from "@/lib/texts";
import type { AppSnapshot, InterfaceDto, LeaseDto, PoolConfigDto, ServingState, ShareConfigDto } from "@/lib/types";

export type FlowCardState = "idle" | "active" | "off" | "blocked";

export interface FlowCardView {
  state: FlowCardState;
  title: string;
  detail: string;
}

export interface DeviceCardView extends FlowCardView {
  extra: string | null;
}

export interface ConnectionViewInput {
  platform: string;
  interfaceCount: number;
  assignsDownlinkAddress: boolean;
  dhcpRunning: boolean;
  busy: boolean;
  /** Start is pressed and not yet answered: its checks may listen for other servers for seconds. */
  starting: boolean;
  failsafeOk: boolean;
  /** The system can share its internet connection (NAT) at all. */
  supportsNat: boolean;
  downlinkName: string;
  downlink: InterfaceDto | undefined;
  poolServerIp: string;
  poolRangeStart: string;
  poolRangeEnd: string;
  shareEnabled: boolean;
  uplinkName: string;
  suggestedUplink: string | null;
  uplink: InterfaceDto | undefined;
  leases: LeaseDto[];
  /** Whether the chosen interface has carrier; null when none is chosen or it is not there. */
  carrier: boolean | null;
  servingState: ServingState | null;
}

export interface ConnectionView {
  running: boolean;
  statusLabel: string;
  internet: FlowCardView;
  /** `note` says why the switch cannot be turned on, null when it can. */
  share: { checked: boolean; disabled: boolean; note: string | null };
  mac: FlowCardView;
  device: DeviceCardView;
  canStart: boolean;
  canStop: boolean;
  startHint: string | null;
  nicNeedsAddress: boolean;
  plannedAddress: string;
  addressNote: string | null;
  /** Said where the picker stands when there is no interface to choose. */
  noInterfaceNote: string | null;
}

export const chooseUplinkHint = "Choose the internet source in Advanced.";
export const lookingForServersHint = "Looking for other DHCP servers on this cable…";
export const sharingUnavailableNote = "Internet sharing is not available on this system.";
export const noInterfaceText =
  "No wired interface with an IPv4 address: give the cable's interface an address, then choose it here.";

/** The header while the server runs but answers nobody, by why. */
function silentLabel(state: ServingState | null, interfaceName: string): string | null {
  switch (state) {
    case "listening":
      return "Running · listening for other DHCP servers…";
    case "waitingForInterface":
      return `Running · waiting for ${interfaceName}`;
    case "poolHeld":
      return "Running · every free address is answered for by another device";
    default:
      return null;
  }
}
const fallbackAddress = defaultPool.serverIp;

/** The entry of that name holding the pool's server address, else the first of that name. */
export function findDownlink(
  interfaces: readonly InterfaceDto[],
  pool: Pick<PoolConfigDto, "interfaceName" | "serverIp">,
): InterfaceDto | undefined {
  return (
    interfaces.find((nic) => nic.name === pool.interfaceName && nic.ipv4 === pool.serverIp) ??
    interfaces.find((nic) => nic.name === pool.interfaceName)
  );
}

/** Four numbers 0..255, or null. Blanks around a piece are ignored and an empty piece reads 0. */
function octets(text: string): number[] | null {
  const pieces = text.split(".");
  if (pieces.length !== 4) return null;
  const numbers = pieces.map((piece) => Number(piece));
  return numbers.every((n) => Number.isInteger(n) && n >= 0 && n <= 255) ? numbers : null;
}

/** The address the host uses on a downlink that has no usable IPv4 address of its own. */
export function plannedDownlinkAddress(
  nic: InterfaceDto,
  serverIp: string,
  rangeStart: string,
  rangeEnd: string,
): string {
  if (nic.hasIpv4 && !isLinkLocal(nic.ipv4)) return nic.ipv4;
  if (serverIp === "") return fallbackAddress;
  if (!isLinkLocal(serverIp)) return serverIp;
  const start = octets(rangeStart);
  if (!start) return fallbackAddress;
  const end = octets(rangeEnd);
  // A range that may begin at .1 leaves .1 to the clients, so the host takes .254.
  const last = start[3] <= 1 && (end === null || end[3] >= 1) ? 254 : 1;
  return `${start.slice(0, 3).join(".")}.${last}`;
}

/** The NIC picker's value: name "|" address, matching the picker's item for a listed interface. */
export function nicSelectValue(interfaces: readonly InterfaceDto[], pool: PoolConfigDto): string {
  if (pool.interfaceName === "") return "";
  const entry = findDownlink(interfaces, pool);
  return `${pool.interfaceName}|${entry ? entry.ipv4 : pool.serverIp}`;
}

/**
 * The name and address of a NIC picker value. The address is what follows the last "|",
 * so a name may hold "|"; a value without a bar is a name alone.
 */
export function nicChoice(value: string): { name: string; address: string } {
  const bar = value.lastIndexOf("|");
  return bar < 0 ? { name: value, address: "" } : { name: value.slice(0, bar), address: value.slice(bar + 1) };
}

/** The `share` argument of set_share_config when the share switch is flipped. */
export function shareConfigForToggle(
  enabled: boolean,
  currentUplink: string,
  suggestedUplink: string | null,
  downlink: string,
): ShareConfigDto {
  const kept = currentUplink === downlink ? "" : currentUplink;
  const uplinkIface = enabled && kept === "" ? (suggestedUplink ?? "") : kept;
  return { enabled, uplinkIface, downlinkIface: downlink };
}

function leaseCountLabel(n: number): string {
  return `Running · ${n} device${n === 1 ? "" : "s"}`;
}

export function buildConnectionView(input: ConnectionViewInput): ConnectionView {
  const running = input.dhcpRunning;
  const usable = (name: string | null): name is string => name != null && name !== "" && name !== input.downlinkName;
  const effectiveUplink = usable(input.uplinkName)
    ? input.uplinkName
    : usable(input.suggestedUplink)
      ? input.suggestedUplink
      : "";
  // Start cannot serve on a dead cable: the check listens on a live one first.
  const startHint = input.starting
    ? lookingForServersHint
    : !running && input.carrier === false
      ? plugInFirstText
      : input.shareEnabled && effectiveUplink === ""
        ? chooseUplinkHint
        : null;
  const uplinkAddress =
    effectiveUplink !== "" && effectiveUplink === input.uplinkName && input.uplink?.hasIpv4 ? input.uplink.ipv4 : "";

  const internet: FlowCardView = input.shareEnabled
    ? {
        state: running ? "active" : "idle",
        title: "Internet",
        detail:
          effectiveUplink === ""
            ? "Choose in Advanced"
            : uplinkAddress !== ""
              ? `${effectiveUplink} · ${uplinkAddress}`
              : effectiveUplink,
      }
    : { state: "off", title: "Internet", detail: "Not shared" };

  const downlink = input.downlink;
  const nicNeedsAddress = downlink !== undefined && (!downlink.hasIpv4 || isLinkLocal(downlink.ipv4));
  const plannedAddress = downlink
    ? plannedDownlinkAddress(downlink, input.poolServerIp, input.poolRangeStart, input.poolRangeEnd)
    : fallbackAddress;
  const lacksIpv4 = downlink !== undefined && !downlink.hasIpv4;

  let hostDetail = "";
  let addressNote: string | null = null;
  if (input.downlinkName !== "" && !running) {
    if (input.assignsDownlinkAddress && nicNeedsAddress) {
      hostDetail = `will use ${plannedAddress}`;
      addressNote = `${input.downlinkName} has no usable IPv4 address. Zantry assigns ${plannedAddress} when you press Start and puts the NIC back when you press Stop.`;
    } else if (!input.assignsDownlinkAddress && lacksIpv4) {
      hostDetail = "no IPv4 yet";
      addressNote = `${input.downlinkName} has no IPv4 address. Set one on the adapter first — Zantry does not assign it on this platform.`;
    }
  }
  if (!running && addressNote === null) addressNote = windowsNicHint(input.platform, input.interfaceCount);

  const mac: FlowCardView = {
    state: !input.failsafeOk ? "blocked" : running ? "active" : "idle",
    title: hostCardTitle(input.platform),
    detail: hostDetail,
  };

  const n = input.leases.length;
  let device: DeviceCardView;
  if (running && n > 0) {
    const first = input.leases[0];
    device = {
      state: "active",
      title: first.hostname ? first.hostname : "Device",
      detail: first.ip,
      extra: n > 1 ? `+${n - 1} more` : null,
    };
  } else {
    device = { state: running ? "idle" : "off", title: waitingForDeviceText, detail: "", extra: null };
  }

  const statusLabel = !running
    ? "Stopped"
    : (silentLabel(input.servingState, input.downlinkName) ?? (n > 0 ? leaseCountLabel(n) : "Running"));

  return {
    running,
    statusLabel,
    internet,
    // Where sharing cannot work the switch does not turn on; one left on still turns off.
    share: {
      checked: input.shareEnabled,
      disabled: input.busy || running || (!input.supportsNat && !input.shareEnabled),
      note: input.supportsNat ? null : sharingUnavailableNote,
    },
    mac,
    device,
    canStart: !running && !input.busy && input.failsafeOk && input.downlinkName !== "" && startHint === null,
    canStop: running && !input.busy,
    startHint,
    nicNeedsAddress,
    plannedAddress,
    addressNote,
    noInterfaceNote: input.interfaceCount === 0 ? noInterfaceText : null,
  };
}

/** The view's input as the Connect panel fills it from the snapshot, the draft and the action flags. */
export function connectionViewInput(
  snap: AppSnapshot,
  poolDraft: PoolConfigDto,
  busy: boolean,
  starting: boolean,
): ConnectionViewInput {
  const uplinkName = snap.sharing.uplinkIface;
  return {
    platform: snap.sharing.platform,
    interfaceCount: snap.interfaces.length,
    assignsDownlinkAddress: isMacPlatform(snap.sharing.platform),
    dhcpRunning: snap.dhcpRunning,
    busy,
    starting,
    failsafeOk: snap.failsafeOk,
    supportsNat: snap.sharing.platformSupportsNat,
    downlinkName: snap.pool.interfaceName,
    downlink: findDownlink(snap.interfaces, snap.pool),
    poolServerIp: poolDraft.serverIp,
    poolRangeStart: poolDraft.rangeStart,
    poolRangeEnd: poolDraft.rangeEnd,
    shareEnabled: snap.sharing.enabled,
    uplinkName,
    suggestedUplink: snap.suggestedUplink,
    uplink: snap.interfaces.find((nic) => nic.name === uplinkName),
    leases: snap.leases,
    carrier: snap.carrier,
    servingState: snap.servingState,
  };
}
