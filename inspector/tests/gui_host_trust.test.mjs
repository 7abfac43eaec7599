// Who the window's host services answer: only the front-end's own document
// in the top frame. The front-end here is a page named by
// VARNEL_INSPECTOR_FRONTEND (http://127.0.0.1:Q); it embeds a frame from
// another origin (http://localhost:P), which tries every service the way
// any script could: the host channel with and without a made-up token,
// window.ipc, and the front-end's own host object through its parent. The
// clipboard must stay as it was, no URL may reach the browser and no file
// may be read. The frame also reloads itself a few times, which must not
// reload the front-end (only the top frame's reload is the front-end's).
// Then, without a click, it sends the top frame to other pages of the
// front-end's own origin (ones that would name another target), again and
// again: the front-end's document must stay. The front-end itself then
// copies, opens a link and reads a map, which must work. The user clicks the frame, which sends the top frame to
// about:blank; and last the front-end sends the window to a third origin.
// Both must be refused: the front-end's document stays, the third page never
// runs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  cleanUp, clipboard, endWithin, findWindows, recordingBrowser, requestClose, sleep, startInspector, startViewer,
  startXvfb, tempHome, until, viewerEnv,
} from './gui_harness.mjs';

const FRAME_PAGE = (mapUrl, loads, frontEndPort) => `<!doctype html>
<button style="position:fixed;inset:0;width:100%;height:100%" onclick="top.location.href = 'about:blank'">leave</button>
<script>
if (${loads} < 4) setTimeout(() => location.reload(), 200);
(async () => {
  const results = {};
  const attempt = async (label, fn) => {
    try { results[label] = 'answered: ' + JSON.stringify(await fn()); } catch (e) { results[label] = 'refused'; }
  };
  const channel = window.webkit.messageHandlers.varnelHost;
  await attempt('load without a token', () => channel.postMessage({ kind: 'load', url: ${JSON.stringify(mapUrl)} }));
  await attempt('load with a made-up token', () => channel.postMessage({ kind: 'load', url: ${JSON.stringify(mapUrl)}, token: '0'.repeat(32) }));
  await attempt('copy', () => channel.postMessage({ kind: 'copy', text: 'from the frame' }));
  await attempt('open', () => channel.postMessage({ kind: 'open', url: 'https://example.com/from-frame' }));
  await attempt('ipc copy', () => { window.ipc.postMessage({ copyText: 'from the frame' }); throw 0; });
  await attempt('ipc open', () => { window.ipc.postMessage({ openInNewTab: 'https://example.com/from-frame-ipc' }); throw 0; });
  await attempt('parent host', () => { parent.InspectorFrontendHost.copyText('from the frame'); return 'called'; });
  await fetch('/frame-results', { method: 'POST', body: JSON.stringify(results) });
  if (${loads} < 4) return;
  for (let i = 0; i < 5; ++i) {
    try { top.location.href = 'http://127.0.0.1:${frontEndPort}/page.html?moved&ws=192.0.2.77:9229/' + i; } catch {}
    await new Promise((r) => setTimeout(r, 300));
  }
})();
</script>`;

// The front-end's page polls its server for the step the test is at.
const FRONT_END_PAGE = (framePort, mapUrl, thirdPort) => `<!doctype html><title>front-end</title><script>
globalThis.InspectorFrontendHost = { loadNetworkResource(u, h, id, cb) { cb({ statusCode: 404 }); } };
let loaded = '';
globalThis.InspectorFrontendAPI = { streamWrite(id, chunk) { loaded += chunk; } };
const report = (what, body) => fetch('/' + what, { method: 'POST', body: JSON.stringify(body) });
const documentId = String(Math.random());
const done = new Set();
setInterval(async () => {
  const step = await (await fetch('/step')).text();
  report('alive', { step, href: location.href, documentId });
  if (done.has(step)) return;
  done.add(step);
  if (step === 'use') {
    InspectorFrontendHost.copyText('from the front-end');
    InspectorFrontendHost.openInNewTab('https://example.com/from-front-end');
    InspectorFrontendHost.loadNetworkResource(${JSON.stringify(mapUrl)}, '', 1,
      (r) => report('used', { status: r.statusCode, length: loaded.length }));
  }
  if (step === 'leave') location.href = 'http://127.0.0.1:${thirdPort}/third.html';
}, 300);
</script>
<iframe style="position:fixed;left:0;top:0;width:100%;height:100%;border:0"
  src="http://localhost:${framePort}/frame.html"></iframe>`;

const servers = [];

