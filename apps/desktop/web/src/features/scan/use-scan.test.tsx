import { render } from "@testing-library/react";
import { useLayoutEffect } from "react";
import { describe, expect, it } from "vitest";
import { nic } from "@/test/fixtures";
import type { InterfaceDto } from "@/lib/types";
import { useScan } from "./use-scan";

const never = () => new Promise<boolean>(() => {});

// Records the key of every committed render, so a frame with a stale key shows.
function Probe({ interfaces, committed }: { interfaces: InterfaceDto[]; committed: string[] }) {
  const { scanKey } = useScan(interfaces, "eth1", never);
  useLayoutEffect(() => {
    committed.push(scanKey);
  });
  return null;
}

describe("useScan", () => {
  it("no committed frame holds a row that has left the list", () => {
    const committed: string[] = [];
    const { rerender } = render(<Probe interfaces={[nic("eth1", "192.168.99.1")]} committed={committed} />);
    rerender(<Probe interfaces={[nic("eth1", "192.168.99.7")]} committed={committed} />);
    rerender(<Probe interfaces={[]} committed={committed} />);
    expect(committed).toEqual(["eth1|192.168.99.1|255.255.255.0", "eth1|192.168.99.7|255.255.255.0", ""]);
  });
});
