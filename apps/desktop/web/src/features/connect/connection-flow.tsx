// The picture of the path the addresses take: Internet → this computer → device.

import type { ReactNode, Ref } from "react";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Switch } from "@/components/ui/switch";
import type { InterfaceDto } from "@/lib/types";
import { cn } from "@/lib/utils";
import { type ConnectionView, type FlowCardState, nicChoice } from "./connection-view";

const cardLooks: Record<FlowCardState, string> = {
  idle: "border-solid border-white/15 bg-white/4",
  active: "border-solid border-primary/60 bg-primary/10",
  off: "border-dashed border-white/12 text-muted-foreground",
  blocked: "border-solid border-destructive/60 bg-destructive/10",
};

export interface FlowCardProps {
  state: FlowCardState;
  title: string;
  heading?: string;
  detail?: string;
  extra?: string | null;
  children?: ReactNode;
}

export function FlowCard({ state, title, heading, detail, extra, children }: FlowCardProps) {
  return (
    <div
      data-state={state}
      className={cn(
        "flex min-w-0 flex-1 flex-col items-center justify-center gap-1.5 rounded-xl border px-3 py-4 text-center transition-colors",
        cardLooks[state],
      )}
    >
      <div className="text-[11px] font-medium tracking-[0.12em] text-muted-foreground uppercase">{title}</div>
      {heading ? (
        <div className="w-full truncate text-[13px] font-medium" title={heading}>
          {heading}
        </div>
      ) : null}
      {children}
      {detail ? (
        <div className="font-mono text-[12px] break-all" title={detail}>
          {detail}
        </div>
      ) : null}
      {extra ? <div className="text-[11px] text-muted-foreground">{extra}</div> : null}
    </div>
  );
}

export function FlowArrow({ active, children }: { active: boolean; children?: ReactNode }) {
  return (
    <div className="flex shrink-0 flex-col items-center justify-center gap-1.5 px-1">
      {children}
      <span
        aria-hidden="true"
        className={cn("text-[15px] leading-none", active ? "text-primary" : "text-muted-foreground/50")}
      >
        ━▶
      </span>
    </div>
  );
}

export interface ConnectionFlowProps {
  view: ConnectionView;
  nicPicker: ReactNode;
  shareRef?: Ref<HTMLButtonElement>;
  onToggleShare: (enabled: boolean) => void;
}

export function ConnectionFlow({ view, nicPicker, shareRef, onToggleShare }: ConnectionFlowProps) {
  return (
    <div role="group" aria-label="Connection flow" className="flex items-stretch gap-2">
      <FlowCard state={view.internet.state} title={view.internet.title} detail={view.internet.detail} />
      <FlowArrow active={view.running && view.share.checked}>
        <Switch
          ref={shareRef}
          aria-label="Share internet"
          aria-describedby={view.share.note !== null ? "share-note" : undefined}
          checked={view.share.checked}
          disabled={view.share.disabled}
          onCheckedChange={onToggleShare}
        />
      </FlowArrow>
      <FlowCard state={view.mac.state} title={view.mac.title} detail={view.mac.detail}>
        {nicPicker}
      </FlowCard>
      <FlowArrow active={view.running} />
      <FlowCard
        state={view.device.state}
        title="Device"
        heading={view.device.title}
        detail={view.device.detail}
        extra={view.device.extra}
      />
    </div>
  );
}

/** Value and text of an interface's picker item. */
export function nicItem(nic: InterfaceDto): { value: string; text: string } {
  return { value: `${nic.name}|${nic.ipv4}`, text: `${nic.name} — ${nic.hasIpv4 ? nic.ipv4 : "no IPv4 yet"}` };
}

export interface NicPickerProps {
  interfaces: InterfaceDto[];
  value: string;
  disabled: boolean;
  triggerRef: Ref<HTMLButtonElement>;
  onSelect: (name: string, address: string) => void;
}

export function NicPicker({ interfaces, value, disabled, triggerRef, onSelect }: NicPickerProps) {
  const choose = (chosen: string) => {
    const { name, address } = nicChoice(chosen);
    if (name) onSelect(name, address);
  };
  const chosen = interfaces.map(nicItem).find((item) => item.value === value);
  // The whole name and address always show: long names wrap, and the text is the tooltip.
  return (
    <Select value={value} onValueChange={choose} disabled={disabled}>
      <SelectTrigger
        id="iface"
        ref={triggerRef}
        aria-label="Network to hand out addresses on (downlink)"
        title={chosen?.text}
        size="sm"
        className="min-h-8 w-full justify-center border-white/10 bg-transparent px-2 py-1 text-[12px] whitespace-normal data-[size=sm]:h-auto dark:bg-transparent dark:hover:bg-transparent *:data-[slot=select-value]:line-clamp-none *:data-[slot=select-value]:wrap-break-word"
      >
        <SelectValue placeholder="Select network…" />
      </SelectTrigger>
      <SelectContent>
        {interfaces.map((nic) => {
          const item = nicItem(nic);
          return (
            <SelectItem key={item.value} value={item.value} title={item.text}>
              <span className="block max-w-[22rem] whitespace-normal wrap-break-word">{item.text}</span>
            </SelectItem>
          );
        })}
      </SelectContent>
    </Select>
  );
}
