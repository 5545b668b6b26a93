// The board page's canvas and its hand-off to the renderer: the drawing context is created
// once the canvas exists and sized in device pixels (CSS size × devicePixelRatio, so the board is
// sharp on a HiDPI screen), resized with the canvas, and a frame is drawn on an animation frame
// only when a new model arrived or the size, view, hidden layers or failed connections changed.
// Dragging pans the view, the wheel zooms about the pointer, a double click frames the whole
// board again. The legend in the corner names the copper layers and hides or shows each, and
// the connections a run left unrouted are drawn as dashed lines between their pads.

import { createEffect, createSignal, For, on, onCleanup, onMount, Show } from 'solid-js';
import { useApp } from './app_state';
import { board_view_model, FAILED_CONNECTION_COLOR, LAYER_COLORS, layer_names } from './board_layers';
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
  const [hidden, set_hidden] = createSignal<ReadonlySet<number>>(new Set());
  const [show_failed, set_show_failed] = createSignal(true);
  const failed = () => (show_failed() ? state.progress().failed_connections : []);
  createEffect(on([hidden, failed], () => state.needs_redraw.set(true), { defer: true }));

  const draw_frame = () => {
    const size = context?.size();
    // A canvas without area (hidden, or squeezed to nothing) cannot be drawn; wait for a size.
    if (state.needs_redraw() && size && size.width > 0 && size.height > 0) {
      state.needs_redraw.set(false);
      const model = state.render_model();
      if (model && context) {
        logger.log('render model is not none, trying to render a frame');
        context.render(render_model_to_submissions(board_view_model(model, hidden(), failed()), context.size(), view));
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
          const dpr = window.devicePixelRatio || 1;
          context.resize(Math.max(1, Math.round(canvas.clientWidth * dpr)), Math.max(1, Math.round(canvas.clientHeight * dpr)));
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
        // The exact device pixels where the browser reports them, else the CSS size scaled.
        const device = entry.devicePixelContentBoxSize?.[0];
        const dpr = window.devicePixelRatio || 1;
        const w = device ? device.inlineSize : Math.round(width * dpr);
        const h = device ? device.blockSize : Math.round(height * dpr);
        if (context && w > 0 && h > 0) {
          context.resize(w, h);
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

  const num_layers = () => state.render_model()?.num_layers ?? 0;
  const toggle_layer = (layer: number) => {
    const next = new Set(hidden());
    if (!next.delete(layer)) next.add(layer);
    set_hidden(next);
  };
  const swatch = (c: readonly number[]) => `rgb(${c.slice(0, 3).map((v) => Math.round(v * 255)).join(',')})`;

  return (
    <div class="relative h-full w-full">
      <canvas
        id="my-canvas"
        ref={canvas}
        class="block h-full w-full cursor-grab touch-none border border-black"
        onWheel={on_wheel}
        onPointerDown={on_pointer_down}
        onDblClick={() => set_view(NO_PAN_ZOOM)}
        title="Drag to pan, wheel to zoom, double-click to fit the board"
      />
      <Show when={num_layers() > 0 || state.progress().failed_connections.length > 0}>
        <section aria-label="Layers" class="absolute left-2 top-2 rounded bg-white/85 p-2 text-xs text-gray-800 shadow">
          <For each={layer_names(num_layers())}>
            {(name, i) => (
              <label class="flex cursor-pointer items-center gap-1">
                <input type="checkbox" checked={!hidden().has(i())} onChange={() => toggle_layer(i())} />
                <span class="inline-block h-3 w-3 border border-black/30"
                  style={{ 'background-color': swatch(LAYER_COLORS[i() % LAYER_COLORS.length]) }} />
                {name}
              </label>
            )}
          </For>
          <Show when={state.progress().failed_connections.length > 0}>
            <label class="flex cursor-pointer items-center gap-1">
              <input type="checkbox" checked={show_failed()} onChange={(e) => set_show_failed(e.currentTarget.checked)} />
              <span class="inline-block h-0 w-3 border-t-2 border-dashed" style={{ 'border-color': swatch(FAILED_CONNECTION_COLOR) }} />
              Failed connections ({state.progress().failed_connections.length})
            </label>
          </Show>
        </section>
      </Show>
      <Show when={no_gpu()}>
        <p class="absolute inset-0 flex items-center justify-center p-8 text-center text-gray-700">
          The board view needs WebGPU or WebGL2, which this window does not offer.
        </p>
      </Show>
    </div>
  );
}
