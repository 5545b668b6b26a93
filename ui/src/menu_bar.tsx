// The menu bar the interface shows itself where the shell has no native one (in a browser):
// the native menu's items, each sending the command `menu` with its item id.

import { For, createSignal } from 'solid-js';
import { useApp } from './app_state';

type Item = { label: string; id: string };
type Menu = { label: string; items: (Item | { label: string; submenu: Item[] })[] };

export const MENUS: Menu[] = [
  {
    label: 'File',
    items: [
      { label: 'Open', id: 'open' },
      {
        label: 'Examples',
        submenu: ['digistump', 'echo', 'music', 'ping', 'differential'].map((n) => ({ label: `${n}.dsn`, id: `${n}_dsn` })),
      },
      { label: 'Quit', id: 'quit' },
    ],
  },
  { label: 'Settings', items: [{ label: 'Settings', id: 'settings' }] },
];

export function MenuBar() {
  const { transport, logger } = useApp();
  const [open, set_open] = createSignal<string>();
  const pick = (id: string) => {
    set_open(undefined);
    transport.invoke('menu', { id }).catch((e) => logger.error(`Menu item ${id} failed: ${e}`));
  };
  const entry = (item: Item) => (
    <button role="menuitem" class="block w-full px-4 py-1 text-left hover:bg-blue-100" onClick={() => pick(item.id)}>
      {item.label}
    </button>
  );
  return (
    <nav role="menubar" class="flex gap-1 border-b border-gray-300 bg-gray-100 px-2 text-sm" onMouseLeave={() => set_open(undefined)}>
      <For each={MENUS}>
        {(menu) => (
          <div class="relative">
            <button class="px-3 py-1 hover:bg-gray-200" aria-haspopup="menu" aria-expanded={open() === menu.label}
              onClick={() => set_open(open() === menu.label ? undefined : menu.label)}>
              {menu.label}
            </button>
            <div role="menu" class="absolute left-0 z-50 min-w-40 border border-gray-300 bg-white shadow" hidden={open() !== menu.label}>
              <For each={menu.items}>
                {(item) =>
                  'submenu' in item ? (
                    <div role="group" aria-label={item.label} class="border-y border-gray-200 pl-3">
                      <div class="px-1 py-1 text-xs text-gray-500">{item.label}</div>
                      <For each={item.submenu}>{entry}</For>
                    </div>
                  ) : (
                    entry(item)
                  )
                }
              </For>
            </div>
          </div>
        )}
      </For>
    </nav>
  );
}
