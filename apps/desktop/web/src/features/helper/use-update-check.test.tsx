import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { UpdateInfo } from "@/lib/types";
import { useUpdateCheck } from "./use-update-check";

type Answer = (args: unknown) => unknown;
const answers = new Map<string, Answer>();
const sent: [string, unknown][] = [];

vi.mock("@/lib/bridge", () => ({
  invokeCommand: async (command: string, args: unknown) => {
    sent.push([command, args]);
    const answer = answers.get(command);
    if (!answer) throw "unknown";
    return answer(args);
  },
}));

const info = (over: Partial<UpdateInfo> = {}): UpdateInfo => ({
  updateAvailable: false,
  currentVersion: "0.1.0",
  latestVersion: "0.1.0",
  downloadUrl: null,
  pageUrl: null,
  dmgUrl: null,
  checked: true,
  ...over,
});
const offer = info({ updateAvailable: true, latestVersion: "0.2.0", pageUrl: "https://p" });

async function mount(setError = vi.fn()) {
  const hook = renderHook(() => useUpdateCheck(setError));
  await act(async () => {});
  return hook;
}

beforeEach(() => {
  answers.clear();
  sent.length = 0;
});

describe("useUpdateCheck", () => {
  it("mount: version first, then the check; an offer is kept without a note", async () => {
    answers.set("get_app_version", () => "0.1.0");
    answers.set("check_for_update", () => offer);
    const { result } = await mount();
    expect(sent.map(([c]) => c)).toEqual(["get_app_version", "check_for_update"]);
    expect(result.current).toMatchObject({ appVersion: "0.1.0", updateOffer: offer, updateCheckNote: null });
  });

  it("mount: a failed version still checks; nothing shown for an unchecked answer", async () => {
    answers.set("check_for_update", () => info({ checked: false }));
    const { result } = await mount();
    expect(sent.map(([c]) => c)).toEqual(["get_app_version", "check_for_update"]);
    expect(result.current).toMatchObject({ appVersion: null, updateOffer: null, updateCheckNote: null });
  });

  it.each<[string, Answer | undefined, string]>([
    ["up to date", () => info(), "You're up to date"],
    ["not checked", () => info({ checked: false }), "Could not check for updates"],
    ["command fails", undefined, "Could not check for updates"],
  ])("manual check, %s: note and the earlier offer stays", async (_name, answer, note) => {
    answers.set("check_for_update", () => offer);
    const { result } = await mount();
    if (answer) answers.set("check_for_update", answer);
    else answers.delete("check_for_update");
    await act(async () => {
      await result.current.runUpdateCheck(true);
    });
    expect(result.current).toMatchObject({ updateCheckNote: note, updateOffer: offer, updateCheckBusy: false });
  });

  it("a new offer clears Later and the note", async () => {
    answers.set("check_for_update", () => info());
    const { result } = await mount();
    await act(async () => {
      await result.current.runUpdateCheck(true);
    });
    expect(result.current.updateCheckNote).toBe("You're up to date");
    act(() => result.current.setUpdateDismissed(true));
    answers.set("check_for_update", () => offer);
    await act(async () => {
      await result.current.runUpdateCheck(true);
    });
    expect(result.current).toMatchObject({ updateDismissed: false, updateCheckNote: null, updateOffer: offer });
  });

  it("download sends the best URL, null without an offer; a failure becomes the shared error", async () => {
    const setError = vi.fn();
    answers.set("check_for_update", () => info());
    const { result, rerender } = await mount(setError);
    answers.set("open_update_page", () => null);
    await act(async () => {
      await result.current.openUpdateDownload();
    });
    expect(sent.at(-1)).toEqual(["open_update_page", { url: null }]);

    answers.set("check_for_update", () => offer);
    await act(async () => {
      await result.current.runUpdateCheck(false);
    });
    rerender();
    answers.set("open_update_page", () => {
      throw "failed to open update page: no browser";
    });
    await act(async () => {
      await result.current.openUpdateDownload();
    });
    expect(sent.at(-1)).toEqual(["open_update_page", { url: "https://p" }]);
    expect(setError).toHaveBeenCalledWith("failed to open update page: no browser");
  });
});
