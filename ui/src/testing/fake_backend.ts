// A back end in memory that answers the interface's commands and emits its events as the real
// one does: command level and button events, settings and statistics, design opening, a run
// that fixes one connection per step (all of them when started) and then stores a session.
// It records every command it was given, for tests to assert on.

import { EventHub, type EventHandler, type Transport } from '../transport';
import type { PcbRenderModel, RenderableBatch } from '../pcb_render_model';
import type { SettingsEnum } from '../settings_enum';
import { SETTING_DEFAULTS } from '../settings_fields';

export const DEMOS = ['digistump.dsn', 'echo.dsn', 'music.dsn', 'ping.dsn', 'differential.dsn'];

export type FakeOptions = {
  /** Connections of every opened design. */
  connections?: number;
  /** Also emit the optional "progress" events. */
  progress_events?: boolean;
  /** Runs `fn` later (the worker's pace); tests may run it at once. */
  schedule?: (fn: () => void, ms: number) => void;
  /** Answer of the native open dialog for open_file: a design text, or an error text. */
  open_dialog?: () => { name: string; text: string } | { error: string };
};

export class FakeBackend implements Transport {
  readonly has_native_menu = false;
  readonly commands: { command: string; args: Record<string, unknown> }[] = [];
  readonly settings: Record<string, SettingsEnum> = structuredClone(SETTING_DEFAULTS);
  stats = { total_length: 0, num_vias: 0, time_elapsed: 0, num_bayesian_path_finding_calls: 0, num_naive_path_finding_calls: 0 };
  session: string | undefined;
  level = 0;
  private readonly hub = new EventHub();
  private design: { name: string; fixed: number; started: number | undefined; phase: 'ready' | 'running' | 'done' } | undefined;
  private readonly connections: number;

  constructor(private readonly options: FakeOptions = {}) {
    this.connections = options.connections ?? 4;
  }

  listen(event: string, handler: EventHandler): () => void {
    return this.hub.on(event, handler);
  }

