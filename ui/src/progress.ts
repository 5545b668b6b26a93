// Progress of the current routing run, for the board page's progress line and the statistics
// page's plot. The back end may send "progress" events `{"fixed", "total", "elapsed_s",
// "failed_nets", "failed_connections"}`; until one arrives, progress is derived from what every back end sends: the
// hint messages (run ready, solved, failed), the user's first step or start command (the
// run's clock starts), and the render models (traces shown, counted as non-empty trace batches).
// A back end that names the run's status in its progress events ("status": running, solved,
// stopped, failed) decides the phase from then on; the hints then only mark a new run. While the
// run goes on, its events may carry the share of the run's work budget used (0 to 1). Its last
// event may also name the unrouted connections and the session kept for saving with the verdict
// of its read-back check.

import type { PcbRenderModel } from './pcb_render_model';

/** A connection the run left unrouted, with the centres of its two pads (millimetres). */
export type FailedConnection = { net: string; from: { x: number; y: number }; to: { x: number; y: number } };
export type RunStatus = 'running' | 'solved' | 'stopped' | 'failed';
/** The session a run kept for saving: partial (an incomplete run's largest state), and when it was
 * checked, the verdict ("valid" or "NOT VALID: ...") with the faults by kind. */
export type SessionFacts = {
  partial: boolean;
  valid?: boolean;
  verdict?: string;
  unconnected?: number;
  clearance_faults?: number;
  shorts?: number;
  outline_faults?: number;
  faults?: string[];
};
export type ProgressEvent = {
  fixed: number; total: number; elapsed_s: number; failed_nets: string[]; failed_connections: FailedConnection[];
  status?: RunStatus; stage?: string; budget_used?: number; unrouted?: string[]; session?: SessionFacts | null;
};
export type ProgressSample = { elapsed_s: number; fixed: number };
export type RunPhase = 'idle' | 'ready' | 'running' | 'solved' | 'stopped' | 'failed';

export type RunProgress = {
  phase: RunPhase;
  /** 'backend' once a progress event has arrived for this run; derived values are then ignored. */
  source: 'derived' | 'backend';
  /** True once a progress event named the run's status: the hints then leave the phase alone. */
  status_known: boolean;
  fixed: number;
  total: number | null;
  failed_nets: string[];
  /** The router's stage while it runs, when the back end names it ("" otherwise). */
  stage: string;
  /** The share of the run's work budget used (0 to 1) while it runs, when the back end tells it. */
  budget_used: number | null;
  /** The connections an ended run left unrouted, as the back end names them. */
  unrouted: string[];
  /** The session the ended run kept for saving, when the back end said so. */
  session: SessionFacts | null;
  failed_connections: FailedConnection[];
  /** Clock time (seconds) at which `elapsed_s` was last set, while the run goes on. */
  clock_s: number;
  elapsed_s: number;
  samples: ProgressSample[];
};

export type ProgressInput =
  | { kind: 'hint'; text: string }
  | { kind: 'command' }
  | { kind: 'model'; model: PcbRenderModel }
  | { kind: 'progress'; event: ProgressEvent };

export const IDLE_PROGRESS: RunProgress = {
  phase: 'idle', source: 'derived', status_known: false, fixed: 0, total: null, failed_nets: [], failed_connections: [], stage: '', budget_used: null, unrouted: [],
  session: null, clock_s: 0, elapsed_s: 0, samples: [],
};

export function traces_shown(model: PcbRenderModel): number {
  return model.trace_shape_renderables.filter((b) => b.length > 0).length;
}

/** Elapsed seconds at clock time `now_s`: still counting while the run goes on. */
export function elapsed_at(p: RunProgress, now_s: number): number {
  return p.phase === 'running' ? p.elapsed_s + Math.max(0, now_s - p.clock_s) : p.elapsed_s;
}

/** The hints that end a run in failure: these texts, alone or followed by the reason. */
const FAILURE_HINTS = ['Failed to solve PCB problem', 'Failed to parse DSN file', 'Failed to write SES file'];

export function is_failure_hint(text: string): boolean {
  return FAILURE_HINTS.some((f) => text.startsWith(f));
}

/** The next progress after `input` arrived at clock time `now_s` (seconds). */
export function next_progress(p: RunProgress, input: ProgressInput, now_s: number): RunProgress {
  switch (input.kind) {
    case 'hint':
      if (input.text === 'PCB Problem Ready') return { ...IDLE_PROGRESS, phase: 'ready', clock_s: now_s };
      if (p.status_known) {
        // The status decides; only a fault, which ends the run without a last event, is told by its hint.
        return p.phase === 'running' && is_failure_hint(input.text) ? finish(p, 'failed', now_s) : p;
      }
      if (input.text === 'PCB problem solved successfully') return finish(p, 'solved', now_s);
      if (is_failure_hint(input.text)) return finish(p, 'failed', now_s);
      return p;
    case 'command':
      return p.phase === 'ready' ? { ...p, phase: 'running', clock_s: now_s, elapsed_s: 0 } : p;
    case 'model': {
      if (p.source === 'backend' || p.phase === 'idle') return p;
      const fixed = traces_shown(input.model);
      return p.phase === 'running' ? sample({ ...p, fixed }, elapsed_at(p, now_s)) : { ...p, fixed };
    }
    case 'progress': {
      const e = input.event;
      const phase: RunPhase = e.status ?? (p.phase === 'ready' || p.phase === 'idle' ? 'running' : p.phase);
      const next: RunProgress = {
        ...p, phase, source: 'backend', status_known: p.status_known || e.status !== undefined, fixed: e.fixed,
        total: e.total, failed_nets: e.failed_nets,
        failed_connections: e.failed_connections, stage: phase === 'running' ? e.stage ?? p.stage : '',
        budget_used: phase === 'running' ? e.budget_used ?? p.budget_used : null,
        unrouted: e.unrouted ?? p.unrouted,
        session: e.session === undefined ? p.session : e.session, elapsed_s: e.elapsed_s, clock_s: now_s,
      };
      return sample(next, e.elapsed_s);
    }
  }
}

