// Sources formats code (pretty-printing, a paused frame's scope names) in a
// small pool of workers, which it keeps for good once they are started.
// WebKit leaves an idle worker's heap as its last task left it: after a
// 9 MB bundle was pretty-printed, the idle worker held about 560 MiB until
// the window closed, where Chromium's own DevTools gives that back within
// seconds. So a worker of the pool that has had a large task (a text of
// LARGE_TASK_CHARS or more) is ended once it has been idle for IDLE_MS, and
// the pool starts a new one for its next task, as it does for its first.
// Workers that only had small tasks are kept: their heaps stay small, and a
// fresh worker costs about 200 ms before its first answer, where a warm one
// answers a small task in a few.
(() => {
  if (window !== window.top) return;

  const IDLE_MS = 10000;
  const LARGE_TASK_CHARS = 1000000;

  const isLarge = (task) => Object.values(task?.params ?? {})
    .reduce((chars, value) => chars + (typeof value === 'string' ? value.length : 0), 0) >= LARGE_TASK_CHARS;

  const endIdleWorkers = (Pool) => {
    const pool = Pool.prototype;
    const { onWorkerMessage } = pool;
    if (typeof onWorkerMessage !== 'function') return;
    const timers = new WeakMap();
    const hadLargeTask = new WeakSet();

    // The pool binds this to each worker it starts; its last message of a
    // task leaves the worker's entry null, or gives it the next task.
    pool.onWorkerMessage = function (worker, ...rest) {
      if (isLarge(this.workerTasks?.get(worker))) hadLargeTask.add(worker);
      const result = onWorkerMessage.call(this, worker, ...rest);
      clearTimeout(timers.get(worker));
      if (hadLargeTask.has(worker) && this.workerTasks?.get(worker) === null) {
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
