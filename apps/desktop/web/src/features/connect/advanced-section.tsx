// The folded block at the foot of the Connect tab: pool fields, uplink choice, saved profiles.

import { ChevronDown, ChevronRight } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { absentValueText } from "@/lib/texts";
import type { InterfaceDto, PoolConfigDto, ProfileDto } from "@/lib/types";
import { cn } from "@/lib/utils";
import {
  fieldId,
  poolFields,
  savedSelectId,
  savedSelectValue,
  savedPlaceholder,
  savedSettingsActions,
  uplinkPlaceholder,
} from "./advanced-model";

const rangeNote =
  "On Start Zantry keeps the range on the server's subnet and, when sharing, hands out the uplink's DNS servers if DNS still points at this Mac.";

export interface PoolFieldProps {
  label: string;
  value: (typed?: string) => string;
  onChange: (text: string) => void;
  disabled: boolean;
  mono: boolean;
}

export function PoolField({ label, value, onChange, disabled, mono }: PoolFieldProps) {
  const id = fieldId(label);
  const [typed, setTyped] = useState<string | undefined>(undefined);
  return (
    <div className="flex flex-col gap-1.5">
      <Label htmlFor={id} className="text-[12px] text-muted-foreground">
        {label}
      </Label>
      <Input
        id={id}
        value={value(typed)}
        disabled={disabled}
        onChange={(event) => {
          setTyped(event.target.value);
          onChange(event.target.value);
        }}
        onBlur={() => setTyped(undefined)}
        className={cn(mono && "font-mono tracking-tight")}
      />
    </div>
  );
}

export interface SavedSettingsRecord {
  profiles: ProfileDto[];
  /** Why the saved profiles could not be read at start; null when they were. */
  unreadable: string | null;
  /** null: no profile chosen. */
  selectedId: string | null;
  onSelect: (id: string) => void;
  nameDraft: string;
  onNameChange: (name: string) => void;
  /** Each action gets the pressed button, which takes the focus back once enabled. */
  onApply: (control: HTMLElement) => void;
  onSave: (control: HTMLElement) => void;
  onRename: (control: HTMLElement) => void;
  onDelete: (control: HTMLElement) => void;
}

export function SavedSettings({ saved, locked }: { saved: SavedSettingsRecord; locked: boolean }) {
  const flags = savedSettingsActions(locked, saved.selectedId, saved.nameDraft);
  const empty = saved.profiles.length === 0;
  return (
    <div className="flex flex-col gap-3">
      <div className="flex flex-col gap-1.5">
        <Label htmlFor="saved-settings" className="text-[12px] text-muted-foreground">
          Saved settings
        </Label>
        <Select
          value={savedSelectValue(saved.profiles, saved.selectedId)}
          onValueChange={(value) => {
            const id = savedSelectId(saved.profiles, value);
            if (id !== null) saved.onSelect(id);
          }}
          disabled={locked || empty}
        >
          <SelectTrigger
            id="saved-settings"
            className="w-full"
            aria-describedby={saved.unreadable !== null ? "saved-settings-unreadable" : undefined}
          >
            <SelectValue placeholder={savedPlaceholder(empty, saved.unreadable)} />
          </SelectTrigger>
          <SelectContent>
            {saved.profiles.map((profile, index) => (
              <SelectItem key={`${index}-${profile.id}`} value={String(index)}>
                {profile.name}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        {saved.unreadable !== null && (
          <p id="saved-settings-unreadable" className="text-[12px] leading-relaxed text-destructive">
            {saved.unreadable}
          </p>
        )}
      </div>
      <div className="flex flex-col gap-1.5">
        <Label htmlFor="saved-settings-name" className="text-[12px] text-muted-foreground">
          Name for save / rename
        </Label>
        <Input
          id="saved-settings-name"
          value={saved.nameDraft}
          placeholder="e.g. Field camera kit"
          disabled={locked}
          onChange={(event) => saved.onNameChange(event.target.value)}
        />
      </div>
      <div className="flex flex-wrap gap-2">
        <Button type="button" size="sm" disabled={!flags.canApply} onClick={(event) => saved.onApply(event.currentTarget)}>
          Apply
        </Button>
        <Button type="button" size="sm" variant="secondary" disabled={!flags.canSave} onClick={(event) => saved.onSave(event.currentTarget)}>
          Save current
        </Button>
        <Button type="button" size="sm" variant="outline" disabled={!flags.canRename} onClick={(event) => saved.onRename(event.currentTarget)}>
          Rename
        </Button>
        <Button type="button" size="sm" variant="outline" disabled={!flags.canDelete} onClick={(event) => saved.onDelete(event.currentTarget)}>
          Delete
        </Button>
      </div>
    </div>
  );
}

export interface AdvancedSectionProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  pool: PoolConfigDto;
  onPoolChange: (pool: PoolConfigDto) => void;
  locked: boolean;
  uplinkName: string;
  suggestedUplink: string | null;
  uplinkChoices: InterfaceDto[];
  onChangeUplink: (name: string) => void;
  lanCidr: string;
  natStatusLabel: string;
  saved: SavedSettingsRecord;
}

export function AdvancedSection(props: AdvancedSectionProps) {
  const { open, pool, locked } = props;
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <section aria-label="Advanced" className="flex flex-col gap-3">
      <button
        type="button"
        aria-expanded={open}
        aria-controls={open ? "advanced-panel" : undefined}
        onClick={() => props.onOpenChange(!open)}
        className="flex w-fit items-center gap-1 text-sm text-muted-foreground hover:text-foreground"
      >
        <Chevron className="size-4" aria-hidden="true" />
        Advanced
      </button>
      {open && (
        <div id="advanced-panel" className="flex flex-col gap-4 rounded-xl bg-white/3 p-4">
          {locked && (
            <p className="text-[12px] text-muted-foreground">Read-only while DHCP is running. Stop to change these.</p>
          )}
          <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
            {poolFields.map((field) => (
              <PoolField
                key={field.label}
                label={field.label}
                value={(typed) => field.show(pool, typed)}
                onChange={(text) => props.onPoolChange(field.edit(pool, text))}
                disabled={locked}
                mono
              />
            ))}
          </div>
          <p className="text-[12px] text-muted-foreground">{rangeNote}</p>
          <div className="flex flex-col gap-1.5">
            <Label htmlFor="uplink" className="text-[12px] text-muted-foreground">
              Internet source (uplink)
            </Label>
            <Select value={props.uplinkName} onValueChange={props.onChangeUplink} disabled={locked}>
              <SelectTrigger id="uplink" className="w-full">
                <SelectValue placeholder={uplinkPlaceholder(props.suggestedUplink)} />
              </SelectTrigger>
              <SelectContent>
                {props.uplinkChoices.map((nic, index) => (
                  <SelectItem key={`${index}-${nic.name}`} value={nic.name}>
                    {`${nic.name} — ${nic.ipv4}`}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
            <dl className="mt-1 grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
              <dt className="text-muted-foreground">LAN</dt>
              <dd className="font-mono">{props.lanCidr || absentValueText}</dd>
              <dt className="text-muted-foreground">NAT</dt>
              <dd>{props.natStatusLabel}</dd>
            </dl>
          </div>
          <SavedSettings saved={props.saved} locked={locked} />
        </div>
      )}
    </section>
  );
}
