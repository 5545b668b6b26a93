// The picture of a board that the back end sends with "submit-pcb-render-model": coloured
// primitive shapes plus the board's extent, in millimetres with y pointing up.

export type FloatVec2 = { x: number; y: number };
export type Color = [number, number, number, number];

export type PrimShape =
  | { Circle: { position: FloatVec2; diameter: number } }
  | { Rectangle: { position: FloatVec2; width: number; height: number; rotation_in_degs: number } }
  | { Line: { start: FloatVec2; end: FloatVec2 } };

/** `layer`: the copper layer (0 the top) of a shape on one layer only; absent for vias, through pads, marks. */
export type ShapeRenderable = { shape: PrimShape; color: Color; layer?: number };
export type RenderableBatch = ShapeRenderable[];

export type PcbRenderModel = {
  width: number;
  height: number;
  center: FloatVec2;
  trace_shape_renderables: RenderableBatch[];
  pad_shape_renderables: RenderableBatch;
  other_shape_renderables: RenderableBatch;
  /** The board's number of copper layers, when the picture says. */
  num_layers?: number;
};

/**
 * Checks an event payload against the render model's JSON form and returns it typed.
 * Throws with the path of the first offending value (a null number, a colour without
 * four entries, an unknown shape tag, a missing field).
 */
export function read_render_model(json: unknown): PcbRenderModel {
  const m = object(json, 'model');
  number(m.width, 'width');
  number(m.height, 'height');
  vec2(m.center, 'center');
  array(m.trace_shape_renderables, 'trace_shape_renderables').forEach((b, i) =>
    batch(b, `trace_shape_renderables[${i}]`),
  );
  batch(m.pad_shape_renderables, 'pad_shape_renderables');
  batch(m.other_shape_renderables, 'other_shape_renderables');
  if (m.num_layers !== undefined) count(m.num_layers, 'num_layers');
  return json as PcbRenderModel;
}

function fail(path: string, what: string): never {
  throw new Error(`Invalid render model: ${path} ${what}`);
}

function object(v: unknown, path: string): Record<string, unknown> {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) fail(path, 'is not an object');
  return v as Record<string, unknown>;
}

function array(v: unknown, path: string): unknown[] {
  if (!Array.isArray(v)) fail(path, 'is not an array');
  return v;
}

function number(v: unknown, path: string): void {
  if (typeof v !== 'number' || !Number.isFinite(v)) fail(path, 'is not a finite number');
}

function count(v: unknown, path: string): void {
  if (typeof v !== 'number' || !Number.isInteger(v) || v < 0) fail(path, 'is not a whole number >= 0');
}

function vec2(v: unknown, path: string): void {
  const o = object(v, path);
  number(o.x, `${path}.x`);
  number(o.y, `${path}.y`);
}

function batch(v: unknown, path: string): void {
  array(v, path).forEach((r, i) => renderable(r, `${path}[${i}]`));
}

function renderable(v: unknown, path: string): void {
  const r = object(v, path);
  const color = array(r.color, `${path}.color`);
  if (color.length !== 4) fail(`${path}.color`, 'does not have four entries');
  color.forEach((c, i) => number(c, `${path}.color[${i}]`));
  if (r.layer !== undefined) count(r.layer, `${path}.layer`);
  const shape = object(r.shape, `${path}.shape`);
  const keys = Object.keys(shape);
  if (keys.length !== 1) fail(`${path}.shape`, 'does not have exactly one tag');
  const p = `${path}.shape.${keys[0]}`;
  const body = object(shape[keys[0]], p);
  switch (keys[0]) {
    case 'Circle':
      vec2(body.position, `${p}.position`);
      number(body.diameter, `${p}.diameter`);
      break;
    case 'Rectangle':
      vec2(body.position, `${p}.position`);
      for (const f of ['width', 'height', 'rotation_in_degs']) number(body[f], `${p}.${f}`);
      break;
    case 'Line':
      vec2(body.start, `${p}.start`);
      vec2(body.end, `${p}.end`);
      break;
    default:
      fail(`${path}.shape`, `has the unknown tag ${keys[0]}`);
  }
}
