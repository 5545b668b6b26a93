// The board's drawing context on WebGPU: device, canvas surface (BGRA 8-bit, premultiplied
// alpha), camera uniform and bind group, depth texture, the two pipelines and the three unit
// meshes, and the frame drawing in either pass mode.

import { default_camera_uniform, update_view_proj } from './camera_uniform';
import { create_line_pipeline } from './line_pipeline';
import { create_depth_texture, type MyTexture } from './my_texture';
import type { PassMode, RenderContext } from './render_context';
import { circle_corners, CLEAR_RGBA, draw_per_batch } from './frame_drawing';
import type { RenderSubmissions } from './render_model_to_submissions';
import { mesh_data, mesh_label, type MeshKind } from './shape_mesh';
import { LINE_VERTICES, PLAN_INSTANCE_FLOATS, single_pass_plan, type SinglePassPlan } from './single_pass_plan';
import { create_transparent_pipeline } from './transparent_pipeline';

const CLEAR_COLOR: GPUColorDict = { r: CLEAR_RGBA[0], g: CLEAR_RGBA[1], b: CLEAR_RGBA[2], a: CLEAR_RGBA[3] };
const SURFACE_FORMAT: GPUTextureFormat = 'bgra8unorm';

type ShapeMesh = { vertex_buffer: GPUBuffer; index_buffer: GPUBuffer; num_indices: number };

export class WebGpuRenderContext implements RenderContext {
  readonly backend = 'webgpu';
  private width: number;
  /** Records a storage buffer can hold (with room to grow); larger frames draw per batch. */
  private readonly max_records: number;
  private height: number;
  private readonly camera_uniform = default_camera_uniform();
  private readonly camera_buffer: GPUBuffer;
  private readonly camera_bind_group: GPUBindGroup;
  private depth_texture: MyTexture;
  private readonly transparent_pipeline: GPURenderPipeline;
  private readonly line_pipeline: GPURenderPipeline;
  /** The single pass's pipelines (single-pass mode only). */
  private readonly single_pass: { transparent: GPURenderPipeline; line: GPURenderPipeline } | undefined;
  private readonly meshes: Record<MeshKind, ShapeMesh>;
  /** Single-pass mode: the records' bind-group layout, the circle's corners, and per draw
   * (filled shapes, lines) a storage buffer kept between frames with its bind group. */
  private readonly records_layout: GPUBindGroupLayout | undefined;
  private readonly circle_corners: GPUBuffer | undefined;
  private readonly records: ({ buffer: GPUBuffer; bind_group: GPUBindGroup } | undefined)[] = [undefined, undefined];

  /** The context, or undefined when no adapter, device or canvas context can be had. */
  static async create(canvas: HTMLCanvasElement, pass_mode: PassMode): Promise<WebGpuRenderContext | undefined> {
    const adapter = await navigator.gpu.requestAdapter({ forceFallbackAdapter: false });
    if (!adapter) return undefined;
    const device = await adapter.requestDevice({ requiredFeatures: [] });
    const surface = canvas.getContext('webgpu');
    if (!surface) return undefined;
    return new WebGpuRenderContext(canvas, device, surface, pass_mode);
  }

