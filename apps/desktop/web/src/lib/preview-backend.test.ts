import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultPool } from "./pool";
import { defaultFailsafeBlockText } from "./texts";
import type { AppSnapshot, UpdateInfo, WebUiInfo } from "./types";

type Backend = typeof import("./preview-backend");
let backend: Backend;
let call: (command: string, args?: Record<string, unknown>) => Promise<AppSnapshot>;

// The backend's state lives for the life of the page; each test gets a fresh page.
beforeEach(async () => {
  vi.resetModules();
  backend = await import("./preview-backend");
  call = (command, args) => backend.previewInvoke(command, args) as Promise<AppSnapshot>;
  window.localStorage.clear();
});
afterEach(() => vi.restoreAllMocks());

async function running(): Promise<void> {
  await call("set_simulate_safe_network", { safe: true });
  await call("start_dhcp");
}

describe("preview backend state", () => {
  it("starts blocked with the default reason and eth0 as the pool interface", async () => {
    const snap = await call("get_snapshot");
    expect(snap).toMatchObject({
      dhcpRunning: false,
      failsafeOk: false,
      failsafeReason: defaultFailsafeBlockText,
      pool: { ...defaultPool, interfaceName: "eth0" },
      sharing: { platform: "unsupported", downlinkIface: "eth0", natStatus: "idle" },
    });
    expect(snap.interfaces.map((i) => i.name)).toEqual(["eth0", "wlan0"]);
  });

  it("answers get_snapshot without copying", async () => {
    expect(await call("get_snapshot")).toBe(await call("get_snapshot"));
  });

  it("poll_status carries exactly the eight status keys", async () => {
    const poll = await call("poll_status");
    expect(Object.keys(poll)).toEqual([
      "interfaces",
      "failsafeOk",
      "failsafeReason",
      "failsafeDetails",
      "serverError",
      "suggestedUplink",
      "carrier",
      "servingState",
    ]);
  });

  it("picking wlan0 moves server, gateway, the only DNS server and the downlink", async () => {
    const snap = await call("select_interface", { name: "wlan0", ipv4: "10.0.0.42" });
    expect(snap.pool).toMatchObject({ interfaceName: "wlan0", serverIp: "10.0.0.42", gateway: "10.0.0.42", dns: ["10.0.0.42"] });
    expect(snap.sharing).toMatchObject({ downlinkIface: "wlan0", lanCidr: "192.168.99.0/24" });
  });

  it("select_interface without arguments stores empty texts", async () => {
    const snap = await call("select_interface");
    expect(snap.pool).toMatchObject({ interfaceName: "", serverIp: "", dns: [""] });
  });
});

describe("start and stop", () => {
  it.each<[string, () => Promise<unknown>, string]>([
    ["blocked", async () => {}, defaultFailsafeBlockText],
    [
      "no interface",
      async () => {
        await call("set_simulate_safe_network", { safe: true });
        await call("select_interface", { name: "", ipv4: "" });
      },
      "interface name is required",
    ],
  ])("start_dhcp refuses: %s", async (_name, arrange, want) => {
    await arrange();
    const before = await call("get_snapshot");
    await expect(call("start_dhcp")).rejects.toBe(want);
    expect(await call("get_snapshot")).toBe(before);
  });

  it("start with sharing on activates NAT; stop leaves it armed and drops the leases", async () => {
    await call("set_share_config", { share: { enabled: true, uplinkIface: "wlan0", downlinkIface: "eth0" } });
    await running();
    let snap = await call("get_snapshot");
    expect(snap.sharing).toMatchObject({ natStatus: "active", natStatusLabel: "NAT active" });
    await call("simulate_assign", { req: {} });
    snap = await call("stop_dhcp");
    expect(snap).toMatchObject({ dhcpRunning: false, leases: [] });
    expect(snap.sharing).toMatchObject({ natStatus: "armed", natStatusLabel: "Armed" });
  });

  it("switching the simulation off stops the server and restores the block text", async () => {
    await running();
    const snap = await call("set_simulate_safe_network", { safe: false });
    expect(snap).toMatchObject({ dhcpRunning: false, failsafeOk: false, failsafeReason: defaultFailsafeBlockText });
  });
});

