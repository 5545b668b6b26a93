// The board page: the board view, the column of run buttons (Stop ends the run and keeps what it
// routed), the run's progress, and the message box with the back end's hints and the verdict of
// the kept session's check.

import { createSignal, For, onCleanup, Show } from 'solid-js';
import { useNavigate } from '@solidjs/router';
import { clock_s, update_progress, useApp } from './app_state';
import { BoardCanvas } from './board_canvas';
import { read_my_result } from './my_result';
import { budget_text, elapsed_at, partial_saved_text, session_fails_check } from './progress';

/** The step commands with the names their log lines use. */
const RUN_COMMANDS = {
  start_pause: 'Start/Pause',
  step_in: 'Step In',
  step_over: 'Step Over',
  step_out: 'Step Out',
} as const;

const BUTTON = 'w-full rounded bg-blue-500 px-3 py-1.5 lg:px-4 lg:py-2 font-semibold text-white hover:bg-blue-700 disabled:cursor-not-allowed disabled:opacity-50';

export function PcbPage() {
  const { state, transport, logger } = useApp();
  const navigate = useNavigate();
  const run_active = () => state.progress().phase === 'ready' || state.progress().phase === 'running';

  const run = async (command: keyof typeof RUN_COMMANDS) => {
    const name = RUN_COMMANDS[command];
    update_progress(state, { kind: 'command' });
    try {
      const result = read_my_result(await transport.invoke(command));
      if ('Ok' in result) logger.log(`${name} command executed successfully`);
      else logger.error(`Failed to execute ${name} command: ${result.Err}`);
    } catch (e) {
      logger.error(`Failed to execute ${name} command: ${(e as Error).message ?? e}`);
    }
  };

  const stop_run = async () => {
    try {
      const result = read_my_result(await transport.invoke('stop_run'));
      if ('Ok' in result) logger.log('Stop command executed successfully');
      else logger.error(`Failed to execute Stop command: ${result.Err}`);
    } catch (e) {
      logger.error(`Failed to execute Stop command: ${(e as Error).message ?? e}`);
    }
  };

  const save_result = async () => {
    const progress = state.progress();
    if (session_fails_check(progress) &&
        !window.confirm(`This session fails the check (${progress.session?.verdict ?? 'NOT VALID'}). Save it anyway?`)) {
      logger.log('Save Result cancelled: the session fails the check');
      return;
    }
    let result;
    try {
      result = read_my_result(await transport.invoke('save_result'));
    } catch (e) {
      result = { Err: String((e as Error).message ?? e) };
    }
    if ('Ok' in result) {
      state.hint_message.set(progress.session?.partial ? partial_saved_text(progress) : 'Saved Successfully');
      logger.log('Save Result command executed successfully');
    } else {
      state.hint_message.set(`Failed to save result: ${result.Err}`);
      logger.error(`Failed to execute Save Result command: ${result.Err}`);
    }
  };

  return (
    <div class="flex h-full min-h-0">
      <div class="min-h-0 min-w-0 flex-1 bg-gray-100 p-2">
        <BoardCanvas />
      </div>
      <div class="flex w-40 shrink-0 flex-col gap-2 overflow-y-auto bg-gray-300 p-3 lg:w-56 lg:gap-3 lg:p-4">
        <button class={BUTTON} onClick={() => run('start_pause')}>{state.start_pause_str()}</button>
        <button class={BUTTON} disabled={!run_active()} onClick={stop_run}>Stop</button>
        <button class={BUTTON} disabled={state.step_in_disabled()} onClick={() => run('step_in')}>Step In</button>
        <button class={BUTTON} disabled={state.step_over_disabled()} onClick={() => run('step_over')}>Step Over</button>
        <button class={BUTTON} disabled={state.step_out_disabled()} onClick={() => run('step_out')}>Step Out</button>
        <button class={BUTTON} disabled={state.stats_button_disabled()} onClick={() => navigate('/stats')}>View Stats</button>
        <button class={BUTTON} disabled={state.save_button_disabled()} onClick={save_result}>Save Result</button>
        <RunProgress />
      </div>
      <div
        role="alert"
        class="fixed bottom-4 left-1/2 z-50 flex max-w-[90vw] -translate-x-1/2 items-center gap-2 rounded border border-red-400 bg-red-100 px-4 py-3 text-red-700 shadow"
      >
        <span aria-hidden="true">⚠</span>
        <span>{state.hint_message()}</span>
        <Show when={state.progress().session?.verdict}>
          {(verdict) => <span data-testid="session-check">Session check: {verdict()}</span>}
        </Show>
      </div>
    </div>
  );
}

/** Connections fixed of the total, the run's elapsed time, and the failed nets once it ended. */
function RunProgress() {
  const { state } = useApp();
  const [now, set_now] = createSignal(clock_s());
  const timer = setInterval(() => set_now(clock_s()), 250);
  onCleanup(() => clearInterval(timer));
  const p = () => state.progress();
  return (
    <Show when={p().phase !== 'idle'}>
      <section aria-label="Run progress" class="mt-2 rounded bg-white/70 p-2 text-sm text-gray-800">
        <div data-testid="progress-fixed">
          {p().total === null ? `Traces shown: ${p().fixed}` : `Connections fixed: ${p().fixed} / ${p().total}`}
        </div>
        <Show when={p().total !== null && p().total! > 0}>
          <div class="mt-1 h-2 w-full rounded bg-gray-200">
            <div class="h-2 rounded bg-blue-500" style={{ width: `${(100 * p().fixed) / p().total!}%` }} />
          </div>
        </Show>
        <div data-testid="progress-elapsed">Elapsed: {elapsed_at(p(), now()).toFixed(1)} s</div>
        <div>
          {{ idle: '', ready: 'Ready', running: 'Running', solved: 'Solved', stopped: 'Stopped', failed: 'Failed' }[p().phase]}
          {p().stage ? `: ${p().stage}` : ''}
        </div>
        <Show when={p().phase === 'running' && p().budget_used !== null}>
          <div data-testid="progress-budget">{budget_text(p().budget_used!)}</div>
        </Show>
        <Show when={(p().phase === 'failed' || p().phase === 'stopped') && p().failed_nets.length > 0}>
          <div class="mt-1">
            Failed nets:
            <ul class="list-inside list-disc">
              <For each={p().failed_nets}>{(net) => <li>{net}</li>}</For>
            </ul>
          </div>
        </Show>
      </section>
    </Show>
  );
}
