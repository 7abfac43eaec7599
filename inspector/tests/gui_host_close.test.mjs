// Closing the window ends the engine with it, even while the page is busy
// (a script allocating in a loop): every engine process is gone within a
// few seconds of the close, the engine complains of nothing, and no
// per-run folder of the engine's sandbox (webkit-<pid>-* under the runtime
// folder, which falls back to ~/.cache without XDG_RUNTIME_DIR) is left.
// Prints how long the engine took to end.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  alive, atEnd, cleanUp, commandOf, endWithin, findWindows, processTree, requestClose, sleep, startInspector,
  startViewer, startXvfb, tempHome, until, viewerEnv,
} from './gui_harness.mjs';

const BUSY_PAGE = `<!doctype html><title>busy</title><script>
fetch('/started');
setTimeout(() => { const a = []; for (;;) { a.push(new Array(1e5).fill(Math.random())); if (a.length > 3000) a.length = 0; } }, 300);
</script>`;

const ENGINE_END_BOUND_MS = 5000;

try {
  const { display } = await startXvfb();
  const inspector = await startInspector('setInterval(() => {}, 1000)');
  const { home, env: homeEnv } = tempHome();
  let started = false;
  const server = createServer((req, res) => {
    if (req.url === '/started') started = true;
    res.writeHead(200, { 'content-type': 'text/html' }).end(req.url === '/started' ? '' : BUSY_PAGE);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  atEnd(() => { server.closeAllConnections(); server.close(); });

  const env = viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8',
    VARNEL_INSPECTOR_FRONTEND: `http://127.0.0.1:${server.address().port}/busy.html?ws={ws}`,
  });
  delete env.XDG_RUNTIME_DIR;
  const viewer = startViewer([inspector.address], env);
  await until('the busy page to start', () => started, 60000);
  await sleep(2000);  // well into its loop
  const engine = processTree(viewer.child.pid).slice(1);
  assert.match(engine.map(commandOf).join('\n'), /WebKitWebProcess/);

  const [id] = findWindows(display);
  const closed = Date.now();
  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  await until('every engine process to end', () => engine.every((pid) => !alive(pid)), ENGINE_END_BOUND_MS, 50)
    .catch(() => assert.fail(`left running: ${engine.filter(alive).map(commandOf).join(', ')}`));
  const endedMs = Date.now() - closed;
  await sleep(500);  // anything the engine would still write

  assert.doesNotMatch(viewer.stderr, /WebProcess|didn't exit/, 'no complaint from the engine');
  const sandbox = join(home, '.cache/.flatpak');
  const left = existsSync(sandbox) ? readdirSync(sandbox).filter((f) => f.startsWith('webkit-')) : [];
  assert.deepEqual(left, [], 'no per-run folder of the engine left');
  console.log(`ok: engine ended ${endedMs} ms after the close request, busy page; nothing left in ${sandbox}`);
} finally {
  await cleanUp();
}
