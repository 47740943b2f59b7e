// The native side's golden answer texts (tests/contract/, written by the native writers
// and checked there byte for byte) used as this side's fixtures: the key lists below
// must cover exactly the front end's types (checked by the type checker through
// `satisfies`), the texts must hold exactly those keys in the native order, and the
// snapshot must render in the panels. A key renamed on either side fails here.

import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { App } from "@/App";
import { poolFields, poolKeysWithoutField } from "@/features/connect/advanced-model";
import { defaultPool } from "./pool";
import {
  absentValueText,
  addressInUseTemplate,
  defaultFailsafeBlockText,
  foreignServerStopTemplate,
  noCableRefusalTemplate,
  sharingSwitchedOffText,
  failsafeToastText,
  openWebUiText,
  startupBlockedText,
  waitingForDeviceText,
} from "./texts";
import type {
  AppSnapshot,
  FailsafeDetails,
  HelperProtocolInfo,
  InterfaceDto,
  LeaseDto,
  PollStatus,
  PoolConfigDto,
  ProfileDto,
  ScanHostDto,
  ShareStatusDto,
  UpdateInfo,
  WebUiInfo,
} from "./types";

const texts = import.meta.glob("../../../../../tests/contract/*", {
  eager: true,
  query: "?raw",
  import: "default",
}) as Record<string, string>;

function golden(name: string): string {
  const entry = Object.entries(texts).find(([path]) => path.endsWith(`/${name}`));
  if (!entry) throw new Error(`no contract file ${name}`);
  return entry[1].replace(/\n$/, "");
}

function fixture<T>(name: string): T {
  return JSON.parse(golden(name)) as T;
}

type KeyList<T> = { [K in keyof Required<T>]: true };

// In the native writers' order.
const poolKeys = {
  interfaceName: true,
  serverIp: true,
  subnetMask: true,
  gateway: true,
  dns: true,
  rangeStart: true,
  rangeEnd: true,
  leaseTimeSecs: true,
} satisfies KeyList<PoolConfigDto>;
const detailsKeys = {
  interfaceName: true,
  serverIp: true,
  route: true,
  osDhcpHint: true,
  dhcpProbe: true,
  checkedAtUnix: true,
} satisfies KeyList<FailsafeDetails>;
const interfaceKeys = { name: true, ipv4: true, netmask: true, hasIpv4: true } satisfies KeyList<InterfaceDto>;
const leaseKeys = { ip: true, mac: true, hostname: true } satisfies KeyList<LeaseDto>;
const scanHostKeys = {
  ip: true,
  mac: true,
  hostname: true,
  manufacturer: true,
  identification: true,
  reachable: true,
  reachableIcmp: true,
} satisfies KeyList<ScanHostDto>;
const profileKeys = { id: true, name: true, ...poolKeys } satisfies KeyList<ProfileDto>;
const shareKeys = {
  enabled: true,
  uplinkIface: true,
  downlinkIface: true,
  lanCidr: true,
  natStatus: true,
  natStatusLabel: true,
  platform: true,
  platformSupportsNat: true,
  lastError: true,
} satisfies KeyList<ShareStatusDto>;
const snapshotKeys = {
  dhcpRunning: true,
  failsafeOk: true,
  failsafeReason: true,
  failsafeDetails: true,
  serverError: true,
  suggestedUplink: true,
  simulateSafeNetwork: true,
  pool: true,
  interfaces: true,
  leases: true,
  scanHosts: true,
  profiles: true,
  sharing: true,
  carrier: true,
  servingState: true,
  profilesError: true,
} satisfies KeyList<AppSnapshot>;
const pollKeys = {
  interfaces: true,
  failsafeOk: true,
  failsafeReason: true,
  failsafeDetails: true,
  serverError: true,
  suggestedUplink: true,
  carrier: true,
  servingState: true,
} satisfies KeyList<PollStatus>;
const updateKeys = {
  updateAvailable: true,
  currentVersion: true,
  latestVersion: true,
  downloadUrl: true,
  pageUrl: true,
  dmgUrl: true,
  checked: true,
} satisfies KeyList<UpdateInfo>;
const webUiKeys = { url: true, port: true, bindHost: true } satisfies KeyList<WebUiInfo>;
const helperProtocolKeys = { expected: true, helper: true } satisfies KeyList<HelperProtocolInfo>;

// The snapshot's feature flags are written by the native side but read by no panel.
const nativeOnlySnapshotKeys = ["features"];

function keysOf(value: unknown): string[] {
  return Object.keys(value as object);
}

