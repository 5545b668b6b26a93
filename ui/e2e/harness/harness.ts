// A page that draws fixed render models with a chosen backend and pass mode, for the screenshot
// comparisons and the frame-time measurement. Each call replaces the canvas, since a canvas
// keeps the kind of context it was first given.

import { create_render_context, type Backend, type PassMode, type RenderContext } from '../../src/render/render_context';
import { render_model_to_submissions } from '../../src/render/render_model_to_submissions';
import { large_model, small_model } from '../fixtures/models';
import type { PcbRenderModel } from '../../src/pcb_render_model';

type Setup = { model: 'small' | 'large'; traces?: number; pads?: number; backend: Backend; pass_mode: PassMode; width?: number; height?: number };

let context: RenderContext | undefined;

async function prepare(setup: Setup): Promise<{ context: RenderContext; model: PcbRenderModel }> {
  context?.destroy();
  const old = document.getElementById('board')!;
  const canvas = document.createElement('canvas');
  canvas.id = 'board';
  old.replaceWith(canvas);
  const created = await create_render_context(canvas, { backend: setup.backend, pass_mode: setup.pass_mode });
  if (!created) throw new Error(`No ${setup.backend} context`);
  context = created;
  context.resize(setup.width ?? 800, setup.height ?? 600);
  canvas.style.width = `${setup.width ?? 800}px`;
  canvas.style.height = `${setup.height ?? 600}px`;
  const model = setup.model === 'small' ? small_model() : large_model(setup.traces ?? 3000, setup.pads ?? 1000);
  return { context, model };
}

/** Draws one frame and waits until the GPU is done; the canvas then shows it. */
async function draw(setup: Setup): Promise<string> {
  const { context, model } = await prepare(setup);
  context.render(render_model_to_submissions(model, context.size()));
  await context.finished();
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return context.backend;
}

/**
 * Milliseconds per frame of `frames` frames drawn back to back after one warm-up frame: the
 * conversion of the model into submissions, and the drawing until the GPU has finished (waited
 * for once at the end, so that the wait's own latency is spread over the frames).
 */
async function time(setup: Setup & { frames: number }) {
  const { context, model } = await prepare(setup);
  context.render(render_model_to_submissions(model, context.size()));
  await context.finished();
  let convert_ms = 0;
  const t0 = performance.now();
  for (let i = 0; i < setup.frames; i++) {
    const t = performance.now();
    const submissions = render_model_to_submissions(model, context.size());
    convert_ms += performance.now() - t;
    context.render(submissions);
  }
  await context.finished();
  const total_ms = performance.now() - t0;
  return {
    backend: context.backend,
    batches: model.trace_shape_renderables.length + model.pad_shape_renderables.length + model.other_shape_renderables.length + 1,
    shapes: model.trace_shape_renderables.reduce((n, b) => n + b.length, 0) + model.pad_shape_renderables.length + model.other_shape_renderables.length,
    convert_ms: convert_ms / setup.frames,
    frame_ms: (total_ms - convert_ms) / setup.frames,
  };
}

Object.assign(window, { harness: { draw, time } });
document.body.dataset.ready = 'true';
