import { describe, expect, it } from "vitest";
import type { UpdateInfo } from "@/lib/types";
import { checkHelperStatus, updateTargetUrl } from "./helper-check";

type Reply = { ok: unknown } | { fail: string };

/** A sender answering each command from a queue (the last answer repeats). */
function scripted(script: Record<string, Reply[]>) {
  const sent: string[] = [];
  const send = async (command: string) => {
    sent.push(command);
    const queue = script[command] ?? [{ fail: "unknown" }];
    const reply = queue.length > 1 ? queue.shift()! : queue[0];
    if ("fail" in reply) throw reply.fail;
    return reply.ok;
  };
  return { send, sent };
}

describe("checkHelperStatus", () => {
  it.each<[string, Record<string, Reply[]>, string, string[]]>([
    [
      "Windows answers",
      { helper_ping: [{ ok: "pong (non-macos stub)" }], helper_protocol: [{ ok: { expected: 0, helper: 0 } }] },
      "ok",
      ["helper_ping", "helper_protocol"],
    ],
    [
      "registered, then outdated",
      {
        helper_ping: [{ fail: "no" }, { ok: null }],
        helper_register: [{ ok: 1 }],
        helper_protocol: [{ ok: { expected: 2, helper: 1 } }],
      },
      "outdated",
      ["helper_ping", "helper_register", "helper_ping", "helper_protocol"],
    ],
    ["register answers 0", { helper_ping: [{ fail: "no" }], helper_register: [{ ok: 0 }] }, "needs-approval", ["helper_ping", "helper_register"]],
    ["register answers 2", { helper_ping: [{ fail: "no" }], helper_register: [{ ok: 2 }] }, "needs-approval", ["helper_ping", "helper_register"]],
    ["register answers null", { helper_ping: [{ fail: "no" }], helper_register: [{ ok: null }] }, "needs-approval", ["helper_ping", "helper_register"]],
    ["register answers a text", { helper_ping: [{ fail: "no" }], helper_register: [{ ok: "1" }] }, "needs-approval", ["helper_ping", "helper_register"]],
    ["register answers true", { helper_ping: [{ fail: "no" }], helper_register: [{ ok: true }] }, "needs-approval", ["helper_ping", "helper_register"]],
    ["register fails", { helper_ping: [{ fail: "no" }], helper_register: [{ fail: "x" }] }, "unhealthy", ["helper_ping", "helper_register"]],
    [
      "registered but still silent",
      { helper_ping: [{ fail: "no" }], helper_register: [{ ok: 1 }] },
      "unhealthy",
      ["helper_ping", "helper_register", "helper_ping"],
    ],
    ["protocol helper null", { helper_ping: [{ ok: 1 }], helper_protocol: [{ ok: { expected: 0, helper: null } }] }, "outdated", ["helper_ping", "helper_protocol"]],
    ["protocol fails", { helper_ping: [{ ok: 1 }], helper_protocol: [{ fail: "x" }] }, "ok", ["helper_ping", "helper_protocol"]],
    ["protocol answers null", { helper_ping: [{ ok: 1 }], helper_protocol: [{ ok: null }] }, "ok", ["helper_ping", "helper_protocol"]],
    ["protocol keys missing on both sides", { helper_ping: [{ ok: 1 }], helper_protocol: [{ ok: {} }] }, "ok", ["helper_ping", "helper_protocol"]],
  ])("%s", async (_name, script, kind, commands) => {
    const { send, sent } = scripted(script);
    expect(await checkHelperStatus(send)).toEqual({ kind });
    expect(sent).toEqual(commands);
  });
});

describe("updateTargetUrl", () => {
  const info = (over: Partial<UpdateInfo>): UpdateInfo => ({
    updateAvailable: true,
    currentVersion: "0.1.0",
    latestVersion: "0.2.0",
    downloadUrl: null,
    pageUrl: null,
    dmgUrl: null,
    checked: true,
    ...over,
  });
  it.each<[UpdateInfo | null, string | null]>([
    [null, null],
    [info({}), null],
    [info({ downloadUrl: "d", pageUrl: "p", dmgUrl: "m" }), "d"],
    [info({ pageUrl: "p", dmgUrl: "m" }), "p"],
    [info({ dmgUrl: "m" }), "m"],
    [info({ downloadUrl: "", pageUrl: "p" }), ""],
    [{ ...info({ dmgUrl: "m" }), pageUrl: undefined } as unknown as UpdateInfo, "m"],
  ])("%#", (value, want) => {
    expect(updateTargetUrl(value)).toBe(want);
  });
});
