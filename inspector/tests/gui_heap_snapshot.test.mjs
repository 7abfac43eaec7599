// A heap snapshot in the Memory panel, taken through the front-end's own
// action in the real window against a real node inspector holding a few MB
// of objects:
//   - the snapshot loads, and the file kept for "Save" holds every chunk
//     node sent, in order (it parses as the snapshot, node_count and all);
//   - the chunks reach that file's Blob a batch at a time, not one new Blob
//     of everything so far per chunk (which slowed a large snapshot's
//     transfer to half Chromium's pace);
//   - the worker runs the window's faster Array.from and sort, which give
//     what the built-ins give (a table of cases evaluated in the worker),
//     and its console.assert;
//   - the second worker, which finds the dominators, runs the window's form
//     of that function (heap_worker_fixes checks that it finds the same);
//   - a worker holding much collects its young objects every few tens of
//     MB it makes, not once it has made as much again as it holds.
// Errors the page throws meanwhile must be none. A close request then ends
// the viewer with status 0.
import assert from 'node:assert/strict';
import {
  cleanUp, endWithin, findWindows, requestClose, startInspector, startXvfb, tempHome,
} from './gui_harness.mjs';
import { recordPageErrors, startViewerWithPage } from './gui_page_cdp.mjs';
import { TAKE_HEAP_SNAPSHOT } from './heap_snapshot_page.mjs';

// Page: counts the Blobs made and the chunks the profile receives from now
// on, in window.snapshotSeen.
const COUNT_WRITES = `(async () => {
  const Profiler = await import(new URL('panels/profiler/profiler.js', location.href).href);
  const seen = window.snapshotSeen = { blobs: 0, chunks: 0, chars: 0 };
  const PageBlob = window.Blob;
  window.Blob = class extends PageBlob { constructor(...args) { super(...args); seen.blobs++; } };
  const header = Profiler.HeapSnapshotView.HeapProfileHeader.prototype;
  const { transferChunk } = header;
  header.transferChunk = function (chunk) {
    seen.chunks++;
    seen.chars += chunk.length;
    return transferChunk.call(this, chunk);
  };
  seen.restore = () => { window.Blob = PageBlob; header.transferChunk = transferChunk; };
  return true;
})()`;

// Page: once the front-end starts its second worker, asks that worker
// whether its dominators function is the window's and its Set the built-in;
// window.secondWorker resolves to the answer.
const WATCH_SECOND_WORKER = `(async () => {
  const HeapSnapshot = await import(new URL('models/heap_snapshot/heap_snapshot.js', location.href).href);
  const proxy = HeapSnapshot.HeapSnapshotProxy.HeapSnapshotWorkerProxy.prototype;
  const { setupForSecondaryInit } = proxy;
  window.secondWorker = new Promise((resolve) => {
    proxy.setupForSecondaryInit = function (...args) {
      proxy.setupForSecondaryInit = setupForSecondaryInit;
      const result = setupForSecondaryInit.apply(this, args);
      this.evaluateForTest('JSON.stringify({ windows: String(HeapSnapshotWorker.HeapSnapshot.HeapSnapshot'
        + '.calculateDominatorsAndRetainedSizes).includes("Bucket"), builtinSet: /native code/.test(String(Set)) })',
        (error, result) => resolve(result));
      return result;
    };
  });
  return true;
})()`;

// Page: reads the last snapshot's saved file (which puts what still waits
// into its Blob), then stops counting; resolves to what was counted and
// what the file holds.
const SAVED = `(async () => {
  const Profiler = await import(new URL('panels/profiler/profiler.js', location.href).href);
  const profile = Profiler.ProfilesPanel.ProfilesPanel.registry.heapSnapshotProfileType.getProfiles().at(-1);
  const text = await profile.bufferedWriter.read();
  const { restore, ...seen } = window.snapshotSeen;
  restore();
  let nodeCount = null;
  try { nodeCount = JSON.parse(text).snapshot.node_count; } catch { /* stays null */ }
  return { ...seen, savedChars: text.length, nodeCount };
})()`;

// Page: the worker that holds the last snapshot, as worker, and
// evaluate(source), which resolves to what the source gives there.
const LAST_SNAPSHOT_WORKER = `
  const Profiler = await import(new URL('panels/profiler/profiler.js', location.href).href);
  const worker = Profiler.ProfilesPanel.ProfilesPanel.registry.heapSnapshotProfileType.getProfiles().at(-1).snapshotProxy.worker;
  const evaluate = (source) => new Promise((resolve) => worker.evaluateForTest(source, (error, result) => resolve(result)));`;

// Page: evaluates each case in the worker that holds the last snapshot and
// resolves to [case, its JSON] pairs, and whether the worker's Array.from,
// sort and console.assert are the window's own forms (they are not native
// code).
const IN_WORKER = (cases) => `(async () => {${LAST_SNAPSHOT_WORKER}
  const replaced = await evaluate('!/native code/.test(String(Array.from) + String(Array.prototype.sort) + String(console.assert))');
  const results = [];
  for (const c of ${JSON.stringify(cases)}) results.push([c, await evaluate('JSON.stringify(' + c + ')')]);
  return { replaced, results };
})()`;

