import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { defaultPool } from "@/lib/pool";
import type { PoolConfigDto } from "@/lib/types";
import { AdvancedSection } from "./advanced-section";

const saved = {
  profiles: [],
  unreadable: null,
  selectedId: null,
  onSelect: () => {},
  nameDraft: "",
  onNameChange: () => {},
  onApply: () => {},
  onSave: () => {},
  onRename: () => {},
  onDelete: () => {},
};

function Harness({ locked = false }: { locked?: boolean }) {
  const [open, setOpen] = useState(false);
  const [pool, setPool] = useState<PoolConfigDto>(defaultPool);
  return (
    <AdvancedSection
      open={open}
      onOpenChange={setOpen}
      pool={pool}
      onPoolChange={setPool}
      locked={locked}
      uplinkName=""
      suggestedUplink="Wi-Fi"
      uplinkChoices={[]}
      onChangeUplink={() => {}}
      lanCidr=""
      natStatusLabel="Armed"
      saved={saved}
    />
  );
}

describe("AdvancedSection", () => {
  it("the toggle controls the panel only while open and works while locked", () => {
    render(<Harness locked />);
    const toggle = screen.getByRole("button", { name: "Advanced" });
    expect(toggle).toHaveAttribute("aria-expanded", "false");
    expect(toggle).not.toHaveAttribute("aria-controls");
    fireEvent.click(toggle);
    expect(toggle).toHaveAttribute("aria-controls", "advanced-panel");
    expect(document.getElementById("advanced-panel")).toHaveTextContent(
      "Read-only while DHCP is running. Stop to change these.",
    );
    expect(screen.getByLabelText("Server IP")).toBeDisabled();
    expect(screen.getByRole("combobox", { name: "Internet source (uplink)" })).toHaveTextContent("Automatic (Wi-Fi)");
    expect(screen.getByText("—")).toBeInTheDocument();
  });

  it("the DNS field is rebuilt from the parsed list; an emptied gateway shows nothing", () => {
    render(<Harness />);
    fireEvent.click(screen.getByRole("button", { name: "Advanced" }));
    const dns = screen.getByLabelText("DNS");
    fireEvent.change(dns, { target: { value: " 1.1.1.1 ,  9.9.9.9,," } });
    expect(dns).toHaveValue("1.1.1.1, 9.9.9.9");
    const gateway = screen.getByLabelText("Gateway");
    fireEvent.change(gateway, { target: { value: "" } });
    expect(gateway).toHaveValue("");
  });

  it("a second DNS server can be typed key by key", () => {
    render(<Harness />);
    fireEvent.click(screen.getByRole("button", { name: "Advanced" }));
    const dns = screen.getByLabelText("DNS");
    fireEvent.change(dns, { target: { value: "" } });
    for (const key of "1.1.1.1,8.8.8.8") {
      fireEvent.change(dns, { target: { value: (dns as HTMLInputElement).value + key } });
    }
    expect(dns).toHaveValue("1.1.1.1, 8.8.8.8");
    fireEvent.change(dns, { target: { value: "1.1.1.1, 8.8.8.8," } });
    fireEvent.blur(dns);
    expect(dns).toHaveValue("1.1.1.1, 8.8.8.8");
  });

  it("Backspace takes a typed comma away again, key by key", () => {
    render(<Harness />);
    fireEvent.click(screen.getByRole("button", { name: "Advanced" }));
    const dns = screen.getByLabelText("DNS") as HTMLInputElement;
    fireEvent.change(dns, { target: { value: "1.1.1.1, " } });
    expect(dns).toHaveValue("1.1.1.1, ");
    for (let i = 0; i < 2; i++) fireEvent.change(dns, { target: { value: dns.value.slice(0, -1) } });
    expect(dns).toHaveValue("1.1.1.1");
  });
});
