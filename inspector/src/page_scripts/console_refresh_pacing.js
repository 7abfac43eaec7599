// While lines arrive, the Console refreshes its view at most every 50 ms,
// and each refresh measures every line it holds again (its list of line
// heights is rebuilt from the first line). That costs more with every line:
// at 300,000 lines, 171 refreshes took 22.5 s of the 42 s the Console took to
// hold them, each 100 to 260 ms once past 100,000 lines, and the page took
// lines ever more slowly as they piled up (600,000 lines: 424,000 held after
// 60 s). So a refresh asked for while lines arrive waits until four times
// its last cost has passed since it ended: the refreshes then take at most a
// fifth of the page's time at any size (300,000 lines: 18 refreshes, 1.9 s,
// all held in 10 s), and while the Console is small and refreshes are cheap,
// nothing changes.
(() => {
  if (window !== window.top) return;

  const PAUSE_PER_COST = 4;

  const paceRefreshes = (ConsoleView) => {
    const view = ConsoleView.prototype;
    const { scheduleViewportRefresh, invalidateViewport } = view;
    if (typeof scheduleViewportRefresh !== 'function' || typeof invalidateViewport !== 'function') return;

    const paces = new WeakMap();
    const paceOf = (consoleView) => {
      let pace = paces.get(consoleView);
      if (!pace) paces.set(consoleView, pace = { cost: 0, end: 0, timer: 0 });
      return pace;
    };

    view.invalidateViewport = function (...args) {
      const pace = paceOf(this);
      const start = performance.now();
      try {
        return invalidateViewport.apply(this, args);
      } finally {
        pace.end = performance.now();
        pace.cost = pace.end - start;
      }
    };
    view.scheduleViewportRefresh = function (...args) {
      const pace = paceOf(this);
      if (pace.timer) return undefined;
      const wait = pace.end + pace.cost * PAUSE_PER_COST - performance.now();
      if (wait <= 0) return scheduleViewportRefresh.apply(this, args);
      pace.timer = setTimeout(() => {
        pace.timer = 0;
        scheduleViewportRefresh.apply(this, args);
      }, wait);
      return undefined;
    };
  };

  // The front-end's entry module has run by then; the Console asks for its
  // first refresh later.
  addEventListener('DOMContentLoaded', () => {
    import(new URL('panels/console/console.js', location.href).href)
      .then((Console) => paceRefreshes(Console.ConsoleView.ConsoleView))
      .catch(() => { /* not the front-end's layout: it keeps its own */ });
  }, { once: true });
})();
