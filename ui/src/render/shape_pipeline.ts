// What the transparent and the line pipelines share: the shader, the vertex and instance buffer
// layouts, alpha blending, culling of clockwise faces and the 32-bit float depth test.

import { WGSL_INSTANCED, WGSL_SINGLE_PASS, type ShaderVariant } from './shaders';
import { VERTEX_FLOATS } from './shape_mesh';
import { INSTANCE_RAW_FLOATS } from './shape_instance';

export const DEPTH_FORMAT: GPUTextureFormat = 'depth32float';

export type ShapePipelineOptions = {
  device: GPUDevice;
  /** The camera's bind-group layout, and for the single pass also the instance records' one. */
  bind_group_layouts: GPUBindGroupLayout[];
  format: GPUTextureFormat;
  topology: GPUPrimitiveTopology;
  variant: ShaderVariant;
  depth_compare: GPUCompareFunction;
  depth_write: boolean;
};

/** Mesh vertices (slot 0) and `ModelInstanceRaw` records (slot 1) of instanced drawing. */
const INSTANCED_BUFFERS: GPUVertexBufferLayout[] = [
  {
    arrayStride: VERTEX_FLOATS * 4,
    stepMode: 'vertex',
    attributes: [
      { shaderLocation: 0, offset: 0, format: 'float32x3' },
      { shaderLocation: 1, offset: 12, format: 'float32x2' },
      { shaderLocation: 2, offset: 20, format: 'float32x3' },
    ],
  },
  {
    arrayStride: INSTANCE_RAW_FLOATS * 4,
    stepMode: 'instance',
    attributes: [
      { shaderLocation: 5, offset: 0, format: 'float32x4' },
      { shaderLocation: 6, offset: 16, format: 'float32x4' },
      { shaderLocation: 7, offset: 32, format: 'float32x4' },
      { shaderLocation: 8, offset: 48, format: 'float32x4' },
      { shaderLocation: 9, offset: 64, format: 'float32x4' },
    ],
  },
];

export function create_shape_pipeline(o: ShapePipelineOptions): GPURenderPipeline {
  const single = o.variant === 'single-pass';
  const module = o.device.createShaderModule({ label: 'Shader', code: single ? WGSL_SINGLE_PASS : WGSL_INSTANCED });
  const layout = o.device.createPipelineLayout({ label: 'Render Pipeline Layout', bindGroupLayouts: o.bind_group_layouts });
  const vertex_entry = !single ? 'vs_main' : o.topology === 'line-list' ? 'vs_line' : 'vs_filled';
  return o.device.createRenderPipeline({
    label: 'Render Pipeline',
    layout,
    vertex: { module, entryPoint: vertex_entry, buffers: single ? [] : INSTANCED_BUFFERS },
    fragment: {
      module,
      entryPoint: 'fs_main',
      targets: [
        {
          format: o.format,
          blend: {
            color: { srcFactor: 'src-alpha', dstFactor: 'one-minus-src-alpha', operation: 'add' },
            alpha: { srcFactor: 'one', dstFactor: 'one-minus-src-alpha', operation: 'add' },
          },
          writeMask: GPUColorWrite.ALL,
        },
      ],
    },
    primitive: { topology: o.topology, frontFace: 'ccw', cullMode: 'back' },
    depthStencil: { format: DEPTH_FORMAT, depthCompare: o.depth_compare, depthWriteEnabled: o.depth_write },
    multisample: { count: 1 },
  });
}
