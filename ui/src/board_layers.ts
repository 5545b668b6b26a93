// What the board view draws on top of the back end's picture, and what it leaves out: the
// copper layers the user hid in the legend, and the connections a run left unrouted, drawn as
// dashed lines between their pads in a warning colour. Pure: a render model in, a render model out.

import type { Color, PcbRenderModel, RenderableBatch, ShapeRenderable } from './pcb_render_model';
import type { FailedConnection } from './progress';

/** The back end's layer colours (0 the top): red, blue, yellow, green, magenta, cyan. */
export const LAYER_COLORS: readonly Color[] = [
  [1, 0, 0, 1], [0, 0, 1, 1], [1, 1, 0, 1], [0, 1, 0, 1], [1, 0, 1, 1], [0, 1, 1, 1],
];
export const FAILED_CONNECTION_COLOR: Color = [1, 0.55, 0, 1];

/** "Top", "Inner 1", …, "Bottom" for a board of `count` layers. */
export function layer_names(count: number): string[] {
  return Array.from({ length: count }, (_, i) => (i === 0 ? 'Top' : i === count - 1 ? 'Bottom' : `Inner ${i}`));
}

/**
 * The dashes of a line from `from` to `to` as rectangles `thickness` wide: `dash` long with
 * gaps of `dash`, the last one cut at `to`. A line of no length gives one square.
 */
export function dashes(from: { x: number; y: number }, to: { x: number; y: number }, dash: number, thickness: number,
  color: Color): ShapeRenderable[] {
  const length = Math.hypot(to.x - from.x, to.y - from.y);
  const angle = (Math.atan2(to.y - from.y, to.x - from.x) * 180) / Math.PI;
  const out: ShapeRenderable[] = [];
  for (let start = 0; start < length || out.length === 0; start += 2 * dash) {
    const end = Math.min(start + dash, length);
    const middle = (start + end) / 2;
    const t = length > 0 ? middle / length : 0;
    out.push({
      shape: {
        Rectangle: {
          position: { x: from.x + (to.x - from.x) * t, y: from.y + (to.y - from.y) * t },
          width: Math.max(end - start, thickness), height: thickness, rotation_in_degs: angle,
        },
      },
      color,
    });
  }
  return out;
}

/**
 * `model` without the shapes on a `hidden` layer, and with `failed` drawn as dashed lines (one
 * batch after the traces, so the pads still show at their ends). Answers `model` itself when
 * there is nothing to change.
 */
export function board_view_model(model: PcbRenderModel, hidden: ReadonlySet<number>,
  failed: readonly FailedConnection[]): PcbRenderModel {
  if (hidden.size === 0 && failed.length === 0) return model;
  const shown = (batch: RenderableBatch) =>
    hidden.size === 0 ? batch : batch.filter((r) => r.layer === undefined || !hidden.has(r.layer));
  const traces = model.trace_shape_renderables.map(shown);
  if (failed.length > 0) {
    const size = Math.hypot(model.width, model.height) || 1;
    const overlay = failed.flatMap((c) => dashes(c.from, c.to, size / 120, size / 400, FAILED_CONNECTION_COLOR));
    traces.push(overlay);
  }
  return {
    ...model,
    trace_shape_renderables: traces,
    pad_shape_renderables: shown(model.pad_shape_renderables),
    other_shape_renderables: shown(model.other_shape_renderables),
  };
}
