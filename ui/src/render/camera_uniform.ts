// What the shaders get of the camera: view_proj as sixteen 32-bit floats, column-major.

import { build_view_projection_matrix, type OrthographicCamera } from './orthographic_camera';

export type CameraUniform = { view_proj: Float32Array };

export function default_camera_uniform(): CameraUniform {
  return { view_proj: new Float32Array(16) };
}

export function update_view_proj(uniform: CameraUniform, camera: OrthographicCamera): void {
  uniform.view_proj.set(build_view_projection_matrix(camera));
}
