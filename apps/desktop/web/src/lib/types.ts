// Records of the native command interface, as the front end receives and sends them.

export interface PoolConfigDto {
  interfaceName: string;
  serverIp: string;
  subnetMask: string;
  gateway: string | null;
  dns: string[];
  rangeStart: string;
  rangeEnd: string;
  leaseTimeSecs: number;
}

export interface InterfaceDto {
  name: string;
  ipv4: string;
  netmask: string;
  hasIpv4: boolean;
}

export interface LeaseDto {
  ip: string;
  mac: string;
  hostname: string | null;
}

export interface ScanHostDto {
  ip: string;
  mac: string | null;
  hostname: string | null;
  manufacturer: string | null;
  identification: string | null;
  reachable: boolean | null;
  reachableIcmp: boolean | null;
}

export interface ProfileDto extends PoolConfigDto {
  id: string;
  name: string;
}

export type NatStatus = "idle" | "armed" | "active" | "error" | "unsupported";

export interface ShareStatusDto {
  enabled: boolean;
  uplinkIface: string;
  downlinkIface: string;
  lanCidr: string;
  natStatus: NatStatus;
  natStatusLabel: string;
  /** "Windows", "macOS" or "unsupported" from the native side; the preview backend says "mock". */
  platform: string;
  platformSupportsNat: boolean;
  lastError: string | null;
}

export interface FailsafeDetails {
  interfaceName: string;
  serverIp: string;
  route: "present" | "absent" | "unknown";
  osDhcpHint: boolean;
  dhcpProbe: "foreign-server" | "no-foreign-server" | "disabled" | "skipped";
  checkedAtUnix: number;
}

/** What the running server does on its cable; null while it does not run. */
export type ServingState = "answering" | "listening" | "waitingForInterface" | "poolHeld";

export interface AppSnapshot {
  dhcpRunning: boolean;
  failsafeOk: boolean;
  failsafeReason: string | null;
  failsafeDetails: FailsafeDetails | null;
  serverError: string | null;
  suggestedUplink: string | null;
  simulateSafeNetwork: boolean;
  pool: PoolConfigDto;
  interfaces: InterfaceDto[];
  leases: LeaseDto[];
  scanHosts: ScanHostDto[];
  profiles: ProfileDto[];
  sharing: ShareStatusDto;
  /** Whether the chosen interface has carrier; null when none is chosen or it is not there. */
  carrier: boolean | null;
  servingState: ServingState | null;
  /** Why the saved profiles could not be read at start (the store then refuses changes). */
  profilesError: string | null;
}

export type PollStatus = Pick<
  AppSnapshot,
  | "interfaces"
  | "failsafeOk"
  | "failsafeReason"
  | "failsafeDetails"
  | "serverError"
  | "suggestedUplink"
  | "carrier"
  | "servingState"
>;

export interface UpdateInfo {
  updateAvailable: boolean;
  currentVersion: string;
  latestVersion: string | null;
  downloadUrl: string | null;
  pageUrl: string | null;
  dmgUrl: string | null;
  checked: boolean;
}

export interface WebUiInfo {
  url: string;
  port: number;
  bindHost: string;
}

export interface HelperProtocolInfo {
  expected: number;
  helper: number | null;
}

export interface ShareConfigDto {
  enabled: boolean;
  uplinkIface: string;
  downlinkIface?: string;
  lanCidr?: string;
}

/** Argument object of a command: camelCase keys, records nested under their own key. */
export type CommandArgs = Record<string, unknown>;
