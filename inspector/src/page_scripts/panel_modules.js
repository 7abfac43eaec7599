// The panels of the main tab strip load their code the first time they are
// shown. WebKit hands the page every WebSocket message the inspector has
// already sent before the file the page asked for, and nothing slows the
// inspector down: while a program logs a flood of lines, the first switch to
// Sources waited for the whole backlog (5.4 s at 100,000 lines). So the
// panels' code is loaded as soon as the page has loaded, one panel after
// another, each in a task of its own; showing a panel then only builds it.
(() => {
  if (window !== window.top) return;

  const PANELS = ['panels/sources/sources.js', 'panels/profiler/profiler.js', 'panels/timeline/timeline.js',
    'panels/network/network.js'];

  const loadNext = (rest) => {
    if (!rest.length) return;
    import(new URL(rest[0], location.href).href)
      .catch(() => { /* not in this build: the panel loads its own when shown */ })
      .finally(() => setTimeout(() => loadNext(rest.slice(1)), 0));
  };
  addEventListener('load', () => loadNext(PANELS), { once: true });
})();
