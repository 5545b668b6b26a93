// Tagged values that carry a router setting or a statistic between back end and interface,
// in their externally tagged JSON form (`{"Bool":true}`, `{"Usize":3000}`, `{"Float":5.0}`),
// and the argument records of get_settings, set_settings and get_stats.

export type SettingsEnum = { Bool: boolean } | { Usize: number } | { Float: number | null };
export type StatsEnum = { Float: number | null } | { Usize: number };

export type GetSettingsArg = { setting: string };
export type SetSettingsArg = { setting: string; value: SettingsEnum };
export type StatsArgs = { stat: string };

export const GetSettingsArg = { new: (setting: string): GetSettingsArg => ({ setting }) };
export const SetSettingsArg = {
  new: (setting: string, value: SettingsEnum): SetSettingsArg => ({ setting, value }),
};
export const StatsArgs = { new: (stat: string): StatsArgs => ({ stat }) };

function single_key(json: unknown): [string, unknown] | undefined {
  if (json === null || typeof json !== 'object' || Array.isArray(json)) return undefined;
  const keys = Object.keys(json);
  return keys.length === 1 ? [keys[0], (json as Record<string, unknown>)[keys[0]]] : undefined;
}

/** The payload when the value is a `Bool`, otherwise undefined. */
export function as_bool(json: unknown): boolean | undefined {
  const entry = single_key(json);
  return entry?.[0] === 'Bool' && typeof entry[1] === 'boolean' ? entry[1] : undefined;
}

/** The payload when the value is a `Usize`, otherwise undefined. */
export function as_usize(json: unknown): number | undefined {
  const entry = single_key(json);
  const v = entry?.[1];
  return entry?.[0] === 'Usize' && typeof v === 'number' && Number.isInteger(v) && v >= 0 ? v : undefined;
}

/** The payload when the value is a `Float` (`null` stands for a non-finite float), otherwise undefined. */
export function as_float(json: unknown): number | undefined {
  const entry = single_key(json);
  if (entry?.[0] !== 'Float') return undefined;
  if (entry[1] === null) return NaN;
  return typeof entry[1] === 'number' ? entry[1] : undefined;
}
