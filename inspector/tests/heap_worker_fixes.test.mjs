// The script page_scripts/heap_worker_builtins.js sends the heap snapshot
// workers, checked in node on the front-end's own worker code:
//   - the page sends it once to each worker, before the first task of the
//     one that holds a snapshot (createLoader) and of the second one
//     (setupForSecondaryInit);
//   - a snapshot built with it has the same dominators, retained sizes and
//     dominated nodes as one built without, for the heap of a real node
//     program (Maps, closures, cycles, weak references, detached objects);
//   - it leaves a dominators function that is not the one it knows alone;
//   - its console.assert hands a false condition to the built-in, with the
//     same arguments, and nothing else.
// The window's own engine gets the script too: gui_heap_snapshot checks that.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../..');
const FRONTEND = process.env.VARNEL_FRONTEND_DIR ?? join(ROOT, 'inspector/frontend');
const PAGE_SCRIPT = join(ROOT, 'inspector/src/page_scripts/heap_worker_builtins.js');
const work = mkdtempSync(join(tmpdir(), 'heap-worker-fixes-'));

// Runs the page script with a stand-in for the front-end's heap snapshot
// module, whose worker proxy records what it is sent; resolves to that proxy
// class.
async function pageScriptProxy() {
  const page = join(work, 'page');
  mkdirSync(join(page, 'models/heap_snapshot'), { recursive: true });
  writeFileSync(join(page, 'models/heap_snapshot/heap_snapshot.js'),
    'export const HeapSnapshotProxy = { HeapSnapshotWorkerProxy: globalThis.FakeWorkerProxy };\n');
  globalThis.FakeWorkerProxy = class {
    sent = [];
    evaluateForTest(source) { this.sent.push(['evaluateForTest', source]); }
    createLoader() { this.sent.push(['createLoader']); }
    setupForSecondaryInit() { this.sent.push(['setupForSecondaryInit']); }
  };
  let onLoad = null;
  const window = { addEventListener: (type, listener) => { if (type === 'load') onLoad = listener; } };
  window.top = window;
  const location = { href: pathToFileURL(join(page, 'index.html')).href };
  new Function('window', 'addEventListener', 'location', readFileSync(PAGE_SCRIPT, 'utf8'))(
    window, window.addEventListener, location);
  assert.ok(onLoad, 'the page script waits for the page to load');
  onLoad();
  // The script imports the profiler module and then wraps the proxy.
  for (let i = 0; i < 100 && globalThis.FakeWorkerProxy.prototype.createLoader.name === 'createLoader'; i++) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  return globalThis.FakeWorkerProxy;
}

// Runs the front-end's heap snapshot worker in this thread, as a worker
// runs it (its entry module answers the messages of its scope); resolves to
// evaluate(source), which has its dispatcher evaluate the source as it does
// for the page and resolves to the result itself, not a copy.
async function startWorker() {
  const listeners = [];
  let answer = null;
  globalThis.self = globalThis;
  globalThis.addEventListener = (type, listener) => { if (type === 'message') listeners.push(listener); };
  globalThis.postMessage = (message) => answer?.(message);
  const ready = new Promise((resolve) => { answer = resolve; });
  await import(pathToFileURL(join(FRONTEND, 'entrypoints/heap_snapshot_worker/heap_snapshot_worker-entrypoint.js')).href);
  assert.equal(await ready, 'workerReady');
  assert.equal(listeners.length, 1, 'the worker listens to its scope');
  let callId = 0;
  return (source) => new Promise((resolve, reject) => {
    answer = (message) => (message.error ? reject(new Error(message.error)) : resolve(message.result));
    listeners[0]({ data: { callId: ++callId, disposition: 'evaluateForTest', source }, ports: [] });
  });
}

