// Fixtures for runs against a fake native side: a sample snapshot and a scripted
// handler answering the commands the page sends at mount, in polling and at Start/Stop.

export const blockText =
  "Another DHCP server may already be on this network, or internet traffic may be flowing. To avoid taking down a corporate LAN, startup is blocked. Confirm you're on a direct or isolated link, then try again.";

export const samplePool = {
  interfaceName: "enp3s0",
  serverIp: "10.20.0.1",
  subnetMask: "255.255.255.0",
  gateway: null,
  dns: ["10.20.0.1", "9.9.9.9"],
  rangeStart: "10.20.0.100",
  rangeEnd: "10.20.0.150",
  leaseTimeSecs: 600,
};

export const sampleSnapshot = {
  dhcpRunning: false,
  failsafeOk: true,
  failsafeReason: null,
  failsafeDetails: {
    interfaceName: "enp3s0",
    serverIp: "10.20.0.1",
    route: "absent",
    osDhcpHint: false,
    dhcpProbe: "no-foreign-server",
    checkedAtUnix: 1000,
  },
  serverError: null,
  suggestedUplink: null,
  simulateSafeNetwork: false,
  pool: samplePool,
  interfaces: [{ name: "enp3s0", ipv4: "10.20.0.1", netmask: "255.255.255.0", hasIpv4: true }],
  leases: [],
  scanHosts: [],
  profiles: [],
  sharing: {
    enabled: false,
    uplinkIface: "",
    downlinkIface: "enp3s0",
    lanCidr: "10.20.0.0/24",
    natStatus: "unsupported",
    natStatusLabel: "Unsupported",
    platform: "unsupported",
    platformSupportsNat: false,
    lastError: null,
  },
};

/**
 * A scripted native side for openApp({ shell: scriptedNative, state: { snap, ... } }).
 * It runs inside the page, so only its arguments are in scope. State keys:
 * snap (the current AppSnapshot), poolRefusal and startRefusal (texts to reject
 * set_pool_config or start_dhcp with, or null). The version, update and helper
 * commands answer what this platform's native side answers; unknown commands are refused.
 */
export const scriptedNative = (command, args, state) => {
  const poll = (s) => ({
    interfaces: s.interfaces,
    failsafeOk: s.failsafeOk,
    failsafeReason: s.failsafeReason,
    failsafeDetails: s.failsafeDetails && { ...s.failsafeDetails, checkedAtUnix: Math.floor(Date.now() / 1000) },
    serverError: s.serverError,
    suggestedUplink: s.suggestedUplink,
  });
  switch (command) {
    case "get_snapshot":
      return state.snap;
    case "poll_status":
      return poll(state.snap);
    case "set_pool_config":
      if (state.poolRefusal) throw state.poolRefusal;
      // Never applied by the page: Start shows start_dhcp's answer.
      return { ...state.snap, pool: { ...args.pool, serverIp: "0.0.0.0" } };
    case "start_dhcp":
      if (state.startRefusal) throw state.startRefusal;
      state.snap = { ...state.snap, dhcpRunning: true, leases: [{ ip: "10.20.0.100", mac: "02:5A:00:00:00:01", hostname: "plc-1" }] };
      return state.snap;
    case "stop_dhcp":
      state.snap = { ...state.snap, dhcpRunning: false, leases: [] };
      return state.snap;
    case "get_app_version":
      return "0.1.2";
    case "check_for_update":
      return { updateAvailable: false, currentVersion: "0.1.2", latestVersion: null, downloadUrl: null, pageUrl: null, dmgUrl: null, checked: false };
    case "helper_ping":
      return "pong (non-macos stub)";
    case "helper_register":
      return 1;
    case "helper_protocol":
      return { expected: 0, helper: 0 };
    case "helper_open_settings":
      return null;
    default:
      throw `unknown command ${command}`;
  }
};
