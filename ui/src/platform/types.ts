// Shapes of what the host answers. Members are named as the host writes them.

/** `app_info`: the description of this host and the state of its data file. */
export interface AppInfo {
  data_dir: string;
  db_path: string;
  backup_dir: string;
  version: string;
  /** Why the data file is not open, else null. */
  open_error: string | null;
  /** True when the data file opens only after the user types the data key. */
  needs_key: boolean;
  /** Why the key is needed, else null. */
  key_problem: string | null;
  /** True whenever the data key is known, that is whenever the data file is open. */
  encrypted: boolean;
  /** "linux" here, "windows" in the Windows edition, "android" on the phone kind. */
  os: string;
}

/** One value of a SQL row or parameter. */
export type SqlValue = string | number | boolean | null;

/** `db_select_rows`: column names and rows of values in the same order. */
export interface RowSet {
  columns: string[];
  rows: SqlValue[][];
}

/** One statement of a `db_execute` batch; `params` may be left out. */
export interface Statement {
  sql: string;
  params?: SqlValue[];
}

/** `backup_now`. */
export interface BackupResult {
  file: string;
  second_error: string | null;
}

/** One entry of `list_backups`. */
export interface BackupEntry {
  name: string;
  size: number;
  modified_ms: number;
}

/** A paired device as `sync_info` lists it. */
export interface SyncPeer {
  id: string;
  name: string;
  last_sync_ms: number | null;
  synced: boolean;
  restored: boolean;
  next_mode: string | null;
}

/** `sync_info`. */
export interface SyncInfo {
  role: string;
  device_name: string;
  peers: SyncPeer[];
  pairing: { code: string; seconds_left: number } | null;
  trouble: { error: string | null; at_ms: number | null; clock_off_min: number | null };
  [member: string]: unknown;
}

/** `sync_start_pairing`. */
export interface PairingCode {
  code: string;
  seconds_left: number;
}

/** The answers of the sync commands whose shapes the sync screens read themselves. */
export type SyncOutcome = Record<string, unknown>;
export type FoundPc = Record<string, unknown>;

/** What `remindersPermission` reports. */
export type ReminderPermission = 'granted' | 'denied' | 'asking' | 'unsupported';

/** The platform kinds the interface knows; only `desktop` is part of this host. */
export type PlatformKind = 'desktop' | 'android' | 'browser';
