// An observable value: call it to read (subscribing the reading view), `.set` to write.

import { createSignal } from 'solid-js';

export type Cell<T> = (() => T) & { set(value: T): void };

export function cell<T>(initial: T): Cell<T> {
  const [get, set] = createSignal<T>(initial, { equals: false });
  return Object.assign(() => get(), { set: (value: T) => void set(() => value) });
}
