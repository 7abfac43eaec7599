// The private scheme under load, inside the real window: the front-end page
// (js_app.html, connected to a real node inspector) asks for every file of
// the front-end folder at once, several rounds in a row, and does so again
// after each of several reloads, while the reloaded front-end fetches its
// own modules. Every answer must be the file itself (status 200, the
// content type of its extension, the same SHA-256 and length), and a few
// names outside the folder must get 404 "Not Found" as text/plain.
//
// Only a script running in the devtools:// origin can read those answers:
// they carry no cross-origin header, so a page from elsewhere is refused, and
// the front-end offers no way to load a test's module into its own page. The
// test therefore asks the engine itself: WebKit's remote inspector, switched
// on for this run by WEBKIT_INSPECTOR_HTTP_SERVER, evaluates the checking
// script in the front-end's page. The reloads are the page's own
// location.reload(); after each, the front-end must connect to node again
// ("Debugger attached."), which it can only do if its modules arrived whole.
// A close request then ends the viewer with status 0 and no engine process
// is left.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  alive, atEnd, cleanUp, startInspector, commandOf, endWithin, findWindows, processTree, requestClose, startViewer, startXvfb,
  tempHome, until, viewerEnv,
} from './gui_harness.mjs';
import { freePort, openSocket } from './gui_page_cdp.mjs';

const FRONTEND = process.env.VARNEL_FRONTEND_DIR
  ?? join(dirname(fileURLToPath(import.meta.url)), '../frontend');
const LOADS = 4; // the first load and three reloads
const ROUNDS = 3; // rounds of all files per load
const MISSES = ['favicon.ico', 'JS_APP.HTML', 'entrypoints/js_app/missing.js', 'js%5Fapp.html'];

const TYPES = {
  js: 'text/javascript; charset=utf-8', mjs: 'text/javascript; charset=utf-8', css: 'text/css; charset=utf-8',
  html: 'text/html; charset=utf-8', json: 'application/json; charset=utf-8', md: 'text/markdown; charset=utf-8',
  txt: 'text/plain; charset=utf-8',
  svg: 'image/svg+xml', png: 'image/png', avif: 'image/avif', wasm: 'application/wasm', woff2: 'font/woff2',
};

// path -> [content type, SHA-256 in hex, length], from the folder the build compiled in.
function expectedTable() {
  const table = new Map();
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = join(dir, entry.name);
      if (entry.isDirectory()) { walk(full); continue; }
      const bytes = readFileSync(full);
      const path = relative(FRONTEND, full).split(sep).join('/');
      const type = TYPES[path.slice(path.lastIndexOf('.') + 1)] ?? 'application/octet-stream';
      table.set(path, [type, createHash('sha256').update(bytes).digest('hex'), bytes.length]);
    }
  };
  walk(FRONTEND);
  return table;
}

// Runs in the front-end's page: `rounds` rounds, each asking for every name at
// once; returns, per round, [name, status, content type, SHA-256 or body text, length].
const CHECK = async (names, misses, rounds) => {
  const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
  const ask = async (name, miss) => {
    try {
      const response = await fetch(`devtools://localhost/${name}`, { cache: 'no-store' });
      const body = await response.arrayBuffer();
      const digest = miss ? new TextDecoder().decode(body) : hex(await crypto.subtle.digest('SHA-256', body));
      return [name, response.status, response.headers.get('content-type'), digest, body.byteLength];
    } catch (e) {
      return [name, `failed: ${e}`];
    }
  };
  const results = [];
  for (let round = 0; round < rounds; ++round) {
    const started = performance.now();
    const answers = await Promise.all([...names.map((n) => ask(n, false)), ...misses.map((n) => ask(n, true))]);
    results.push({ ms: performance.now() - started, answers });
  }
  window.loadCheckDone = true;
  return results;
};