describe("leases and scan", () => {
  it("simulate_assign needs a running server", async () => {
    await expect(call("simulate_assign")).rejects.toBe("DHCP server is not running");
  });

  it("simulate_assign replaces the lease of the same MAC in place", async () => {
    await running();
    await call("simulate_assign", { req: { mac: "02:00:00:00:00:01", hostname: "a" } });
    await call("simulate_assign", { req: { mac: "02:00:00:00:00:02" } });
    const snap = await call("simulate_assign", { req: { mac: "02:00:00:00:00:01", hostname: "b" } });
    expect(snap.leases).toEqual([
      { ip: "192.168.99.10", mac: "02:00:00:00:00:01", hostname: "b" },
      { ip: "192.168.99.10", mac: "02:00:00:00:00:02", hostname: "field-device" },
    ]);
  });

  it("refresh_scan lists the lease first and leaves out a simulated host at a leased address", async () => {
    await running();
    await call("simulate_assign", { req: { mac: "AA:BB:CC:DD:EE:FF", hostname: "  " } });
    const snap = await call("refresh_scan", { interfaceName: "eth0", ipv4: "192.168.99.1", netmask: "255.255.255.0" });
    expect(snap.scanHosts.map((h) => [h.ip, h.identification])).toEqual([
      ["192.168.99.10", "DD:EE:FF"],
      ["192.168.99.1", "gateway.local"],
      ["192.168.99.20", "cam.local"],
    ]);
    expect(snap.scanHosts[0]).toMatchObject({ manufacturer: null, reachable: null, reachableIcmp: null });

    await call("stop_dhcp");
    await running();
    const clash = await call("simulate_assign", { req: { mac: "02:00:00:00:00:09", hostname: "clash" } });
    expect(clash.scanHosts.filter((h) => h.ip === "192.168.99.10")).toHaveLength(1);
  });

  it.each<[{ hostname: string | null; manufacturer: string | null; mac: string | null }, string | null]>([
    [{ hostname: " cam.local ", manufacturer: "Raspberry Pi", mac: "B8:27:EB:44:55:66" }, "cam.local"],
    [{ hostname: " ", manufacturer: " Raspberry Pi ", mac: "B8:27:EB:44:55:66" }, "Raspberry Pi"],
    [{ hostname: null, manufacturer: null, mac: "AA:BB:CC:DD:EE:FF" }, "DD:EE:FF"],
    [{ hostname: null, manufacturer: null, mac: null }, null],
  ])("previewIdentification(%j)", (host, want) => {
    expect(backend.previewIdentification(host)).toBe(want);
  });
});

describe("profiles", () => {
  it("numbers saves mock-1, mock-2 and refuses to rename a deleted one", async () => {
    await call("save_profile", { req: { name: "  Bench  " } });
    const snap = await call("save_profile", { req: { name: "Site", pool: { ...defaultPool, interfaceName: "wlan0" } } });
    expect(snap.profiles.map((p) => [p.id, p.name, p.interfaceName])).toEqual([
      ["mock-1", "Bench", "eth0"],
      ["mock-2", "Site", "wlan0"],
    ]);
    await call("delete_profile", { id: "mock-1" });
    await expect(call("rename_profile", { req: { id: "mock-1", name: "x" } })).rejects.toBe("profile not found");
    await expect(call("delete_profile", { id: "mock-1" })).rejects.toBe("profile not found");
  });

  it.each<[string, Record<string, unknown> | undefined, string]>([
    ["save_profile", { req: { name: "   " } }, "profile name is required"],
    ["save_profile", undefined, "profile name is required"],
    ["rename_profile", { req: { id: "mock-1", name: "" } }, "profile name is required"],
    ["rename_profile", { req: { id: "nope", name: "n" } }, "profile not found"],
    ["apply_profile", { id: "nope" }, "profile not found"],
    ["delete_profile", {}, "profile not found"],
  ])("%s %j refuses with %j", async (command, args, want) => {
    await expect(call(command, args)).rejects.toBe(want);
  });

  it("a refused save does not use up a number", async () => {
    await call("save_profile", { req: { name: "" } }).catch(() => {});
    const snap = await call("save_profile", { req: { name: "first" } });
    expect(snap.profiles[0].id).toBe("mock-1");
  });

  it("apply_profile copies the profile's pool, and is refused while running", async () => {
    const pool = { ...defaultPool, interfaceName: "wlan0", dns: ["1.1.1.1", "9.9.9.9"] };
    await call("save_profile", { req: { name: "p", pool } });
    const snap = await call("apply_profile", { id: "mock-1" });
    expect(snap.pool).toEqual(pool);
    expect(snap.pool.dns).not.toBe(snap.profiles[0].dns);
    await running();
    await expect(call("apply_profile", { id: "mock-1" })).rejects.toBe("stop DHCP before applying a profile");
  });
});

