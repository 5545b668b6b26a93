// A line plot of connections fixed (or traces shown) over the elapsed time of the last run.

import { Show } from 'solid-js';
import type { RunProgress } from './progress';

const W = 480;
const H = 200;
const PAD = 36;

export function ProgressPlot(props: { progress: RunProgress }) {
  const samples = () => props.progress.samples;
  const t_max = () => Math.max(1e-3, ...samples().map((s) => s.elapsed_s));
  const y_max = () => Math.max(1, props.progress.total ?? 0, ...samples().map((s) => s.fixed));
  const x = (t: number) => PAD + ((W - 2 * PAD) * t) / t_max();
  const y = (n: number) => H - PAD + (-(H - 2 * PAD) * n) / y_max();
  const points = () => samples().map((s) => `${x(s.elapsed_s).toFixed(1)},${y(s.fixed).toFixed(1)}`).join(' ');
  const what = () => (props.progress.total === null ? 'Traces shown' : 'Connections fixed');
  return (
    <section class="w-full max-w-4xl rounded-lg bg-white p-4 shadow" aria-label="Progress of the last run">
      <div class="text-sm text-gray-500">{what()} over time, last run</div>
      <Show when={samples().length > 0} fallback={<p class="py-4 text-gray-500">No run yet.</p>}>
        <svg viewBox={`0 0 ${W} ${H}`} class="w-full" role="img" aria-label={`${what()} over time`}>
          <line x1={PAD} y1={H - PAD} x2={W - PAD} y2={H - PAD} stroke="#9ca3af" />
          <line x1={PAD} y1={PAD} x2={PAD} y2={H - PAD} stroke="#9ca3af" />
          <text x={PAD - 4} y={PAD + 4} text-anchor="end" font-size="11">{y_max()}</text>
          <text x={PAD - 4} y={H - PAD} text-anchor="end" font-size="11">0</text>
          <text x={W - PAD} y={H - PAD + 16} text-anchor="end" font-size="11">{t_max().toFixed(1)} s</text>
          <text x={PAD} y={H - PAD + 16} font-size="11">0 s</text>
          <polyline points={points()} fill="none" stroke="#3b82f6" stroke-width="2" />
        </svg>
      </Show>
    </section>
  );
}