// The engine's inspector for the web view's page: commands go to the page
// target that the connection announces (and announces again if it changes).
async function inspectPage(port) {
  const list = await until('the engine to list the front-end page', async () => {
    try {
      const html = await (await fetch(`http://127.0.0.1:${port}/`)).text();
      return html.includes('devtools://localhost/js_app.html') ? html : null;
    } catch { return null; }
  }, 30000, 200);
  const path = /'Main\.html\?ws=' \+ window\.location\.host \+ '([^']+)'/.exec(list)[1];
  const ws = await openSocket(port, path);
  let target = null;
  let nextId = 0;
  const waiting = new Map();
  ws.listen((text) => {
    const outer = JSON.parse(text);
    if (outer.method === 'Target.targetCreated') target = outer.params.targetInfo.targetId;
    if (outer.method !== 'Target.dispatchMessageFromTarget') return;
    const inner = JSON.parse(outer.params.message);
    if (waiting.has(inner.id)) { waiting.get(inner.id)(inner); waiting.delete(inner.id); }
  });
  await until('the page target', () => target, 10000, 50);
  const call = (method, params, timeoutMs = 30000) => new Promise((resolve, reject) => {
    const id = ++nextId;
    const timer = setTimeout(() => { waiting.delete(id); reject(new Error(`${method}: no answer`)); }, timeoutMs);
    waiting.set(id, (m) => { clearTimeout(timer); m.error ? reject(new Error(JSON.stringify(m.error))) : resolve(m.result); });
    ws.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget',
      params: { targetId: target, message: JSON.stringify({ id, method, params }) } }));
  });
  // The value of `expression`, awaited when it is a promise.
  const evaluate = async (expression, timeoutMs) => {
    const { result, wasThrown } = await call('Runtime.evaluate', { expression }, timeoutMs);
    if (wasThrown) throw new Error(`page threw: ${result.description}`);
    if (result.className !== 'Promise') return result.value; // the expressions here give primitives or promises
    const awaited = await call('Runtime.awaitPromise', { promiseObjectId: result.objectId, returnByValue: true }, timeoutMs);
    if (awaited.wasThrown) throw new Error(`page threw: ${awaited.result.description}`);
    return awaited.result.value;
  };
  return { evaluate, close: () => ws.close() };
}

try {
  const table = expectedTable();
  const names = [...table.keys()].sort();
  assert.ok(table.has('js_app.html') && names.length > 100, `front-end folder ${FRONTEND}: ${names.length} files`);

  const { display } = await startXvfb();
  const node = await startInspector('setInterval(() => {}, 1 << 30)'); // stays up across reconnections
  const { env: homeEnv } = tempHome();
  const enginePort = await freePort();
  const viewer = startViewer([node.address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`,
  }));
  await until('the front-end to connect to node', () => node.attached() >= 1, 60000);
  const page = await inspectPage(enginePort);

  const expression = `(${CHECK})(${JSON.stringify(names)}, ${JSON.stringify(MISSES)}, ${ROUNDS})`;
  const wrong = [];
  const roundMs = [];
  const started = Date.now();
  for (let load = 1; load <= LOADS; ++load) {
    if (load > 1) {
      // Reload, and start the next rounds as soon as the new document is
      // there, while the front-end is still fetching its own modules.
      await page.evaluate('setTimeout(() => location.reload(), 0), true');
      await until(`reload ${load - 1}`, () => page.evaluate('window.loadCheckDone !== true', 2000).catch(() => false),
        20000, 20);
    }
    const rounds = await page.evaluate(expression, 60000);
    assert.equal(rounds.length, ROUNDS);
    rounds.forEach(({ ms, answers }, round) => {
      roundMs.push(ms);
      assert.equal(answers.length, names.length + MISSES.length);
      const where = `load ${load}, round ${round + 1}`;
      names.forEach((name, i) => {
        const [type, sha, length] = table.get(name);
        const got = answers[i];
        const want = [name, 200, type, sha, length];
        if (JSON.stringify(got) !== JSON.stringify(want)) wrong.push({ where, want, got });
      });
      MISSES.forEach((name, i) => {
        const got = answers[names.length + i];
        const want = [name, 404, 'text/plain; charset=utf-8', 'Not Found', 9];
        if (JSON.stringify(got) !== JSON.stringify(want)) wrong.push({ where, want, got });
      });
    });
    // The reloaded front-end came up whole: it connected to node again.
    await until(`the front-end of load ${load} to connect`, () => node.attached() >= load, 30000)
      .catch(() => assert.fail(`load ${load}: the front-end did not connect (${node.attached()} connections)`));
  }
  const elapsed = Date.now() - started;
  assert.deepEqual(wrong.slice(0, 10), [], `${wrong.length} wrong answers`);
  assert.equal(node.attached(), LOADS, 'one connection per load');
  page.close();

  const [id, ...others] = findWindows(display);
  assert.ok(id && others.length === 0, 'one viewer window');
  const engine = processTree(viewer.child.pid).slice(1);
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  await until('every engine process to end', () => engine.every((pid) => !alive(pid)), 10000)
    .catch(() => assert.fail(`left running: ${engine.filter(alive).map(commandOf).join(', ')}`));

  const requests = LOADS * ROUNDS * (names.length + MISSES.length);
  const slowest = Math.max(...roundMs).toFixed(0);
  const mean = (roundMs.reduce((a, b) => a + b, 0) / roundMs.length).toFixed(0);
  console.log(`ok: ${LOADS} loads x ${ROUNDS} rounds x (${names.length} files + ${MISSES.length} misses)`
    + ` = ${requests} requests, all answered right; rounds ${mean} ms on average, ${slowest} ms at most;`
    + ` ${(elapsed / 1000).toFixed(1)} s with the reloads`);
} finally {
  await cleanUp();
}
