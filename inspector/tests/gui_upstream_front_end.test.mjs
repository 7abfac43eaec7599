// Chromium's own current front-end, built from its sources
// (inspector/tools/upstream_frontend/), in the real window against a real
// node: served from loopback and opened through VARNEL_INSPECTOR_FRONTEND,
// it connects (node is released from waiting for the debugger) and the
// Console evaluates what is typed into it, with no error left on the page.
// It needs the engine's explicit resource management: every model the
// front-end makes holds a DisposableStack, and without it the page stays
// blank. Skipped (status 77) until the folder has been built.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import {
  cleanUp, endWithin, findWindows, pressKeys, requestClose, startInspector, startViewer, startXvfb, tempHome, until,
  viewerEnv,
} from './gui_harness.mjs';
import { clickElement, freePort, recordPageErrors, typeText, webkitPage } from './gui_page_cdp.mjs';

const FOLDER = process.env.UPSTREAM_FRONTEND_DIR;
if (!FOLDER || !existsSync(join(FOLDER, 'js_app.html'))) {
  console.log(`upstream front-end not built (${FOLDER}); build the target varnel_upstream_frontend to run this`);
  process.exit(77);
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.avif': 'image/avif', '.wasm': 'application/wasm' };

let server;
try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(req.url.split('?')[0])).replace(/^(\.\.[/\\])+/, '');
    const file = join(FOLDER, path);
    if (!file.startsWith(FOLDER) || !existsSync(file)) return res.writeHead(404).end();
    try {
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(readFileSync(file));
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;

  const node = await startInspector("require('inspector').waitForDebugger(); console.log('released');"
    + 'setInterval(() => {}, 1 << 30)');
  const enginePort = await freePort();
  const viewer = startViewer([node.address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`,
    VARNEL_INSPECTOR_FRONTEND: `${origin}/js_app.html?ws={ws}`,
  }));
  const page = await webkitPage(enginePort, `${origin}/js_app.html`);
  await recordPageErrors(page);
  await until('node to be released by the front-end', () => node.released(), 30000);
  const [id] = findWindows(display);

  // The user clicks into the Console's prompt and types.
  const RESULT = `(() => { const walk = (root) => { for (const e of root.querySelectorAll('*')) {
    if (e.classList.contains('console-user-command-result') && e.textContent.includes('42')) return true;
    if (e.shadowRoot && walk(e.shadowRoot)) return true; } return false; }; return walk(document); })()`;
  await clickElement(page, display, id, '#console-prompt');
  typeText(display, '6 * 7');
  pressKeys(display, id, ['Return']);
  await until('the Console to answer', () => page.evaluate(RESULT, 10000), 20000, 300);
  assert.deepEqual(await page.evaluate('window.pageErrors', 10000), [], 'no error on the page');

  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log('ok: the upstream front-end connected to node in the window and its Console evaluated 6 * 7');
} finally {
  server?.closeAllConnections();
  server?.close();
  await cleanUp();
}
