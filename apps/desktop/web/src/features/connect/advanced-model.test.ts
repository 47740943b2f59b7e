import { describe, expect, it } from "vitest";
import { defaultPool } from "@/lib/pool";
import { nic } from "@/test/fixtures";
import {
  fieldId,
  poolFields,
  savedSelectId,
  savedSelectValue,
  savedSettingsActions,
  uplinkChoices,
  uplinkPlaceholder,
} from "./advanced-model";

describe("savedSettingsActions", () => {
  it.each<[string, boolean, string | null, string, [boolean, boolean, boolean, boolean]]>([
    ["nothing chosen, no name", false, null, "", [false, false, false, false]],
    ["name only", false, null, "Kit", [false, true, false, false]],
    ["a profile with an empty id chosen", false, "", "", [true, false, false, true]],
    ["white-space name", false, "p1", "  \t ", [true, false, false, true]],
    ["chosen and named", false, "p1", " Kit ", [true, true, true, true]],
    ["locked", true, "p1", "Kit", [false, false, false, false]],
  ])("%s", (_name, locked, id, name, [apply, save, rename, del]) => {
    expect(savedSettingsActions(locked, id, name)).toEqual({
      canApply: apply,
      canSave: save,
      canRename: rename,
      canDelete: del,
    });
  });
});

describe("saved-settings select values", () => {
  // A hand-edited file: an empty id, and an id listed twice (the native side acts on the first).
  const profiles = [
    { ...defaultPool, id: "", name: "Hand edited" },
    { ...defaultPool, id: "p1", name: "Bench" },
    { ...defaultPool, id: "p1", name: "Bench copy" },
  ];

  it.each<[string | null, string]>([
    [null, ""],
    ["", "0"],
    ["p1", "1"],
    ["gone", ""],
  ])("chosen id %j shows item %j", (id, value) => {
    expect(savedSelectValue(profiles, id)).toBe(value);
  });

  it.each<[string, string | null]>([
    ["0", ""],
    ["2", "p1"],
    ["3", null],
    ["", null],
    ["1.0", null],
  ])("item %j chooses id %j", (value, id) => {
    expect(savedSelectId(profiles, value)).toBe(id);
  });
});

describe("pool fields", () => {
  const field = (label: string) => poolFields.find((f) => f.label === label)!;

  it("ids come from the labels", () => {
    expect(poolFields.map((f) => fieldId(f.label))).toEqual([
      "server-ip",
      "subnet-mask",
      "gateway",
      "dns",
      "range-start",
      "range-end",
    ]);
  });

  it("an empty gateway is null and shows empty", () => {
    const edited = field("Gateway").edit(defaultPool, "");
    expect(edited.gateway).toBeNull();
    expect(field("Gateway").show(edited)).toBe("");
  });

  it.each<[string, string[], string]>([
    ["", [], ""],
    ["  1.1.1.1 ,  8.8.8.8 ,,", ["1.1.1.1", "8.8.8.8"], "1.1.1.1, 8.8.8.8"],
  ])("DNS text %j", (text, list, shown) => {
    const edited = field("DNS").edit(defaultPool, text);
    expect(edited.dns).toEqual(list);
    expect(field("DNS").show(edited)).toBe(shown);
  });

  it.each<[string, string]>([
    ["1.1.1.1", "1.1.1.1"],
    ["1.1.1.1,", "1.1.1.1,"], // the comma just typed stays, so a second server can follow
    ["1.1.1.1 , ", "1.1.1.1, "],
    ["1.1.1.1, ", "1.1.1.1, "],
    ["1.1.1.1,,", "1.1.1.1"], // pasted trailing commas are dropped
    [",", ""],
    ["1.1.1.1, 8", "1.1.1.1, 8"],
  ])("DNS typed %j shows %j", (typed, shown) => {
    const edited = field("DNS").edit(defaultPool, typed);
    expect(field("DNS").show(edited, typed)).toBe(shown);
  });

  it("a DNS list changed elsewhere shows joined, whatever was typed before", () => {
    expect(field("DNS").show({ ...defaultPool, dns: ["9.9.9.9"] }, "1.1.1.1,")).toBe("9.9.9.9");
  });

  it("an edit replaces one key and nothing is trimmed", () => {
    const edited = field("Range end").edit(defaultPool, " 10.0.0.x ");
    expect(edited).toEqual({ ...defaultPool, rangeEnd: " 10.0.0.x " });
  });
});

describe("uplink choices", () => {
  it("leave out the pool interface and interfaces without IPv4", () => {
    const list = [nic("eth1", "192.168.99.1"), nic("eth2"), nic("wlan0", "10.0.0.5")];
    expect(uplinkChoices(list, "eth1").map((n) => n.name)).toEqual(["wlan0"]);
  });

  it.each<[string | null, string]>([
    ["Wi-Fi", "Automatic (Wi-Fi)"],
    [null, "Select Wi‑Fi / internet interface…"],
  ])("placeholder for suggestion %j", (suggested, want) => {
    expect(uplinkPlaceholder(suggested)).toBe(want);
  });
});
