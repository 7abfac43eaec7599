// "Calculating object names", the heap snapshot worker's longest phase in
// WebKit (10.8 s for a 300 MB node heap, where Chromium takes 3.9 s on the
// same front-end), names each plain object by its properties: it sorts each
// object's few property names and copies a Set's keys with Array.from once
// per property. JavaScriptCore's built-ins are slow at both at this scale,
// and the window's page scripts do not run in workers. The worker's own
// dispatcher evaluates a script the page sends it (the front-end uses that
// for its tests), so each worker is sent, before its first snapshot,
// faster forms of the two for exactly those cases:
//   - Array.from of a Set's iterator, with no mapping function: the values
//     in order, as the iterator gives them;
//   - sort() without a comparator of an array of up to 32 strings, none
//     missing: an insertion sort, stable and by UTF-16 code units, as the
//     built-in orders strings.
// Everything else goes to the built-ins.
(() => {
  if (window !== window.top) return;

  // Runs in the worker, as the text of this function.
  const workerBuiltins = () => {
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
  };

  const prepareWorkers = (WorkerProxy) => {
    const proxy = WorkerProxy?.prototype;
    const createLoader = proxy?.createLoader;
    if (typeof createLoader !== 'function' || typeof proxy.evaluateForTest !== 'function') return;
    const prepared = new WeakSet();
    proxy.createLoader = function (...args) {
      if (!prepared.has(this)) {
        prepared.add(this);
        this.evaluateForTest(`(${workerBuiltins})()`, () => {});
      }
      return createLoader.apply(this, args);
    };
  };

  // The Memory panel's code loads once the page has (panel_modules.js); no
  // snapshot is taken before.
  addEventListener('load', () => {
    import(new URL('panels/profiler/profiler.js', location.href).href)
      .then((Profiler) => prepareWorkers(Profiler.HeapSnapshotProxy?.HeapSnapshotWorkerProxy))
      .catch(() => { /* not the front-end's layout: its workers keep their built-ins */ });
  }, { once: true });
})();
