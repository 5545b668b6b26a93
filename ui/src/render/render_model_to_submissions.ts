// Turns a render model into draw submissions: the framing camera and, in drawing order, the
// batches of instances. Batches matter: within one batch a pixel keeps the first shape drawn
// there, while batches blend over one another (see the pass plans of the contexts).

import type { PcbRenderModel, ShapeRenderable } from '../pcb_render_model';
import { NO_ROTATION, quat_about_z } from './mat4';
import { frame_camera, type OrthographicCamera, type PanZoom } from './orthographic_camera';
import type { MeshKind } from './shape_mesh';
import type { ShapeInstance } from './shape_instance';

export type InstanceGroup = { mesh: MeshKind; instances: ShapeInstance[] };
/** A list of (mesh, instances) pairs drawn together (`TransparentShapeBatch`, `LineShapeBatch`). */
export type ShapeBatch = InstanceGroup[];

export type RenderSubmissions = {
  transparent_batches: ShapeBatch[];
  line_batches: ShapeBatch[];
  camera: OrthographicCamera;
};

const BOARD_COLOR = [0, 60 / 255, 0, 1] as const;

export function render_model_to_submissions(
  model: PcbRenderModel,
  canvas: { width: number; height: number },
  view?: PanZoom,
): RenderSubmissions {
  const transparent_batches: ShapeBatch[] = [
    [{ mesh: 'square', instances: [{ rotation: NO_ROTATION, color: BOARD_COLOR, position: [model.center.x, model.center.y, 0], scale: [model.width, model.height, 1] }] }],
  ];
  const line_batches: ShapeBatch[] = [];

  for (const batch of model.trace_shape_renderables) {
    const circles: ShapeInstance[] = [];
    const rectangles: ShapeInstance[] = [];
    for (const r of batch) {
      if ('Line' in r.shape) throw new Error('Line shapes are not supported in trace renderables');
      ('Circle' in r.shape ? circles : rectangles).push(filled_instance(r));
    }
    const groups: ShapeBatch = [];
    if (circles.length) groups.push({ mesh: 'circle', instances: circles });
    if (rectangles.length) groups.push({ mesh: 'square', instances: rectangles });
    if (groups.length) transparent_batches.push(groups);
  }

  for (const r of [...model.pad_shape_renderables, ...model.other_shape_renderables]) {
    if ('Line' in r.shape) {
      const { start, end } = r.shape.Line;
      const half = Math.hypot(end.x - start.x, end.y - start.y) / 2;
      line_batches.push([{
        mesh: 'line',
        instances: [{
          rotation: quat_about_z(Math.atan2(end.y - start.y, end.x - start.x)),
          color: r.color,
          position: [(start.x + end.x) / 2, (start.y + end.y) / 2, 0],
          scale: [half, half, 1],
        }],
      }]);
    } else {
      transparent_batches.push([{ mesh: 'Circle' in r.shape ? 'circle' : 'square', instances: [filled_instance(r)] }]);
    }
  }

  return { transparent_batches, line_batches, camera: frame_camera(model, canvas.width, canvas.height, view) };
}

function filled_instance(r: ShapeRenderable): ShapeInstance {
  if ('Circle' in r.shape) {
    const { position, diameter } = r.shape.Circle;
    return { rotation: NO_ROTATION, color: r.color, position: [position.x, position.y, 0], scale: [diameter, diameter, 1] };
  }
  if ('Rectangle' in r.shape) {
    const { position, width, height, rotation_in_degs } = r.shape.Rectangle;
    return {
      rotation: quat_about_z((rotation_in_degs * Math.PI) / 180),
      color: r.color,
      position: [position.x, position.y, 0],
      scale: [width, height, 1],
    };
  }
  throw new Error('Line shapes are not supported in trace renderables');
}