  async invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.commands.push({ command, args });
    switch (command) {
      case 'open_file': {
        const answer = this.options.open_dialog?.() ?? { error: 'No file selected' };
        if ('error' in answer) return { Err: answer.error };
        return this.open(answer.name, answer.text);
      }
      case 'menu': return this.menu(String(args.id));
      case 'save_result': return this.session === undefined ? { Err: 'No SES content to save' } : { Ok: null };
      case 'get_settings': {
        const value = this.settings[String(args.setting)];
        if (!value) throw new Error(`Unknown setting: ${args.setting}`);
        return value;
      }
      case 'set_settings': return this.set_setting(String(args.setting), args.value as SettingsEnum);
      case 'get_stats': {
        const name = String(args.stat);
        if (!(name in this.stats)) throw new Error(`Unknown stat: ${name}`);
        const value = this.stats[name as keyof typeof this.stats];
        return name === 'total_length' || name === 'time_elapsed' ? { Float: value } : { Usize: value };
      }
      case 'step_in': {
        const old = this.level;
        this.level = Math.max(0, old - 1);
        this.wake();
        if (old < 2) this.string('disable', 'step-in');
        this.string('start-pause', 'pause');
        this.string('enable', 'step-out');
        return { Ok: null };
      }
      case 'step_out': {
        const old = this.level;
        this.level = Math.min(4, old + 1);
        this.wake();
        if (old >= 3) {
          this.string('disable', 'step-out');
          this.string('start-pause', 'start');
        }
        this.string('enable', 'step-in');
        return { Ok: null };
      }
      case 'step_over':
        this.wake();
        return { Ok: null };
      case 'start_pause':
        if (this.level === 4) {
          this.level = 0;
          this.string('start-pause', 'pause');
          this.string('enable', 'step-out');
          this.string('disable', 'step-in');
        } else {
          this.level = 4;
          this.string('start-pause', 'start');
          this.string('disable', 'step-out');
          this.string('enable', 'step-in');
          this.wake();
        }
        return { Ok: null };
      case 'stop_run':
        this.stop();
        return { Ok: null };
      default:
        throw new Error(`Unknown command: ${command}`);
    }
  }

  /** Opens a design from its text (the browser's upload does this too). */
  open(name: string, text: string): { Ok: null } {
    this.string('navigate', 'pcb');
    this.level = 0;
    this.string('start-pause', 'pause');
    this.string('disable', 'step-in');
    this.string('enable', 'step-over');
    this.string('enable', 'step-out');
    if (!text.trimStart().startsWith('(pcb')) {
      this.design = undefined;
      this.later(() => this.string('hint-message', 'Failed to parse DSN file: Expected (pcb'));
      return { Ok: null };
    }
    this.session = undefined;
    this.design = { name, fixed: 0, started: undefined, phase: 'ready' };
    this.later(() => {
      this.string('hint-message', 'PCB Problem Ready');
      this.hub.emit('submit-pcb-render-model', this.model(0));
    });
    return { Ok: null };
  }

  emit(event: string, payload: unknown): void {
    this.hub.emit(event, payload);
  }

  private menu(id: string): unknown {
    if (id === 'settings') this.string('navigate', 'settings');
    else if (id.endsWith('_dsn')) {
      const name = id.replace(/_dsn$/, '.dsn');
      if (!DEMOS.includes(name)) return { Err: 'Demo file not found' };
      this.open(name, `(pcb ${name})`);
    }
    return null;
  }

  private set_setting(name: string, value: SettingsEnum): unknown {
    const current = this.settings[name];
    if (!current) return { Err: `Unknown setting: ${name}` };
    const tag = Object.keys(value)[0];
    if (tag !== Object.keys(current)[0]) return { Err: 'Invalid value type' };
    if (name === 'astar_stride' && 'Float' in value) {
      let raw = Math.round((value.Float ?? 0) * 65536);
      if (raw % 2) raw += 1;
      this.settings[name] = { Float: raw / 65536 };
    } else {
      this.settings[name] = value;
    }
    return { Ok: null };
  }

  /** Ends the run at once; what it fixed is kept as a partial session. */
  private stop(): void {
    const d = this.design;
    if (!d || d.phase === 'done') return;
    d.phase = 'done';
    const unrouted = Array.from({ length: this.connections - d.fixed }, (_, i) => `N${d.fixed + i} (P${d.fixed + i}-1 to P${d.fixed + i}-2)`);
    if (d.fixed > 0) this.session = `(session ${d.name}\n  (routes (resolution um 10))\n)\n`;
    if (this.options.progress_events) {
      this.hub.emit('progress', {
        fixed: d.fixed, total: this.connections, elapsed_s: d.started ? (Date.now() - d.started) / 1000 : 0,
        failed_nets: unrouted.map((c) => c.split(' ')[0]), status: 'stopped', unrouted,
        session: d.fixed > 0
          ? { partial: true, valid: true, verdict: 'valid', unconnected: unrouted.length, clearance_faults: 0, shorts: 0, outline_faults: 0, faults: [] }
          : null,
      });
    }
    this.string('hint-message', 'Failed to solve PCB problem');
  }

  private wake(): void {
    const d = this.design;
    if (!d || d.phase === 'done') return;
    if (d.phase === 'ready') {
      d.phase = 'running';
      d.started = Date.now();
      this.stats.num_bayesian_path_finding_calls = 0;
      this.stats.num_naive_path_finding_calls = 0;
    }
    this.later(() => this.step(d));
  }

  /** One connection fixed; the run goes on by itself at level 4. */
  private step(d: NonNullable<FakeBackend['design']>): void {
    if (d !== this.design || d.phase !== 'running') return;
    d.fixed += 1;
    this.stats.num_bayesian_path_finding_calls += 3;
    this.hub.emit('submit-pcb-render-model', this.model(d.fixed));
    if (this.options.progress_events) {
      // Each connection takes a tenth of the work budget.
      this.hub.emit('progress', {
        fixed: d.fixed, total: this.connections, elapsed_s: (Date.now() - d.started!) / 1000, failed_nets: [],
        budget_used: d.fixed / 10,
      });
    }
    if (d.fixed >= this.connections) {
      d.phase = 'done';
      this.stats.time_elapsed = (Date.now() - d.started!) / 1000;
      this.stats.total_length = 12.5 * this.connections;
      this.stats.num_vias = 2;
      this.session = `(session ${d.name}\n  (routes (resolution um 10))\n)\n`;
      this.string('hint-message', 'PCB problem solved successfully');
      return;
    }
    if (this.level === 4) this.later(() => this.step(d));
  }

  private later(fn: () => void): void {
    (this.options.schedule ?? ((f, ms) => setTimeout(f, ms)))(fn, 50);
  }

  private string(kind: string, value: string): void {
    this.hub.emit('string-event', [kind, value]);
  }

  /** The board with `fixed` of its connections routed as traces. */
  model(fixed: number): PcbRenderModel {
    const pads: RenderableBatch = [];
    const traces: RenderableBatch[] = [];
    for (let c = 0; c < this.connections; c++) {
      const y = 4 + c * 6;
      const color: [number, number, number, number] = [0.2 + 0.15 * c, 0.4, 0.9 - 0.15 * c, 1];
      for (const x of [4, 36]) {
        pads.push({ shape: { Rectangle: { position: { x, y }, width: 2, height: 2, rotation_in_degs: 0 } }, color });
        pads.push({ shape: { Circle: { position: { x, y }, diameter: 3 } }, color: [color[0], color[1], color[2], 0.5] });
      }
      if (c < fixed) {
        traces.push([
          { shape: { Circle: { position: { x: 4, y }, diameter: 0.8 } }, color },
          { shape: { Circle: { position: { x: 36, y }, diameter: 0.8 } }, color },
          { shape: { Rectangle: { position: { x: 20, y }, width: 32, height: 0.8, rotation_in_degs: 0 } }, color },
        ]);
      }
    }
    const h = 8 + (this.connections - 1) * 6;
    return {
      width: 40,
      height: h,
      center: { x: 20, y: h / 2 },
      trace_shape_renderables: traces,
      pad_shape_renderables: pads,
      other_shape_renderables: [
        { shape: { Line: { start: { x: 0, y: 0 }, end: { x: 40, y: 0 } } }, color: [1, 1, 1, 1] },
        { shape: { Line: { start: { x: 0, y: h } , end: { x: 40, y: h } } }, color: [1, 1, 1, 1] },
      ],
    };
  }
}