describe("contract files", () => {
  // Every file in tests/contract/ has a line in one of these three lists (checked below),
  // so a golden that nothing here reads fails instead of passing unread.
  // A record, or a list of rows, of a type: exactly the type's keys, in order.
  const recordGoldens: [file: string, keys: object][] = [
    ["pool_config.json", poolKeys],
    ["failsafe_details.json", detailsKeys],
    ["lease.json", leaseKeys],
    ["lease_escapes.json", leaseKeys],
    ["scan_host.json", scanHostKeys],
    ["profile.json", profileKeys],
    ["share_status.json", shareKeys],
    ["poll_status.json", pollKeys],
    ["poll_status_listening.json", pollKeys],
    ["poll_status_no_cable.json", pollKeys],
    ["poll_status_pool_held.json", pollKeys],
    ["poll_status_waiting_for_interface.json", pollKeys],
    ["update_info.json", updateKeys],
    ["update_info_unchecked.json", updateKeys],
    ["web_ui_info.json", webUiKeys],
    ["helper_protocol_info.json", helperProtocolKeys],
    ["interfaces.json", interfaceKeys],
  ];
  // A snapshot, with its records and rows.
  const snapshotGoldens = [
    "app_snapshot.json",
    "app_snapshot_empty.json",
  ];
  // The texts that both sides show.
  const sharedTextsGolden = "shared_texts.json";

  it("has a case for every file in tests/contract/", () => {
    const cased = new Set([...recordGoldens.map(([file]) => file), ...snapshotGoldens, sharedTextsGolden]);
    const files = Object.keys(texts).map((path) => path.slice(path.lastIndexOf("/") + 1));
    expect(files).toContain(sharedTextsGolden);
    expect(files.filter((file) => !cased.has(file)), "files in tests/contract/ without a case here").toEqual([]);
  });

  it.each(recordGoldens)("%s holds exactly the type's keys, in order", (file, keys) => {
    const value = fixture(file);
    const rows = Array.isArray(value) ? value : [value];
    expect(rows.length).toBeGreaterThan(0);
    for (const row of rows) expect(keysOf(row)).toEqual(Object.keys(keys));
  });

  it.each(snapshotGoldens)("%s holds the snapshot's keys and rows", (file) => {
    const snap = fixture<AppSnapshot>(file);
    expect(keysOf(snap).filter((k) => !nativeOnlySnapshotKeys.includes(k))).toEqual(Object.keys(snapshotKeys));
    expect(keysOf(snap.pool)).toEqual(Object.keys(poolKeys));
    expect(keysOf(snap.sharing)).toEqual(Object.keys(shareKeys));
    if (snap.failsafeDetails) expect(keysOf(snap.failsafeDetails)).toEqual(Object.keys(detailsKeys));
    for (const row of snap.interfaces) expect(keysOf(row)).toEqual(Object.keys(interfaceKeys));
    for (const row of snap.leases) expect(keysOf(row)).toEqual(Object.keys(leaseKeys));
    for (const row of snap.scanHosts) expect(keysOf(row)).toEqual(Object.keys(scanHostKeys));
    for (const row of snap.profiles) expect(keysOf(row)).toEqual(Object.keys(profileKeys));
  });

  it("gives poll_status the same text for the parts the page compares with the snapshot", () => {
    const snap = fixture<AppSnapshot>("app_snapshot.json");
    const poll = fixture<PollStatus>("poll_status.json");
    expect(JSON.stringify(poll.failsafeDetails)).toBe(JSON.stringify(snap.failsafeDetails));
    expect(JSON.stringify(poll.interfaces)).toBe(JSON.stringify(snap.interfaces));
    expect(poll.carrier).toBe(snap.carrier);
    expect(golden("app_snapshot.json")).toContain(golden("failsafe_details.json"));
    expect(golden("poll_status.json")).toContain(golden("interfaces.json"));
  });

  it("holds the texts that both sides show, equal to the front end's copies", () => {
    expect(fixture(sharedTextsGolden)).toEqual({
      failsafeBlock: defaultFailsafeBlockText,
      failsafeToast: failsafeToastText,
      startupBlocked: startupBlockedText,
      openWebUi: openWebUiText,
      waitingForDevice: waitingForDeviceText,
      noCableRefusal: noCableRefusalTemplate,
      foreignServerStop: foreignServerStopTemplate,
      addressInUse: addressInUseTemplate,
      sharingSwitchedOff: sharingSwitchedOffText,
    });
  });

  it("reads the values the page relies on", () => {
    const empty = fixture<AppSnapshot>("app_snapshot_empty.json");
    expect(empty.pool.leaseTimeSecs).toBe(4294967295);
    expect(empty.pool.gateway).toBeNull();
    expect([empty.interfaces, empty.leases, empty.scanHosts, empty.profiles]).toEqual([[], [], [], []]);
    expect(empty.failsafeOk).toBe(true);
    expect(empty.failsafeDetails).toBeNull();
    expect(empty.serverError).toContain("switched off \u2014 press Start");
    const lease = fixture<LeaseDto>("lease_escapes.json");
    expect(lease.hostname).toBe('q"b\\s \b\t\n\f\r \u0001\u001f caf\u00e9 \ufffd end');
    const host = fixture<AppSnapshot>("app_snapshot.json").scanHosts[1];
    expect(host.hostname).toBe("   ");
    expect(host.identification).toBe("33:44:55");
  });
});

