// The bounds of the host's loads, as a page asking for stuck and large maps
// meets them. A server that sends a status line and then one byte of its
// headers a second never finishes an answer; four such loads take every
// slot the host runs at once.
//
// First document: four stuck loads, then, while they hold the slots, a
// small map from disk, a data: map over the size bound and six inline maps
// of 15 MiB. The stuck loads end at the deadline, which covers the headers
// as well as the body; the maps waiting behind them are then answered, the
// small one within the deadline and a margin, and the one over the bound is
// refused; the stuck connections are closed at the deadline. (They wait in the page, four asked of the viewer at a time, so
// that the viewer never holds a copy of each waiting URL.)
//
// Second document: four stuck loads again, then the page reloads (the
// front-end's own reload, for which the host finds the target and opens its
// page again: the only way the page gets a new document), and the new
// document loads a map at once: the old document's loads are cancelled,
// their connections closed, and the new one's map is answered without
// waiting for any deadline. Each document learns its step from the last.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { createServer as createTcpServer } from 'node:net';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  cleanUp, endWithin, findWindows, requestClose, startInspector, startViewer, startXvfb, tempHome, until, viewerEnv,
} from './gui_harness.mjs';

const DEADLINE_S = 60;

// Each step's loads; every outcome is posted with its time since the step
// began.
const PAGE = (stuckUrl, mapUrl) => `<!doctype html><title>loads</title><script>
globalThis.InspectorFrontendHost = { loadNetworkResource(u, h, id, cb) { cb({ statusCode: 404 }); } };
globalThis.InspectorFrontendAPI = { streamWrite() {} };
const began = performance.now();
const outcomes = [];
const step = sessionStorage.getItem('step') || 'first';
const goOn = (next) => { sessionStorage.setItem('step', next); location.reload(); };
// The first document goes on to the second once all its loads have ended.
const report = () => fetch('/outcomes?' + step, { method: 'POST', body: JSON.stringify(outcomes) })
  .then(() => { if (step === 'first' && outcomes.length === 12) goOn('second'); });
const settle = (label, promise) => promise.then(
  () => { outcomes.push({ label, ok: true, s: (performance.now() - began) / 1000 }); report(); },
  (e) => { outcomes.push({ label, ok: false, why: String(e?.message ?? e), s: (performance.now() - began) / 1000 }); report(); });
let nextStream = 1;
const host = (url) => new Promise((resolve, reject) => InspectorFrontendHost.loadNetworkResource(url, '', nextStream++,
  (r) => (r.statusCode === 200 ? resolve() : reject(new Error(r.messageOverride)))));
const xhr = (url) => new Promise((resolve, reject) => {
  const request = new XMLHttpRequest();
  request.open('GET', url, true);
  request.onreadystatechange = () => {
    if (request.readyState === 4) (request.status === 200 ? resolve() : reject(new Error('status ' + request.status)));
  };
  request.send(null);
});
const inlineMap = (bytes) => 'data:application/json;base64,'
  + btoa(JSON.stringify({ version: 3, sources: ['a.ts'], mappings: 'A'.repeat(bytes) }));
const stuck = (step) => {
  for (let i = 0; i < 4; ++i) settle('stuck', host(${JSON.stringify(stuckUrl)} + '?' + step + '-' + i));
};
if (step === 'first') {
  stuck('first');
  settle('small', host(${JSON.stringify(mapUrl)}));
  settle('over the bound', xhr(inlineMap(64 * 1024 * 1024 + 1)));
  const large = inlineMap(15 * 1024 * 1024);
  for (let i = 0; i < 6; ++i) settle('large', xhr(large));
} else if (step === 'second') {
  stuck('second');
  setTimeout(() => goOn('third'), 2000);
} else {
  settle('small', host(${JSON.stringify(mapUrl)}));
}
</script>`;

const servers = [];
let outcomesSeen;

