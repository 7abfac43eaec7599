// Evaluating scripts inside the front-end's own page, for the GUI tests and
// benchmarks that check what only the devtools:// origin can see or do.
//
// The viewer: WebKit's remote inspector, switched on for a run by
// WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:<port> (webkitPage). Chromium: its
// --remote-debugging-port, attached to the page whose URL holds `urlPart`
// (chromiumPage). Both give { evaluate(expression, timeoutMs), close() },
// where evaluate returns the value of the expression (awaited when it is a
// promise; values go by JSON). The viewer's page also gives call(method,
// params), the events it has sent and onEvent(listener) for those to come.
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { connect, createServer } from 'node:net';
import { atEnd, startInspector, startViewer, startXvfb, tempHome, until, viewerEnv } from './gui_harness.mjs';

export function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A WebSocket client, just enough for an inspector: text frames.
export function openSocket(port, path) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    let buffer = Buffer.alloc(0);
    let open = false;
    let parts = [];
    const early = []; // messages that came with the handshake, before a handler was set
    const ws = {
      onmessage: (text) => early.push(text),
      listen(fn) { ws.onmessage = fn; for (const text of early.splice(0)) fn(text); },
      send(text) {
        const data = Buffer.from(text);
        const mask = randomBytes(4);
        let head;
        if (data.length < 126) head = Buffer.from([0x81, 0x80 | data.length]);
        else if (data.length < 65536) { head = Buffer.from([0x81, 0x80 | 126, 0, 0]); head.writeUInt16BE(data.length, 2); }
        else { head = Buffer.alloc(10); head[0] = 0x81; head[1] = 0x80 | 127; head.writeBigUInt64BE(BigInt(data.length), 2); }
        for (let i = 0; i < data.length; ++i) data[i] ^= mask[i % 4];
        socket.write(Buffer.concat([head, mask, data]));
      },
      close() { socket.destroy(); },
    };
    atEnd(() => socket.destroy());
    socket.on('error', reject);
    socket.on('connect', () => socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`
      + 'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n'
      + `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\n\r\n`));
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      if (!open) {
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) return;
        const head = buffer.subarray(0, end).toString();
        if (!head.startsWith('HTTP/1.1 101')) { reject(new Error(`no WebSocket: ${head}`)); return; }
        buffer = buffer.subarray(end + 4);
        open = true;
        resolve(ws);
      }
      for (;;) {
        if (buffer.length < 2) return;
        let length = buffer[1] & 0x7f;
        let offset = 2;
        if (length === 126) { if (buffer.length < 4) return; length = buffer.readUInt16BE(2); offset = 4; }
        if (length === 127) { if (buffer.length < 10) return; length = Number(buffer.readBigUInt64BE(2)); offset = 10; }
        if (buffer.length < offset + length) return;
        const opcode = buffer[0] & 0x0f;
        const fin = (buffer[0] & 0x80) !== 0;
        const payload = buffer.subarray(offset, offset + length);
        buffer = buffer.subarray(offset + length);
        if (opcode === 8) { socket.destroy(); return; }
        if (opcode === 0 || opcode === 1) {
          parts.push(payload);
          if (fin) { const text = Buffer.concat(parts).toString(); parts = []; ws.onmessage(text); }
        }
      }
    });
  });
}

// Calls of one protocol connection, answered by id; `wrap` and `unwrap`
// carry them through a target when the connection needs that.
function caller(ws, wrap = (m) => m, unwrap = (m) => m) {
  let nextId = 0;
  const waiting = new Map();
  const onMessage = (outer) => {
    const inner = unwrap(outer);
    if (inner && waiting.has(inner.id)) { waiting.get(inner.id)(inner); waiting.delete(inner.id); }
  };
  const call = (method, params, timeoutMs = 30000) => new Promise((resolve, reject) => {
    const id = ++nextId;
    const timer = setTimeout(() => { waiting.delete(id); reject(new Error(`${method}: no answer in ${timeoutMs} ms`)); }, timeoutMs);
    waiting.set(id, (m) => { clearTimeout(timer); m.error ? reject(new Error(JSON.stringify(m.error))) : resolve(m.result); });
    ws.send(JSON.stringify(wrap({ id, method, params })));
  });
  return { call, onMessage };
}

// The viewer on `node`'s inspector under `env` (the C.UTF-8 locale unless
// it says otherwise), with WebKit's remote inspector on a free port, once the
// front-end has connected to node: { viewer, page }.
export async function startViewerWithPage(node, env) {
  const enginePort = await freePort();
  const viewer = startViewer([node.address], viewerEnv({
    LANG: 'C.UTF-8', ...env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`,
  }));
  await until('the front-end to connect to node', () => node.attached() >= 1, 60000);
  return { viewer, page: await webkitPage(enginePort) };
}

// A window of its own X server on a real node running `program`, with a
// fresh home, the page's errors recorded (window.pageErrors) and node's
// standard output kept (output.text): where a test of one panel starts.
export async function startWindowOnNode(program, env = {}) {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  const node = await startInspector(program);
  const output = { text: '' };
  node.child.stdout.on('data', (d) => { output.text += d; });
  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv, ...env });
  await recordPageErrors(page);
  return { display, node, output, viewer, page };
}

