// The listeners through which the back end drives the interface for the whole life of the
// application: "submit-pcb-render-model", "string-event", and the optional "progress".

import { button_disabled, update_progress, type AppContextValue } from './app_state';
import { read_render_model } from './pcb_render_model';
import { read_progress_event } from './progress';
import { read_string_event, string_event_action } from './string_event';

export function start_listeners({ state, transport, logger }: AppContextValue, navigate: (path: string) => void): () => void {
  const stops = [
    transport.listen('submit-pcb-render-model', (payload) => {
      let model;
      try {
        model = read_render_model(payload);
      } catch (e) {
        logger.error(`Dropped a render model: ${(e as Error).message}`);
        return;
      }
      state.render_model.set(model);
      state.needs_redraw.set(true);
      logger.log('Received PCB render model');
      update_progress(state, { kind: 'model', model });
    }),
    transport.listen('string-event', (payload) => {
      const message = read_string_event(payload);
      if (!message) {
        logger.error(`Dropped a string-event that is not two texts: ${JSON.stringify(payload)}`);
        return;
      }
      const [kind, value] = message;
      logger.log(`Got a message: string-event, ${kind}, ${value}`);
      const action = string_event_action(kind, value);
      if (action.console) logger.log(action.console);
      if (action.stdout) logger.stdout(action.stdout);
      const effect = action.effect;
      switch (effect.kind) {
        case 'navigate': navigate(effect.path); break;
        case 'button': button_disabled(state, effect.button).set(effect.disabled); break;
        case 'start_pause_str': state.start_pause_str.set(effect.label); break;
        case 'hint':
          state.hint_message.set(effect.text);
          update_progress(state, { kind: 'hint', text: effect.text });
          break;
        case 'none': break;
      }
    }),
    transport.listen('progress', (payload) => {
      const event = read_progress_event(payload);
      if (event) update_progress(state, { kind: 'progress', event });
      else logger.error(`Dropped a progress event of unknown shape: ${JSON.stringify(payload)}`);
    }),
  ];
  return () => stops.forEach((stop) => stop());
}