  private constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly device: GPUDevice,
    private readonly surface: GPUCanvasContext,
    readonly pass_mode: PassMode,
  ) {
    this.max_records = Math.floor(device.limits.maxStorageBufferBindingSize / (PLAN_INSTANCE_FLOATS * 4 * 2));
    this.width = canvas.width;
    this.height = canvas.height;
    this.camera_buffer = device.createBuffer({
      label: 'Camera Buffer',
      size: this.camera_uniform.view_proj.byteLength,
      usage: GPUBufferUsage.UNIFORM | GPUBufferUsage.COPY_DST,
    });
    device.queue.writeBuffer(this.camera_buffer, 0, this.camera_uniform.view_proj);
    const camera_layout = device.createBindGroupLayout({
      label: 'view_bind_group_layout',
      entries: [{ binding: 0, visibility: GPUShaderStage.VERTEX | GPUShaderStage.FRAGMENT, buffer: { type: 'uniform' } }],
    });
    this.camera_bind_group = device.createBindGroup({
      label: 'camera_bind_group',
      layout: camera_layout,
      entries: [{ binding: 0, resource: { buffer: this.camera_buffer } }],
    });
    this.depth_texture = create_depth_texture(device, this.width, this.height, 'depth texture');
    this.transparent_pipeline = create_transparent_pipeline(device, [camera_layout], SURFACE_FORMAT, 'per-batch');
    this.line_pipeline = create_line_pipeline(device, [camera_layout], SURFACE_FORMAT, 'per-batch');
    this.meshes = { square: this.mesh('square'), circle: this.mesh('circle'), line: this.mesh('line') };
    if (pass_mode === 'single-pass') {
      this.records_layout = device.createBindGroupLayout({
        label: 'records_bind_group_layout',
        entries: [
          { binding: 0, visibility: GPUShaderStage.VERTEX, buffer: { type: 'read-only-storage' } },
          { binding: 1, visibility: GPUShaderStage.VERTEX, buffer: { type: 'uniform' } },
        ],
      });
      const layouts = [camera_layout, this.records_layout];
      this.single_pass = {
        transparent: create_transparent_pipeline(device, layouts, SURFACE_FORMAT, 'single-pass'),
        line: create_line_pipeline(device, layouts, SURFACE_FORMAT, 'single-pass'),
      };
      this.circle_corners = this.init_buffer('Circle Corner Buffer', circle_corners(), GPUBufferUsage.UNIFORM);
    }
    this.configure();
  }

  size(): { width: number; height: number } {
    return { width: this.width, height: this.height };
  }

  resize(width: number, height: number): void {
    this.width = width;
    this.height = height;
    this.canvas.width = width;
    this.canvas.height = height;
    this.configure();
    this.depth_texture.texture.destroy();
    this.depth_texture = create_depth_texture(this.device, width, height, 'depth texture');
  }

  render(submissions: RenderSubmissions): void {
    const view = this.surface.getCurrentTexture().createView();
    update_view_proj(this.camera_uniform, submissions.camera);
    this.device.queue.writeBuffer(this.camera_buffer, 0, this.camera_uniform.view_proj);
    const encoder = this.device.createCommandEncoder({ label: 'Render Encoder' });
    const plan = this.single_pass && single_pass_plan(submissions, this.max_records);
    const frame_buffers = plan ? this.encode_single_pass(encoder, view, plan) : this.encode_per_batch(encoder, view, submissions);
    this.device.queue.submit([encoder.finish()]);
    for (const b of frame_buffers) b.destroy();
  }

  finished(): Promise<void> {
    return this.device.queue.onSubmittedWorkDone();
  }

  destroy(): void {
    this.surface.unconfigure();
    this.device.destroy();
  }

  private configure(): void {
    this.surface.configure({
      device: this.device,
      format: SURFACE_FORMAT,
      usage: GPUTextureUsage.RENDER_ATTACHMENT,
      alphaMode: 'premultiplied',
      viewFormats: [],
    });
  }

  private mesh(kind: MeshKind): ShapeMesh {
    const { vertices, indices } = mesh_data(kind);
    const label = mesh_label(kind);
    return {
      vertex_buffer: this.init_buffer(`${label} Vertex Buffer`, vertices, GPUBufferUsage.VERTEX),
      index_buffer: this.init_buffer(`${label} Index Buffer`, indices, GPUBufferUsage.INDEX),
      num_indices: indices.length,
    };
  }

  private init_buffer(label: string, data: Float32Array | Uint16Array | Uint32Array, usage: GPUBufferUsageFlags): GPUBuffer {
    const buffer = this.device.createBuffer({ label, size: Math.ceil(data.byteLength / 4) * 4, usage, mappedAtCreation: true });
    new Uint8Array(buffer.getMappedRange()).set(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
    buffer.unmap();
    return buffer;
  }

  private begin_pass(encoder: GPUCommandEncoder, view: GPUTextureView, clear_color: boolean): GPURenderPassEncoder {
    return encoder.beginRenderPass({
      label: 'Render Pass',
      colorAttachments: [{ view, clearValue: CLEAR_COLOR, loadOp: clear_color ? 'clear' : 'load', storeOp: 'store' }],
      depthStencilAttachment: {
        view: this.depth_texture.view,
        depthClearValue: 1.0,
        depthLoadOp: 'clear',
        depthStoreOp: 'store',
      },
    });
  }

  /** One pass per batch, depth cleared in each; returns the frame's instance buffers. */
  private encode_per_batch(encoder: GPUCommandEncoder, view: GPUTextureView, s: RenderSubmissions): GPUBuffer[] {
    const buffers: GPUBuffer[] = [];
    let pass: GPURenderPassEncoder | undefined;
    draw_per_batch(s, {
      begin_batch: (kind, clear_color) => {
        pass = this.begin_pass(encoder, view, clear_color);
        pass.setPipeline(kind === 'filled' ? this.transparent_pipeline : this.line_pipeline);
        pass.setBindGroup(0, this.camera_bind_group);
      },
      draw_group: (_, group, records) => {
        const mesh = this.meshes[group.mesh];
        const instance_buffer = this.init_buffer('Instance Buffer', records, GPUBufferUsage.VERTEX);
        buffers.push(instance_buffer);
        pass!.setVertexBuffer(0, mesh.vertex_buffer);
        pass!.setIndexBuffer(mesh.index_buffer, 'uint16');
        pass!.setVertexBuffer(1, instance_buffer);
        pass!.drawIndexed(mesh.num_indices, group.instances.length);
      },
      end_batch: () => pass!.end(),
    });
    return buffers;
  }

  /** Everything in one pass: one draw of all filled shapes, one of all lines; returns the frame's buffers. */
  private encode_single_pass(encoder: GPUCommandEncoder, view: GPUTextureView, plan: SinglePassPlan): GPUBuffer[] {
    const pass = this.begin_pass(encoder, view, true);
    pass.setBindGroup(0, this.camera_bind_group);
    const frame_buffers: GPUBuffer[] = [];
    if (plan.filled_count) {
      pass.setPipeline(this.single_pass!.transparent);
      pass.setBindGroup(1, this.records_bind_group(0, plan.filled));
      const indices = this.init_buffer('Index Buffer', plan.filled_indices, GPUBufferUsage.INDEX);
      frame_buffers.push(indices);
      pass.setIndexBuffer(indices, 'uint32');
      pass.drawIndexed(plan.filled_indices.length);
    }
    if (plan.line_count) {
      pass.setPipeline(this.single_pass!.line);
      pass.setBindGroup(1, this.records_bind_group(1, plan.lines));
      pass.draw(plan.line_count * LINE_VERTICES);
    }
    pass.end();
    return frame_buffers;
  }

  private records_bind_group(slot: 0 | 1, data: Float32Array): GPUBindGroup {
    let records = this.records[slot];
    if (!records || records.buffer.size < data.byteLength) {
      records?.buffer.destroy();
      const buffer = this.device.createBuffer({
        label: 'Instance Buffer',
        size: Math.max(256, data.byteLength * 2),
        usage: GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_DST,
      });
      const bind_group = this.device.createBindGroup({
        label: 'records_bind_group',
        layout: this.records_layout!,
        entries: [
          { binding: 0, resource: { buffer } },
          { binding: 1, resource: { buffer: this.circle_corners! } },
        ],
      });
      records = { buffer, bind_group };
      this.records[slot] = records;
    }
    this.device.queue.writeBuffer(records.buffer, 0, data);
    return records.bind_group;
  }
}