describe("set_share_config", () => {
  it("switching sharing off checks nothing", async () => {
    const snap = await call("set_share_config", { share: { enabled: false, uplinkIface: "", downlinkIface: "" } });
    expect(snap.sharing).toMatchObject({ enabled: false, natStatus: "idle", natStatusLabel: "Off", platform: "mock" });
  });

  it.each<[Record<string, unknown>, string]>([
    [{ enabled: true, uplinkIface: "eth0", downlinkIface: "eth0" }, "uplink and downlink must be different interfaces"],
    [{ enabled: true, uplinkIface: "  ", downlinkIface: "eth0" }, "uplink interface is required"],
    [{ enabled: true }, "uplink interface is required"],
    [{ enabled: true, uplinkIface: "wlan0", downlinkIface: " " }, "downlink interface is required"],
  ])("refuses %j", async (share, want) => {
    const before = await call("get_snapshot");
    await expect(call("set_share_config", { share })).rejects.toBe(want);
    expect(await call("get_snapshot")).toBe(before);
  });

  it("defaults the downlink to the pool interface and arms sharing while stopped", async () => {
    const snap = await call("set_share_config", { share: { enabled: true, uplinkIface: "wlan0" } });
    expect(snap.sharing).toEqual({
      enabled: true,
      uplinkIface: "wlan0",
      downlinkIface: "eth0",
      lanCidr: "192.168.99.0/24",
      natStatus: "armed",
      natStatusLabel: "Armed",
      platform: "mock",
      platformSupportsNat: true,
      lastError: null,
    });
  });
});

describe("update check", () => {
  it.each<[string | null, Partial<UpdateInfo>]>([
    [null, { updateAvailable: true, latestVersion: "0.2.0", checked: true }],
    ["newer", { updateAvailable: true, latestVersion: "0.2.0", checked: true }],
    ["current", { updateAvailable: false, latestVersion: "0.1.0", checked: true }],
    ["absent", { updateAvailable: false, latestVersion: null, downloadUrl: null, pageUrl: null, dmgUrl: null, checked: false }],
  ])("zantry.mockUpdate = %j", async (value, want) => {
    if (value !== null) window.localStorage.setItem("zantry.mockUpdate", value);
    const info = (await backend.previewInvoke("check_for_update")) as UpdateInfo;
    expect(info).toMatchObject({ currentVersion: "0.1.0", ...want });
    if (info.checked) {
      expect(info.downloadUrl).toBe(info.pageUrl);
      expect(info.dmgUrl).toMatch(/\/zantry\/macos-arm64\/latest\.dmg$/);
    }
  });

  it("counts a page without local storage as newer", async () => {
    vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new Error("denied");
    });
    const info = (await backend.previewInvoke("check_for_update")) as UpdateInfo;
    expect(info.latestVersion).toBe("0.2.0");
  });
});

describe("tabs", () => {
  it.each<[unknown, string]>([
    ["  https://example.test/x  ", "  https://example.test/x  "],
    ["   ", "/zantry"],
    [null, "/zantry"],
  ])("open_update_page %j", async (url, want) => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await expect(backend.previewInvoke("open_update_page", { url })).resolves.toBeNull();
    expect(open).toHaveBeenCalledWith(expect.stringContaining(want), "_blank", "noopener,noreferrer");
  });

  it("open_web_ui answers the mock address and opens the status page", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    URL.createObjectURL = vi.fn(() => "blob:status");
    const info = (await backend.previewInvoke("open_web_ui")) as WebUiInfo;
    expect(info).toMatchObject({ port: 17890, bindHost: "127.0.0.1" });
    expect(info.url.startsWith("http://127.0.0.1:17890/ (")).toBe(true);
    expect(open).toHaveBeenCalledWith("blob:status", "_blank", "noopener,noreferrer");
  });

  it("the status page escapes state values and shows the waiting row without leases", async () => {
    const snap = await call("get_snapshot");
    expect(backend.previewStatusPage(snap)).toContain('<td colspan="3"><em>Waiting for device…</em></td>');
    const page = backend.previewStatusPage({
      ...snap,
      dhcpRunning: true,
      failsafeOk: true,
      leases: [{ ip: "192.168.99.10", mac: "02:00:00:00:00:01", hostname: '<b>"x" & y</b>' }],
    });
    expect(page).toContain("&lt;b&gt;&quot;x&quot; &amp; y&lt;/b&gt;");
    expect(page).toContain("Running · Failsafe OK");
    expect(page).toContain("<title>Zantry — field status (mock)</title>");
  });
});

describe("fixed answers", () => {
  it.each<[string, unknown]>([
    ["get_app_version", "0.1.0"],
    ["helper_status", 1],
    ["helper_register", 1],
    ["helper_open_settings", null],
    ["helper_ping", "pong (mock)"],
    ["helper_protocol", { expected: 2, helper: 2 }],
    ["helper_set_forwarding", true],
  ])("%s", async (command, want) => {
    await expect(backend.previewInvoke(command)).resolves.toEqual(want);
  });

  it.each(["no_such_command", "toString", "__proto__"])("rejects the unknown command %s with an Error", async (name) => {
    const failure = await backend.previewInvoke(name).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(String(failure)).toBe(`Error: unknown mock command: ${name}`);
  });
});