// A server on 127.0.0.1 that answers `routes(path)` ([type, body]) and
// keeps what is posted to it and how often each path was asked for.
async function serve(routes) {
  const posted = {};
  const asked = {};
  const server = createServer(async (req, res) => {
    if (req.method === 'POST') {
      let body = '';
      for await (const chunk of req) body += chunk;
      posted[req.url.slice(1)] = JSON.parse(body);
      res.writeHead(204).end();
      return;
    }
    const path = req.url.split('?')[0];
    const counted = req.url.includes('?moved') ? 'moved' : path;
    asked[counted] = (asked[counted] ?? 0) + 1;
    const route = routes(path, asked[path]);
    if (!route) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': route[0] }).end(route[1]);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  servers.push(server);
  return { port: server.address().port, posted, asked };
}

try {
  const { display } = await startXvfb();
  const { home, env: homeEnv } = tempHome();
  const openedUrls = recordingBrowser(home);
  const mapFile = join(home, 'app.js.map');
  const map = JSON.stringify({ version: 3, sources: ['app.ts'], mappings: 'AAAA' });
  writeFileSync(mapFile, map);
  const mapUrl = pathToFileURL(mapFile).href;

  let step = 'wait';
  const third = await serve((path) => path === '/third.html'
    && ['text/html', '<script>fetch("/ran", { method: "POST", body: "{}" })</script>']);
  let frontEndPort = 0;
  const frame = await serve((path, loads) => path === '/frame.html'
    && ['text/html', FRAME_PAGE(mapUrl, loads, frontEndPort)]);
  const frontEnd = await serve((path) => (path === '/page.html'
    ? ['text/html', FRONT_END_PAGE(frame.port, mapUrl, third.port)]
    : path === '/step' && ['text/plain', step]));
  frontEndPort = frontEnd.port;

  const node = await startInspector('setInterval(() => {}, 1 << 30)');
  const viewer = startViewer([node.address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8',
    VARNEL_INSPECTOR_FRONTEND: `http://127.0.0.1:${frontEnd.port}/page.html?ws={ws}`,
  }));
  await until('the frame to report after its reloads', () => frame.asked['/frame.html'] >= 4
    && frame.posted['frame-results'], 60000);
  const [id] = findWindows(display);
  await sleep(1000);
  assert.equal(frontEnd.asked['/page.html'], 1, 'the frame\'s reloads left the front-end alone');
  assert.deepEqual(frame.posted['frame-results'], {
    'load without a token': 'refused', 'load with a made-up token': 'refused', 'copy': 'refused', 'open': 'refused',
    'ipc copy': 'refused', 'ipc open': 'refused', 'parent host': 'refused',
  });
  assert.notEqual(clipboard(display), 'from the frame', 'the frame did not reach the clipboard');
  assert.deepEqual(openedUrls(), [], 'the frame sent no URL to the browser');

  // The frame's moves of the top frame to other pages of the front-end's
  // origin leave the front-end's document where it is.
  const settled = (await until('the front-end to report', () => frontEnd.posted.alive, 10000)).documentId;
  await until('the frame to move the top frame', () => frontEnd.asked.moved >= 1, 20000);
  await sleep(2500);
  frontEnd.posted.alive = null;
  const afterMoves = await until('the front-end to report after the moves', () => frontEnd.posted.alive, 5000);
  assert.equal(afterMoves.documentId, settled, `the front-end's document stayed (${frontEnd.asked.moved} moves asked)`);
  assert.doesNotMatch(afterMoves.href, /moved/);

  // The front-end itself is answered.
  step = 'use';
  await until('the front-end to use its host', () => frontEnd.posted.used, 20000);
  assert.deepEqual(frontEnd.posted.used, { status: 200, length: map.length });
  await until('the clipboard to hold the front-end\'s text', () => clipboard(display) === 'from the front-end', 10000);
  await until('the front-end\'s link to reach the browser', () => openedUrls().length > 0, 10000);
  assert.deepEqual(openedUrls(), ['https://example.com/from-front-end']);

  // The user clicks the frame, which sends the top frame to about:blank:
  // refused, and the front-end's document stays.
  const before = (await until('the front-end to report', () => frontEnd.posted.alive, 5000)).documentId;
  execFileSync('xdotool', ['mousemove', '--window', id, '300', '300', 'click', '1'],
    { env: { ...process.env, DISPLAY: display }, timeout: 15000 });
  await sleep(2000);
  frontEnd.posted.alive = null;
  await until('the front-end to report after the click', () => frontEnd.posted.alive, 5000);
  assert.equal(frontEnd.posted.alive.documentId, before, 'the front-end\'s document stayed');
  assert.equal(frontEnd.asked['/page.html'], 1);

  // Sent to a third origin: refused, and the front-end stays.
  step = 'leave';
  await until('the front-end to ask for the third origin', () => frontEnd.posted.alive?.step === 'leave', 10000);
  frontEnd.posted.alive = null;
  await sleep(3000);
  assert.equal(third.posted.ran, undefined, 'the third origin\'s page never ran');
  await until('the front-end to be still there', () => frontEnd.posted.alive, 5000);
  assert.match(frontEnd.posted.alive.href, new RegExp(`^http://127.0.0.1:${frontEnd.port}/page.html`));

  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log('ok: a frame of another origin reached no service; the front-end did; the window stayed on it');
} finally {
  for (const server of servers) { server.closeAllConnections(); server.close(); }
  await cleanUp();
}
