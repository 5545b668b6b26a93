// One drawn shape: a unit mesh moved, rotated and scaled by its own model matrix and coloured by
// its own RGBA colour. `to_raw` writes the 80-byte instance record the shaders read: the model
// matrix as four columns, then the colour.

import { from_translation_rotation_scale, type Quat, type Vec3 } from './mat4';

export type ShapeInstance = {
  rotation: Quat;
  color: readonly [number, number, number, number];
  position: Vec3;
  scale: Vec3;
};

/** Floats of one `ModelInstanceRaw` record. */
export const INSTANCE_RAW_FLOATS = 20;

export function to_raw(instance: ShapeInstance, out: Float32Array, offset = 0): void {
  out.set(from_translation_rotation_scale(instance.position, instance.rotation, instance.scale), offset);
  out.set(instance.color, offset + 16);
}
