import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { ScanHostDto } from "@/lib/types";
import { snapshot } from "@/test/fixtures";
import { ScanPanel } from "./scan-panel";

const host: ScanHostDto = {
  ip: "192.168.99.10",
  mac: "aa:bb:cc:dd:ee:ff",
  hostname: "cam",
  manufacturer: null,
  identification: null,
  reachable: true,
  reachableIcmp: null,
};

describe("ScanPanel", () => {
  it.each([
    ["a failed scan keeps the panel unscanned", false, /^Not scanned yet\.$/],
    ["a scan that succeeds records its time", true, /^Last scan .+ · 0 hosts found$/],
  ])("%s", async (_name, ok, line) => {
    const run = () => Promise.resolve(ok);
    render(<ScanPanel snap={snapshot()} busy={false} error={null} run={run} />);
    expect(screen.getByText("Not scanned yet.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Start" }));
    await screen.findByRole("button", { name: "Start" });
    expect(screen.getByText(line)).toBeInTheDocument();
  });

  it("the results' scroller is a named tab stop after the interface select", async () => {
    const { rerender } = render(<ScanPanel snap={snapshot()} busy={false} error={null} run={() => Promise.resolve(true)} />);
    expect(screen.queryByRole("region", { name: "Scan results" })).toBeNull();
    rerender(<ScanPanel snap={snapshot({ scanHosts: [host] })} busy={false} error={null} run={() => Promise.resolve(true)} />);
    const scroller = screen.getByRole("region", { name: "Scan results" });
    expect(scroller).toContainElement(screen.getByRole("table"));
    await userEvent.tab();
    expect(screen.getByRole("button", { name: "Start" })).toHaveFocus();
    await userEvent.tab();
    expect(screen.getByRole("combobox")).toHaveFocus();
    await userEvent.tab();
    expect(scroller).toHaveFocus();
  });
});
