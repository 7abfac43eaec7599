// The Console keeps its newest line in view by scrolling its list to
// 10,000,000 px after each refresh, which it takes for "the bottom". Past
// about 526,000 lines of one row (19 px each) the list is taller than that:
// with a million lines logged, the Console showed a blank area for good,
// scrolled to 10,000,000 of its 18,993,968 px while the lines it had drawn
// sat at the bottom, and the page sat idle. So a refresh that means to keep
// to the bottom and stopped short of it goes on to the list's real end.
(() => {
  if (window !== window.top) return;

  const keepToTheEnd = (ConsoleViewport) => {
    const viewport = ConsoleViewport.prototype;
    const { innerRefresh } = viewport;
    if (typeof innerRefresh !== 'function') return;
    viewport.innerRefresh = function (...args) {
      const result = innerRefresh.apply(this, args);
      const list = this.element;
      if (this.stickToBottomInternal && list && list.scrollTop + list.clientHeight < list.scrollHeight - 1)
        list.scrollTop = list.scrollHeight;
      return result;
    };
  };

  // The front-end's entry module has run by then; the Console refreshes its
  // list later, once it has lines.
  addEventListener('DOMContentLoaded', () => {
    import(new URL('panels/console/console.js', location.href).href)
      .then((Console) => keepToTheEnd(Console.ConsoleViewport.ConsoleViewport))
      .catch(() => { /* not the front-end's layout: it keeps its own */ });
  }, { once: true });
})();
