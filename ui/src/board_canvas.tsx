// The board page's canvas and its hand-off to the renderer: the drawing context is created
// once the canvas exists, sized 800 x 600, resized with the canvas, and a frame is drawn on an
// animation frame only when a new model arrived or the size or view changed. Dragging pans the
// view, the wheel zooms about the pointer, a double click frames the whole board again.

import { createSignal, onCleanup, onMount, Show } from 'solid-js';
import { useApp } from './app_state';
import { frame_camera, NO_PAN_ZOOM, pan_by, zoom_about, type PanZoom } from './render/orthographic_camera';
import { create_render_context, type RenderContext } from './render/render_context';
import { render_model_to_submissions } from './render/render_model_to_submissions';

export function BoardCanvas() {
  const { state, logger } = useApp();
  let canvas!: HTMLCanvasElement;
  let context: RenderContext | undefined;
  let context_started = false;
  let frame = 0;
  let alive = true;
  let view: PanZoom = NO_PAN_ZOOM;
  const [no_gpu, set_no_gpu] = createSignal(false);

  const draw_frame = () => {
    const size = context?.size();
    // A canvas without area (hidden, or squeezed to nothing) cannot be drawn; wait for a size.
    if (state.needs_redraw() && size && size.width > 0 && size.height > 0) {
      state.needs_redraw.set(false);
      const model = state.render_model();
      if (model && context) {
        logger.log('render model is not none, trying to render a frame');
        context.render(render_model_to_submissions(model, context.size(), view));
      }
    }
    frame = requestAnimationFrame(draw_frame);
  };

  onMount(() => {
    if (!context_started) {
      context_started = true;
      create_render_context(canvas).then(
        (created) => {
          if (!alive) return created?.destroy();
          if (!created) {
            logger.error('No WebGPU or WebGL2 drawing context for the board view');
            set_no_gpu(true);
            return;
          }
          context = created;
          context.resize(800, 600);
          frame = requestAnimationFrame(draw_frame);
        },
        (e) => {
          logger.error(`Creating the board view failed: ${e}`);
          set_no_gpu(true);
        },
      );
    }
    const observer = new ResizeObserver((entries) => {
      for (const entry of entries) {
        const { width, height } = entry.contentRect;
        logger.log(`Resized: width = ${width}, height = ${height}`);
        if (context) {
          context.resize(Math.trunc(width), Math.trunc(height));
          state.needs_redraw.set(true);
        }
      }
    });
    observer.observe(canvas);
    onCleanup(() => {
      alive = false;
      observer.disconnect();
      cancelAnimationFrame(frame);
      context?.destroy();
    });
  });

  const set_view = (next: PanZoom) => {
    view = next;
    state.needs_redraw.set(true);
  };
  const camera = () => {
    const model = state.render_model();
    return model && context ? frame_camera(model, context.size().width, context.size().height, view) : undefined;
  };
  const on_wheel = (e: WheelEvent) => {
    const c = camera();
    if (!c) return;
    e.preventDefault();
    const r = canvas.getBoundingClientRect();
    set_view(zoom_about(view, c, Math.exp(-e.deltaY * 0.0015), (e.clientX - r.left) / r.width, (e.clientY - r.top) / r.height));
  };
  const on_pointer_down = (e: PointerEvent) => {
    if (e.button !== 0) return;
    canvas.setPointerCapture(e.pointerId);
    let last = { x: e.clientX, y: e.clientY };
    const move = (m: PointerEvent) => {
      const c = camera();
      const r = canvas.getBoundingClientRect();
      if (c) set_view(pan_by(view, c, (m.clientX - last.x) / r.width, (m.clientY - last.y) / r.height));
      last = { x: m.clientX, y: m.clientY };
    };
    const up = () => {
      canvas.removeEventListener('pointermove', move);
      canvas.removeEventListener('pointerup', up);
    };
    canvas.addEventListener('pointermove', move);
    canvas.addEventListener('pointerup', up);
  };

  return (
    <div class="relative">
      <canvas
        id="my-canvas"
        ref={canvas}
        class="h-[80vh] w-[80vw] cursor-grab touch-none border border-black"
        onWheel={on_wheel}
        onPointerDown={on_pointer_down}
        onDblClick={() => set_view(NO_PAN_ZOOM)}
        title="Drag to pan, wheel to zoom, double-click to fit the board"
      />
      <Show when={no_gpu()}>
        <p class="absolute inset-0 flex items-center justify-center p-8 text-center text-gray-700">
          The board view needs WebGPU or WebGL2, which this window does not offer.
        </p>
      </Show>
    </div>
  );
}
