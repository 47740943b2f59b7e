import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { defaultFailsafeBlockText } from "@/lib/texts";
import type { FailsafeDetails } from "@/lib/types";
import { FailsafeAlert } from "./failsafe-alert";

const details: FailsafeDetails = {
  interfaceName: "eth1",
  serverIp: "192.168.99.1",
  route: "unknown",
  osDhcpHint: false,
  dhcpProbe: "skipped",
  checkedAtUnix: 0,
};

describe("FailsafeAlert", () => {
  it("without details: the default reason and the button, no Why? link", () => {
    render(<FailsafeAlert reason={null} details={null} disabled={false} onChooseInterface={() => {}} collapsibleDetails />);
    expect(screen.getByRole("alert")).toHaveTextContent("Startup blocked");
    expect(screen.getByText(defaultFailsafeBlockText)).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Why?" })).toBeNull();
  });

  it("shows the snapshot's reason in place of the default text", () => {
    const reason = "A foreign DHCP server answered on eth1.";
    render(<FailsafeAlert reason={reason} details={null} disabled={false} onChooseInterface={() => {}} />);
    expect(screen.getByRole("alert")).toHaveTextContent(reason);
    expect(screen.queryByText(defaultFailsafeBlockText)).toBeNull();
  });

  it("collapsed details open behind Why?, which is never disabled; blocking values are emphasised", async () => {
    const user = userEvent.setup();
    const choose = vi.fn();
    render(<FailsafeAlert reason="refused" details={details} disabled onChooseInterface={choose} collapsibleDetails />);
    const why = screen.getByRole("button", { name: "Why?" });
    expect(why).toHaveAttribute("aria-expanded", "false");
    expect(screen.queryByLabelText("Failsafe checks")).toBeNull();
    await user.click(why);
    expect(why).toHaveAttribute("aria-expanded", "true");
    const route = screen.getByText("could not be read — blocks (conservative)");
    expect(route).toHaveClass("font-medium", "text-foreground");
    expect(screen.getByText("skipped (no cable, or it could not listen)")).not.toHaveClass("font-medium");
    await user.click(screen.getByRole("button", { name: "Choose another interface" }));
    expect(choose).not.toHaveBeenCalled();
  });

  it("open details show the list at once", () => {
    render(<FailsafeAlert reason="x" details={details} disabled={false} onChooseInterface={() => {}} />);
    expect(screen.getByLabelText("Failsafe checks")).toHaveTextContent("eth1 (192.168.99.1)");
    expect(screen.queryByRole("button", { name: "Why?" })).toBeNull();
  });
});