// The native side checks that each key of the golden pool has a value of its own (not
// the default pool's, not what a reader falls back to without the key); here each key
// must come back through the Advanced fields and the preview backend.
describe("the golden pool", () => {
  const pool = fixture<PoolConfigDto>("pool_config.json");
  const keys = Object.keys(poolKeys) as (keyof PoolConfigDto)[];

  it("differs from the front end's default pool in every key", () => {
    for (const key of keys) expect(pool[key], key).not.toEqual(defaultPool[key]);
  });

  it("survives the Advanced fields, which leave the keys without a field as they were", () => {
    const edited = poolFields.reduce((draft, field) => field.edit(draft, field.show(pool)), defaultPool);
    const withoutField: readonly string[] = poolKeysWithoutField;
    for (const key of keys) {
      expect(edited[key], key).toEqual(withoutField.includes(key) ? defaultPool[key] : pool[key]);
    }
  });

  it("survives the preview backend's pool and profile commands", async () => {
    vi.resetModules();
    const { previewInvoke } = await import("./preview-backend");
    const call = (command: string, args: Record<string, unknown>) => previewInvoke(command, args) as Promise<AppSnapshot>;
    const set = await call("set_pool_config", { pool });
    const saved = await call("save_profile", { req: { name: "Kit", pool } });
    await call("set_pool_config", { pool: defaultPool });
    const applied = await call("apply_profile", { id: saved.profiles[0].id });
    for (const key of keys) {
      expect(set.pool[key], `${key} after set_pool_config`).toEqual(pool[key]);
      expect(saved.profiles[0][key], `${key} in the saved profile`).toEqual(pool[key]);
      expect(applied.pool[key], `${key} after apply_profile`).toEqual(pool[key]);
    }
  });
});

describe("the golden snapshot in the panels", () => {
  const answers: Record<string, unknown> = {
    get_snapshot: fixture<AppSnapshot>("app_snapshot.json"),
    poll_status: fixture<PollStatus>("poll_status.json"),
    list_interfaces: fixture<InterfaceDto[]>("interfaces.json"),
    check_for_update: fixture<UpdateInfo>("update_info_unchecked.json"),
    helper_protocol: fixture<HelperProtocolInfo>("helper_protocol_info.json"),
    get_app_version: "0.1.2",
    helper_ping: "pong (non-macos stub)",
    helper_status: 1,
    helper_register: 1,
    helper_open_settings: null,
  };

  beforeAll(() => {
    window.__ZANTRY_SHELL__ = {
      invoke: (command) =>
        command in answers ? Promise.resolve(structuredClone(answers[command])) : new Promise(() => {}),
    };
  });
  afterAll(() => {
    delete window.__ZANTRY_SHELL__;
  });

  it("shows the leases, the scan rows, the pool and the saved profile", async () => {
    render(<App />);
    const devices = await screen.findByRole("region", { name: "Connected devices" });
    const leaseRows = within(devices).getAllByRole("row").slice(1);
    expect(leaseRows.map((row) => row.textContent)).toEqual([
      "192.168.99.100A:1B:2C:3D:4E:5Flaptop",
      expect.stringMatching(/^192\.168\.99\.1100:11:22:33:44:55/),
    ]);

    // Host names and makers as found, the identification trimmed.
    const cellsOf = (ip: string) => {
      const row = screen.getAllByText(ip).map((cell) => cell.closest("tr")!).find((tr) => tr.cells.length === 7)!;
      return Array.from(row.cells, (cell) => cell.textContent);
    };
    const none = absentValueText;
    expect(cellsOf("192.168.99.11")).toEqual(["192.168.99.11", "00:11:22:33:44:55", "   ", "", none, "33:44:55", "No"]);
    expect(cellsOf("192.168.99.12")).toEqual([
      "192.168.99.12",
      "A4:83:E7:01:02:03",
      none,
      "",
      "\u00a0Apple, Inc. ",
      "Apple, Inc.",
      none,
    ]);
    expect(cellsOf("192.168.99.13")).toEqual(["192.168.99.13", none, none, "", none, none, none]);
    // The pool and the lease count in the Settings tab's diagnostics.
    expect(screen.getByText("eth1 \u00b7 192.168.99.1")).toBeInTheDocument();
    expect(screen.getByText("192.168.99.10 \u2013 192.168.99.50")).toBeInTheDocument();
    // One saved profile: the chooser offers it instead of saying none is saved, and the
    // pool's fields hold the pool.
    fireEvent.click(screen.getByRole("button", { name: "Advanced" }));
    expect(screen.getByText("Choose\u2026")).toBeInTheDocument();
    expect(screen.getAllByDisplayValue("192.168.99.50").length).toBeGreaterThan(0);
  });
});
