// The front-end keeps a heap snapshot as it arrives, for "Save", in a
// temporary file that is a Blob: each chunk node sends (about 100 kB) makes
// a new Blob of the last one and the chunk. In WebKit that cost the page
// more with every chunk: for a 300 MB node heap (1.2 GB of snapshot) the
// transfer ("Loading nodes", "Loading edges") took 103 s, where Chromium
// takes 11.0 and 12.9 s on the same front-end. So the pieces written wait
// here and go into the Blob BATCH_CHARS at a time, once no piece has come
// for IDLE_MS, and before anything reads the file: 7.6 and 7.4 s. The
// file's content stays the same, piece for piece.
//
// A removed file's Blob (its data is in the network process: 1.4 GB for that
// snapshot) is garbage that only a full collection of the page's heap lets
// go of, and WebKit makes none while the page is idle: the snapshot deleted,
// the data stayed for good. Once a file of RELEASE_CHARS or more is removed,
// the page makes an ArrayBuffer of NUDGE_BYTES and drops it: the engine takes
// a large allocation as the sign to schedule a full collection, which it
// runs seconds later. The buffer's pages are never touched.
(() => {
  if (window !== window.top) return;

  const BATCH_CHARS = 64 << 20;
  const IDLE_MS = 500;
  const RELEASE_CHARS = 16 << 20;
  const NUDGE_BYTES = 256 << 20;

  const batchWrites = (TempFile) => {
    const file = TempFile.prototype;
    const { write, remove } = file;
    if (typeof write !== 'function' || typeof remove !== 'function') return;
    const waiting = new WeakMap();
    const written = new WeakMap();

    const flush = (temp) => {
      const batch = waiting.get(temp);
      if (!batch) return;
      waiting.delete(temp);
      clearTimeout(batch.timer);
      write.call(temp, batch.pieces);
    };

    file.write = function (pieces) {
      let batch = waiting.get(this);
      if (!batch) waiting.set(this, batch = { pieces: [], chars: 0, timer: 0 });
      let chars = 0;
      for (const piece of pieces) {
        batch.pieces.push(piece);
        chars += typeof piece === 'string' ? piece.length : (piece?.size ?? 0);
      }
      batch.chars += chars;
      written.set(this, (written.get(this) ?? 0) + chars);
      clearTimeout(batch.timer);
      if (batch.chars >= BATCH_CHARS) flush(this);
      else batch.timer = setTimeout(() => flush(this), IDLE_MS);
    };
    for (const name of ['read', 'readRange', 'size', 'copyToOutputStream']) {
      const original = file[name];
      if (typeof original !== 'function') continue;
      file[name] = function (...args) {
        flush(this);
        return original.apply(this, args);
      };
    }
    file.remove = function (...args) {
      clearTimeout(waiting.get(this)?.timer);
      waiting.delete(this);
      const large = (written.get(this) ?? 0) >= RELEASE_CHARS;
      written.delete(this);
      const result = remove.apply(this, args);
      if (large) void new ArrayBuffer(NUDGE_BYTES);
      return result;
    };
  };

  // The front-end's entry module has run by then; a profile makes its
  // first temporary file later.
  addEventListener('DOMContentLoaded', () => {
    import(new URL('models/bindings/bindings.js', location.href).href)
      .then((Bindings) => batchWrites(Bindings.TempFile.TempFile))
      .catch(() => { /* not the front-end's layout: it keeps its own */ });
  }, { once: true });
})();