function finish(p: RunProgress, phase: 'solved' | 'failed', now_s: number): RunProgress {
  const elapsed_s = elapsed_at(p, now_s);
  return sample({ ...p, phase, elapsed_s, clock_s: now_s }, elapsed_s);
}

function sample(p: RunProgress, elapsed_s: number): RunProgress {
  return { ...p, samples: [...p.samples, { elapsed_s, fixed: p.fixed }] };
}

/** Reads an optional "progress" payload; undefined when it is not of that shape. */
export function read_progress_event(json: unknown): ProgressEvent | undefined {
  if (json === null || typeof json !== 'object') return undefined;
  const o = json as Record<string, unknown>;
  const count = (v: unknown) => typeof v === 'number' && Number.isInteger(v) && v >= 0;
  if (!count(o.fixed) || !count(o.total) || typeof o.elapsed_s !== 'number' || !Number.isFinite(o.elapsed_s)) {
    return undefined;
  }
  const failed = o.failed_nets ?? [];
  if (!is_strings(failed)) return undefined;
  const connections = o.failed_connections ?? [];
  if (!Array.isArray(connections) || !connections.every(is_failed_connection)) return undefined;
  const event: ProgressEvent = {
    fixed: o.fixed as number, total: o.total as number, elapsed_s: o.elapsed_s, failed_nets: failed,
    failed_connections: connections,
  };
  if (o.status !== undefined) {
    if (!RUN_STATUSES.includes(o.status as RunStatus)) return undefined;
    event.status = o.status as RunStatus;
  }
  if (o.stage !== undefined) {
    if (typeof o.stage !== 'string') return undefined;
    event.stage = o.stage;
  }
  if (o.budget_used !== undefined) {
    if (typeof o.budget_used !== 'number' || !Number.isFinite(o.budget_used) || o.budget_used < 0) return undefined;
    event.budget_used = o.budget_used;
  }
  if (o.unrouted !== undefined) {
    if (!is_strings(o.unrouted)) return undefined;
    event.unrouted = o.unrouted;
  }
  if (o.session !== undefined) {
    const session = o.session === null ? null : read_session_facts(o.session);
    if (session === undefined) return undefined;
    event.session = session;
  }
  return event;
}

const RUN_STATUSES: readonly RunStatus[] = ['running', 'solved', 'stopped', 'failed'];

function is_strings(v: unknown): v is string[] {
  return Array.isArray(v) && v.every((n) => typeof n === 'string');
}

function read_session_facts(json: unknown): SessionFacts | undefined {
  if (json === null || typeof json !== 'object') return undefined;
  const o = json as Record<string, unknown>;
  if (typeof o.partial !== 'boolean') return undefined;
  const facts: SessionFacts = { partial: o.partial };
  if (o.valid === undefined) return facts;
  const count = (v: unknown) => typeof v === 'number' && Number.isInteger(v) && v >= 0;
  if (typeof o.valid !== 'boolean' || typeof o.verdict !== 'string' || !count(o.unconnected) ||
      !count(o.clearance_faults) || !count(o.shorts) || !count(o.outline_faults) || !is_strings(o.faults)) {
    return undefined;
  }
  return {
    ...facts, valid: o.valid, verdict: o.verdict, unconnected: o.unconnected as number,
    clearance_faults: o.clearance_faults as number, shorts: o.shorts as number,
    outline_faults: o.outline_faults as number, faults: o.faults,
  };
}

/** The share of the work budget as the command line's progress line shows it: "37 % of budget". */
export function budget_text(used: number): string {
  return `${Math.floor(used * 100)} % of budget`;
}

/** The text "Save Result" shows after saving a partial session: what was routed, what was not. */
export function partial_saved_text(p: RunProgress): string {
  const routed = p.total === null ? `${p.fixed} connections routed` : `${p.fixed} of ${p.total} connections routed`;
  const missing = p.unrouted.length > 0 ? `; not routed: ${p.unrouted.join(', ')}` : '';
  return `Saved partial session (${routed})${missing}`;
}

/** Whether saving should ask first: the kept session was checked and failed the check. */
export function session_fails_check(p: RunProgress): boolean {
  return p.session?.valid === false;
}

function is_failed_connection(v: unknown): v is FailedConnection {
  const point = (p: unknown) =>
    p !== null && typeof p === 'object' &&
    [(p as Record<string, unknown>).x, (p as Record<string, unknown>).y].every((c) => typeof c === 'number' && Number.isFinite(c));
  if (v === null || typeof v !== 'object') return false;
  const c = v as Record<string, unknown>;
  return typeof c.net === 'string' && point(c.from) && point(c.to);
}
