import { describe, expect, test, vi } from 'vitest';
import { detect_transport, DesktopTransport, HttpTransport, session_file_name, type BrowserFiles } from './transport';

describe('desktop shell', () => {
  test('commands go to the message handler; events come through window.__corvaneEvent', async () => {
    const postMessage = vi.fn(async () => ({ Ok: null }));
    const win = { webkit: { messageHandlers: { corvane: { postMessage } } }, location: { href: 'corvane://localhost/' } } as unknown as Window;
    const transport = detect_transport(win);
    expect(transport).toBeInstanceOf(DesktopTransport);
    expect(await transport.invoke('set_settings', { setting: 'via_cost', value: { Float: 3.5 } })).toEqual({ Ok: null });
    expect(postMessage).toHaveBeenCalledWith({ command: 'set_settings', args: { setting: 'via_cost', value: { Float: 3.5 } } });

    const seen: unknown[] = [];
    transport.listen('string-event', (p) => seen.push(p));
    const deliver = (win as unknown as { __corvaneEvent: (n: string, p: unknown) => void }).__corvaneEvent;
    deliver('string-event', ['navigate', 'pcb']);
    deliver('string-event', '["hint-message","PCB Problem Ready"]'); // JSON text is read too
    deliver('submit-pcb-render-model', {});
    expect(seen).toEqual([['navigate', 'pcb'], ['hint-message', 'PCB Problem Ready']]);
  });
});

describe('browser', () => {
  function setup(responses: Record<string, Response>, picked: File | null = null) {
    const fetch_fn = vi.fn(async (path: string | URL | Request, _init?: RequestInit) => responses[String(path).split('?')[0]] ?? new Response('no', { status: 404 }));
    const files: BrowserFiles & { downloads: [string, string][] } = {
      downloads: [],
      pick_file: async () => picked,
      download(name, text) {
        this.downloads.push([name, text]);
      },
    };
    const transport = new HttpTransport('T0K', files, fetch_fn as unknown as typeof fetch, () => ({}) as EventSource);
    return { transport, fetch_fn, files };
  }

  test('the token comes from the page URL', () => {
    const win = { location: { href: 'http://127.0.0.1:8080/?token=abc' } } as unknown as Window;
    expect(detect_transport(win)).toBeInstanceOf(HttpTransport);
  });

  test('a command is a POST of its arguments with the token header; HTTP errors reject', async () => {
    const { transport, fetch_fn } = setup({
      '/api/commands/get_settings': Response.json({ Float: 1 }),
      '/api/commands/step_in': new Response('bad token', { status: 401 }),
    });
    expect(await transport.invoke('get_settings', { setting: 'astar_stride' })).toEqual({ Float: 1 });
    expect(fetch_fn).toHaveBeenCalledWith('/api/commands/get_settings', {
      method: 'POST',
      body: '{"setting":"astar_stride"}',
      headers: { 'Content-Type': 'application/json', 'X-Corvane-Token': 'T0K' },
    });
    await expect(transport.invoke('step_in')).rejects.toThrow('/api/commands/step_in: HTTP 401 bad token');
  });

  test('open_file uploads the picked design, or answers "No file selected"', async () => {
    const file = { name: 'my board.dsn', text: async () => '(pcb x)' } as File;
    const { transport, fetch_fn } = setup({ '/api/open': Response.json({ Ok: null }) }, file);
    expect(await transport.invoke('open_file')).toEqual({ Ok: null });
    expect(fetch_fn.mock.calls[0][1]).toMatchObject({
      method: 'POST',
      body: '(pcb x)',
      headers: { 'X-Corvane-Name': 'my%20board.dsn', 'X-Corvane-Token': 'T0K' },
    });
    expect(await setup({}).transport.invoke('menu', { id: 'open' })).toEqual({ Err: 'No file selected' });
  });

  test('save_result downloads the session, named after the design; 404 answers its message', async () => {
    const { transport, files } = setup({
      '/api/commands/menu': Response.json(null),
      '/api/session': new Response('(session ping)'),
    });
    await transport.invoke('menu', { id: 'ping_dsn' });
    expect(await transport.invoke('save_result')).toEqual({ Ok: null });
    expect(files.downloads).toEqual([['ping.ses', '(session ping)']]);
    const none = setup({ '/api/session': new Response('No SES content to save', { status: 404 }) });
    expect(await none.transport.invoke('save_result')).toEqual({ Err: 'No SES content to save' });
    expect(none.files.downloads).toEqual([]);
  });

  test.each([
    ['attachment; filename="board.ses"', 'x.dsn', 'board.ses'],
    [`attachment; filename="my board __.ses"; filename*=UTF-8''my%20board%20%C3%BC%C3%9F.ses`, 'x.dsn', 'my board üß.ses'],
    [`attachment; filename="plain.ses"; filename*=UTF-8''bad%E0%A4`, 'x.dsn', 'plain.ses'],
    [null, 'echo.dsn', 'echo.ses'],
    [null, 'noext', 'noext.ses'],
    [null, '', 'session.ses'],
  ])('the download of %j after %j is %j', (header, design, name) => {
    expect(session_file_name(header, design)).toBe(name);
  });
});
