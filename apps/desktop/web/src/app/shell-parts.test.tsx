import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Footer } from "./shell-parts";

describe("Footer", () => {
  it.each([
    ["Windows", "ICS (Windows)"],
    ["macOS", "pf NAT (macOS)"],
    ["unsupported", "unavailable"],
  ])("on %s: the whole line, and the same text as its tooltip", (platform, share) => {
    const text = `DHCP: dhcp_message + UDP/67 · Share: ${share} · Scan: TCP + ARP · Failsafe: route + optional Discover probe`;
    render(<Footer platform={platform} />);
    const footer = screen.getByRole("contentinfo");
    expect(footer.textContent).toBe(text);
    expect(footer).toHaveAttribute("title", text);
  });
});