// A heap snapshot of a node program holding a varied graph.
function nodeHeapSnapshot() {
  const file = join(work, 'program.heapsnapshot');
  execFileSync(process.execPath, ['-e', `
    const shared = { name: 'shared' };
    const chain = []; let link = null;
    for (let i = 0; i < 3000; i++) chain.push(link = { i, prev: link, shared, tag: 'n' + i });
    const cycle = { a: {} }; cycle.a.back = cycle;
    const maps = new Map(chain.slice(0, 500).map((n) => [n.tag, n]));
    const weak = new WeakMap(chain.slice(500, 800).map((n) => [n, { of: n.i }]));
    const refs = chain.slice(800, 900).map((n) => new WeakRef(n));
    const closures = chain.slice(0, 200).map((n) => () => n.i + shared.name.length);
    globalThis.keep = { chain, cycle, maps, weak, refs, closures, detached: new Set([new Uint8Array(64)]) };
    require('v8').writeHeapSnapshot(${JSON.stringify(file)});
  `]);
  return readFileSync(file, 'utf8');
}

// What the front-end's worker computes for `text`, through its own loader
// and second-worker code (both ends of its channel in this thread).
async function buildSnapshot(W, text) {
  const loader = new W.HeapSnapshotLoader.HeapSnapshotLoader({ sendEvent() {} });
  for (let i = 0; i < text.length; i += 100000) loader.write(text.slice(i, i + 100000));
  loader.close();
  const channel = new MessageChannel();
  new W.HeapSnapshot.SecondaryInitManager(channel.port2);
  const snapshot = await loader.buildSnapshot(channel.port1);
  channel.port1.close();
  channel.port2.close();
  const arrays = ['dominatorsTree', 'retainedSizes', 'dominatedNodes', 'firstDominatedNodeIndex'];
  return Object.fromEntries(arrays.map((name) => [name, Buffer.from(snapshot[name].buffer).toString('base64')]));
}

try {
  const Proxy = await pageScriptProxy();
  const main = new Proxy();
  main.createLoader();
  main.createLoader();
  const second = new Proxy();
  second.setupForSecondaryInit();
  assert.deepEqual(main.sent.map(([what]) => what), ['evaluateForTest', 'createLoader', 'createLoader']);
  assert.deepEqual(second.sent.map(([what]) => what), ['evaluateForTest', 'setupForSecondaryInit']);
  const source = main.sent[0][1];
  assert.equal(second.sent[0][1], source, 'both workers get the same script');

  const evaluateInWorker = await startWorker();
  const W = await evaluateInWorker('HeapSnapshotWorker');
  const text = nodeHeapSnapshot();
  const without = await buildSnapshot(W, text);

  // Not the function it knows: left as it is.
  const other = { calculateDominatorsAndRetainedSizes: async () => null };
  globalThis.HeapSnapshotWorker = { HeapSnapshot: { HeapSnapshot: other } };
  const untouched = other.calculateDominatorsAndRetainedSizes;
  const consoleAssert = console.assert;
  const asserted = [];
  console.assert = function (...args) { asserted.push([this === console, ...args]); };
  (0, eval)(source);
  assert.equal(other.calculateDominatorsAndRetainedSizes, untouched, 'another front-end keeps its own function');
  // A true condition stops in the script; a false one reaches the built-in as it was called.
  assert.notEqual(console.assert, consoleAssert);
  console.assert(true, 'quiet');
  console.assert(1);
  console.assert(0, 'reported', 1);
  console.assert();
  console.assert('', { at: 2 });
  assert.deepEqual(asserted, [[true, 0, 'reported', 1], [true], [true, '', { at: 2 }]]);
  console.assert = consoleAssert;

  // As the page sends it.
  const original = W.HeapSnapshot.HeapSnapshot.calculateDominatorsAndRetainedSizes;
  await evaluateInWorker(source);
  assert.notEqual(W.HeapSnapshot.HeapSnapshot.calculateDominatorsAndRetainedSizes, original,
    'the front-end\'s dominators function is the one the script knows');
  const BuiltinSet = Set;
  const withFixes = await buildSnapshot(W, text);
  assert.equal(globalThis.Set, BuiltinSet, 'Set is the built-in again');
  assert.deepEqual(withFixes, without);
  console.log(`heap_worker_fixes: ok (${text.length} characters of snapshot)`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
