// The settings page's fields: what a row says (the rows, in the order they are loaded and sent, are
// in settings_fields.ts) and how a field's text becomes a value.

import type { SettingsEnum } from './settings_enum';

export type SettingKind = 'Bool' | 'Usize' | 'Float';
export type SettingRow = {
  section: 'General' | 'Bayesian Inference Options' | 'Completion Stages';
  label: string;
  setting: string;
  kind: SettingKind;
  min?: string;
  step?: string;
  hint?: string;
};

// The rows themselves are written from the router's settings table.
export { SETTINGS_TABLE } from './settings_fields';

const USIZE_MAX = 2n ** 64n - 1n;

/**
 * A whole number as the back end reads an unsigned machine word: digits with an optional '+',
 * nothing else (no sign '-', no spaces, no fraction), at most 2^64 - 1. Anything else is 0.
 */
export function parse_usize_field(text: string): number {
  if (!/^\+?[0-9]+$/.test(text)) return 0;
  const value = BigInt(text.replace('+', ''));
  return value <= USIZE_MAX ? Number(value) : 0;
}

/**
 * A decimal number: optional sign, digits with an optional point, optional exponent. Text that
 * does not parse, and values that are not finite (the JSON form cannot carry them), are 0.
 */
export function parse_float_field(text: string): number {
  if (!/^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$/.test(text)) return 0;
  const value = Number(text);
  return Number.isFinite(value) ? value : 0;
}

export type SettingValue = boolean | number;

export function to_settings_enum(kind: SettingKind, value: SettingValue): SettingsEnum {
  switch (kind) {
    case 'Bool': return { Bool: value === true };
    case 'Usize': return { Usize: Number(value) };
    case 'Float': return { Float: Number(value) };
  }
}

/** The value shown in a field before the page has loaded the setting. */
export function initial_value(kind: SettingKind): SettingValue {
  return kind === 'Bool' ? false : 0;
}
