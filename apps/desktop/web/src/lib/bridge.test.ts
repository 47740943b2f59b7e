import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { InvokeFn } from "./bridge";
import { defaultPool } from "./pool";

type Bridge = typeof import("./bridge");

// bridgeMode lives for the life of the module, so each test loads a fresh copy.
async function freshBridge(): Promise<Bridge> {
  vi.resetModules();
  return import("./bridge");
}

function installShell(invoke: (command: string, args: unknown, options?: unknown) => Promise<unknown>) {
  const spy = vi.fn(invoke);
  window.__ZANTRY_SHELL__ = { invoke: spy };
  return spy;
}

beforeEach(() => {
  delete window.__ZANTRY_SHELL__;
});
afterEach(() => {
  delete window.__ZANTRY_SHELL__;
});

describe("invokeCommand", () => {
  it("sends an empty object when called without arguments, and no options", async () => {
    const invoke = installShell(async () => "0.1.2");
    const bridge = await freshBridge();
    await expect(bridge.invokeCommand("get_app_version")).resolves.toBe("0.1.2");
    expect(invoke).toHaveBeenCalledWith("get_app_version", {}, undefined);
    expect(bridge.currentBridgeMode()).toBe("native");
  });

  it("keeps the native side after a failure of the very first command", async () => {
    const invoke = installShell(async (command) => {
      if (command === "get_snapshot") throw "stop DHCP before changing interface";
      return null;
    });
    const bridge = await freshBridge();
    await expect(bridge.invokeCommand("get_snapshot")).rejects.toBe("stop DHCP before changing interface");
    await bridge.invokeCommand("poll_status");
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(["get_snapshot", "poll_status"]);
    expect(bridge.currentBridgeMode()).toBe("native");
  });

  it("answers every command from the preview backend when no shell is present, and never looks again", async () => {
    const bridge = await freshBridge();
    const first = (await bridge.invokeCommand("get_snapshot")) as { pool: { interfaceName: string } };
    expect(first.pool.interfaceName).toBe("eth0");
    expect(bridge.currentBridgeMode()).toBe("preview");
    const invoke = installShell(async () => "native");
    await expect(bridge.invokeCommand("get_app_version")).resolves.toBe("0.1.0");
    expect(invoke).not.toHaveBeenCalled();
  });

  it("decides the mode before the first command leaves, so concurrent first calls agree", async () => {
    const invoke = installShell(() => new Promise(() => {}));
    const bridge = await freshBridge();
    void bridge.invokeCommand("get_snapshot");
    void bridge.invokeCommand("get_app_version");
    void bridge.invokeCommand("helper_ping");
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(["get_snapshot", "get_app_version", "helper_ping"]);
  });

  it("ignores an internals object without an invoke function", async () => {
    (window as unknown as { __ZANTRY_SHELL__: object }).__ZANTRY_SHELL__ = {};
    const bridge = await freshBridge();
    await bridge.invokeCommand("get_snapshot");
    expect(bridge.currentBridgeMode()).toBe("preview");
  });

  it("turns a shell that throws into a rejection", async () => {
    installShell(() => {
      throw "boom";
    });
    const bridge = await freshBridge();
    await expect(bridge.invokeCommand("get_snapshot")).rejects.toBe("boom");
  });
});

describe("startDhcpWithPool", () => {
  const pool = { ...defaultPool, interfaceName: "eth1" };

  it("sends start_dhcp only after set_pool_config succeeded, and answers start_dhcp's value", async () => {
    const calls: [string, unknown][] = [];
    const answer = { dhcpRunning: true };
    const invoke = async (command: string, args?: unknown) => {
      calls.push([command, args]);
      return command === "start_dhcp" ? answer : { dhcpRunning: false, ignored: true };
    };
    const bridge = await freshBridge();
    await expect(bridge.startDhcpWithPool(invoke as unknown as InvokeFn, pool)).resolves.toBe(answer);
    expect(calls).toEqual([
      ["set_pool_config", { pool }],
      ["start_dhcp", undefined],
    ]);
  });

  it("rejects with the set_pool_config failure unchanged and never sends start_dhcp", async () => {
    const sent: string[] = [];
    const invoke = async (command: string) => {
      sent.push(command);
      if (command === "set_pool_config") throw "invalid gateway: 192.168.99.";
      return {};
    };
    const bridge = await freshBridge();
    await expect(bridge.startDhcpWithPool(invoke as unknown as InvokeFn, pool)).rejects.toBe("invalid gateway: 192.168.99.");
    expect(sent).toEqual(["set_pool_config"]);
  });
});
