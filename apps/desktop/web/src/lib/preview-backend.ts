// Answers the native commands in a plain browser, so every screen can be opened and
// exercised without the desktop shell. It touches no network, file or machine setting.

import { defaultPackageUrl, productPageUrl } from "./build-settings";
import type { CommandHandlers } from "./commands";
import { defaultPool } from "./pool";
import { defaultFailsafeBlockText, startupBlockedText, waitingForDeviceText } from "./texts";
import type {
  AppSnapshot,
  CommandArgs,
  LeaseDto,
  PollStatus,
  PoolConfigDto,
  ProfileDto,
  ScanHostDto,
  ShareStatusDto,
  UpdateInfo,
  WebUiInfo,
} from "./types";

export const mockUpdateStorageKey = "zantry.mockUpdate";
const previewVersion = "0.1.0";
const previewLanCidr = "192.168.99.0/24";

export const defaultShareStatus: ShareStatusDto = {
  enabled: false,
  uplinkIface: "",
  downlinkIface: "",
  lanCidr: previewLanCidr,
  natStatus: "idle",
  natStatusLabel: "Off",
  platform: "unsupported",
  platformSupportsNat: false,
  lastError: null,
};

const previewPool: PoolConfigDto = { ...defaultPool, interfaceName: "eth0" };

const previewLease: LeaseDto = { ip: "192.168.99.10", mac: "02:00:00:00:00:01", hostname: "field-device" };

type RawScanHost = Omit<ScanHostDto, "identification">;

const simulatedScanHosts: RawScanHost[] = [
  {
    ip: "192.168.99.1",
    mac: "DC:A6:32:00:00:01",
    hostname: "gateway.local",
    manufacturer: null,
    reachable: true,
    reachableIcmp: true,
  },
  {
    ip: "192.168.99.20",
    mac: "B8:27:EB:44:55:66",
    hostname: "cam.local",
    manufacturer: "Raspberry Pi",
    reachable: true,
    reachableIcmp: true,
  },
];

let previewProfiles: ProfileDto[] = [];
let profileCounter = 1;
let previewScanHosts: RawScanHost[] = [];

let previewState: AppSnapshot = {
  dhcpRunning: false,
  failsafeOk: false,
  failsafeReason: defaultFailsafeBlockText,
  failsafeDetails: null,
  serverError: null,
  suggestedUplink: null,
  simulateSafeNetwork: false,
  pool: previewPool,
  interfaces: [
    { name: "eth0", ipv4: "192.168.99.1", netmask: "255.255.255.0", hasIpv4: true },
    { name: "wlan0", ipv4: "10.0.0.42", netmask: "255.255.255.0", hasIpv4: true },
  ],
  leases: [],
  scanHosts: [],
  profiles: [],
  sharing: { ...defaultShareStatus, downlinkIface: "eth0" },
  carrier: true,
  servingState: null,
  profilesError: null,
};

/** Same rule as the native scan rows: name, else maker, else the last three MAC groups. */
export function previewIdentification(host: Pick<ScanHostDto, "hostname" | "manufacturer" | "mac">): string | null {
  const name = host.hostname?.trim() ?? "";
  if (name !== "") return name;
  const maker = host.manufacturer?.trim() ?? "";
  if (maker !== "") return maker;
  if (host.mac) return host.mac.split(":").slice(-3).join(":");
  return null;
}

function normalizePreviewSnapshot(candidate: AppSnapshot): AppSnapshot {
  const rows: RawScanHost[] = candidate.leases.map((lease) => ({
    ip: lease.ip,
    mac: lease.mac,
    hostname: lease.hostname,
    manufacturer: null,
    reachable: null,
    reachableIcmp: null,
  }));
  for (const host of previewScanHosts) {
    if (!rows.some((row) => row.ip === host.ip)) rows.push({ ...host });
  }
  return {
    ...candidate,
    profiles: [...previewProfiles],
    scanHosts: rows.map((row) => ({ ...row, identification: previewIdentification(row) })),
  };
}

function store(candidate: AppSnapshot): AppSnapshot {
  previewState = normalizePreviewSnapshot(candidate);
  return previewState;
}

function text(value: unknown): string {
  return value == null ? "" : String(value);
}

function record(value: unknown): Record<string, unknown> | undefined {
  return value != null && typeof value === "object" ? (value as Record<string, unknown>) : undefined;
}

function poolOf(source: PoolConfigDto): PoolConfigDto {
  return {
    interfaceName: source.interfaceName,
    serverIp: source.serverIp,
    subnetMask: source.subnetMask,
    gateway: source.gateway,
    dns: [...source.dns],
    rangeStart: source.rangeStart,
    rangeEnd: source.rangeEnd,
    leaseTimeSecs: source.leaseTimeSecs,
  };
}

