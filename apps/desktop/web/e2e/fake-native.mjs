// The one scripted native side of the end-to-end runs, its sample snapshot and the texts
// both sides show: openApp({ shell: fakeNative, state: { snap: snapshotOn(), ... } }).
// Type-checked against the command map (tsconfig.e2e.json).

import { readFileSync } from "node:fs";

/**
 * @template {import("../src/lib/commands").CommandName} L
 * @typedef {import("../src/lib/commands").CommandHandlersExcept<L>} CommandHandlersExcept
 */
/** @typedef {import("../src/lib/types").AppSnapshot} AppSnapshot */
/** @typedef {import("../src/lib/types").FailsafeDetails} FailsafeDetails */
/** @typedef {import("../src/lib/types").LeaseDto} LeaseDto */
/** @typedef {import("../src/lib/types").PoolConfigDto} PoolConfigDto */
/** @typedef {import("../src/lib/types").HelperProtocolInfo} HelperProtocolInfo */
/** @typedef {import("../src/lib/types").UpdateInfo} UpdateInfo */

/**
 * The texts the native side and the page must agree on, from the contract folder.
 * @type {{
 *   failsafeBlock: string; failsafeToast: string; startupBlocked: string; openWebUi: string; waitingForDevice: string;
 *   noCableRefusal: string; foreignServerStop: string; addressInUse: string; sharingSwitchedOff: string;
 * }}
 */
export const sharedTexts = JSON.parse(
  readFileSync(new URL("../../../../tests/contract/shared_texts.json", import.meta.url), "utf8"),
);

/** @type {PoolConfigDto} */
export const pool = {
  interfaceName: "enp3s0",
  serverIp: "10.20.0.1",
  subnetMask: "255.255.255.0",
  gateway: null,
  dns: ["10.20.0.1"],
  rangeStart: "10.20.0.100",
  rangeEnd: "10.20.0.150",
  leaseTimeSecs: 600,
};

/** @type {FailsafeDetails} */
export const blockedDetails = {
  interfaceName: "enp3s0",
  serverIp: "10.20.0.1",
  route: "present",
  osDhcpHint: false,
  dhcpProbe: "foreign-server",
  checkedAtUnix: 1000,
};

/**
 * A stopped, safe snapshot on `platform` with two IPv4 interfaces; on "unsupported"
 * sharing reads as this platform's native side writes it.
 * @param {string} [platform]
 * @param {Partial<AppSnapshot>} [over]
 * @returns {AppSnapshot}
 */
export function snapshotOn(platform = "Windows", over = {}) {
  const supported = platform !== "unsupported";
  return {
    dhcpRunning: false,
    failsafeOk: true,
    failsafeReason: null,
    failsafeDetails: { ...blockedDetails, route: "absent", dhcpProbe: "no-foreign-server" },
    serverError: null,
    suggestedUplink: null,
    simulateSafeNetwork: false,
    pool,
    interfaces: [
      { name: "enp3s0", ipv4: "10.20.0.1", netmask: "255.255.255.0", hasIpv4: true },
      { name: "wlan0", ipv4: "192.168.1.23", netmask: "255.255.255.0", hasIpv4: true },
    ],
    leases: [],
    scanHosts: [],
    profiles: [],
    sharing: {
      enabled: false,
      uplinkIface: "",
      downlinkIface: "enp3s0",
      lanCidr: "10.20.0.0/24",
      natStatus: supported ? "idle" : "unsupported",
      natStatusLabel: supported ? "Off" : "Unsupported",
      platform,
      platformSupportsNat: supported,
      lastError: null,
    },
    carrier: true,
    servingState: null,
    profilesError: null,
    ...over,
  };
}

/**
 * The fake's state, JSON-serialisable; every knob but snap may be left out.
 * @typedef {object} FakeState
 * @property {AppSnapshot} snap the current snapshot
 * @property {string | null} [poolRefusal] set_pool_config is refused with this text
 * @property {string | null} [startRefusal] start_dhcp is refused with this text
 * @property {FailsafeDetails} [blockedDetails] with startRefusal: the refusal also stores a
 *   fail-safe block with these details, as the native check does
 * @property {boolean} [refusalUnplugs] with startRefusal: the refusal also reads no carrier, as the
 *   native probe found none
 * @property {LeaseDto[]} [startLeases] the leases handed out as soon as the server starts
 * @property {string} [refuseProfileName] save_profile refuses this name
 * @property {number} [scanFailures] how many refresh_scan calls fail
 * @property {number} [nextId] the last profile id number given
 * @property {boolean} [helperDown] the helper commands fail
 * @property {HelperProtocolInfo} [helperProtocol] the helper_protocol answer
 * @property {UpdateInfo} [update] the check_for_update answer
 * @property {number} [answerDelayMs] set_pool_config, start_dhcp and stop_dhcp answer this many
 *   milliseconds late, as the native checks listen and the server stops
 * @property {Record<string, number>} [delays] each command named answers this many milliseconds late
 * @property {boolean} [holdSnapshots] while true, get_snapshot answers only once it turns false
 *   (with the state then), as the refresh after a refusal waits for its check
 */

/**
 * The commands that no end-to-end run sends; the fake refuses them as it refuses an
 * unknown name. Every other command of the map must be scripted below.
 * @typedef {"set_simulate_safe_network" | "simulate_assign" | "list_interfaces" | "open_update_page"
 *   | "helper_status" | "helper_set_forwarding"} Unscripted
 */

