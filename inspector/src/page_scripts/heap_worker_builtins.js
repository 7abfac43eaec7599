// Three of the heap snapshot worker's phases cost JavaScriptCore far more than
// V8 on the same front-end, and the window's page scripts do not run in
// workers. The worker's own dispatcher evaluates a script the page sends it
// (the front-end uses that for its tests), so each worker, the one that
// holds the snapshot and the second one the front-end starts for the
// dominators, is sent a script before its first task that puts these in
// place:
//   - "Calculating object names" (7.2 s for a 300 MB node heap, where
//     Chromium takes 5.2 s on the same front-end; 5.7 s with these) sorts
//     each plain object's few property names and copies a Set's keys with
//     Array.from once per property; JavaScriptCore's built-ins are slow at
//     both at this scale. Faster forms for exactly those cases:
//       - Array.from of a Set's iterator, with no mapping function: the
//         values in order, as the iterator gives them;
//       - sort() without a comparator of an array of up to 32 strings, none
//         missing: an insertion sort, stable and by UTF-16 code units, as
//         the built-in orders strings.
//     Everything else goes to the built-ins.
//   - "Calculating native context attribution" calls console.assert with a
//     true condition tens of millions of times (23 million for a 56 MB node
//     heap); each is a call out of JavaScriptCore's compiled code. Here a
//     true condition returns at once, and a false one goes to the built-in
//     as before. For that heap the attribution took 0.44 s rather than
//     0.69 s, and the sizes made from it 0.03 s rather than 0.17 s: the
//     whole phase 0.53 s rather than 0.76 s (Chromium 0.29-0.32 s), and
//     2.4-2.7 s rather than 4.1 s for a 300 MB heap (Chromium 2.7 s).
//   - The dominators (calculateDominatorsAndRetainedSizes) keep a bucket of
//     nodes per node in a Set: about 1.7 million Sets for a 100 MB node
//     heap, at 285 bytes each in JavaScriptCore (158 in V8), most of the
//     second worker's memory and the largest share of the window's peak
//     (without this script, a 300 MB node heap's snapshot peaked at 9.7 GB
//     and took 104 s, where Chromium takes 7.2 GB and 77 s). While that
//     function runs, `Set` is an Array with the three things it does with
//     a bucket (add, clear, for-of): about 70 bytes a bucket, and the
//     function twice as fast (that snapshot: 6.9 GB, 70-78 s). It adds
//     each node to one bucket once, so a bucket needs no check for
//     duplicates. Only the function this was measured on gets it, known by
//     the hash of its text: another front-end keeps its own.
(() => {
  if (window !== window.top) return;

  // Runs in the worker, as the text of this function.
  const workerFixes = () => {
    const arrayFrom = Array.from;
    const setIterator = Object.getPrototypeOf(new Set().values());
    Array.from = function from(items) {
      if (this === Array && arguments.length === 1 && items != null && Object.getPrototypeOf(items) === setIterator) {
        const values = [];
        for (let step = items.next(); !step.done; step = items.next()) values.push(step.value);
        return values;
      }
      return Reflect.apply(arrayFrom, this, arguments);
    };
    const builtinSort = Array.prototype.sort;
    const shortStrings = (array) => {
      if (!Array.isArray(array) || array.length > 32) return false;
      for (let i = 0; i < array.length; i++) if (typeof array[i] !== 'string') return false;
      return true;
    };
    Object.defineProperty(Array.prototype, 'sort', {
      writable: true,
      configurable: true,
      enumerable: false,
      value: function sort(comparator) {
        if (comparator !== undefined || !shortStrings(this)) return Reflect.apply(builtinSort, this, arguments);
        for (let i = 1; i < this.length; i++) {
          const value = this[i];
          let j = i - 1;
          for (; j >= 0 && this[j] > value; j--) this[j + 1] = this[j];
          this[j + 1] = value;
        }
        return this;
      },
    });

    const builtinAssert = console.assert;
    console.assert = function assert(condition) {
      if (!condition) Reflect.apply(builtinAssert, this, arguments);
    };

    const textHash = (text) => {
      let hash = 0x811c9dc5;
      for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
      return hash >>> 0;
    };
    const snapshotClass = globalThis.HeapSnapshotWorker?.HeapSnapshot?.HeapSnapshot;
    const dominators = snapshotClass?.calculateDominatorsAndRetainedSizes;
    // Its buckets are all made and used before its first await.
    if (typeof dominators === 'function' && textHash(String(dominators)) === 0x314846c3) {
      class Bucket extends Array {
        add(node) { this.push(node); return this; }
        clear() { this.length = 0; }
      }
      snapshotClass.calculateDominatorsAndRetainedSizes = function calculateDominatorsAndRetainedSizes(...args) {
        const BuiltinSet = globalThis.Set;
        globalThis.Set = Bucket;
        try {
          return Reflect.apply(dominators, this, args);
        } finally {
          globalThis.Set = BuiltinSet;
        }
      };
    }
  };

  // createLoader is the first task of the worker that holds a snapshot,
  // setupForSecondaryInit that of the second one.
  const prepareWorkers = (WorkerProxy) => {
    const proxy = WorkerProxy?.prototype;
    if (typeof proxy?.evaluateForTest !== 'function') return;
    const prepared = new WeakSet();
    for (const first of ['createLoader', 'setupForSecondaryInit']) {
      const task = proxy[first];
      if (typeof task !== 'function') continue;
      proxy[first] = function (...args) {
        if (!prepared.has(this)) {
          prepared.add(this);
          this.evaluateForTest(`(${workerFixes})()`, () => {});
        }
        return task.apply(this, args);
      };
    }
  };

  // The Memory panel's code, which starts the workers, loads once the page
  // has (panel_modules.js); no snapshot is taken before.
  addEventListener('load', () => {
    import(new URL('models/heap_snapshot/heap_snapshot.js', location.href).href)
      .then((HeapSnapshot) => prepareWorkers(HeapSnapshot.HeapSnapshotProxy?.HeapSnapshotWorkerProxy))
      .catch(() => { /* not the front-end's layout: its workers keep their built-ins */ });
  }, { once: true });
})();