// The engine's inspector for the viewer's page (the one showing `urlPart`).
export async function webkitPage(port, urlPart = 'devtools://localhost/js_app.html') {
  const list = await until('the engine to list the front-end page', async () => {
    try {
      const html = await (await fetch(`http://127.0.0.1:${port}/`)).text();
      return html.includes(urlPart) ? html : null;
    } catch { return null; }
  }, 60000, 200);
  const path = /'Main\.html\?ws=' \+ window\.location\.host \+ '([^']+)'/.exec(list)[1];
  const ws = await openSocket(port, path);
  let target = null;
  const { call, onMessage } = caller(ws,
    (m) => ({ id: m.id, method: 'Target.sendMessageToTarget', params: { targetId: target, message: JSON.stringify(m) } }),
    (outer) => (outer.method === 'Target.dispatchMessageFromTarget' ? JSON.parse(outer.params.message) : null));
  const events = []; // the page target's events, for a test that enables a domain
  const listeners = []; // called with each of them as it comes
  ws.listen((text) => {
    const outer = JSON.parse(text);
    if (outer.method === 'Target.targetCreated') target = outer.params.targetInfo.targetId;
    if (outer.method === 'Target.dispatchMessageFromTarget') {
      const inner = JSON.parse(outer.params.message);
      if (inner.method) {
        events.push(inner);
        for (const listener of listeners) listener(inner);
      }
    }
    onMessage(outer);
  });
  await until('the page target', () => target, 10000, 50);
  const evaluate = async (expression, timeoutMs) => {
    const { result, wasThrown } = await call('Runtime.evaluate', { expression, returnByValue: false }, timeoutMs);
    if (wasThrown) throw new Error(`page threw: ${result.description}`);
    if (result.className !== 'Promise') {
      if (result.type !== 'object' || result.subtype === 'null') return result.value;
      const byValue = await call('Runtime.callFunctionOn',
        { objectId: result.objectId, functionDeclaration: 'function () { return this; }', returnByValue: true }, timeoutMs);
      return byValue.result.value;
    }
    const awaited = await call('Runtime.awaitPromise', { promiseObjectId: result.objectId, returnByValue: true }, timeoutMs);
    if (awaited.wasThrown) throw new Error(`page threw: ${awaited.result.description}`);
    return awaited.result.value;
  };
  return { evaluate, call, events, onEvent: (listener) => listeners.push(listener), close: () => ws.close() };
}

// Chromium's page whose URL contains `urlPart`, through its debugging port.
export async function chromiumPage(port, urlPart) {
  const page = await until(`chromium to list ${urlPart}`, async () => {
    try {
      const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      return list.find((t) => t.type === 'page' && t.url.includes(urlPart)) ?? null;
    } catch { return null; }
  }, 60000, 200);
  const ws = await openSocket(port, new URL(page.webSocketDebuggerUrl).pathname);
  const { call, onMessage } = caller(ws);
  ws.listen((text) => onMessage(JSON.parse(text)));
  const evaluate = async (expression, timeoutMs) => {
    const { result, exceptionDetails } = await call('Runtime.evaluate',
      { expression, awaitPromise: true, returnByValue: true }, timeoutMs);
    if (exceptionDetails) throw new Error(`page threw: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  };
  return { evaluate, close: () => ws.close() };
}

// Page function: where the first visible element matching `selector` (in the
// document or any shadow tree) whose text includes `text` is, in CSS pixels
// of the page: { x, y } of its centre, or of the point `dx` pixels in from
// its left edge; null when there is none.
export const FIND = (selector, text = '', dx = null) => {
  const walk = (root) => {
    for (const e of root.querySelectorAll('*')) {
      if (e.matches(selector) && (e.textContent ?? '').includes(text)) {
        const r = e.getBoundingClientRect();
        if (r.width > 0 && r.height > 0) return { x: dx === null ? r.x + r.width / 2 : r.x + dx, y: r.y + r.height / 2 };
      }
      if (e.shadowRoot) { const found = walk(e.shadowRoot); if (found) return found; }
    }
    return null;
  };
  return walk(document);
};

// Finds an element with FIND (waiting until it is there and has stopped
// moving) and clicks it with the X server's pointer, as a user would. The
// web view fills the window, so page pixels are window pixels.
export async function clickElement(page, display, windowId, selector, { text = '', dx = null, button = 1 } = {}) {
  const where = () => page.evaluate(`(${FIND})(${JSON.stringify(selector)}, ${JSON.stringify(text)}, ${JSON.stringify(dx)})`,
    10000);
  let last = null;
  const at = await until(`${selector} "${text}" on the page, settled`, async () => {
    const now = await where();
    const settled = now && last && now.x === last.x && now.y === last.y;
    last = now;
    return settled ? now : null;
  }, 20000, 200);
  xdotool(display, ['mousemove', '--window', windowId, String(Math.round(at.x)), String(Math.round(at.y)),
    'click', String(button)]);
  return at;
}

// Clicks as clickElement does until `done()` holds (a user clicks again
// when a busy page missed the click), at most `tries` times.
export async function clickUntil(page, display, windowId, selector, options, done, what, tries = 3) {
  for (let i = 0; i < tries; i++) {
    await clickElement(page, display, windowId, selector, options);
    if (await until(what, done, 8000, 200).then(() => true, () => false)) return;
  }
  throw new Error(`${what}: not after ${tries} clicks`);
}

export function xdotool(display, args) {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: 15000 });
}

// Types `text` into the focused window, as a keyboard would.
export function typeText(display, text) {
  xdotool(display, ['type', '--delay', '20', text]);
}

// Keeps the page's uncaught errors and rejections in window.pageErrors, so
// that a test can show them when a step fails.
export async function recordPageErrors(page) {
  await page.evaluate(`window.pageErrors = [];
    addEventListener('error', (e) => pageErrors.push(String(e.message)));
    addEventListener('unhandledrejection', (e) => pageErrors.push(String(e.reason))); true`);
}
