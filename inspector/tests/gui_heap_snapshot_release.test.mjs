// A heap snapshot of a 56 MB node heap, taken through the front-end's own
// action in the real window and then deleted, the page left idle: the file
// kept for "Save" is a Blob whose data (270 MB here) the network process
// holds, and within 15 s that process must be back near its size before
// the snapshot. WebKit made no collection of an idle page, so the garbage
// Blob kept the data for good.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  cleanUp, endWithin, engineProcessOf, findWindows, requestClose, sleep, startInspector, startXvfb, tempHome,
} from './gui_harness.mjs';
import { recordPageErrors, startViewerWithPage } from './gui_page_cdp.mjs';
import { DELETE_HEAP_SNAPSHOTS, heapHolder, TAKE_HEAP_SNAPSHOT } from './heap_snapshot_page.mjs';

const IDLE_MS = 15000;

const residentMiB = (pid) => Math.round(Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024);

try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  const node = await startInspector(heapHolder(56));
  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv });
  await recordPageErrors(page);
  const network = engineProcessOf(viewer.child.pid, 'WebKitNetworkProcess');
  assert.ok(network, 'the engine runs its network process');

  const before = residentMiB(network);
  await page.evaluate(TAKE_HEAP_SNAPSHOT, 90000);
  const loaded = residentMiB(network);
  assert.ok(loaded > before + 200, `the snapshot's file is in the network process: ${before} MiB, then ${loaded}`);
  // Deleted at once, as soon as it is shown.
  assert.equal(await page.evaluate(DELETE_HEAP_SNAPSHOTS, 30000), 0);
  // Nothing asked meanwhile: the engine's inspector makes work of its own in
  // the page for each question, and that work would start collections.
  await sleep(IDLE_MS);
  const after = residentMiB(network);
  assert.ok(after < before + 64,
    `the network process ${IDLE_MS} ms after the deletion: ${after} MiB (${before} before the snapshot, ${loaded} with it)`);
  assert.deepEqual(await page.evaluate('window.pageErrors', 10000), [], 'no errors in the page');

  const [id] = findWindows(display);
  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, viewer.stderr);
  console.log(`gui_heap_snapshot_release: ok (network process ${before}, ${loaded}, then ${after} MiB)`);
} finally {
  await cleanUp();
}
