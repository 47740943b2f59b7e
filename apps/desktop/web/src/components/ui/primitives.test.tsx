import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { Alert } from "./alert";
import { Badge } from "./badge";
import { Button, type ButtonProps } from "./button";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "./select";
import { Separator } from "./separator";
import { Switch } from "./switch";

type ButtonVariant = NonNullable<ButtonProps["variant"]>;

beforeAll(() => {
  // jsdom lacks the pointer-capture and scrolling calls the select primitive makes.
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
});

function classes(el: Element): string[] {
  return el.className.split(" ");
}

describe("primitives", () => {
  it("Badge: the caller's tint and colour replace the secondary variant's", () => {
    render(<Badge variant="secondary" className="bg-primary/15 text-primary">x</Badge>);
    const badge = screen.getByText("x");
    expect(badge).toHaveAttribute("data-slot", "badge");
    expect(badge).toHaveAttribute("data-variant", "secondary");
    expect(classes(badge)).toEqual(expect.arrayContaining(["bg-primary/15", "text-primary"]));
    expect(classes(badge)).not.toContain("bg-secondary");
    expect(classes(badge)).not.toContain("text-secondary-foreground");
  });

  it("Badge: border-0 drops the border width but keeps its colour, and text-[10px] replaces text-xs", () => {
    render(<Badge className="rounded-full border-0 px-2 py-0.5 text-[10px]">y</Badge>);
    const c = classes(screen.getByText("y"));
    expect(c).toEqual(expect.arrayContaining(["border-0", "border-transparent", "text-[10px]"]));
    expect(c).not.toContain("border");
    expect(c).not.toContain("text-xs");
  });

  it("Button: defaults, data marks and a caller's flex-1 kept with the pill height", () => {
    render(<Button className="flex-1">Go</Button>);
    const button = screen.getByRole("button", { name: "Go" });
    expect(button).toHaveAttribute("data-slot", "button");
    expect(button).toHaveAttribute("data-variant", "default");
    expect(button).toHaveAttribute("data-size", "default");
    expect(classes(button)).toEqual(expect.arrayContaining(["flex-1", "h-9", "rounded-full"]));
  });

  // Each variant's look by its classes; `without` are the classes its look must not keep.
  it.each<[ButtonVariant, string[], string[]]>([
    ["default", ["bg-primary", "text-primary-foreground", "shadow-[inset_0_1px_0_0_#ffffff1f]", "hover:bg-primary/90"], []],
    [
      "destructive",
      ["bg-destructive/90", "text-white", "hover:bg-destructive", "focus-visible:ring-destructive/25"],
      ["focus-visible:ring-ring/40"],
    ],
    ["outline", ["border", "border-white/10", "bg-white/4", "hover:bg-white/8", "hover:text-foreground"], []],
    ["secondary", ["bg-white/8", "text-secondary-foreground", "hover:bg-white/12"], []],
    ["ghost", ["hover:bg-white/8", "hover:text-foreground"], ["bg-primary", "bg-white/4", "bg-white/8", "border"]],
    ["link", ["text-primary", "underline-offset-4", "hover:underline"], ["bg-primary"]],
  ])("Button variant %s", (variant, want, without) => {
    render(<Button variant={variant}>v</Button>);
    const button = screen.getByRole("button", { name: "v" });
    expect(button).toHaveAttribute("data-variant", variant);
    const c = classes(button);
    expect(c).toEqual(expect.arrayContaining([...want, "rounded-full", "text-[13px]", "font-medium"]));
    for (const cls of without) expect(c).not.toContain(cls);
  });

  it("Button asChild lends its classes and slot to the child", () => {
    render(
      <Button asChild variant="link">
        <a href="#x">Link</a>
      </Button>,
    );
    const link = screen.getByRole("link", { name: "Link" });
    expect(link).toHaveAttribute("data-slot", "button");
    expect(classes(link)).toContain("text-primary");
  });

  it.each<[string | undefined, string]>([
    [undefined, "alert"],
    ["status", "status"],
  ])("Alert with role %j has the role %j", (role, want) => {
    render(<Alert role={role}>msg</Alert>);
    expect(screen.getByText("msg")).toHaveAttribute("role", want);
  });

  it.each<[string, boolean, string, string | null]>([
    ["horizontal", true, "horizontal", "none"],
    ["vertical", false, "vertical", "separator"],
    ["diagonal", true, "horizontal", "none"],
  ])("Separator %s (decorative %s) is drawn %s", (orientation, decorative, want, role) => {
    const { container } = render(
      <Separator orientation={orientation as "horizontal"} decorative={decorative} />,
    );
    const el = container.querySelector('[data-slot="separator"]')!;
    expect(el).toHaveAttribute("data-orientation", want);
    expect(el).toHaveAttribute("role", role);
  });

  it("Switch calls onCheckedChange with the new value, and not while disabled", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    const { rerender } = render(<Switch aria-label="share" checked={false} onCheckedChange={onChange} />);
    const sw = screen.getByRole("switch", { name: "share" });
    expect(sw).toHaveAttribute("data-state", "unchecked");
    await user.click(sw);
    expect(onChange).toHaveBeenCalledWith(true);
    onChange.mockClear();
    rerender(<Switch aria-label="share" checked={false} onCheckedChange={onChange} disabled />);
    await user.click(sw);
    expect(onChange).not.toHaveBeenCalled();
  });

  function Picker(props: { value?: string; onValueChange?: (v: string) => void; disabled?: boolean }) {
    return (
      <Select value={props.value} onValueChange={props.onValueChange} disabled={props.disabled}>
        <SelectTrigger id="iface" aria-label="Interface">
          <SelectValue placeholder="Choose interface" />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="eth0">eth0 — 192.168.99.1</SelectItem>
          <SelectItem value="wlan0">wlan0 — 10.0.0.42</SelectItem>
        </SelectContent>
      </Select>
    );
  }

  it("Select shows its placeholder without a value and reports a new choice once", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    const { rerender } = render(<Picker value={undefined} onValueChange={onChange} />);
    const trigger = screen.getByRole("combobox", { name: "Interface" });
    expect(trigger).toHaveAttribute("data-placeholder");
    expect(trigger).toHaveTextContent("Choose interface");
    await user.click(trigger);
    await user.click(await screen.findByRole("option", { name: "wlan0 — 10.0.0.42" }));
    expect(onChange.mock.calls).toEqual([["wlan0"]]);

    rerender(<Picker value="wlan0" onValueChange={onChange} />);
    onChange.mockClear();
    await user.click(trigger);
    await user.click(await screen.findByRole("option", { name: "wlan0 — 10.0.0.42" }));
    expect(onChange).not.toHaveBeenCalled();
  });

  it("a disabled Select trigger opens neither on press nor on a key", async () => {
    const user = userEvent.setup();
    render(<Picker disabled />);
    const trigger = screen.getByRole("combobox", { name: "Interface" });
    await user.click(trigger);
    trigger.focus();
    await user.keyboard("{ArrowDown}");
    expect(trigger).toHaveAttribute("aria-expanded", "false");
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});
