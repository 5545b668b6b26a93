// How the interface reaches the back end. Pages call `invoke` and `listen` only; whether the
// commands go to the desktop shell or over HTTP to `corvane serve` is decided once at start-up.
//
// Desktop (WebKitGTK): commands are `window.webkit.messageHandlers.corvane.postMessage(
// {command, args})`, answered by a Promise of the JSON result; the shell delivers events by
// calling `window.__corvaneEvent(name, payload)`.
// Browser: `POST /api/commands/NAME` with the token header, events from one Server-Sent Events
// stream; there is no native dialog, so open_file uploads a picked file (`POST /api/open`) and
// save_result downloads the session text (`GET /api/session`).

export type EventHandler = (payload: unknown) => void;

export interface Transport {
  /** True when the shell shows a native menu bar; otherwise the interface shows its own. */
  readonly has_native_menu: boolean;
  /** Invokes a command; resolves to its JSON answer, rejects when the call itself fails. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Calls `handler` with the payload of every event `name`; returns the unsubscribe function. */
  listen(event: string, handler: EventHandler): () => void;
}

/** Subscribers per event name, in subscription order. */
export class EventHub {
  private readonly handlers = new Map<string, EventHandler[]>();

  on(event: string, handler: EventHandler): () => void {
    this.handlers.set(event, [...(this.handlers.get(event) ?? []), handler]);
    return () => this.handlers.set(event, (this.handlers.get(event) ?? []).filter((h) => h !== handler));
  }

  emit(event: string, payload: unknown): void {
    for (const h of this.handlers.get(event) ?? []) h(payload);
  }

  has_listeners(event: string): boolean {
    return (this.handlers.get(event)?.length ?? 0) > 0;
  }
}

/** The shell may hand over JSON values or their text; every payload and answer here is an object or array. */
function json_value(v: unknown): unknown {
  return typeof v === 'string' ? JSON.parse(v) : v;
}

type WebkitHandler = { postMessage(message: unknown): Promise<unknown> };
type ShellWindow = Window & {
  webkit?: { messageHandlers?: { corvane?: WebkitHandler } };
  __corvaneEvent?: (name: string, payload: unknown) => void;
};

export class DesktopTransport implements Transport {
  readonly has_native_menu = true;
  private readonly hub = new EventHub();

  constructor(private readonly handler: WebkitHandler, win: ShellWindow) {
    win.__corvaneEvent = (name, payload) => this.hub.emit(name, json_value(payload));
  }

  async invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    return json_value(await this.handler.postMessage({ command, args }));
  }

  listen(event: string, handler: EventHandler): () => void {
    return this.hub.on(event, handler);
  }
}

/** The browser's side of file picking and downloading, replaceable in tests. */
export interface BrowserFiles {
  pick_file(): Promise<File | null>;
  download(name: string, text: string): void;
}

export class HttpTransport implements Transport {
  readonly has_native_menu = false;
  private readonly hub = new EventHub();
  private source: EventSource | undefined;
  /** Name of the last design opened from here, for the downloaded session's file name. */
  private design_name = '';

  constructor(
    private readonly token: string,
    private readonly files: BrowserFiles = document_files(),
    private readonly fetch_fn: typeof fetch = (...a) => fetch(...a),
    private readonly make_source: (url: string) => EventSource = (url) => new EventSource(url),
  ) {}

  invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    if (command === 'open_file' || (command === 'menu' && args.id === 'open')) return this.upload();
    if (command === 'save_result') return this.download_session();
    if (command === 'menu' && typeof args.id === 'string' && args.id.endsWith('_dsn')) {
      this.design_name = args.id.replace(/_dsn$/, '.dsn');
    }
    return this.post(`/api/commands/${encodeURIComponent(command)}`, JSON.stringify(args), {
      'Content-Type': 'application/json',
    });
  }

  listen(event: string, handler: EventHandler): () => void {
    if (!this.hub.has_listeners(event)) {
      this.events().addEventListener(event, (e) => this.hub.emit(event, JSON.parse((e as MessageEvent).data)));
    }
    return this.hub.on(event, handler);
  }

  private events(): EventSource {
    this.source ??= this.make_source(`/api/events?token=${encodeURIComponent(this.token)}`);
    return this.source;
  }

  private async post(path: string, body: string, headers: Record<string, string>): Promise<unknown> {
    const response = await this.fetch_fn(path, {
      method: 'POST',
      body,
      headers: { ...headers, 'X-Corvane-Token': this.token },
    });
    if (!response.ok) throw new Error(`${path}: HTTP ${response.status} ${await response.text()}`);
    return response.json();
  }

  // The picker must open inside the click's user activation: no await before pick_file().
  private async upload(): Promise<unknown> {
    const file = await this.files.pick_file();
    if (!file) return { Err: 'No file selected' };
    const text = await file.text();
    const result = await this.post('/api/open', text, {
      'Content-Type': 'text/plain; charset=utf-8',
      'X-Corvane-Name': encodeURIComponent(file.name),
    });
    this.design_name = file.name;
    return result;
  }

  private async download_session(): Promise<unknown> {
    const response = await this.fetch_fn(`/api/session?token=${encodeURIComponent(this.token)}`);
    const text = await response.text();
    if (response.status === 404) return { Err: text };
    if (!response.ok) throw new Error(`/api/session: HTTP ${response.status} ${text}`);
    this.files.download(session_file_name(response.headers.get('Content-Disposition'), this.design_name), text);
    return { Ok: null };
  }
}

/**
 * The download's name: the server's (its exact UTF-8 `filename*` before the plain `filename`),
 * else the design's name with ".ses", else "session.ses".
 */
export function session_file_name(content_disposition: string | null, design_name: string): string {
  const exact = /filename\*=UTF-8''([^;\s]+)/i.exec(content_disposition ?? '')?.[1];
  if (exact) {
    try {
      return decodeURIComponent(exact);
    } catch {
      // A malformed encoding: the plain name below.
    }
  }
  const given = /filename="?([^";]+)"?/.exec(content_disposition ?? '')?.[1];
  if (given) return given;
  const stem = design_name.replace(/\.[^.]*$/, '');
  return `${stem || 'session'}.ses`;
}

function document_files(): BrowserFiles {
  return {
    pick_file: () =>
      new Promise((resolve) => {
        const input = document.createElement('input');
        input.type = 'file';
        input.accept = '.dsn';
        input.addEventListener('change', () => resolve(input.files?.[0] ?? null), { once: true });
        input.addEventListener('cancel', () => resolve(null), { once: true });
        input.click();
      }),
    download: (name, text) => {
      const url = URL.createObjectURL(new Blob([text], { type: 'application/octet-stream' }));
      const a = document.createElement('a');
      a.href = url;
      a.download = name;
      a.click();
      setTimeout(() => URL.revokeObjectURL(url), 0);
    },
  };
}

/** Desktop when the shell's message handler exists, else the browser with the page URL's token. */
export function detect_transport(win: Window = window): Transport {
  const shell = win as ShellWindow;
  const handler = shell.webkit?.messageHandlers?.corvane;
  if (handler) return new DesktopTransport(handler, shell);
  return new HttpTransport(new URL(win.location.href).searchParams.get('token') ?? '');
}
