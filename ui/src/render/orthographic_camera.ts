// The camera that frames a board: an orthographic box looking down -z from (0, 0, 1), and the
// framing rule that fits the board with a 1.2 margin into the canvas's aspect ratio. The user's
// pan and zoom apply on top of that framing.

import type { PcbRenderModel } from '../pcb_render_model';
import { look_at_rh, multiply, orthographic, type Mat4, type Vec3 } from './mat4';

export type OrthographicCamera = {
  eye: Vec3; target: Vec3; up: Vec3;
  left: number; right: number; bottom: number; top: number; near: number; far: number;
};

export function default_camera(): OrthographicCamera {
  return { eye: [0, 0, 1], target: [0, 0, 0], up: [0, 1, 0], left: -1, right: 1, bottom: -1, top: 1, near: -10, far: 10 };
}

export function build_view_projection_matrix(c: OrthographicCamera): Mat4 {
  const view = look_at_rh(c.eye, c.target, c.up);
  return multiply(orthographic(c.left, c.right, c.bottom, c.top, c.near, c.far), view);
}

/** The user's view on top of the framing: zoom > 1 magnifies; pan moves the centre (mm). */
export type PanZoom = { zoom: number; pan_x: number; pan_y: number };
export const NO_PAN_ZOOM: PanZoom = { zoom: 1, pan_x: 0, pan_y: 0 };

export const FRAMING_MARGIN = 1.2;

/** Visible width and height of a board of `width` x `height` on a canvas of the given pixel size. */
export function visible_extent(width: number, height: number, canvas_w: number, canvas_h: number): [number, number] {
  const m = width / height;
  const v = canvas_w / canvas_h;
  if (m > v) {
    const w = width * FRAMING_MARGIN;
    return [w, w / v];
  }
  const h = height * FRAMING_MARGIN;
  return [h * v, h];
}

export function frame_camera(
  model: Pick<PcbRenderModel, 'width' | 'height' | 'center'>,
  canvas_w: number,
  canvas_h: number,
  view: PanZoom = NO_PAN_ZOOM,
): OrthographicCamera {
  const [w0, h0] = visible_extent(model.width, model.height, canvas_w, canvas_h);
  const w = w0 / view.zoom;
  const h = h0 / view.zoom;
  const cx = model.center.x + view.pan_x;
  const cy = model.center.y + view.pan_y;
  return { ...default_camera(), left: cx - w / 2, right: cx + w / 2, bottom: cy - h / 2, top: cy + h / 2 };
}

/**
 * The view after zooming by `factor` about the canvas point (fx, fy), given as fractions of the
 * canvas from its left and top edges: the board point under it stays put.
 */
export function zoom_about(view: PanZoom, camera: OrthographicCamera, factor: number, fx: number, fy: number): PanZoom {
  const zoom = Math.min(1000, Math.max(0.1, view.zoom * factor));
  const applied = zoom / view.zoom;
  const px = camera.left + fx * (camera.right - camera.left);
  const py = camera.top - fy * (camera.top - camera.bottom);
  const cx = (camera.left + camera.right) / 2;
  const cy = (camera.bottom + camera.top) / 2;
  return {
    zoom,
    pan_x: view.pan_x + (px - cx) * (1 - 1 / applied),
    pan_y: view.pan_y + (py - cy) * (1 - 1 / applied),
  };
}

/** The view after dragging by (dx, dy) canvas fractions (right and down positive). */
export function pan_by(view: PanZoom, camera: OrthographicCamera, dx: number, dy: number): PanZoom {
  return {
    ...view,
    pan_x: view.pan_x - dx * (camera.right - camera.left),
    pan_y: view.pan_y + dy * (camera.top - camera.bottom),
  };
}
