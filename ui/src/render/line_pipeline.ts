// The pipeline of hairlines: line lists. Each line is a batch of its own; drawn one pass per
// batch it meets fresh depth ("less" passes), drawn in one pass it must ignore depth ("always").

import { create_shape_pipeline } from './shape_pipeline';
import type { ShaderVariant } from './shaders';

export function create_line_pipeline(
  device: GPUDevice,
  bind_group_layouts: GPUBindGroupLayout[],
  format: GPUTextureFormat,
  variant: ShaderVariant,
): GPURenderPipeline {
  const single = variant === 'single-pass';
  return create_shape_pipeline({
    device, bind_group_layouts, format, variant, topology: 'line-list',
    depth_compare: single ? 'always' : 'less', depth_write: !single,
  });
}
