// The drawing context of a board canvas: WebGPU where the browser has it, else WebGL2 with the
// same pixels (the desktop window's web view has WebGL2 only). Both draw either one pass per
// batch, as the batches are defined, or everything in one pass (single_pass_plan), which gives
// the same pixels and is the default.

import type { RenderSubmissions } from './render_model_to_submissions';
import { WebGl2RenderContext } from './webgl2_context';
import { WebGpuRenderContext } from './webgpu_context';

export type Backend = 'webgpu' | 'webgl2';
export type PassMode = 'per-batch' | 'single-pass';

export interface RenderContext {
  readonly backend: Backend;
  readonly pass_mode: PassMode;
  /** The drawing size in pixels. */
  size(): { width: number; height: number };
  /** Sets the canvas's drawing size and recreates what depends on it. */
  resize(width: number, height: number): void;
  /** Draws one frame; throws when the frame cannot be drawn. */
  render(submissions: RenderSubmissions): void;
  /** Resolves when the GPU has finished the submitted work (for timing). */
  finished(): Promise<void>;
  destroy(): void;
}

export type RenderContextOptions = { backend?: Backend; pass_mode?: PassMode };

/** The context for `canvas`, or undefined when neither WebGPU nor WebGL2 can draw there. */
export async function create_render_context(
  canvas: HTMLCanvasElement,
  options: RenderContextOptions = {},
): Promise<RenderContext | undefined> {
  const pass_mode = options.pass_mode ?? 'single-pass';
  if (options.backend !== 'webgl2' && 'gpu' in navigator) {
    const context = await WebGpuRenderContext.create(canvas, pass_mode);
    if (context || options.backend === 'webgpu') return context;
  }
  if (options.backend === 'webgpu') return undefined;
  return WebGl2RenderContext.create(canvas, pass_mode);
}
