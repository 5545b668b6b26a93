// The application component: creates the AppState, provides it with the transport and the log
// to every page, starts the back end's listeners, and routes between the four pages.

import { HashRouter, Route, useNavigate, type RouteSectionProps } from '@solidjs/router';
import { onCleanup, Show } from 'solid-js';
import { AppContext, create_app_state, type AppContextValue } from './app_state';
import { start_listeners } from './event_listeners';
import { HomePage } from './home_page';
import type { Logger } from './logger';
import { MenuBar } from './menu_bar';
import { PcbPage } from './pcb_page';
import { SettingsPage } from './settings_page';
import { StatsPage } from './stats_page';
import type { Transport } from './transport';

export function App(props: { transport: Transport; logger: Logger }) {
  const value: AppContextValue = { state: create_app_state(), transport: props.transport, logger: props.logger };
  return (
    <AppContext.Provider value={value}>
      <HashRouter root={(p) => <Root {...p} app={value} />}>
        <Route path="/" component={HomePage} />
        <Route path="/pcb" component={PcbPage} />
        <Route path="/settings" component={SettingsPage} />
        <Route path="/stats" component={StatsPage} />
        <Route path="*" component={() => <>Not found.</>} />
      </HashRouter>
    </AppContext.Provider>
  );
}

function Root(props: RouteSectionProps & { app: AppContextValue }) {
  const navigate = useNavigate();
  onCleanup(start_listeners(props.app, (path) => navigate(path)));
  return (
    <div id="root" class="flex h-screen flex-col">
      <Show when={!props.app.transport.has_native_menu}>
        <MenuBar />
      </Show>
      <main class="min-h-0 flex-1 overflow-auto">{props.children}</main>
    </div>
  );
}
