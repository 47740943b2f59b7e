import type { PoolConfigDto } from "./types";

/**
 * The draft's initial value and the front end's fallback pool. `satisfies` keeps the
 * literal whole: a key added to the record must be given here.
 */
export const defaultPool: PoolConfigDto = Object.freeze({
  interfaceName: "",
  serverIp: "192.168.99.1",
  subnetMask: "255.255.255.0",
  gateway: "192.168.99.1",
  dns: Object.freeze(["192.168.99.1"]) as string[],
  rangeStart: "192.168.99.10",
  rangeEnd: "192.168.99.50",
  leaseTimeSecs: 3600,
} satisfies PoolConfigDto) as PoolConfigDto;

/**
 * The draft as sent at Start and Save current: the interface is the one the native
 * side holds (chosen through select_interface) whenever it holds one.
 */
export function poolToSend(draft: PoolConfigDto, snapPool: PoolConfigDto | undefined): PoolConfigDto {
  const name = snapPool?.interfaceName ?? "";
  return { ...draft, interfaceName: name !== "" ? name : draft.interfaceName };
}
