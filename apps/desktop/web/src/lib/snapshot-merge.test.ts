import { describe, expect, it } from "vitest";
import { pollOf, snapshot } from "@/test/fixtures";
import { defaultPool } from "./pool";
import {
  failureText,
  isFailsafeBlockText,
  mergePollStatus,
  mergePoolDraft,
  pollStatusKey,
  shownServerError,
} from "./snapshot-merge";
import {
  addressInUseTemplate,
  defaultFailsafeBlockText,
  fillTemplate,
  foreignServerStopTemplate,
  sharingSwitchedOffText,
} from "./texts";
import type { PollStatus, PoolConfigDto } from "./types";

const nativePool: PoolConfigDto = { ...defaultPool, interfaceName: "eth1", serverIp: "192.168.99.1" };

describe("mergePoolDraft", () => {
  const cases: {
    name: string;
    draft: PoolConfigDto;
    prev: PoolConfigDto | null;
    next: PoolConfigDto;
    want: PoolConfigDto;
  }[] = [
    {
      name: "first snapshot replaces the whole draft",
      draft: { ...defaultPool, rangeEnd: "192.168.99.60" },
      prev: null,
      next: nativePool,
      want: nativePool,
    },
    {
      name: "a user edit survives when the native pool did not change",
      draft: { ...nativePool, rangeEnd: "192.168.99.60" },
      prev: nativePool,
      next: { ...nativePool },
      want: { ...nativePool, rangeEnd: "192.168.99.60" },
    },
    {
      name: "a key changed on both sides takes the native value",
      draft: { ...nativePool, rangeEnd: "192.168.99.60" },
      prev: nativePool,
      next: { ...nativePool, rangeEnd: "192.168.99.70" },
      want: { ...nativePool, rangeEnd: "192.168.99.70" },
    },
    {
      name: "select_interface moves name and address, keeps the edited mask and range",
      draft: { ...nativePool, subnetMask: "255.255.0.0", rangeStart: "192.168.99.20" },
      prev: nativePool,
      next: { ...nativePool, interfaceName: "eth2", serverIp: "10.0.0.1" },
      want: { ...nativePool, interfaceName: "eth2", serverIp: "10.0.0.1", subnetMask: "255.255.0.0", rangeStart: "192.168.99.20" },
    },
    {
      name: "dns lists compare element by element",
      draft: { ...nativePool, dns: ["1.1.1.1"] },
      prev: { ...nativePool, dns: ["192.168.99.1"] },
      next: { ...nativePool, dns: ["192.168.99.1", "8.8.8.8"] },
      want: { ...nativePool, dns: ["192.168.99.1", "8.8.8.8"] },
    },
    {
      name: "an equal dns list in a new array keeps the draft's",
      draft: { ...nativePool, dns: ["1.1.1.1"] },
      prev: { ...nativePool, dns: ["192.168.99.1"] },
      next: { ...nativePool, dns: ["192.168.99.1"] },
      want: { ...nativePool, dns: ["1.1.1.1"] },
    },
    {
      name: "gateway cleared natively reaches the draft",
      draft: nativePool,
      prev: nativePool,
      next: { ...nativePool, gateway: null },
      want: { ...nativePool, gateway: null },
    },
  ];
  it.each(cases)("$name", ({ draft, prev, next, want }) => {
    expect(mergePoolDraft(draft, prev, next)).toEqual(want);
  });
});

const baseSnapshot = snapshot();

describe("mergePollStatus", () => {
  it("returns the very same object when only the check time changed", () => {
    const poll = { ...pollOf(baseSnapshot), failsafeDetails: { ...baseSnapshot.failsafeDetails!, checkedAtUnix: 2000 } };
    expect(mergePollStatus(baseSnapshot, poll)).toBe(baseSnapshot);
  });

  it.each<[string, Partial<PollStatus>]>([
    ["fail-safe now blocks", { failsafeOk: false, failsafeReason: defaultFailsafeBlockText }],
    ["details appear in a changed route", { failsafeDetails: { ...baseSnapshot.failsafeDetails!, route: "present" } }],
    ["details vanish", { failsafeDetails: null }],
    ["an interface appears", { interfaces: [...baseSnapshot.interfaces, { name: "eth2", ipv4: "", netmask: "", hasIpv4: false }] }],
    ["a server error arrives", { serverError: "DHCP stopped unexpectedly (x)." }],
    ["an uplink is suggested", { suggestedUplink: "wlan0" }],
    ["the cable loses carrier", { carrier: false }],
    ["the server stops answering", { servingState: "poolHeld" }],
  ])("takes the poll when %s, keeping every other key", (_name, change) => {
    const poll = { ...pollOf(baseSnapshot), ...change };
    const merged = mergePollStatus(baseSnapshot, poll);
    expect(merged).not.toBe(baseSnapshot);
    expect(merged).toEqual({ ...baseSnapshot, ...change });
  });

  it("leaves the check time out of the key", () => {
    const later = { ...pollOf(baseSnapshot), failsafeDetails: { ...baseSnapshot.failsafeDetails!, checkedAtUnix: 5 } };
    expect(pollStatusKey(later)).toBe(pollStatusKey(pollOf(baseSnapshot)));
  });
});

describe("isFailsafeBlockText", () => {
  it.each<[string, boolean]>([
    [defaultFailsafeBlockText, true],
    ["refusing: this may be a corporate LAN", true],
    ["startup is blocked until the cable is moved", true],
    ["Startup is blocked", false],
    ["Corporate LAN", false],
    ["stop DHCP before changing interface", false],
    ["", false],
  ])("%j → %s", (text, want) => {
    expect(isFailsafeBlockText(text)).toBe(want);
  });
});

describe("shownServerError", () => {
  const names = { address: "192.168.99.7", interface: "Ethernet 2" };
  const foreign = fillTemplate(foreignServerStopTemplate, names);
  const taken = fillTemplate(addressInUseTemplate, { address: "192.168.99.1", interface: "eth1" });
  const other = "DHCP stopped unexpectedly (socket error). Internet sharing was switched off \u2014 press Start to run it again.";
  it.each<[string, string | null, boolean, string | null]>([
    ["a foreign server, the block stands", foreign, false, foreign],
    ["a foreign server, the check passes", foreign, true, null],
    ["a foreign server, sharing switched off, the check passes", `${foreign} ${sharingSwitchedOffText}`, true, null],
    ["the address taken, the block stands", `${taken} ${sharingSwitchedOffText}`, false, `${taken} ${sharingSwitchedOffText}`],
    ["the address taken, the check passes", taken, true, null],
    ["another stop, the check passes", other, true, other],
    ["a stop text with more after it, the check passes", `${foreign} Something else.`, true, `${foreign} Something else.`],
    ["none", null, true, null],
  ])("%s", (_name, serverError, failsafeOk, want) => {
    expect(shownServerError({ serverError, failsafeOk })).toBe(want);
  });
});

describe("failureText", () => {
  it.each<[unknown, string]>([
    ["stop DHCP before changing interface", "stop DHCP before changing interface"],
    ["  Invalid gateway: 1.2.3  ", "  Invalid gateway: 1.2.3  "],
    [new Error("unknown mock command: nope"), "Error: unknown mock command: nope"],
    [new TypeError("bad"), "TypeError: bad"],
  ])("%s", (failure, want) => {
    expect(failureText(failure)).toBe(want);
  });
});
