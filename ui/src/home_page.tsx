// The home page: title, credits, and the "Open File" button.

import { createSignal } from 'solid-js';
import { useApp } from './app_state';
import { read_my_result } from './my_result';

export function HomePage() {
  const { transport, logger } = useApp();
  const [message, set_message] = createSignal('This is a hint message');
  const open_file = async () => {
    let result;
    try {
      result = read_my_result(await transport.invoke('open_file'));
    } catch (e) {
      result = { Err: String((e as Error).message ?? e) };
    }
    if ('Err' in result) {
      const text = `Error opening file: ${result.Err}`;
      logger.error(text);
      set_message(text);
    }
  };
  return (
    <div class="flex min-h-full flex-col items-center justify-center gap-4 bg-gray-100 p-8">
      <h1 class="text-4xl font-bold">Corvane</h1>
      <p class="text-lg text-gray-700">An automatic PCB routing tool using discrete Bayesian inference</p>
      <div class="max-w-xl rounded-lg bg-white p-6 text-sm text-gray-700 shadow">
        <p>
          Corvane routes printed circuit boards with octilinear traces and vias. It samples candidate
          traces for every connection, ranks them by length and by the probability of colliding with
          their rivals, and fixes the most probable ones first, backtracking where a board needs it.
        </p>
        <p class="mt-2">Made by the Corvane team. Boards come from KiCad's Pcbnew as Specctra DSN files.</p>
      </div>
      <button class="rounded bg-blue-500 px-6 py-2 font-semibold text-white hover:bg-blue-700" onClick={open_file}>
        Open File
      </button>
      <p class="text-sm text-gray-500 italic">Supported file format: Specctra DSN (.dsn)</p>
      <p class="text-red-500">{message()}</p>
    </div>
  );
}
