// A scripted native side for the panel scenarios: openApp({ shell: panelNative, state }).
// It runs inside the page (only its arguments are in scope) and keeps the snapshot in
// state.snap. Knobs in state: startRefusal (text), refuseProfileName (a name save_profile
// refuses), scanFailures (how many refresh_scan calls fail), helperDown (the helper
// commands fail), helperProtocol (the helper_protocol answer), update (the
// check_for_update answer).

export { blockText as failsafeText } from "./fake-native.mjs";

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

export const blockedDetails = {
  interfaceName: "enp3s0",
  serverIp: "10.20.0.1",
  route: "present",
  osDhcpHint: false,
  dhcpProbe: "foreign-server",
  checkedAtUnix: 1000,
};

/** A stopped, safe snapshot on `platform` with two IPv4 interfaces. */
export function snapshotOn(platform = "Windows", over = {}) {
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
      natStatus: "idle",
      natStatusLabel: "Off",
      platform,
      platformSupportsNat: true,
      lastError: null,
    },
    ...over,
  };
}

export const panelNative = (command, args, state) => {
  const set = (patch) => (state.snap = { ...state.snap, ...patch });
  const s = state.snap;
  switch (command) {
    case "get_snapshot":
      return s;
    case "poll_status":
      return {
        interfaces: s.interfaces,
        failsafeOk: s.failsafeOk,
        failsafeReason: s.failsafeReason,
        failsafeDetails: s.failsafeDetails,
        serverError: s.serverError,
        suggestedUplink: s.suggestedUplink,
      };
    case "set_pool_config":
      return set({ pool: args.pool });
    case "start_dhcp":
      if (state.startRefusal) {
        set({ failsafeOk: false, failsafeReason: state.startRefusal, failsafeDetails: state.blockedDetails ?? null });
        throw state.startRefusal;
      }
      return set({ dhcpRunning: true });
    case "stop_dhcp":
      return set({ dhcpRunning: false, leases: [] });
    case "select_interface":
      return set({ pool: { ...s.pool, interfaceName: args.name, serverIp: args.ipv4 } });
    case "set_share_config": {
      const share = args.share;
      if (share.enabled && share.uplinkIface === "") throw "uplink interface is required";
      return set({ sharing: { ...s.sharing, enabled: share.enabled, uplinkIface: share.uplinkIface } });
    }
    case "save_profile": {
      if (args.req.name === state.refuseProfileName) throw "invalid serverIp: 10.20.0.x";
      state.nextId = (state.nextId ?? 1) + 1;
      const profile = { ...args.req.pool, id: `p${state.nextId}`, name: args.req.name };
      return set({ profiles: [...s.profiles, profile] });
    }
    case "rename_profile":
      return set({ profiles: s.profiles.map((p) => (p.id === args.req.id ? { ...p, name: args.req.name } : p)) });
    case "delete_profile":
      return set({ profiles: s.profiles.filter((p) => p.id !== args.id) });
    case "apply_profile": {
      const { id, name, ...applied } = s.profiles.find((p) => p.id === args.id);
      return set({ pool: applied });
    }
    case "refresh_scan":
      if ((state.scanFailures ?? 0) > 0) {
        state.scanFailures -= 1;
        throw "scan failed: network unreachable";
      }
      return set({
        scanHosts: [
          { ip: "10.20.0.7", mac: "02:00:00:00:00:07", hostname: "cam", manufacturer: null, identification: "cam", reachable: true, reachableIcmp: null },
          { ip: "10.20.0.9", mac: null, hostname: null, manufacturer: null, identification: null, reachable: null, reachableIcmp: null },
        ],
      });
    case "get_app_version":
      return "0.1.2";
    case "check_for_update":
      return state.update ?? { updateAvailable: false, currentVersion: "0.1.2", latestVersion: "0.1.2", downloadUrl: null, pageUrl: null, dmgUrl: null, checked: true };
    case "helper_ping":
      if (state.helperDown) throw "helper not reachable";
      return "pong";
    case "helper_register":
      if (state.helperDown) throw "register failed";
      return 1;
    case "helper_protocol":
      return state.helperProtocol ?? { expected: 0, helper: 0 };
    case "helper_open_settings":
      return null;
    case "open_web_ui":
      return { url: "http://127.0.0.1:17890/", port: 17890, bindHost: "127.0.0.1" };
    default:
      throw `unknown command ${command}`;
  }
};
