// Sources formats code (pretty-printing, a paused frame's scope names) in a
// small pool of workers, which it keeps for good once they are started.
// WebKit leaves an idle worker's heap as its last task left it: after a
// 9 MB script was pretty-printed, the idle worker held about 520 MiB until
// the window closed (the web process at 806 MiB PSS 22 s later, against
// 282 MiB with this script), where Chromium's own DevTools gives that back
// within seconds. So a formatting worker that has had a large task (a text of
// LARGE_TASK_CHARS or more) is ended once it has been idle for IDLE_MS, and a
// new one is started for its next task, as the pool does for its first.
// Workers that only had small tasks are kept: their heaps stay small, and a
// fresh worker costs about 200 ms before its first answer, where a warm one
// answers a small task in a few.
//
// The pool keeps its workers and their tasks to itself, so the worker it is
// given is a stand-in that it keeps: the engine's worker behind it is the one
// ended and started again, and the pool never sees a worker go.
(() => {
  if (window !== window.top || typeof window.Worker !== 'function') return;

  const IDLE_MS = 10000;
  const LARGE_TASK_CHARS = 1000000;
  const FORMATTER = /\/formatter_worker\/formatter_worker-entrypoint\.js$/;
  const EngineWorker = window.Worker;

  const isLarge = (message) => Object.values(message?.params ?? {})
    .reduce((chars, value) => chars + (typeof value === 'string' ? value.length : 0), 0) >= LARGE_TASK_CHARS;
  // Every answer ends its task but a chunk that says more follow.
  const endsTask = (data) => !(data && typeof data === 'object' && data.isLastChunk === false);

  class FormattingWorker extends EventTarget {
    onmessage = null;
    onerror = null;
    #url; #options;
    #worker = null;
    #starting = false; // a worker started again, before it has said it is ready
    #queue = [];
    #busy = false;
    #hadLargeTask = false;
    #timer = 0;
    #ended = false;

    constructor(url, options) {
      super();
      this.#url = url;
      this.#options = options;
      this.#start(false);
    }

    #start(again) {
      const worker = new EngineWorker(this.#url, this.#options);
      this.#worker = worker;
      this.#starting = again;
      this.#hadLargeTask = false;
      worker.onmessage = (event) => {
        if (worker !== this.#worker) return;
        // The pool had the first worker's "ready"; a later one's is ours.
        if (this.#starting) {
          this.#starting = false;
          for (const [message, transfer] of this.#queue.splice(0)) worker.postMessage(message, transfer);
          return;
        }
        if (endsTask(event.data)) this.#idle();
        this.#emit('message', new MessageEvent('message', { data: event.data, ports: [...event.ports] }));
      };
      worker.onerror = (event) => {
        if (worker !== this.#worker) return;
        this.#busy = false;
        const { message, filename, lineno, colno, error } = event;
        this.#emit('error', new ErrorEvent('error', { message, filename, lineno, colno, error }));
      };
    }

    #emit(type, event) {
      const handler = type === 'message' ? this.onmessage : this.onerror;
      if (typeof handler === 'function') handler.call(this, event);
      this.dispatchEvent(event);
    }

    #idle() {
      this.#busy = false;
      clearTimeout(this.#timer);
      if (!this.#hadLargeTask) return;
      this.#timer = setTimeout(() => {
        if (this.#busy || this.#ended || !this.#worker) return;
        this.#worker.terminate();
        this.#worker = null;
      }, IDLE_MS);
    }

    postMessage(message, transfer = []) {
      if (this.#ended) return;
      clearTimeout(this.#timer);
      this.#busy = true;
      if (!this.#worker) this.#start(true);
      if (isLarge(message)) this.#hadLargeTask = true;
      if (this.#starting) this.#queue.push([message, transfer]);
      else this.#worker.postMessage(message, transfer);
    }

    terminate() {
      this.#ended = true;
      clearTimeout(this.#timer);
      this.#queue.length = 0;
      this.#worker?.terminate();
      this.#worker = null;
    }
  }

  const isFormatter = (url) => {
    try { return FORMATTER.test(new URL(String(url), location.href).pathname); } catch { return false; }
  };
  // Called with `new` by the front-end; any other worker is the engine's own.
  function Worker(url, options) {
    if (!new.target) throw new TypeError("Constructor Worker requires 'new'");
    if (isFormatter(url)) return new FormattingWorker(url, options);
    return Reflect.construct(EngineWorker, [url, options], new.target === Worker ? EngineWorker : new.target);
  }
  Worker.prototype = EngineWorker.prototype;
  Object.defineProperty(window, 'Worker', { configurable: true, writable: true, value: Worker });
})();
