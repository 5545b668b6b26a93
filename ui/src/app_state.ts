// The application state shared by every page: the latest render model, the board page's button
// states, label and hint, and the current run's progress. Created once by the application and
// provided to the pages; it outlives page switches.

import { createContext, useContext } from 'solid-js';
import { cell, type Cell } from './cell';
import type { PcbRenderModel } from './pcb_render_model';
import { IDLE_PROGRESS, next_progress, type ProgressInput, type RunProgress } from './progress';
import type { ButtonId } from './string_event';
import type { Logger } from './logger';
import type { Transport } from './transport';

export type AppState = {
  render_model: Cell<PcbRenderModel | undefined>;
  needs_redraw: Cell<boolean>;
  step_in_disabled: Cell<boolean>;
  step_out_disabled: Cell<boolean>;
  step_over_disabled: Cell<boolean>;
  stats_button_disabled: Cell<boolean>;
  save_button_disabled: Cell<boolean>;
  start_pause_str: Cell<string>;
  hint_message: Cell<string>;
  progress: Cell<RunProgress>;
};

export function create_app_state(): AppState {
  return {
    render_model: cell<PcbRenderModel | undefined>(undefined),
    needs_redraw: cell(true),
    step_in_disabled: cell(false),
    step_out_disabled: cell(false),
    step_over_disabled: cell(false),
    stats_button_disabled: cell(false),
    save_button_disabled: cell(false),
    start_pause_str: cell('Start'),
    hint_message: cell('This is a hint message'),
    progress: cell(IDLE_PROGRESS),
  };
}

export function button_disabled(state: AppState, button: ButtonId): Cell<boolean> {
  switch (button) {
    case 'step-in': return state.step_in_disabled;
    case 'step-out': return state.step_out_disabled;
    case 'step-over': return state.step_over_disabled;
    case 'view-stats': return state.stats_button_disabled;
    case 'save-result': return state.save_button_disabled;
  }
}

/** Seconds on a monotonic clock, for the run's elapsed time. */
export function clock_s(): number {
  return performance.now() / 1000;
}

export function update_progress(state: AppState, input: ProgressInput): void {
  state.progress.set(next_progress(state.progress(), input, clock_s()));
}

/** What every page gets: the state, the way to the back end, and the log. */
export type AppContextValue = { state: AppState; transport: Transport; logger: Logger };

export const AppContext = createContext<AppContextValue>();

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error('AppState is not provided');
  return value;
}
