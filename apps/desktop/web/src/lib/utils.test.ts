import { describe, expect, it } from "vitest";
import { cn } from "./utils";

describe("cn", () => {
  it.each<[string, unknown[], string]>([
    ["a later shorthand replaces earlier longhands", ["px-4", "py-2", "p-3"], "p-3"],
    ["a later longhand only refines the shorthand", ["p-3", "px-2"], "p-3 px-2"],
    ["size and colour of text do not conflict", ["text-[13px]", "text-destructive"], "text-[13px] text-destructive"],
    ["two text sizes do", ["text-[10px]", "text-xs"], "text-xs"],
    ["a size class overrides width and height", ["w-4 h-6", "size-9"], "size-9"],
    ["a font size overrides an earlier line height", ["leading-none", "text-sm"], "text-sm"],
    ["variants are kept apart", ["hover:bg-primary", "bg-secondary", "hover:bg-muted"], "bg-secondary hover:bg-muted"],
    ["variant order does not matter", ["dark:hover:bg-input/50", "hover:dark:bg-input/30"], "hover:dark:bg-input/30"],
    ["the important marker separates", ["!p-2", "p-4"], "!p-2 p-4"],
    ["own classes never conflict", ["surface-elevated", "app-sidebar", "p-2"], "surface-elevated app-sidebar p-2"],
    ["falsy values drop out", ["a", false, null, undefined, 0, "", "b"], "a b"],
    ["numbers, nested lists and records", [1, ["x", ["y", { z: true, w: false }]]], "1 x y z"],
    ["survivors keep their order", ["flex", "p-2", "items-center", "p-4"], "flex items-center p-4"],
  ])("%s", (_name, input, want) => {
    expect(cn(...(input as Parameters<typeof cn>))).toBe(want);
  });
});