function natFor(enabled: boolean, running: boolean): Pick<ShareStatusDto, "natStatus" | "natStatusLabel"> {
  if (enabled && running) return { natStatus: "active", natStatusLabel: "NAT active" };
  if (enabled) return { natStatus: "armed", natStatusLabel: "Armed" };
  return { natStatus: "idle", natStatusLabel: "Off" };
}

function openTab(url: string): void {
  window.open(url, "_blank", "noopener,noreferrer");
}

function escapeHtml(value: string): string {
  return value.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

/** The mock of the local status page, built from the simulated state. */
export function previewStatusPage(state: AppSnapshot): string {
  const rows =
    state.leases.length === 0
      ? `<tr><td colspan="3"><em>${escapeHtml(waitingForDeviceText)}</em></td></tr>`
      : state.leases
          .map(
            (lease) =>
              `<tr><td>${escapeHtml(lease.ip)}</td><td>${escapeHtml(lease.mac)}</td><td>${escapeHtml(lease.hostname ?? "—")}</td></tr>`,
          )
          .join("");
  const status = `${state.dhcpRunning ? "Running" : "Stopped"} · ${state.failsafeOk ? "Failsafe OK" : startupBlockedText}`;
  return [
    '<!doctype html><html lang="en"><head><meta charset="UTF-8">',
    "<title>Zantry — field status (mock)</title>",
    "<style>body{font-family:system-ui,-apple-system,'Segoe UI',sans-serif;background:#0f1a17;color:#e8f2ec;padding:1.5rem}",
    ".muted{color:#9bb5a8}table{width:100%;border-collapse:collapse}",
    "th,td{border-bottom:1px solid #333;padding:.4rem;text-align:left}</style></head><body>",
    "<h1>Zantry</h1>",
    '<p class="muted">Dev server mock — a preview of the localhost-only web status page.</p>',
    `<p>${escapeHtml(status)}</p>`,
    '<p class="muted">Read-only field status. Start / Stop DHCP from the Zantry desktop app.</p>',
    "<h2>Assigned IPs</h2>",
    `<table><thead><tr><th>IP</th><th>MAC</th><th>Hostname</th></tr></thead><tbody>${rows}</tbody></table>`,
    '<p class="muted">Bound to 127.0.0.1 only · Open web UI</p>',
    "</body></html>",
  ].join("");
}

function mockUpdateValue(): string {
  try {
    return window.localStorage.getItem(mockUpdateStorageKey) ?? "newer";
  } catch {
    return "newer";
  }
}

function mockUpdateInfo(): UpdateInfo {
  const value = mockUpdateValue();
  if (value === "absent") {
    return {
      updateAvailable: false,
      currentVersion: previewVersion,
      latestVersion: null,
      downloadUrl: null,
      pageUrl: null,
      dmgUrl: null,
      checked: false,
    };
  }
  const current = value === "current";
  return {
    updateAvailable: !current,
    currentVersion: previewVersion,
    latestVersion: current ? previewVersion : "0.2.0",
    downloadUrl: productPageUrl,
    pageUrl: productPageUrl,
    dmgUrl: defaultPackageUrl,
    checked: true,
  };
}

const refuse = (message: string): Promise<never> => Promise.reject(message);

const handlers: CommandHandlers = {
  get_snapshot: () => previewState,

  poll_status: (): PollStatus => ({
    interfaces: previewState.interfaces,
    failsafeOk: previewState.failsafeOk,
    failsafeReason: previewState.failsafeReason,
    failsafeDetails: previewState.failsafeDetails,
    serverError: previewState.serverError,
    suggestedUplink: previewState.suggestedUplink,
    carrier: previewState.carrier,
    servingState: previewState.servingState,
  }),

  list_interfaces: () => previewState.interfaces,

  select_interface: (args) => {
    const name = text(args.name);
    const address = text(args.ipv4);
    return store({
      ...previewState,
      pool: { ...previewState.pool, interfaceName: name, serverIp: address, gateway: address, dns: [address] },
      sharing: { ...previewState.sharing, downlinkIface: name, lanCidr: previewLanCidr },
    });
  },

  set_pool_config: (args) => store({ ...previewState, pool: args.pool as PoolConfigDto }),

  set_simulate_safe_network: (args) => {
    const safe = Boolean(args.safe);
    return store({
      ...previewState,
      simulateSafeNetwork: safe,
      failsafeOk: safe,
      failsafeReason: safe ? null : defaultFailsafeBlockText,
      dhcpRunning: safe ? previewState.dhcpRunning : false,
      servingState: safe ? previewState.servingState : null,
    });
  },

  start_dhcp: () => {
    const state = previewState;
    if (!state.failsafeOk) return refuse(state.failsafeReason ?? defaultFailsafeBlockText);
    if (!state.pool.interfaceName) return refuse("interface name is required");
    if (state.sharing.enabled && !state.sharing.uplinkIface) return refuse("uplink interface is required");
    const sharing = state.sharing.enabled ? { ...state.sharing, ...natFor(true, true) } : state.sharing;
    return store({ ...state, dhcpRunning: true, servingState: "answering", sharing });
  },

  stop_dhcp: () =>
    store({
      ...previewState,
      dhcpRunning: false,
      servingState: null,
      leases: [],
      sharing: { ...previewState.sharing, ...natFor(previewState.sharing.enabled, false) },
    }),

  simulate_assign: (args) => {
    if (!previewState.dhcpRunning) return refuse("DHCP server is not running");
    const req = record(args.req);
    const lease: LeaseDto = {
      ip: previewLease.ip,
      mac: typeof req?.mac === "string" && req.mac !== "" ? req.mac : previewLease.mac,
      hostname: typeof req?.hostname === "string" && req.hostname !== "" ? req.hostname : previewLease.hostname,
    };
    const index = previewState.leases.findIndex((existing) => existing.mac === lease.mac);
    const leases =
      index >= 0
        ? previewState.leases.map((existing, i) => (i === index ? lease : existing))
        : [...previewState.leases, lease];
    return store({ ...previewState, leases });
  },

  save_profile: (args) => {
    const req = record(args.req);
    const name = text(req?.name).trim();
    if (name === "") return refuse("profile name is required");
    const pool = (req?.pool as PoolConfigDto | undefined) ?? previewState.pool;
    const id = `mock-${profileCounter}`;
    profileCounter += 1;
    previewProfiles = [...previewProfiles, { id, name, ...poolOf(pool) }];
    return store(previewState);
  },

  rename_profile: (args) => {
    const req = record(args.req);
    const name = text(req?.name).trim();
    if (name === "") return refuse("profile name is required");
    const id = text(req?.id);
    if (!previewProfiles.some((profile) => profile.id === id)) return refuse("profile not found");
    previewProfiles = previewProfiles.map((profile) => (profile.id === id ? { ...profile, name } : profile));
    return store(previewState);
  },

  delete_profile: (args) => {
    const id = text(args.id);
    if (!previewProfiles.some((profile) => profile.id === id)) return refuse("profile not found");
    previewProfiles = previewProfiles.filter((profile) => profile.id !== id);
    return store(previewState);
  },

  apply_profile: (args) => {
    if (previewState.dhcpRunning) return refuse("stop DHCP before applying a profile");
    const id = text(args.id);
    const profile = previewProfiles.find((candidate) => candidate.id === id);
    if (!profile) return refuse("profile not found");
    return store({ ...previewState, pool: poolOf(profile) });
  },

  set_share_config: (args) => {
    const share = record(args.share);
    const enabled = Boolean(share?.enabled);
    const uplink = share?.uplinkIface != null ? String(share.uplinkIface) : previewState.sharing.uplinkIface;
    const downlink =
      share?.downlinkIface != null ? String(share.downlinkIface) : previewState.pool.interfaceName;
    if (enabled) {
      if (uplink.trim() === "") return refuse("uplink interface is required");
      if (downlink.trim() === "") return refuse("downlink interface is required");
      if (uplink === downlink) return refuse("uplink and downlink must be different interfaces");
    }
    return store({
      ...previewState,
      sharing: {
        enabled,
        uplinkIface: uplink,
        downlinkIface: downlink,
        lanCidr: previewLanCidr,
        ...natFor(enabled, previewState.dhcpRunning),
        platform: "mock",
        platformSupportsNat: true,
        lastError: null,
      },
    });
  },

  refresh_scan: () => {
    previewScanHosts = simulatedScanHosts.map((host) => ({ ...host }));
    return store(previewState);
  },

  open_web_ui: (): WebUiInfo => {
    const page = new Blob([previewStatusPage(previewState)], { type: "text/html" });
    openTab(URL.createObjectURL(page));
    return { url: "http://127.0.0.1:17890/ (dev server mock)", port: 17890, bindHost: "127.0.0.1" };
  },

  get_app_version: () => previewVersion,

  check_for_update: () => mockUpdateInfo(),

  open_update_page: (args) => {
    const url = args.url;
    openTab(typeof url === "string" && url.trim() !== "" ? url : productPageUrl);
    return null;
  },

  helper_status: () => 1,
  helper_register: () => 1,
  helper_open_settings: () => null,
  helper_ping: () => "pong (mock)",
  helper_protocol: () => ({ expected: 2, helper: 2 }),
  helper_set_forwarding: () => true,
};

/** Same contract as the native side: answers resolve, refusals reject with a plain text. */
export function previewInvoke(command: string, args?: CommandArgs): Promise<unknown> {
  const table = handlers as unknown as Record<string, (args: CommandArgs) => unknown>;
  const handler = Object.hasOwn(table, command) ? table[command] : undefined;
  if (!handler) return Promise.reject(new Error(`unknown mock command: ${command}`));
  try {
    return Promise.resolve(handler(args ?? {}));
  } catch (failure) {
    return Promise.reject(failure);
  }
}
