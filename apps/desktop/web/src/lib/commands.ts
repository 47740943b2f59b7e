// Every native command by name, with the argument object it takes and the answer it gives.
// The bridge, the preview backend and the end-to-end fake are all typed from this map, so
// a misspelt name, a wrong argument shape or a command left unhandled fails the type
// check. The native tests hold the dispatcher's table to this map's names.

import type {
  AppSnapshot,
  HelperProtocolInfo,
  InterfaceDto,
  PollStatus,
  PoolConfigDto,
  ShareConfigDto,
  UpdateInfo,
  WebUiInfo,
} from "./types";

/** A command without arguments: the bridge sends an empty object. */
type NoArgs = Record<string, never>;

export interface AssignRequest {
  mac: string;
  hostname?: string | null;
}

export interface SaveProfileRequest {
  name: string;
  /** Absent: the native side saves its current pool. */
  pool?: PoolConfigDto;
}

export interface RenameProfileRequest {
  id: string;
  name: string;
}

// A type, not an interface: the argument object itself goes out as a plain record.
export type ScanRequest = {
  interfaceName: string;
  ipv4: string;
  netmask: string;
};

export interface Commands {
  get_snapshot: { args: NoArgs; answer: AppSnapshot };
  poll_status: { args: NoArgs; answer: PollStatus };
  start_dhcp: { args: NoArgs; answer: AppSnapshot };
  stop_dhcp: { args: NoArgs; answer: AppSnapshot };
  set_simulate_safe_network: { args: { safe: boolean }; answer: AppSnapshot };
  simulate_assign: { args: { req: AssignRequest }; answer: AppSnapshot };
  list_interfaces: { args: NoArgs; answer: InterfaceDto[] };
  set_pool_config: { args: { pool: PoolConfigDto }; answer: AppSnapshot };
  select_interface: { args: { name: string; ipv4: string }; answer: AppSnapshot };
  save_profile: { args: { req: SaveProfileRequest }; answer: AppSnapshot };
  rename_profile: { args: { req: RenameProfileRequest }; answer: AppSnapshot };
  delete_profile: { args: { id: string }; answer: AppSnapshot };
  apply_profile: { args: { id: string }; answer: AppSnapshot };
  set_share_config: { args: { share: ShareConfigDto }; answer: AppSnapshot };
  open_update_page: { args: { url: string | null }; answer: null };
  refresh_scan: { args: ScanRequest; answer: AppSnapshot };
  check_for_update: { args: NoArgs; answer: UpdateInfo };
  open_web_ui: { args: NoArgs; answer: WebUiInfo };
  get_app_version: { args: NoArgs; answer: string };
  helper_ping: { args: NoArgs; answer: string };
  helper_status: { args: NoArgs; answer: number };
  helper_register: { args: NoArgs; answer: number };
  helper_protocol: { args: NoArgs; answer: HelperProtocolInfo };
  helper_open_settings: { args: NoArgs; answer: null };
  helper_set_forwarding: { args: { value: boolean }; answer: boolean };
}

export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]["args"];
export type AnswerOf<K extends CommandName> = Commands[K]["answer"];

/** The argument list after the name: optional where the command takes none. */
export type ArgsParam<K extends CommandName> = NoArgs extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

/** The commands whose answer is a whole snapshot. */
export type SnapshotCommand = { [K in CommandName]: AnswerOf<K> extends AppSnapshot ? K : never }[CommandName];

/** One answer function per command, as a backend or a fake implements them. */
export type CommandHandlers = {
  [K in CommandName]: (args: ArgsOf<K>) => AnswerOf<K> | Promise<AnswerOf<K>>;
};

/**
 * One answer function for every command but those named in `Left`: a fake that scripts
 * only some commands names the others, so a new command is handled or left out on purpose.
 */
export type CommandHandlersExcept<Left extends CommandName> = Omit<CommandHandlers, Left>;
