// Local files are read only when the page's target is on this machine: the
// inspector's address and the WebSocket that its /json names (the one the
// front-end connects to). Here the address is loopback, but a stand-in
// inspector's /json names a WebSocket on another machine (192.0.2.77, which
// nothing here ever connects to). The front-end is a page of the test's own
// (VARNEL_INSPECTOR_FRONTEND) that asks the host for a map on disk and never
// opens the WebSocket:
//   1. the target is remote: the map is refused, and the page reads back the
//      exact target from its URL (a target holding '&' and '#' cannot add a
//      parameter of its own or a fragment);
//   2. the page reloads ("Reconnect DevTools"); /json now names a loopback
//      target, found again: the map is read;
//   3. it reloads again; /json names a remote target again: refused.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  cleanUp, endWithin, findWindows, requestClose, startViewer, startXvfb, tempHome, until, viewerEnv,
} from './gui_harness.mjs';

const PAGE = (mapUrl) => `<!doctype html><title>front-end</title><script>
globalThis.InspectorFrontendHost = { loadNetworkResource(u, h, id, cb) { cb({ statusCode: 404 }); } };
let loaded = '';
globalThis.InspectorFrontendAPI = { streamWrite(id, chunk) { loaded += chunk; } };
const step = Number(sessionStorage.getItem('step') ?? 1);
InspectorFrontendHost.loadNetworkResource(${JSON.stringify(mapUrl)}, '', 1, (r) => {
  const outcome = { step, status: r.statusCode, why: r.messageOverride ?? '', length: loaded.length,
    ws: new URLSearchParams(location.search).get('ws'), hash: location.hash, href: location.href };
  fetch('/outcome', { method: 'POST', body: JSON.stringify(outcome) }).then(() => {
    if (step < 3) { sessionStorage.setItem('step', String(step + 1)); location.reload(); }
  });
});
</script>`;

const REMOTE = '192.0.2.77:9229/abc&x=1#f';

let server;
try {
  const { display } = await startXvfb();
  const { home, env: homeEnv } = tempHome();
  const mapFile = join(home, 'app.js.map');
  const map = JSON.stringify({ version: 3, sources: ['app.ts'], mappings: 'AAAA' });
  writeFileSync(mapFile, map);

  // One server is both the inspector's /json and the front-end's page.
  const outcomes = [];
  let target = REMOTE;
  server = createServer(async (req, res) => {
    const path = req.url.split('?')[0];
    if (req.method === 'POST' && path === '/outcome') {
      let body = '';
      for await (const chunk of req) body += chunk;
      const outcome = JSON.parse(body);
      outcomes.push(outcome);
      target = outcome.step === 1 ? `127.0.0.1:${server.address().port}/local` : '192.0.2.77:9229/again';
      return res.writeHead(204).end();
    }
    if (path === '/json') {
      const list = [{ type: 'node', url: 'file:///app.js', webSocketDebuggerUrl: `ws://${target}` }];
      return res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(list));
    }
    if (path === '/page.html') return res.writeHead(200, { 'content-type': 'text/html' }).end(PAGE(pathToFileURL(mapFile).href));
    return res.writeHead(404).end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();

  const viewer = startViewer([`127.0.0.1:${port}`], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8',
    // The engine writes the space back escaped: still the page the host opened.
    VARNEL_INSPECTOR_FRONTEND: `http://127.0.0.1:${port}/page.html?note=a b&ws={ws}`,
  }));
  await until('three documents to report', () => outcomes.length >= 3, 60000);
  const [id] = findWindows(display);

  const [remote, local, remoteAgain] = outcomes;
  assert.equal(remote.ws, REMOTE, `the page reads back the whole target: ${JSON.stringify(remote)}`);
  assert.equal(remote.hash, '', 'the target made no fragment');
  assert.equal(remote.status, 404, `a remote target's page reads no local file: ${JSON.stringify(remote)}`);
  assert.deepEqual([local.status, local.length], [200, map.length], `a loopback target's page does: ${JSON.stringify(local)}`);
  assert.equal(local.ws, `127.0.0.1:${port}/local`);
  assert.equal(remoteAgain.status, 404, `nor after a reconnect to a remote one: ${JSON.stringify(remoteAgain)}`);
  assert.ok(viewer.stdout.includes(`page.html?note=a b&ws=192.0.2.77:9229/abc%26x=1%23f\n`),
    `the printed URL carries the target encoded: ${viewer.stdout}`);

  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log(`ok: ${outcomes.map((o) => `step ${o.step}: ${o.status}`).join(', ')}`);
} finally {
  server?.closeAllConnections();
  server?.close();
  await cleanUp();
}
