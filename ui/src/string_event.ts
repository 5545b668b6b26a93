// What the interface does for each "string-event" payload [kind, value] from the back end.
// Pure: the table below maps a payload to one effect plus the lines to log; the application
// applies the effect to its state.

export type ButtonId = 'step-in' | 'step-out' | 'step-over' | 'view-stats' | 'save-result';

export type StringEventEffect =
  | { kind: 'navigate'; path: string }
  | { kind: 'button'; button: ButtonId; disabled: boolean }
  | { kind: 'start_pause_str'; label: 'Start' | 'Pause' }
  | { kind: 'hint'; text: string }
  | { kind: 'none' };

export type StringEventAction = { effect: StringEventEffect; console?: string; stdout?: string };

const PAGES: Record<string, [path: string, line: string]> = {
  home: ['/', 'Navigating to Home page'],
  pcb: ['/pcb', 'Navigating to PCB page'],
  settings: ['/settings', 'Navigating to Settings page'],
  stats: ['/stats', 'Navigating to View Stats page'],
};

const BUTTONS: Record<ButtonId, string> = {
  'step-in': 'Stepping in',
  'step-out': 'Stepping out',
  'step-over': 'Stepping over',
  'view-stats': 'Viewing stats',
  'save-result': 'Saving result',
};

const NONE: StringEventAction = { effect: { kind: 'none' } };

export function string_event_action(kind: string, value: string): StringEventAction {
  switch (kind) {
    case 'navigate': {
      const page = Object.hasOwn(PAGES, value) ? PAGES[value] : undefined;
      if (!page) return { effect: { kind: 'none' }, console: `Unknown navigation event: ${kind}, ${value}` };
      return { effect: { kind: 'navigate', path: page[0] }, console: page[1] };
    }
    case 'disable':
    case 'enable': {
      if (!Object.hasOwn(BUTTONS, value)) return NONE;
      const button = value as ButtonId;
      return { effect: { kind: 'button', button, disabled: kind === 'disable' }, console: BUTTONS[button] };
    }
    case 'start-pause':
      if (value === 'start') {
        return {
          effect: { kind: 'start_pause_str', label: 'Pause' },
          console: 'Starting algorithm',
          stdout: 'Setting start_pause_str to Pause',
        };
      }
      if (value === 'pause') {
        return {
          effect: { kind: 'start_pause_str', label: 'Start' },
          console: 'Pausing algorithm',
          stdout: 'Setting start_pause_str to Start',
        };
      }
      return NONE;
    case 'hint-message':
      return { effect: { kind: 'hint', text: value }, console: `Setting hint message: ${value}` };
    default:
      return NONE;
  }
}

/** A "string-event" payload is exactly two texts. */
export function read_string_event(payload: unknown): [string, string] | undefined {
  if (Array.isArray(payload) && payload.length === 2 && payload.every((p) => typeof p === 'string')) {
    return [payload[0], payload[1]];
  }
  return undefined;
}