/**
 * Runs inside the page (only its arguments are in scope). The version, update and helper
 * commands answer what this platform's native side answers unless a knob says otherwise;
 * a command named in Unscripted is refused.
 * @param {string} command
 * @param {any} args
 * @param {FakeState} state
 */
export const fakeNative = (command, args, state) => {
  /** @param {Partial<AppSnapshot>} patch */
  const set = (patch) => (state.snap = { ...state.snap, ...patch });
  const s = state.snap;
  /** @satisfies {CommandHandlersExcept<Unscripted>} */
  const handlers = {
    get_snapshot: () => s,
    poll_status: () => ({
      interfaces: s.interfaces,
      failsafeOk: s.failsafeOk,
      failsafeReason: s.failsafeReason,
      // Every native check stamps its own time.
      failsafeDetails: s.failsafeDetails && { ...s.failsafeDetails, checkedAtUnix: Math.floor(Date.now() / 1000) },
      serverError: s.serverError,
      suggestedUplink: s.suggestedUplink,
      carrier: s.carrier,
      servingState: s.servingState,
    }),
    set_pool_config: ({ pool }) => {
      if (state.poolRefusal) throw state.poolRefusal;
      set({ pool });
      // Marked, since the page must never apply it: Start shows start_dhcp's answer.
      return { ...state.snap, pool: { ...pool, serverIp: "0.0.0.0" } };
    },
    start_dhcp: () => {
      if (state.startRefusal) {
        if (state.blockedDetails) {
          set({ failsafeOk: false, failsafeReason: state.startRefusal, failsafeDetails: state.blockedDetails });
        }
        if (state.refusalUnplugs) set({ carrier: false });
        throw state.startRefusal;
      }
      return set({ dhcpRunning: true, servingState: "answering", leases: state.startLeases ?? s.leases });
    },
    stop_dhcp: () => set({ dhcpRunning: false, servingState: null, leases: [] }),
    select_interface: ({ name, ipv4 }) => set({ pool: { ...s.pool, interfaceName: name, serverIp: ipv4 } }),
    set_share_config: ({ share }) => {
      if (share.enabled && share.uplinkIface === "") throw "uplink interface is required";
      return set({ sharing: { ...s.sharing, enabled: share.enabled, uplinkIface: share.uplinkIface } });
    },
    save_profile: ({ req }) => {
      if (req.name === state.refuseProfileName) throw "invalid serverIp: 10.20.0.x";
      state.nextId = (state.nextId ?? 1) + 1;
      const profile = { ...(req.pool ?? s.pool), id: `p${state.nextId}`, name: req.name };
      return set({ profiles: [...s.profiles, profile] });
    },
    rename_profile: ({ req }) =>
      set({ profiles: s.profiles.map((p) => (p.id === req.id ? { ...p, name: req.name } : p)) }),
    delete_profile: ({ id }) => set({ profiles: s.profiles.filter((p) => p.id !== id) }),
    apply_profile: ({ id: chosen }) => {
      const found = s.profiles.find((p) => p.id === chosen);
      if (!found) throw "profile not found";
      const { id, name, ...applied } = found;
      return set({ pool: applied });
    },
    refresh_scan: () => {
      if ((state.scanFailures ?? 0) > 0) {
        state.scanFailures = (state.scanFailures ?? 0) - 1;
        throw "scan failed: network unreachable";
      }
      return set({
        scanHosts: [
          { ip: "10.20.0.7", mac: "02:00:00:00:00:07", hostname: "cam", manufacturer: null, identification: "cam", reachable: true, reachableIcmp: null },
          { ip: "10.20.0.9", mac: null, hostname: null, manufacturer: null, identification: null, reachable: null, reachableIcmp: null },
        ],
      });
    },
    open_web_ui: () => ({ url: "http://127.0.0.1:17890/", port: 17890, bindHost: "127.0.0.1" }),
    get_app_version: () => "0.1.2",
    check_for_update: () =>
      state.update ?? {
        updateAvailable: false,
        currentVersion: "0.1.2",
        latestVersion: null,
        downloadUrl: null,
        pageUrl: null,
        dmgUrl: null,
        checked: false,
      },
    helper_ping: () => {
      if (state.helperDown) throw "helper not reachable";
      return "pong (non-macos stub)";
    },
    helper_register: () => {
      if (state.helperDown) throw "register failed";
      return 1;
    },
    helper_protocol: () => state.helperProtocol ?? { expected: 0, helper: 0 },
    helper_open_settings: () => null,
  };
  const table = /** @type {Record<string, (args: any) => unknown>} */ (handlers);
  if (!Object.hasOwn(table, command)) throw `unknown command ${command}`;
  if (command === "get_snapshot" && state.holdSnapshots) {
    return new Promise((ok) => {
      const wait = () => (state.holdSnapshots ? setTimeout(wait, 20) : ok(table[command](args)));
      wait();
    }).then(() => state.snap);
  }
  const late = state.delays?.[command] ?? (["set_pool_config", "start_dhcp", "stop_dhcp"].includes(command) ? state.answerDelayMs : 0);
  if (late) {
    return new Promise((ok) => setTimeout(ok, late)).then(() => table[command](args));
  }
  return table[command](args);
};
