// Sources formats code (pretty-printing, a paused frame's scope names) in a
// small pool of workers, which it keeps for good once they are started.
// WebKit leaves an idle worker's heap as its last task left it: after a
// 9 MB bundle was pretty-printed, the idle worker held about 560 MiB until
// the window closed, where Chromium's own DevTools gives that back within
// seconds. So a worker of the pool that has had no task for IDLE_MS is
// ended, and the pool starts a new one for its next task, as it does for
// its first.
(() => {
  if (window !== window.top) return;

  const IDLE_MS = 10000;

  const endIdleWorkers = (Pool) => {
    const pool = Pool.prototype;
    const { onWorkerMessage } = pool;
    if (typeof onWorkerMessage !== 'function') return;
    const timers = new WeakMap();

    // The pool binds this to each worker it starts; its last message of a
    // task leaves the worker's entry null, or gives it the next task.
    pool.onWorkerMessage = function (worker, ...rest) {
      const result = onWorkerMessage.call(this, worker, ...rest);
      clearTimeout(timers.get(worker));
      if (this.workerTasks?.get(worker) === null) {
        timers.set(worker, setTimeout(() => {
          if (this.workerTasks.get(worker) !== null) return;
          this.workerTasks.delete(worker);
          worker.terminate();
        }, IDLE_MS));
      }
      return result;
    };
  };

  // The front-end's entry module has run by then; the pool starts its first
  // worker later, on the first task.
  addEventListener('DOMContentLoaded', () => {
    import(new URL('models/formatter/formatter.js', location.href).href)
      .then((Formatter) => endIdleWorkers(Formatter.FormatterWorkerPool.FormatterWorkerPool))
      .catch(() => { /* not the front-end's layout: it keeps its own */ });
  }, { once: true });
})();
