// The settings page: loads every router setting when shown, lets the user edit them, and sends
// them all back, in table order, on "Back to PCB". The fields stay disabled until the current
// values have arrived, so nothing typed is overwritten. A value the back end refuses is shown at
// its field with the back end's message; the field keeps the typed text and the page stays open.

import { createSignal, For, Show } from 'solid-js';
import { useNavigate } from '@solidjs/router';
import { useApp } from './app_state';
import { my_result_debug, read_my_result } from './my_result';
import { as_bool, as_float, as_usize, GetSettingsArg, SetSettingsArg } from './settings_enum';
import {
  initial_value, parse_float_field, parse_usize_field, SETTINGS_TABLE, to_settings_enum,
  type SettingRow, type SettingValue,
} from './settings_table';

const BUTTON = 'rounded bg-blue-500 px-4 py-2 font-semibold text-white hover:bg-blue-700';

/** Reads a get_settings answer with the accessor of the row's kind; another kind is fatal. */
export function setting_value(row: SettingRow, answer: unknown): SettingValue {
  const value = row.kind === 'Bool' ? as_bool(answer) : row.kind === 'Usize' ? as_usize(answer) : as_float(answer);
  if (value === undefined) throw new Error(`Setting ${row.setting} answered ${JSON.stringify(answer)}, not a ${row.kind}`);
  return value;
}

export function SettingsPage() {
  const { transport, logger } = useApp();
  const navigate = useNavigate();
  const values: SettingValue[] = SETTINGS_TABLE.map((row) => initial_value(row.kind));
  // Bumped when loaded values replace the fields' text; typing does not re-render the fields.
  const [loaded, set_loaded] = createSignal(0);
  // The back end's message for each refused setting of the last "Back to PCB".
  const [refused, set_refused] = createSignal<ReadonlyMap<string, string>>(new Map());

  logger.log('SettingsPage initialized');
  const loading = (async () => {
    for (const [i, row] of SETTINGS_TABLE.entries()) {
      values[i] = setting_value(row, await transport.invoke('get_settings', GetSettingsArg.new(row.setting)));
    }
    set_loaded(loaded() + 1);
  })();
  loading.catch((e) => {
    logger.error(`Loading the settings failed: ${(e as Error).message ?? e}`);
    throw e;
  });

  // Sending waits for the loading, so that a quick "Back to PCB" never sends the placeholder zeros.
  const back_to_pcb = async () => {
    await loading;
    const errors = new Map<string, string>();
    for (const [i, row] of SETTINGS_TABLE.entries()) {
      try {
        const answer = await transport.invoke('set_settings', SetSettingsArg.new(row.setting, to_settings_enum(row.kind, values[i])));
        const result = read_my_result(answer);
        logger.log(`result: ${my_result_debug(result)}`);
        if ('Err' in result) errors.set(row.setting, result.Err);
      } catch (e) {
        logger.error(`result: ${(e as Error).message ?? e}`);
        errors.set(row.setting, String((e as Error).message ?? e));
      }
    }
    set_refused(errors);
    if (errors.size === 0) navigate('/pcb');
  };

  const refusal = (row: SettingRow) => (
    <Show when={refused().get(row.setting)}>
      {(message) => <span id={`setting-${row.setting}-error`} role="alert" class="text-sm text-red-600">{message()}</span>}
    </Show>
  );

  const field = (row: SettingRow) => {
    const i = SETTINGS_TABLE.indexOf(row);
    const id = `setting-${row.setting}`;
    if (row.kind === 'Bool') {
      return (
        <div class="flex flex-col gap-1">
          <div class="flex items-center gap-2">
            <input id={id} type="checkbox" checked={(loaded(), values[i] === true)} disabled={loaded() === 0}
              aria-invalid={refused().has(row.setting)} onChange={(e) => (values[i] = e.currentTarget.checked)} />
            <label for={id} class="font-bold">{row.label}</label>
          </div>
          {refusal(row)}
        </div>
      );
    }
    return (
      <div class="flex flex-col gap-1">
        <label for={id} class="font-bold">{row.label}</label>
        <span class="text-sm text-gray-500">{row.hint}</span>
        <input id={id} type="number" min={row.min} step={row.step} disabled={loaded() === 0}
          class="rounded border px-2 py-1 disabled:bg-gray-100"
          classList={{ 'border-gray-300': !refused().has(row.setting), 'border-red-500': refused().has(row.setting) }}
          aria-invalid={refused().has(row.setting)} aria-describedby={`${id}-error`}
          value={(loaded(), String(values[i]))}
          onInput={(e) => {
            const text = e.currentTarget.value;
            values[i] = row.kind === 'Usize' ? parse_usize_field(text) : parse_float_field(text);
          }} />
        {refusal(row)}
      </div>
    );
  };

  const section = (name: SettingRow['section']) => (
    <fieldset class="rounded-lg bg-white p-4 shadow">
      <legend class="px-1 text-lg font-semibold">{name}</legend>
      <div class="grid grid-cols-1 gap-4 md:grid-cols-2">
        <For each={SETTINGS_TABLE.filter((row) => row.section === name)}>{field}</For>
      </div>
    </fieldset>
  );

  return (
    <div class="flex min-h-full flex-col gap-4 bg-gray-100 p-8">
      <h1 class="text-3xl font-bold">Settings</h1>
      <div>
        <button class={BUTTON} onClick={back_to_pcb}>Back to PCB</button>
      </div>
      <form class="flex flex-col gap-4" onSubmit={(e) => { e.preventDefault(); logger.log('Form submitted'); }}>
        {section('General')}
        {section('Bayesian Inference Options')}
        {section('Completion Stages')}
      </form>
    </div>
  );
}