// Worker: holds 256 MB, then makes STEPS times about 16 MB of arrays that
// die at once, with a turn of the event loop before each step; resolves to
// the number of steps in which an object made just before them, unreachable
// since, was collected: how often the engine collects the young objects of
// a heap that holds much while it makes garbage, as the worker does while
// it processes a snapshot.
const STEPS = 30;
const YOUNG_COLLECTIONS = `(async () => {
  const held = new Float64Array(32 << 20);
  const ring = new Array(1024);
  let probe = null;
  let collected = 0;
  for (let step = 0; step < ${STEPS}; step++) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    for (let i = 0; i < (16 << 20) / 48; i++) ring[i & 1023] = [i, step];
    if (probe && probe.deref() === undefined) collected++;
    probe = new WeakRef({ step });
  }
  return held.length && collected;
})()`;

// The worker's faster Array.from and sort give what the built-ins give:
// the cases they take and the ones they leave to the built-ins.
const BUILTIN_CASES = [
  ["Array.from(new Set(['b', 'a', 'b', 'c']).values())", '["b","a","c"]'],
  ['Array.from(new Set().values())', '[]'],
  ["Array.from(new Set(['x', 'y']).keys())", '["x","y"]'],
  ['Array.from(new Set([1, 2]).values(), (v) => v * 2)', '[2,4]'],
  ["Array.from(new Map([['k', 1]]).keys())", '["k"]'],
  ["Array.from('ab')", '["a","b"]'],
  ['Array.from({ length: 2 })', '[null,null]'],
  ['[Array.from.length, Array.prototype.sort.length, Object.keys(Array.prototype).length]', '[1,1,0]'],
  ["['b', 'a', 'B', '\u00e9', 'a', '', 'ab'].sort()", '["","B","a","a","ab","b","é"]'],
  ["['10', '9', '1', '\ud83d\ude00', '\uffff'].sort()", '["1","10","9","😀","￿"]'],
  ['[3, 1, 10, 2].sort()', '[1,10,2,3]'],
  ["['b', undefined, 'a'].sort()", '["a","b",null]'],
  ["['b', 'a'].sort((x, y) => (x < y ? 1 : -1))", '["b","a"]'],
  ["Array.from({ length: 40 }, (_, i) => 'k' + (39 - i)).sort().slice(0, 3)", '["k0","k1","k10"]'],
  ["Array.prototype.sort.call({ 0: 'b', 1: 'a', length: 2 })", '{"0":"a","1":"b","length":2}'],
];

try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  const node = await startInspector('globalThis.keep = Array.from({ length: 40000 }, (_, i) => '
    + "({ id: i, name: 'item' + i, tags: ['a' + i] })); setInterval(() => {}, 1 << 30);");
  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv });
  await recordPageErrors(page);

  await page.evaluate(COUNT_WRITES, 30000);
  await page.evaluate(WATCH_SECOND_WORKER, 30000);
  await page.evaluate(TAKE_HEAP_SNAPSHOT, 90000);
  const second = JSON.parse(await page.evaluate('window.secondWorker', 30000));
  assert.deepEqual(second, { windows: true, builtinSet: true }, 'the second worker runs the window\'s dominators');
  const saved = await page.evaluate(SAVED, 30000);
  assert.ok(saved.chunks >= 20, `node sent the snapshot in many chunks: ${JSON.stringify(saved)}`);
  assert.equal(saved.savedChars, saved.chars, 'the saved file holds every chunk');
  assert.ok(saved.nodeCount > 40000, `the saved file is the snapshot: ${saved.nodeCount} nodes`);
  assert.ok(saved.blobs >= 1 && saved.blobs <= 2, `${saved.blobs} Blobs made for ${saved.chunks} chunks`);
  const worker = await page.evaluate(IN_WORKER(BUILTIN_CASES.map(([c]) => c)), 30000);
  assert.ok(worker.replaced, 'the worker runs the window\'s Array.from, sort and console.assert');
  assert.deepEqual(worker.results, BUILTIN_CASES);
  // The engine collects young objects after every 32 MB made, not after
  // as much as the heap holds (the worker's heap grew to three times what
  // was live while it processed a snapshot): at least every 48 MB here.
  const young = await page.evaluate(`(async () => {${LAST_SNAPSHOT_WORKER}
  return evaluate(${JSON.stringify(YOUNG_COLLECTIONS)});
})()`, 60000);
  assert.ok(young >= STEPS / 3, `young objects collected in ${young} of ${STEPS} steps of 16 MB`);
  assert.deepEqual(await page.evaluate('window.pageErrors', 10000), [], 'no errors in the page');

  const [id] = findWindows(display);
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log(`gui_heap_snapshot: ok (${saved.chunks} chunks, ${saved.chars} characters, ${saved.blobs} Blobs, ${saved.nodeCount} nodes, `
    + `young objects collected in ${young} of ${STEPS} steps)`);
} finally {
  await cleanUp();
}
