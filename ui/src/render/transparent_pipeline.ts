// The pipeline of filled shapes (circles, rectangles, the board): triangle lists, depth test
// "less" with writes, so within one depth layer a pixel keeps the first shape drawn there.

import { create_shape_pipeline } from './shape_pipeline';
import type { ShaderVariant } from './shaders';

export function create_transparent_pipeline(
  device: GPUDevice,
  bind_group_layouts: GPUBindGroupLayout[],
  format: GPUTextureFormat,
  variant: ShaderVariant,
): GPURenderPipeline {
  return create_shape_pipeline({
    device, bind_group_layouts, format, variant, topology: 'triangle-list', depth_compare: 'less', depth_write: true,
  });
}