try {
  const { display } = await startXvfb();
  const { home, env: homeEnv } = tempHome();
  const mapFile = join(home, 'app.js.map');
  writeFileSync(mapFile, JSON.stringify({ version: 3, sources: ['app.ts'], mappings: 'AAAA' }));

  // Stuck answers: a status line, then a header one byte a second. Each
  // connection is kept with the document that asked and when it was closed.
  const connections = [];
  const stuckServer = createTcpServer((socket) => {
    const connection = { document: null, opened: Date.now(), closed: null };
    connections.push(connection);
    socket.on('error', () => {});
    socket.once('data', (request) => { connection.document = /\?(\w+)-\d/.exec(String(request))?.[1]; });
    socket.write('HTTP/1.1 200 OK\r\nX-Slow: ');
    const timer = setInterval(() => socket.write('a'), 1000);
    socket.on('close', () => { clearInterval(timer); connection.closed = Date.now(); });
  });
  await new Promise((r) => stuckServer.listen(0, '127.0.0.1', r));
  servers.push(stuckServer);
  const stuckOf = (document) => connections.filter((c) => c.document === document);
  const stuckUrl = `http://127.0.0.1:${stuckServer.address().port}/stuck.map`;

  const outcomes = {};
  outcomesSeen = outcomes;
  const pages = createServer(async (req, res) => {
    const [path, query = ''] = req.url.split('?');
    if (req.method === 'POST' && path === '/outcomes') {
      let body = '';
      for await (const chunk of req) body += chunk;
      // Each post holds every outcome so far; posts may arrive out of order.
      const step = query || 'first';
      const posted = JSON.parse(body);
      if (posted.length >= (outcomes[step]?.length ?? 0)) outcomes[step] = posted;
      return res.writeHead(204).end();
    }
    if (path !== '/page.html') return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': 'text/html' }).end(PAGE(stuckUrl, pathToFileURL(mapFile).href));
  });
  await new Promise((r) => pages.listen(0, '127.0.0.1', r));
  servers.push(pages);

  const node = await startInspector('setInterval(() => {}, 1 << 30)');
  const viewer = startViewer([node.address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8',
    VARNEL_INSPECTOR_FRONTEND: `http://127.0.0.1:${pages.address().port}/page.html#{ws}`,
  }));
  const of = (step, label) => (outcomes[step] ?? []).filter((o) => o.label === label);

  // The first document.
  await until('four stuck loads', () => stuckOf('first').length === 4, 30000);
  await until('the small map behind the stuck loads', () => of('first', 'small').length === 1,
    (DEADLINE_S + 40) * 1000, 500);
  const small = of('first', 'small')[0];
  assert.ok(small.ok && small.s < DEADLINE_S + 25, `the small map answered in time: ${JSON.stringify(small)}`);
  const stuck = of('first', 'stuck');
  assert.equal(stuck.length, 4);
  for (const o of stuck) {
    assert.match(o.why, /no complete answer within 60 s/);
    assert.ok(o.s > DEADLINE_S - 5 && o.s < DEADLINE_S + 20, `ended at the deadline: ${JSON.stringify(o)}`);
  }
  await until('the large maps that waited', () => of('first', 'large').length === 6
    && of('first', 'over the bound').length === 1, 90000, 500);
  assert.deepEqual(of('first', 'large').map((o) => o.ok), [true, true, true, true, true, true]);
  assert.equal(of('first', 'over the bound')[0].ok, false);
  await until('the stuck connections to be closed', () => stuckOf('first').every((c) => c.closed), 10000);
  // The slot comes back at the deadline whatever the worker does; the
  // connection must be closed by then too, not left to the worker.
  for (const c of stuckOf('first')) assert.ok(c.closed - c.opened < (DEADLINE_S + 5) * 1000, `closed at the deadline: ${JSON.stringify(c)}`);

  // The second document leaves four stuck loads behind; the third's map is
  // answered at once, and the left-behind connections are closed long
  // before their deadline.
  await until('the third document\'s map', () => of('third', 'small').length === 1, 60000, 500);
  assert.ok(of('third', 'small')[0].ok, JSON.stringify(of('third', 'small')));
  assert.ok(of('third', 'small')[0].s < 10, `answered without waiting: ${JSON.stringify(of('third', 'small'))}`);
  assert.equal(stuckOf('second').length, 4);
  await until('the left-behind connections to be closed', () => stuckOf('second').every((c) => c.closed), 20000);
  for (const c of stuckOf('second')) assert.ok(c.closed - c.opened < 30000, `cancelled: ${JSON.stringify(c)}`);

  const [id] = findWindows(display);
  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log('ok: stuck loads end at the deadline and with their document; data: maps are bounded when asked');
} catch (e) {
  console.error('outcomes so far:', JSON.stringify(outcomesSeen));
  throw e;
} finally {
  for (const server of servers) { server.closeAllConnections?.(); server.close(); }
  await cleanUp();
}
