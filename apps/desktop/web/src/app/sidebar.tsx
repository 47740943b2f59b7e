import { Radar, Settings, Share2 } from "lucide-react";
import { Badge } from "@/components/ui/badge";
import type { AppSnapshot } from "@/lib/types";
import { cn } from "@/lib/utils";
import { navItems, navLabel, type TabId } from "./navigation";
import { type BadgeTone, type BadgeView, statusBadges } from "./status-badges";

const badgeLooks: Record<BadgeTone, string> = {
  on: "bg-primary/15 text-primary",
  off: "bg-white/6 text-muted-foreground",
  ok: "bg-success/15 text-success",
  alert: "bg-destructive/15 text-destructive",
  caution: "bg-warning/15 text-warning",
};

const glyphs = { connect: Share2, scan: Radar, settings: Settings } as const;

export interface SidebarProps {
  snap: AppSnapshot;
  activeTab: TabId;
  onSelectTab: (tab: TabId) => void;
}

function StatusBadge({ badge }: { badge: BadgeView }) {
  return (
    <Badge
      variant="secondary"
      className={cn("rounded-full border-0 px-2 py-0.5 text-[10px] font-medium", badgeLooks[badge.tone])}
    >
      {badge.text}
    </Badge>
  );
}

export function Sidebar({ snap, activeTab, onSelectTab }: SidebarProps) {
  const badges = statusBadges(snap);
  return (
    <aside className="app-sidebar sticky top-0 flex h-svh w-[220px] shrink-0 flex-col overflow-y-auto border-r border-white/6 px-3 py-5">
      <div className="px-2 pb-5">
        <p className="text-[11px] font-medium tracking-[0.14em] text-muted-foreground/70 uppercase">Field DHCP</p>
        <h1 className="mt-1 text-[22px] font-semibold tracking-[-0.03em] text-foreground">Zantry</h1>
        <p className="mt-2 text-[12px] leading-relaxed text-muted-foreground">Safe portable DHCP for field use</p>
      </div>
      <nav aria-label="Primary" className="flex flex-1 flex-col gap-0.5">
        {navItems.map((item) => {
          const Glyph = glyphs[item.id];
          const active = item.id === activeTab;
          return (
            <button
              key={item.id}
              type="button"
              aria-current={active ? "page" : undefined}
              onClick={() => onSelectTab(item.id)}
              className={cn(
                "flex items-center gap-2.5 rounded-(--radius) px-2.5 py-2 text-left text-[13px] font-medium transition-colors",
                active
                  ? "bg-white/9 text-foreground shadow-[inset_0_0_0_1px_#ffffff0a]"
                  : "text-muted-foreground hover:bg-white/4 hover:text-foreground",
              )}
            >
              <Glyph className="size-3.5 opacity-80" aria-hidden="true" />
              <span className="truncate">{navLabel(item.id, item.label, snap)}</span>
            </button>
          );
        })}
      </nav>
      <div className="flex flex-wrap gap-1.5 border-t border-white/6 px-2 pt-4">
        <StatusBadge badge={badges.dhcp} />
        <StatusBadge badge={badges.failsafe} />
      </div>
    </aside>
  );
}
