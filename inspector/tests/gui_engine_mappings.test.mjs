// The engine's allocator and the kernel's mappings, in the real window: the
// page makes 8 million small objects and keeps one in 64, so that the
// allocator gives back memory with live objects scattered through it. The
// web process runs with the viewer's preloaded library, and its mappings
// stay as many as before (without the library each page given back split
// them: 680 more within 25 s here, on the way to the kernel's limit, past
// which the page hangs). The page still answers at the end.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { cleanUp, endWithin, findWindows, requestClose, sleep, startInspector, startXvfb, tempHome, webProcessOf } from './gui_harness.mjs';
import { startViewerWithPage } from './gui_page_cdp.mjs';

const SCATTER = `(async () => {
  const keep = window.scattered = [];
  for (let round = 0; round < 4; round++) {
    let all = [];
    for (let i = 0; i < 2e6; i++) all.push({ a: i, b: 'x' + i, c: [i] });
    for (let i = 0; i < all.length; i += 64) keep.push(all[i]);
    all = null;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return keep.length;
})()`;

try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  const node = await startInspector('setInterval(() => {}, 1 << 30);');
  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv });
  const web = webProcessOf(viewer.child.pid);
  const maps = () => readFileSync(`/proc/${web}/maps`, 'utf8');
  assert.match(maps(), /\/preload\/engine_preload\.so$/m, 'the web process runs with the preloaded library');

  const count = () => maps().split('\n').length;
  const before = count();
  assert.equal(await page.evaluate(SCATTER, 120000), 125000);
  let most = before;
  for (let s = 0; s < 25; s++) {
    most = Math.max(most, count());
    await sleep(1000);
  }
  assert.ok(most - before < 200, `the web process's mappings went from ${before} to ${most}`);
  assert.equal(await page.evaluate('window.scattered.length', 10000), 125000, 'the page answers');

  const [id] = findWindows(display);
  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, viewer.stderr);
  console.log(`gui_engine_mappings: ok (${before} mappings, at most ${most})`);
} finally {
  await cleanUp();
}
