// `corvane serve`'s HTTP contract over the in-memory fake back end, serving the built interface
// (dist/): for browser tests of the pages before, or without, the real back end.
//   GET  /...                         static files, no token
//   POST /api/commands/NAME           JSON arguments, header X-Corvane-Token; 200 + JSON answer
//   GET  /api/events?token=T          Server-Sent Events: "event: NAME" and "data: JSON"
//   POST /api/open                    DSN text, headers X-Corvane-Name and X-Corvane-Token
//   GET  /api/session?token=T         the session text, or 404 with the message text

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { FakeBackend, type FakeOptions } from '../src/testing/fake_backend';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png',
};
const EVENTS = ['string-event', 'submit-pcb-render-model', 'progress'];

export type FakeServer = { url: string; backend: FakeBackend; close(): Promise<void> };

export async function start_fake_server(dist: string, options: FakeOptions = {}): Promise<FakeServer> {
  const backend = new FakeBackend(options);
  const token = 'fake-token';
  const streams = new Set<ServerResponse>();
  for (const name of EVENTS) {
    backend.listen(name, (payload) => {
      for (const s of streams) s.write(`event: ${name}\ndata: ${JSON.stringify(payload)}\n\n`);
    });
  }
  const body = (req: IncomingMessage) =>
    new Promise<string>((resolve) => {
      let text = '';
      req.setEncoding('utf8');
      req.on('data', (c) => (text += c));
      req.on('end', () => resolve(text));
    });
  const send = (res: ServerResponse, status: number, type: string, text: string) => {
    res.writeHead(status, { 'Content-Type': type });
    res.end(text);
  };

  const server: Server = createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    if (url.pathname.startsWith('/api/')) {
      const given = req.headers['x-corvane-token'] ?? url.searchParams.get('token');
      if (given !== token) return send(res, 401, 'text/plain', 'bad token');
      if (url.pathname === '/api/events') {
        res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
        res.write(': connected\n\n');
        streams.add(res);
        req.on('close', () => streams.delete(res));
        return;
      }
      if (url.pathname === '/api/session') {
        return backend.session === undefined
          ? send(res, 404, 'text/plain; charset=utf-8', 'No SES content to save')
          : send(res, 200, 'text/plain; charset=utf-8', backend.session);
      }
      if (url.pathname === '/api/open' && req.method === 'POST') {
        const name = decodeURIComponent(String(req.headers['x-corvane-name'] ?? 'upload.dsn'));
        return send(res, 200, 'application/json', JSON.stringify(backend.open(name, await body(req))));
      }
      const command = /^\/api\/commands\/([a-z_]+)$/.exec(url.pathname)?.[1];
      if (!command || req.method !== 'POST') return send(res, 404, 'text/plain', 'unknown command');
      try {
        const answer = await backend.invoke(command, JSON.parse((await body(req)) || '{}'));
        return send(res, 200, 'application/json', JSON.stringify(answer));
      } catch (e) {
        return send(res, 400, 'text/plain', String((e as Error).message));
      }
    }
    const path = normalize(url.pathname === '/' ? '/index.html' : url.pathname);
    try {
      const file = await readFile(join(dist, path));
      res.writeHead(200, { 'Content-Type': TYPES[extname(path)] ?? 'application/octet-stream' });
      res.end(file);
    } catch {
      send(res, 404, 'text/plain', 'not found');
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as { port: number }).port;
  return {
    url: `http://127.0.0.1:${port}/?token=${token}`,
    backend,
    close: () =>
      new Promise((resolve) => {
        for (const s of streams) s.end();
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
