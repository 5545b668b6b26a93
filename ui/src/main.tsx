// Entry of the interface: picks the transport for this window and mounts the application.

import { render } from 'solid-js/web';
import { App } from './app';
import { Logger } from './logger';
import { detect_transport } from './transport';
import './style.css';

render(() => <App transport={detect_transport()} logger={new Logger()} />, document.body);
