// The statistics page: the five statistics of the last run as cards, the verdict of the check of
// the session the run kept (when the back end sent one), and the plot of connections fixed over
// time of the last run.

import { createSignal, For, Show } from 'solid-js';
import { useNavigate } from '@solidjs/router';
import { useApp } from './app_state';
import { format_shortest } from './format_number';
import { ProgressPlot } from './progress_plot';
import { as_float, as_usize, StatsArgs } from './settings_enum';

type StatCard = { label: string; stat: string; kind: 'Float' | 'Usize' };

export const STAT_CARDS: readonly StatCard[] = [
  { label: 'Total Length (mm)', stat: 'total_length', kind: 'Float' },
  { label: 'Number of Vias', stat: 'num_vias', kind: 'Usize' },
  { label: 'Time Elapsed (s)', stat: 'time_elapsed', kind: 'Float' },
  { label: 'Bayesian Pathfinding Calls', stat: 'num_bayesian_path_finding_calls', kind: 'Usize' },
  { label: 'Naive Pathfinding Calls', stat: 'num_naive_path_finding_calls', kind: 'Usize' },
];

/** A card's text for a get_stats answer; an answer of another kind counts as 0. */
export function stat_text(card: StatCard, answer: unknown): string {
  if (card.kind === 'Usize') return String(as_usize(answer) ?? 0);
  const value = as_float(answer);
  return format_shortest(value === undefined || Number.isNaN(value) ? 0 : value);
}

export function StatsPage() {
  const { transport, logger, state } = useApp();
  const navigate = useNavigate();
  const [texts, set_texts] = createSignal<string[]>(STAT_CARDS.map(() => '0'));

  logger.stdout('Initializing statistics...');
  void (async () => {
    for (const [i, card] of STAT_CARDS.entries()) {
      let answer: unknown;
      try {
        answer = await transport.invoke('get_stats', StatsArgs.new(card.stat));
      } catch (e) {
        logger.error(`get_stats ${card.stat} failed: ${(e as Error).message ?? e}`);
      }
      const next = [...texts()];
      next[i] = stat_text(card, answer);
      set_texts(next);
    }
  })();

  return (
    <div class="flex min-h-full flex-col items-center gap-6 bg-gray-100 p-8">
      <h1 class="text-center text-3xl font-bold">Statistics</h1>
      <button class="rounded bg-blue-500 px-4 py-2 font-semibold text-white hover:bg-blue-700" onClick={() => navigate('/pcb')}>
        Back to PCB
      </button>
      <div class="grid w-full max-w-4xl grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3">
        <For each={STAT_CARDS}>
          {(card, i) => (
            <div class="rounded-lg bg-white p-4 shadow" data-stat={card.stat}>
              <div class="text-sm text-gray-500">{card.label}</div>
              <div class="text-2xl font-bold">{texts()[i()]}</div>
            </div>
          )}
        </For>
      </div>
      <Show when={state.progress().session?.verdict}>
        {(verdict) => (
          <div class="w-full max-w-4xl rounded-lg bg-white p-4 shadow" data-testid="session-check">
            <div class="text-sm text-gray-500">
              Session Check{state.progress().session?.partial ? ' (partial session)' : ''}
            </div>
            <div class="text-2xl font-bold">{verdict()}</div>
            <For each={state.progress().session?.faults ?? []}>{(fault) => <div class="text-sm">{fault}</div>}</For>
          </div>
        )}
      </Show>
      <ProgressPlot progress={state.progress()} />
    </div>
  );
}
