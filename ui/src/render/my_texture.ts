// The depth texture of a board canvas: the canvas size (each side at least 1), 32-bit float
// depth, usable as a render attachment and for sampling, with its view and a sampler.

import { DEPTH_FORMAT } from './shape_pipeline';

export type MyTexture = { texture: GPUTexture; view: GPUTextureView; sampler: GPUSampler };

export function create_depth_texture(device: GPUDevice, width: number, height: number, label: string): MyTexture {
  const texture = device.createTexture({
    label,
    size: { width: Math.max(1, width), height: Math.max(1, height), depthOrArrayLayers: 1 },
    mipLevelCount: 1,
    sampleCount: 1,
    dimension: '2d',
    format: DEPTH_FORMAT,
    usage: GPUTextureUsage.RENDER_ATTACHMENT | GPUTextureUsage.TEXTURE_BINDING,
  });
  const sampler = device.createSampler({
    addressModeU: 'clamp-to-edge', addressModeV: 'clamp-to-edge', addressModeW: 'clamp-to-edge',
    magFilter: 'linear', minFilter: 'linear', mipmapFilter: 'nearest',
    compare: 'less-equal', lodMinClamp: 0, lodMaxClamp: 100,
  });
  return { texture, view: texture.createView(), sampler };
}
